// Any text as a placement file: decoding never fails loudly, and whatever decodes is written
// back and read again to the same document.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "FuzzCheck.h"
#include "placement/PlacementCodec.h"

using namespace ostrel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto file = PlacementCodec::decode(text);
    if (!file) return 0;
    fuzz::check(file->version == 1, "a decoded document is of version 1");

    const auto encoded = PlacementCodec::encode(*file);
    fuzz::check(encoded.has_value(), "a decoded document can be written");
    const auto again = PlacementCodec::decode(*encoded);
    fuzz::check(again.has_value(), "a written document decodes");
    fuzz::check(*again == *file, "a written document decodes to the same records");
    fuzz::check(PlacementCodec::encode(*again) == encoded, "writing is stable");
    for (const auto& [key, record] : file->records)
        fuzz::check(PlacementCodec::isEncodable(key, record), "every decoded record is encodable");
    return 0;
}
