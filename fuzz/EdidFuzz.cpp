// Any bytes as a monitor's EDID: an identity only for a block with the EDID header and a correct
// checksum, always in the canonical version-5 UUID form, decided by the 128-byte base block alone.
// Byte 0 set to 1 makes the target repair header and checksum first, so hashing gets explored.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "PropertyInput.h"

using namespace ostrel;

namespace {

constexpr std::uint8_t header[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};

bool canonicalUuid(const std::string& s) {
    if (s.size() != 36) return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        const char c = s[i];
        if (dash != (c == '-')) return false;
        if (!dash && !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
    }
    const char variant = s[19];
    return s[14] == '5' && (variant == '8' || variant == '9' || variant == 'A' || variant == 'B');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    std::vector<std::uint8_t> edid(data + 1, data + size);
    if (data[0] == 1 && edid.size() >= 128) {
        std::memcpy(edid.data(), header, 8);
        std::uint8_t sum = 0;
        for (std::size_t i = 0; i < 127; ++i) sum = static_cast<std::uint8_t>(sum + edid[i]);
        edid[127] = static_cast<std::uint8_t>(0x100 - sum);
    }

    bool valid = edid.size() >= 128 && std::memcmp(edid.data(), header, 8) == 0;
    if (valid) {
        std::uint8_t sum = 0;
        for (std::size_t i = 0; i < 128; ++i) sum = static_cast<std::uint8_t>(sum + edid[i]);
        valid = sum == 0;
    }

    const auto uuid = X11Props::edidUuid(edid);
    fuzz::check(uuid.has_value() == valid, "an identity exactly for a valid base block");
    if (!uuid) return 0;
    fuzz::check(canonicalUuid(*uuid), "an identity is a canonical version-5 UUID");
    const auto baseOnly = X11Props::edidUuid(std::span<const std::uint8_t>(edid).first(128));
    fuzz::check(baseOnly == uuid, "extension blocks do not change the identity");
    return 0;
}
