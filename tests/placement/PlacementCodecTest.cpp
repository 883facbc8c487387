// The JSON form of the placement document: round trips and the documents that must be refused.
#include "placement/PlacementCodec.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cfloat>
#include <cmath>
#include <limits>
#include <vector>

namespace ostrel {
namespace {

using nlohmann::json;

// Checks the codec purely in memory, in both directions: what it writes must read back equal,
// variations from other writers must be accepted, and a broken document must be refused as a
// whole. This helper supplies a valid record with both flags unset unless given, used as
// round-trip data and as the sound neighbour of a bad record. Encoding and decoding signal refusal
// with an empty result, so the tests check it before looking inside. The longer tests run through
// tables whose labels name the failing row.
PlacementRecord record(std::optional<bool> topCenter = std::nullopt,
                       std::optional<bool> maximized = std::nullopt) {
    return PlacementRecord{
        "6F1E2A40-0000-4000-8000-00000000AB12", {0.25, 0.125, 0.5, 0.75}, 819000000.5, topCenter, maximized};
}

// The keys cover an empty last part, spaces and characters outside ASCII, and the flags cover
// unset, true and false.
TEST(PlacementCodec, roundTripsRecordsWithAndWithoutFlags) {
    PlacementFileV1 file;
    file.records["A+B|com.example.editor|notes"] = record();
    file.records["A+B|com.example.term|"] = record(true);
    file.records["A|com.example.mail|inbox"] = record(false);
    file.records["A|com.example.view|x"] = record(std::nullopt, true);
    file.records["did:1|com.example.é|Grüße — edited"] = record(true, false);
    // Values whose shortest decimal form is long or unusual must still read back bit for bit.
    file.records["B|n|1"] = PlacementRecord{"B", {0.1 + 0.2, 1.0 / 3.0, 5e-324, -0.0}, DBL_MAX};
    // Negative fractions, fractions above 1 and a negative time stamp are all finite, and the
    // codec must carry them unchanged; it enforces no range from 0 to 1.
    file.records["B|n|2"] =
        PlacementRecord{"B", {-0.3333333333333333, 1e-300, 123456789.12345679, 2.0}, -1e9};

    auto text = PlacementCodec::encode(file);
    ASSERT_TRUE(text);
    auto back = PlacementCodec::decode(*text);
    ASSERT_TRUE(back);
    // Compares the records as values. Since -0.0 equals 0.0 in such a comparison, the sign of the
    // zero needs the separate check below.
    EXPECT_EQ(*back, file);
    EXPECT_TRUE(std::signbit(back->records.at("B|n|1").rel.fh));

    // Compact, and absent flags leave no member behind (never null).
    const json parsed = json::parse(*text);
    EXPECT_EQ(parsed.at("version"), json(1));
    // The JSON library treats 1 and 1.0 as equal, so only this check pins the version to being
    // written as an integer.
    EXPECT_TRUE(parsed.at("version").is_number_integer());
    const json& plain = parsed.at("records").at("A+B|com.example.editor|notes");
    EXPECT_FALSE(plain.contains("topCenter"));
    EXPECT_FALSE(plain.contains("maximized"));
    // A flag set to false must be written out, because leaving it away would read back as unset.
    EXPECT_EQ(parsed.at("records").at("A|com.example.mail|inbox").at("topCenter"), json(false));

    // A separate document is needed here: the titles above contain spaces of their own, while in
    // this one any whitespace found can only be formatting.
    PlacementFileV1 single;
    single.records["A|com.example.editor|notes"] = record(true);
    auto compact = PlacementCodec::encode(single);
    ASSERT_TRUE(compact);
    EXPECT_EQ(compact->find_first_of(" \n\t\r"), std::string::npos) << *compact;
}

TEST(PlacementCodec, emptyRecordsEncodeAsAnEmptyObject) {
    auto text = PlacementCodec::encode(PlacementFileV1{});
    ASSERT_TRUE(text);
    // Compares parsed values, so member order does not matter, but records must be an empty object
    // and not null.
    EXPECT_EQ(json::parse(*text), json::parse(R"({"version":1,"records":{}})"));
}

TEST(PlacementCodec, readsWhatOtherWritersMayProduce) {
    // Left without its closing brace on purpose, so that a case can append flags first. The three
    // braces added by the cases close the record, the records and the document.
    const std::string rec = R"({"displayUUID":"U","rel":{"fx":0,"fy":1e-1,"fw":5E-1,"fh":1},"updatedAt":0)";
    struct Case {
        const char* what;
        std::string text;
        std::optional<bool> topCenter;
        std::optional<bool> maximized;
    };
    // Accepted variations: a flag given as null counts as unset, unknown members are ignored at
    // every level, and a version written 1.0 passes for 1.
    const std::vector<Case> cases = {
        {"flags missing", R"({"version":1,"records":{"k":)" + rec + "}}}", std::nullopt, std::nullopt},
        {"flags null", R"({"version":1,"records":{"k":)" + rec + R"(,"topCenter":null,"maximized":null}}})",
         std::nullopt, std::nullopt},
        {"flags set, members in another order, unknown members at every level",
         R"({"extra":[1,2],"records":{"k":{"maximized":true,"topCenter":false,"updatedAt":0,"note":"x",)"
         R"("rel":{"fh":1,"fw":5E-1,"fy":1e-1,"fx":0,"z":null},"displayUUID":"U"}},"version":1})",
         false, true},
        {"version written 1.0", R"({"version":1.0,"records":{"k":)" + rec + "}}}", std::nullopt,
         std::nullopt},
    };
    for (const Case& c : cases) {
        auto file = PlacementCodec::decode(c.text);
        ASSERT_TRUE(file) << c.what;
        ASSERT_EQ(file->records.size(), 1u) << c.what;
        const PlacementRecord& r = file->records.at("k");
        EXPECT_EQ(r.displayUUID, "U") << c.what;
        // The spellings 1e-1 and 5E-1 must give exactly the doubles 0.1 and 0.5, since the
        // comparison allows no tolerance.
        EXPECT_EQ(r.rel, (RelFrame{0, 0.1, 0.5, 1})) << c.what;
        EXPECT_EQ(r.updatedAt, 0) << c.what;
        EXPECT_EQ(r.topCenter, c.topCenter) << c.what;
        EXPECT_EQ(r.maximized, c.maximized) << c.what;
    }
    // Fixes the zero point of the time stamps: an input of 978307200 seconds converts to exactly
    // 0.
    EXPECT_EQ(secondsSinceReferenceDate(978307200.0), 0.0);
}

TEST(PlacementCodec, refusesBrokenDocumentsWhole) {
    const std::string good = R"({"displayUUID":"U","rel":{"fx":0,"fy":0,"fw":1,"fh":1},"updatedAt":5})";
    // Puts the record under test beside a sound one, so a refusal shows that one bad record
    // rejects the whole document instead of being dropped.
    auto doc = [&](const std::string& bad) {
        return R"({"version":1,"records":{"good":)" + good + R"(,"bad":)" + bad + "}}";
    };
    // Shows that the wrapper itself is accepted; without this, the refusals below could come from
    // a mistake in the wrapper.
    const std::string valid = doc(good);
    ASSERT_TRUE(PlacementCodec::decode(valid));

    struct Case {
        const char* what;
        std::string text;
    };
    // Most rows change one detail of an otherwise valid document. Cutting 3 characters removes
    // exactly the closing braces; the other cut stops right after the 5 of the first updatedAt, 13
    // being the length of that member. In the enormous row the padding alone fills the permitted
    // size, so the text around it takes the document over the limit, although the same document
    // with short padding would be accepted.
    const std::vector<Case> cases = {
        {"empty", ""},
        {"whitespace only", "  \n"},
        {"truncated", valid.substr(0, valid.size() - 3)},
        {"truncated inside a number", valid.substr(0, valid.find("\"updatedAt\":5") + 13)},
        {"not UTF-8", doc(R"({"displayUUID":"U)"
                          "\xff\xfe"
                          R"(","rel":{"fx":0,"fy":0,"fw":1,"fh":1},"updatedAt":5})")},
        {"not JSON", "placements"},
        {"a JSON array", "[1]"},
        {"version 2", R"({"version":2,"records":{}})"},
        {"version 0", R"({"version":0,"records":{}})"},
        {"version as a string", R"({"version":"1","records":{}})"},
        {"version 1.5", R"({"version":1.5,"records":{}})"},
        {"version null", R"({"version":null,"records":{}})"},
        {"version missing", R"({"records":{}})"},
        {"records missing", R"({"version":1})"},
        {"records an array", R"({"version":1,"records":[]})"},
        {"record not an object", doc("[]")},
        {"displayUUID a number",
         doc(R"({"displayUUID":7,"rel":{"fx":0,"fy":0,"fw":1,"fh":1},"updatedAt":5})")},
        {"displayUUID missing", doc(R"({"rel":{"fx":0,"fy":0,"fw":1,"fh":1},"updatedAt":5})")},
        {"rel missing", doc(R"({"displayUUID":"U","updatedAt":5})")},
        {"rel an array", doc(R"({"displayUUID":"U","rel":[0,0,1,1],"updatedAt":5})")},
        {"fh missing", doc(R"({"displayUUID":"U","rel":{"fx":0,"fy":0,"fw":1},"updatedAt":5})")},
        {"fx a string", doc(R"({"displayUUID":"U","rel":{"fx":"0","fy":0,"fw":1,"fh":1},"updatedAt":5})")},
        {"fy null", doc(R"({"displayUUID":"U","rel":{"fx":0,"fy":null,"fw":1,"fh":1},"updatedAt":5})")},
        {"updatedAt missing", doc(R"({"displayUUID":"U","rel":{"fx":0,"fy":0,"fw":1,"fh":1}})")},
        {"updatedAt a date text",
         doc(R"({"displayUUID":"U","rel":{"fx":0,"fy":0,"fw":1,"fh":1},"updatedAt":"2026"})")},
        {"topCenter a string",
         doc(R"({"displayUUID":"U","rel":{"fx":0,"fy":0,"fw":1,"fh":1},"updatedAt":5,"topCenter":"yes"})")},
        {"maximized a number",
         doc(R"({"displayUUID":"U","rel":{"fx":0,"fy":0,"fw":1,"fh":1},"updatedAt":5,"maximized":1})")},
        {"NaN", doc(R"({"displayUUID":"U","rel":{"fx":NaN,"fy":0,"fw":1,"fh":1},"updatedAt":5})")},
        {"Infinity", doc(R"({"displayUUID":"U","rel":{"fx":0,"fy":0,"fw":Infinity,"fh":1},"updatedAt":5})")},
        {"a number too large for a double",
         doc(R"({"displayUUID":"U","rel":{"fx":0,"fy":0,"fw":1,"fh":1},"updatedAt":1e400})")},
        {"enormous",
         R"({"version":1,"records":{},"pad":")" + std::string(PlacementCodec::maxDocumentBytes, 'a') + "\"}"},
        {"deeply nested record", doc(std::string(100000, '[') + std::string(100000, ']'))},
    };
    // The last row also shows that 100000 nested arrays lead to an ordinary refusal and do not
    // exhaust the stack.
    for (const Case& c : cases) EXPECT_FALSE(PlacementCodec::decode(c.text)) << c.what;

