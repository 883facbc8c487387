// Encoding and decoding of the placement document with nlohmann/json.
#include "placement/PlacementCodec.h"

#include <cmath>
#include <cstdint>
#include <exception>
#include <limits>

#include <nlohmann/json.hpp>

namespace ostrel::PlacementCodec {

namespace {

using nlohmann::json;

bool isFinite(const RelFrame& r) {
    return std::isfinite(r.fx) && std::isfinite(r.fy) && std::isfinite(r.fw) && std::isfinite(r.fh);
}

// Builds the nested form that decodeRecord reads back, so member names must change in both
// together. It does not check for finite numbers; encode does that before calling it.
json encodeRecord(const PlacementRecord& record) {
    json rel = json::object();
    rel["fx"] = record.rel.fx;
    rel["fy"] = record.rel.fy;
    rel["fw"] = record.rel.fw;
    rel["fh"] = record.rel.fh;
    json out = json::object();
    out["displayUUID"] = record.displayUUID;
    out["rel"] = std::move(rel);
    out["updatedAt"] = record.updatedAt;
    // Only an absent flag is left out. A flag set to false is written as false, so the two stay
    // distinct after a round trip.
    if (record.topCenter) out["topCenter"] = *record.topCenter;
    if (record.maximized) out["maximized"] = *record.maximized;
    return out;
}

// A required number; any JSON number form is accepted, but only finite values.
std::optional<double> number(const json& object, const char* name) {
    auto it = object.find(name);
    if (it == object.end() || !it->is_number()) return std::nullopt;
    const double value = it->get<double>();
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

// An optional flag: missing and null both mean absent; any other type spoils the document.
bool flag(const json& object, const char* name, std::optional<bool>& out) {
    // The return value says whether the member was acceptable, not what the flag is; that goes to
    // out.
    auto it = object.find(name);
    if (it == object.end() || it->is_null()) {
        out.reset();
        return true;
    }
    if (!it->is_boolean()) return false;
    out = it->get<bool>();
    return true;
}

// All or nothing: the first bad member gives up the record, and decode then gives up the document.
// The range of the fractions is not checked, so an fx of -0.1 is accepted.
std::optional<PlacementRecord> decodeRecord(const json& object) {
    if (!object.is_object()) return std::nullopt;
    PlacementRecord record;
    auto uuid = object.find("displayUUID");
    if (uuid == object.end() || !uuid->is_string()) return std::nullopt;
    record.displayUUID = uuid->get<std::string>();

    auto rel = object.find("rel");
    if (rel == object.end() || !rel->is_object()) return std::nullopt;
    auto fx = number(*rel, "fx");
    auto fy = number(*rel, "fy");
    auto fw = number(*rel, "fw");
    auto fh = number(*rel, "fh");
    if (!fx || !fy || !fw || !fh) return std::nullopt;
    record.rel = RelFrame{*fx, *fy, *fw, *fh};

    auto updatedAt = number(object, "updatedAt");
    if (!updatedAt) return std::nullopt;
    record.updatedAt = *updatedAt;

    if (!flag(object, "topCenter", record.topCenter)) return std::nullopt;
    if (!flag(object, "maximized", record.maximized)) return std::nullopt;
    return record;
}

// The version must be an integer; 1.0 is the integer 1, 1.5 is not an integer at all.
std::optional<std::int64_t> integerVersion(const json& value) {
    // Must come before the test for integers, which is true for unsigned values as well. Read as
    // signed, 18446744073709551615 would turn into -1 instead of being refused.
    if (value.is_number_unsigned()) {
        const auto v = value.get<std::uint64_t>();
        if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(v);
    }
    // The parser stores non-negative integers as unsigned, so for parsed text this branch handles
    // the negative ones.
    if (value.is_number_integer()) return value.get<std::int64_t>();
    if (value.is_number_float()) {
        const double v = value.get<double>();
        // The limit lies just below 2^53, up to which a double holds each integer exactly, and
        // keeps the cast within range. 1.0 passes and gives 1; 1.5 truncates to 1, differs and is
        // refused.
        if (!std::isfinite(v) || std::trunc(v) != v || std::fabs(v) > 9.0e15) return std::nullopt;
        return static_cast<std::int64_t>(v);
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> encode(const PlacementFileV1& file) {
    try {
        json records = json::object();
        for (const auto& [key, record] : file.records) {
            // The library writes a non-finite number as null, which decode would refuse along with
            // every other record in the file. Refusing here keeps such a document from being
            // written.
            if (!isFinite(record.rel) || !std::isfinite(record.updatedAt)) return std::nullopt;
            records[key] = encodeRecord(record);
        }
        json document = json::object();
        document["version"] = file.version;
        document["records"] = std::move(records);
        // Strict UTF-8: a key or uuid that is not valid UTF-8 throws and refuses the document.
        return document.dump();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<PlacementFileV1> decode(std::string_view text) {
    if (text.size() > maxDocumentBytes) return std::nullopt;
    try {
        // With exceptions turned off, malformed text comes back as a discarded value, which the
        // next line tests.
        const json document = json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
        if (document.is_discarded() || !document.is_object()) return std::nullopt;

        auto version = document.find("version");
        if (version == document.end()) return std::nullopt;
        auto v = integerVersion(*version);
        // Numbers equal to 1 pass, including 1.0; 2 and the string "1" are refused.
        if (!v || *v != 1) return std::nullopt;

        auto records = document.find("records");
        if (records == document.end() || !records->is_object()) return std::nullopt;

        PlacementFileV1 file;
        file.version = *v;
        for (const auto& [key, value] : records->items()) {
            auto record = decodeRecord(value);
            // One bad record refuses them all, so a caller does not get a partial document that it
            // might later write over the full one.
            if (!record) return std::nullopt;
            file.records.emplace(key, std::move(*record));
        }
        return file;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Runs the real encoder on a document with one record, so its answer cannot drift from the rules
// of encode. The store asks this before keeping a record, because one that cannot be encoded would
// block each later write of the whole map. The price is a full encoding per call.
bool isEncodable(const std::string& key, const PlacementRecord& record) {
    PlacementFileV1 single;
    single.records.emplace(key, record);
    return encode(single).has_value();
}

}  // namespace ostrel::PlacementCodec
