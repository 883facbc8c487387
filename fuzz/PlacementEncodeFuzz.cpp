// Any placement document built in memory, with keys and identifiers of arbitrary bytes and
// numbers of arbitrary bits: writing refuses exactly the documents that could not be read back
// (a non-finite number, text that is not UTF-8), and everything written reads back the same.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include <fuzzer/FuzzedDataProvider.h>

#include "FuzzCheck.h"
#include "placement/PlacementCodec.h"

using namespace ostrel;

namespace {

// Mostly ordinary fractions, sometimes any 64 bits (infinities, NaN, subnormals, -0).
double number(FuzzedDataProvider& in) {
    if (in.ConsumeBool()) return in.ConsumeFloatingPointInRange<double>(-4.0, 4.0);
    const auto bits = in.ConsumeIntegral<std::uint64_t>();
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

std::optional<bool> flag(FuzzedDataProvider& in) {
    switch (in.ConsumeIntegralInRange<int>(0, 2)) {
        case 0:
            return std::nullopt;
        case 1:
            return false;
        default:
            return true;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    PlacementFileV1 file;
    bool writable = true;
    const int count = in.ConsumeIntegralInRange<int>(0, 8);
    for (int i = 0; i < count && in.remaining_bytes() > 0; ++i) {
        std::string key = in.ConsumeRandomLengthString(64);
        PlacementRecord record;
        record.displayUUID = in.ConsumeRandomLengthString(48);
        record.rel = RelFrame{number(in), number(in), number(in), number(in)};
        record.updatedAt = in.ConsumeBool() ? in.ConsumeFloatingPointInRange<double>(0, 1e9) : number(in);
        record.topCenter = flag(in);
        record.maximized = flag(in);
        const bool finite = std::isfinite(record.rel.fx) && std::isfinite(record.rel.fy) &&
                            std::isfinite(record.rel.fw) && std::isfinite(record.rel.fh) &&
                            std::isfinite(record.updatedAt);
        const bool recordWritable =
            finite && fuzz::wellFormedUtf8(key) && fuzz::wellFormedUtf8(record.displayUUID);
        fuzz::check(PlacementCodec::isEncodable(key, record) == recordWritable,
                    "a record is encodable exactly when its numbers are finite and its texts UTF-8");
        if (file.records.emplace(std::move(key), std::move(record)).second)
            writable = writable && recordWritable;
    }

    const auto encoded = PlacementCodec::encode(file);
    fuzz::check(encoded.has_value() == writable, "a document is written exactly when every record can be");
    if (!encoded) return 0;
    const auto back = PlacementCodec::decode(*encoded);
    fuzz::check(back.has_value(), "what was written decodes");
    fuzz::check(*back == file, "what was written decodes to the same document");
    return 0;
}
