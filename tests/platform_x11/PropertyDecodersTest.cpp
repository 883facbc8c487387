// Property decoding: well-formed values decode, and every malformed one reads as absent.
#include <gtest/gtest.h>

#include <set>

#include <cstring>
#include <random>

#include "platform/x11/PropertyDecoders.h"
#include "platform/x11/Sha1.h"

namespace ostrel::X11Props {
namespace {

// Builds property values by hand and checks what each decoder makes of them. A helper turns words
// or text into a byte buffer, the buffer is labelled with a type atom and a format, and the
// decoder gives either a value or nothing. The later tests cover SHA-1 and the monitor identities
// derived from EDID blocks, first for one block and then for a list of monitors. The atom numbers
// here only have to differ from one another and from the predefined atoms, which lie far below
// 300.
constexpr std::uint32_t atomUTF8_STRING = 300, atomCOMPOUND_TEXT = 301, atomWM_STATE = 302, atomOTHER = 999;

// Owns the bytes that a RawProperty points at, so it must outlive the property. A temporary passed
// straight into a decoder call lives until the end of that full expression, which is long enough.
struct Bytes {
    std::vector<std::uint8_t> data;
    RawProperty prop(std::uint32_t type, std::uint8_t format) const { return {type, format, data}; }
};

// Copies each word in host byte order, which is how the decoders read format 32 values.
Bytes words32(std::initializer_list<std::uint32_t> values) {
    Bytes b;
    for (std::uint32_t v : values) {
        std::uint8_t raw[4];
        std::memcpy(raw, &v, 4);
        b.data.insert(b.data.end(), raw, raw + 4);
    }
    return b;
}

// Keeps embedded NULs only when the view carries its length: a bare literal ends at its first NUL,
// so such cases pass a std::string with an explicit size.
Bytes text(std::string_view s) { return Bytes{{s.begin(), s.end()}}; }

TEST(PropertyDecoders, WordListsNeedTheirTypeFormatAndWholeWords) {
    const Bytes three = words32({1, 2, 3});
    EXPECT_EQ(words(three.prop(atomATOM, 32), atomATOM), (std::vector<std::uint32_t>{1, 2, 3}));
    EXPECT_FALSE(words(three.prop(atomCARDINAL, 32), atomATOM));  // wrong type
    EXPECT_FALSE(words(three.prop(atomATOM, 8), atomATOM));       // wrong format
    Bytes ragged = three;
    // Eleven bytes remain: two whole words and three stray bytes. The whole value is refused
    // rather than cut to two words.
    ragged.data.pop_back();
    EXPECT_FALSE(words(ragged.prop(atomATOM, 32), atomATOM));  // not whole words
    EXPECT_FALSE(words(RawProperty{}, atomATOM));              // absent
    // Type and format are right, but an empty list has no first word.
    EXPECT_FALSE(firstWord(words32({}).prop(atomWINDOW, 32), atomWINDOW));
}

TEST(PropertyDecoders, FrameExtents) {
    EXPECT_EQ(frameExtents(words32({1, 1, 20, 5}).prop(atomCARDINAL, 32)), (FrameExtents{1, 1, 20, 5}));
    // Exactly four words are accepted, neither three nor five, and a single extent as large as
    // 70000 makes the whole value absent.
    for (const Bytes& bad : {words32({1, 1, 20}), words32({1, 1, 20, 5, 0}), words32({1, 1, 70000, 5})})
        EXPECT_FALSE(frameExtents(bad.prop(atomCARDINAL, 32)));
    EXPECT_FALSE(frameExtents(words32({1, 1, 20, 5}).prop(atomOTHER, 32)));
}

TEST(PropertyDecoders, SizeHints) {
    // xterm's hints: min 10x17, increment 6x13, base 4x4.
    const std::uint32_t flags = 8 | 16 | 64 | 256 | 512;
    // Word 0 holds the flags; words 5 and 6 are the minimum, 7 and 8 the maximum, 9 and 10 the
    // increment, 15 and 16 the base and 17 the gravity. A field counts only when its flag is set:
    // 32 is missing here, so there is no maximum and the size cannot be fixed.
    auto hints = sizeHints(
        words32({flags, 0, 0, 0, 0, 10, 17, 0, 0, 6, 13, 0, 0, 0, 0, 4, 4, 1}).prop(atomWM_SIZE_HINTS, 32));
    ASSERT_TRUE(hints);
    EXPECT_EQ(hints->minSize, (Size{10, 17}));
    EXPECT_FALSE(hints->maxSize);
    EXPECT_EQ(hints->increment, (Size{6, 13}));
    EXPECT_EQ(hints->baseSize, (Size{4, 4}));
    EXPECT_EQ(hints->gravity, 1u);
    EXPECT_FALSE(fixesSize(*hints));

    // Flags 16 and 32 give a minimum and a maximum, both 300x200, and that equality is what fixes
    // the size. The list ends before words 15 to 17, so no base size can be read.
    auto fixed = sizeHints(
        words32({16 | 32, 0, 0, 0, 0, 300, 200, 300, 200, 0, 0, 0, 0, 0, 0}).prop(atomWM_SIZE_HINTS, 32));
    ASSERT_TRUE(fixed);  // the 15-word form of old clients
    EXPECT_TRUE(fixesSize(*fixed));
    EXPECT_FALSE(fixed->baseSize);

    // Flags without values, negative and huge values, short lists.
    auto odd =
        sizeHints(words32({16 | 32 | 64, 0, 0, 0, 0, 0xFFFFFFFF, 5, 100000, 100, 0, 0, 0, 0, 0, 0, 0, 0, 99})
                      .prop(atomWM_SIZE_HINTS, 32));
    ASSERT_TRUE(odd);
    // Each field fails by itself while the rest of the value still decodes: the minimum width is
    // -1 when read as signed, the maximum width of 100000 is too large, the increment is 0x0, and
    // the gravity word 99 has no flag 512.
    EXPECT_FALSE(odd->minSize);
    EXPECT_FALSE(odd->maxSize);
    EXPECT_FALSE(odd->increment);
    EXPECT_FALSE(odd->gravity);
    // Seven words would hold the minimum that flag 16 announces, yet anything this far below the
    // 15-word form is refused whole.
    EXPECT_FALSE(sizeHints(words32({16, 0, 0, 0, 0, 10, 10}).prop(atomWM_SIZE_HINTS, 32)));
}

TEST(PropertyDecoders, Struts) {
    // The first four words are left, right, top and bottom; then come start and end pairs in the
    // same order. The top pair is therefore words 8 and 9, and 1919 is its end.
    auto partial = strutPartial(words32({0, 0, 30, 0, 0, 0, 0, 0, 0, 1919, 0, 0}).prop(atomCARDINAL, 32));
    ASSERT_TRUE(partial);
    EXPECT_EQ(partial->top, 30);
    EXPECT_EQ(partial->topEndX, 1919);
    EXPECT_FALSE(strutPartial(words32({0, 0, 30, 0}).prop(atomCARDINAL, 32)));
    // The four-word form has no ranges, so each strut spans the whole root edge. Ends are
    // inclusive: 1920 gives 1919 and 1080 gives 1079.
    auto plain = strut(words32({0, 0, 0, 26}).prop(atomCARDINAL, 32), Size{1920, 1080});
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->bottom, 26);
    EXPECT_EQ(plain->bottomEndX, 1919);
    EXPECT_EQ(plain->leftEndY, 1079);
    EXPECT_FALSE(strut(words32({0, 0, 0, 0x80000000}).prop(atomCARDINAL, 32), Size{1920, 1080}));
}

TEST(PropertyDecoders, Texts) {
    // The literal is split because the c of "cher" is a hex digit and would otherwise be taken
    // into the \xBC escape.
    const std::string umlaut =
        "B\xC3\xBC"
        "cher";
    EXPECT_EQ(utf8Text(text(umlaut).prop(atomUTF8_STRING, 8), atomUTF8_STRING), umlaut);
    EXPECT_EQ(utf8Text(text(std::string("ab\0cd", 5)).prop(atomUTF8_STRING, 8), atomUTF8_STRING), "ab");
    // In order: a cut-off sequence, a wrong continuation byte, an overlong form, a surrogate, a
    // code point above U+10FFFF, and a byte that UTF-8 does not use.
    for (std::string_view bad :
         {"\xC3", "\xC3\x28", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xFF"})
        EXPECT_FALSE(utf8Text(text(bad).prop(atomUTF8_STRING, 8), atomUTF8_STRING)) << bad;
    EXPECT_FALSE(utf8Text(text("x").prop(atomSTRING, 8), atomUTF8_STRING));
    EXPECT_FALSE(utf8Text(text("x").prop(atomUTF8_STRING, 32), atomUTF8_STRING));

    EXPECT_EQ(legacyText(text("B\xFC"
                              "cher")
                             .prop(atomSTRING, 8),
                         atomUTF8_STRING, atomCOMPOUND_TEXT),
              umlaut);  // Latin-1
    EXPECT_EQ(legacyText(text(umlaut).prop(atomUTF8_STRING, 8), atomUTF8_STRING, atomCOMPOUND_TEXT), umlaut);
    EXPECT_EQ(legacyText(text("plain").prop(atomCOMPOUND_TEXT, 8), atomUTF8_STRING, atomCOMPOUND_TEXT),
              "plain");
    // Compound text is read only while it is plain; an escape sequence switches character sets,
    // and the value then reads as absent instead of as garbled text.
    EXPECT_FALSE(
        legacyText(text("\x1b-Aesc").prop(atomCOMPOUND_TEXT, 8), atomUTF8_STRING, atomCOMPOUND_TEXT));
    EXPECT_FALSE(legacyText(text("x").prop(atomOTHER, 8), atomUTF8_STRING, atomCOMPOUND_TEXT));
}

TEST(PropertyDecoders, WindowClass) {
    // The value is two strings in a row, instance first, each ended by a NUL. The last NUL may be
    // missing, but the one between the strings may not.
    auto c = wmClass(text(std::string("xterm\0XTerm\0", 12)).prop(atomSTRING, 8));
    ASSERT_TRUE(c);
    EXPECT_EQ(c->instance, "xterm");
    EXPECT_EQ(c->className, "XTerm");
    auto noFinalNul = wmClass(text(std::string("a\0B", 3)).prop(atomSTRING, 8));
    ASSERT_TRUE(noFinalNul);
    EXPECT_EQ(noFinalNul->className, "B");
    EXPECT_FALSE(wmClass(text("onlyone").prop(atomSTRING, 8)));
    EXPECT_FALSE(wmClass(text(std::string("a\0b\0", 4)).prop(atomUTF8_STRING, 8)));
}

TEST(PropertyDecoders, StatePidAndWorkArea) {
    // xfwm4 leaves garbage in WM_STATE's icon word; only the state counts.
    EXPECT_EQ(wmState(words32({3, 0xDEADBEEF}).prop(atomWM_STATE, 32), atomWM_STATE), 3u);
    EXPECT_FALSE(wmState(words32({3, 0}).prop(atomCARDINAL, 32), atomWM_STATE));
    EXPECT_EQ(processId(words32({4242}).prop(atomCARDINAL, 32)), 4242);
    EXPECT_FALSE(processId(words32({0}).prop(atomCARDINAL, 32)));
    // As a signed 32-bit number this would be negative, so it is no process id, just like 0.
    EXPECT_FALSE(processId(words32({0x80000000}).prop(atomCARDINAL, 32)));

    const Bytes areas = words32({0, 30, 1920, 1050, 0, 0, 1920, 1080});
    // Each desktop takes four words, so index 1 reads words 4 to 7.
    EXPECT_EQ(workArea(areas.prop(atomCARDINAL, 32), 1), Rect(0, 0, 1920, 1080));
    EXPECT_EQ(workArea(areas.prop(atomCARDINAL, 32), 7), Rect(0, 30, 1920, 1050));  // out of range: the first
    EXPECT_FALSE(workArea(words32({0, 0, 0, 1080}).prop(atomCARDINAL, 32), 0));
    EXPECT_FALSE(workArea(words32({0, 0, 1920}).prop(atomCARDINAL, 32), 0));
}

// The fixed seed repeats the same sequence on every run, so a failure can be reproduced.
TEST(PropertyDecoders, ArbitraryBytesNeverReadPastTheValue) {
    // Any client can store anything: random types, formats and lengths only ever decode or not.
    std::mt19937 rng(20240611);
    const std::uint32_t types[] = {atomATOM,          atomCARDINAL,    atomSTRING,        atomWINDOW,
                                   atomWM_SIZE_HINTS, atomUTF8_STRING, atomCOMPOUND_TEXT, atomWM_STATE};
    const std::uint8_t formats[] = {0, 8, 16, 32, 7};
    for (int i = 0; i < 3000; ++i) {
        // Exactly sized heap buffers, so that the sanitizers see any read beyond them.
        auto bytes = std::make_unique<std::uint8_t[]>(std::size_t(i % 97) + 1);
        // Lengths run from 0 to 96 bytes, which covers ragged word counts as well as the full 72
        // bytes of an 18-word size hint.
        const std::size_t n = std::size_t(i % 97);
        for (std::size_t k = 0; k < n; ++k) bytes[k] = static_cast<std::uint8_t>(rng());
        RawProperty p{types[rng() % 8], formats[rng() % 5], {bytes.get(), n}};
        (void)words(p, p.type);
        (void)frameExtents(p);
        (void)sizeHints(p);
        (void)strutPartial(p);
        (void)strut(p, Size{1920, 1080});
        (void)utf8Text(p, atomUTF8_STRING);
        (void)legacyText(p, atomUTF8_STRING, atomCOMPOUND_TEXT);
        (void)wmClass(p);
        (void)wmState(p, atomWM_STATE);
        (void)processId(p);
        (void)workArea(p, rng() % 8);
        (void)edidUuid(p.bytes);
    }
}

TEST(Sha1, KnownDigests) {
    auto hex = [](std::string_view s) {
        auto d = sha1({reinterpret_cast<const std::uint8_t*>(s.data()), s.size()});
        std::string out;
        char buf[3];
        for (auto b : d) {
            std::snprintf(buf, sizeof buf, "%02x", b);
            out += buf;
        }
        return out;
    };
    EXPECT_EQ(hex(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_EQ(hex("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
    // These 56 bytes leave no room in a 64-byte block for the padding byte and the 8-byte length,
    // so the digest needs a second block.
    EXPECT_EQ(hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
}

TEST(EdidUuid, StableCanonicalTextForValidBlocksOnly) {
    std::vector<std::uint8_t> edid(128, 0);
    const std::uint8_t header[] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x10, 0xAC, 0x12, 0x34};
    std::copy(std::begin(header), std::end(header), edid.begin());
    // Sets the last byte so that all 128 add up to 0 modulo 256. The header above sums to 0xFC,
    // which gives 0x04.
    auto fix = [](std::vector<std::uint8_t>& e) {
        std::uint8_t sum = 0;
        for (int i = 0; i < 127; ++i) sum = std::uint8_t(sum + e[i]);
        e[127] = std::uint8_t(0x100 - sum);
    };
    fix(edid);
    auto id = edidUuid(edid);
    ASSERT_TRUE(id);
    ASSERT_EQ(id->size(), 36u);
    for (std::size_t i : {8u, 13u, 18u, 23u}) EXPECT_EQ((*id)[i], '-');
    EXPECT_EQ((*id)[14], '5');  // name-based, SHA-1
    // This digit carries the UUID variant, whose top bits 10 allow only 8, 9, A or B.
    EXPECT_TRUE(std::string("89AB").find((*id)[19]) != std::string::npos);
    EXPECT_EQ(id->find_first_of("abcdef"), std::string::npos);

    auto withExtension = edid;
    withExtension.resize(256, 0x77);  // extension blocks do not change the identity
    EXPECT_EQ(edidUuid(withExtension), id);

    auto other = edid;
    other[12] = 0x35;
    // Without a new checksum the block would be invalid, and the comparison below would pass for
    // that reason alone.
    fix(other);
    EXPECT_NE(edidUuid(other), id);

    // Each block breaks one rule only: a flipped bit under the old checksum, a wrong header under
    // a correct checksum, and a block one byte short.
    auto badSum = edid;
    badSum[20] ^= 1;
    auto badHeader = edid;
    badHeader[1] = 0;
    fix(badHeader);
    for (const auto& bad : {badSum, badHeader, std::vector<std::uint8_t>(edid.begin(), edid.begin() + 127)})
        EXPECT_FALSE(edidUuid(bad));
}

// Two monitors of one model without serial numbers have the same EDID. They must not share an
// identity, which must still be the same in the next session; monitors that never shared one
// keep exactly the identity stored placements were filed under.
TEST(MonitorUuids, IdenticalMonitorsStayApartAndUniqueOnesKeepTheirId) {
    auto block = [](std::uint8_t product) {
        std::vector<std::uint8_t> e(128, 0);
        const std::uint8_t header[] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x10, 0xAC, product};
        std::copy(std::begin(header), std::end(header), e.begin());
        std::uint8_t sum = 0;
        for (int i = 0; i < 127; ++i) sum = std::uint8_t(sum + e[i]);
        e[127] = std::uint8_t(0x100 - sum);
        return e;
    };
    const auto a = block(1), b = block(2);
    struct Case {
        const char* what;
        std::vector<MonitorEdid> monitors;
        // Tells for each monitor whether its identity equals the one from its EDID alone. The
        // entry of a monitor without EDID is not looked at.
        std::vector<bool> keepsPlainId;
    } cases[] = {
        {"different models", {{a, "DP-1"}, {b, "DP-2"}}, {true, true}},
        {"same model twice", {{a, "DP-1"}, {a, "DP-2"}}, {false, false}},
        {"same model twice beside another", {{a, "DP-1"}, {b, "HDMI-1"}, {a, "DP-2"}}, {false, true, false}},
        {"one without EDID", {{a, "DP-1"}, {{}, "DP-2"}}, {true, false}},
    };
    for (const auto& c : cases) {
        const auto ids = monitorUuids(c.monitors);
        ASSERT_EQ(ids.size(), c.monitors.size()) << c.what;
        std::set<std::string> distinct;
        for (std::size_t i = 0; i < ids.size(); ++i) {
            const auto plain = edidUuid(c.monitors[i].edid);
            if (!plain) {
                EXPECT_FALSE(ids[i]) << c.what;
                continue;
            }
            ASSERT_TRUE(ids[i]) << c.what;
            EXPECT_EQ(*ids[i] == *plain, c.keepsPlainId[i]) << c.what << " #" << i;
            EXPECT_EQ((*ids[i])[14], '5') << c.what;
            distinct.insert(*ids[i]);
        }
        std::size_t withId = 0;
        for (const auto& id : ids) withId += id.has_value();
        EXPECT_EQ(distinct.size(), withId) << c.what << ": an identity is shared";
        EXPECT_EQ(monitorUuids(c.monitors), ids) << c.what << ": not stable";
    }
    // The pair keeps its identities when the other monitor goes (the connectors decide).
    const auto three = monitorUuids({{a, "DP-1"}, {b, "HDMI-1"}, {a, "DP-2"}});
    // DP-2 is third in one list and second in the other, so equal identities show that the
    // position in the list plays no part.
    const auto two = monitorUuids({{a, "DP-1"}, {a, "DP-2"}});
    EXPECT_EQ(three[0], two[0]);
    EXPECT_EQ(three[2], two[1]);
}

}  // namespace
}  // namespace ostrel::X11Props