    // Deep nesting is no danger to the reader; under an unknown name it is simply ignored.
    EXPECT_TRUE(PlacementCodec::decode(R"({"version":1,"records":{},"pad":)" + std::string(100000, '[') +
                                       std::string(100000, ']') + "}"));
}

TEST(PlacementCodec, refusesToWriteWhatCannotBeReadBack) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* what;
        std::string key;
        PlacementRecord bad;
    };
    // JSON has no spelling for NaN or infinity, and its strings must be valid UTF-8. In the bad
    // key, \xc3 announces a two-byte character but \x28 cannot continue one.
    const std::vector<Case> cases = {
        {"NaN fraction", "k", PlacementRecord{"U", {nan, 0, 1, 1}, 1}},
        {"infinite fraction", "k", PlacementRecord{"U", {0, 0, -inf, 1}, 1}},
        {"NaN time stamp", "k", PlacementRecord{"U", {0, 0, 1, 1}, nan}},
        {"key not UTF-8", "A|app|\xc3\x28", PlacementRecord{"U", {0, 0, 1, 1}, 1}},
        {"uuid not UTF-8", "k", PlacementRecord{"\xff", {0, 0, 1, 1}, 1}},
    };
    for (const Case& c : cases) {
        PlacementFileV1 file;
        file.records["fine"] = record();
        // The bad record sits beside a sound one, so encode must refuse the whole file rather than
        // write it with a record missing.
        file.records[c.key] = c.bad;
        EXPECT_FALSE(PlacementCodec::encode(file)) << c.what;
        // The check for a single record must agree with encode, so that a caller can turn a record
        // away before it spoils a file.
        EXPECT_FALSE(PlacementCodec::isEncodable(c.key, c.bad)) << c.what;
    }
    // Guards against a check that simply refuses everything.
    EXPECT_TRUE(PlacementCodec::isEncodable("fine", record()));
}

}  // namespace
}  // namespace ostrel
