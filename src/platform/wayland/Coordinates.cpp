// Translations between the spaces, and hashes of output ids.
#include "platform/wayland/Coordinates.h"

#include <cstdio>

namespace ostrel::agent {

// Both spaces have y down, so only the origin moves: with the primary at 1920,0 a frame at 2000,50
// becomes 80,50.
Rect toWindowSpace(const Rect& r, const Rect& primary) {
    return Rect(r.minX() - primary.minX(), r.minY() - primary.minY(), r.width(), r.height());
}

Rect fromWindowSpace(const Rect& r, const Rect& primary) {
    return Rect(r.minX() + primary.minX(), r.minY() + primary.minY(), r.width(), r.height());
}

namespace {

// FNV-1a, wrapping modulo 2^64. Bytes are read as unsigned, so ids beyond ASCII hash alike whether
// or not plain char is signed.
std::uint64_t fnv1a64(std::string_view text, std::uint64_t basis) {
    std::uint64_t h = basis;
    for (unsigned char c : text) {
        h ^= c;
        h *= 0x100000001b3ULL;
    }
    return h;
}

}  // namespace

std::string displayUUID(std::string_view outputId) {
    const std::uint64_t high = fnv1a64(outputId, 0xcbf29ce484222325ULL);
    // The second basis is mixed with the first hash, so the low half depends on the high one as
    // well as on the id.
    const std::uint64_t low = fnv1a64(outputId, 0x84222325cbf29ce4ULL ^ high);
    char text[40];
    std::snprintf(text, sizeof text, "%08X-%04X-%04X-%04X-%012llX", static_cast<unsigned>(high >> 32),
                  static_cast<unsigned>((high >> 16) & 0xffff), static_cast<unsigned>(high & 0xffff),
                  static_cast<unsigned>(low >> 48), static_cast<unsigned long long>(low & 0xffffffffffffULL));
    return text;
}

bool isBuiltInConnector(std::string_view connector) {
    // Only the start is compared: "eDP-1" matches, "DP-1" does not.
    for (std::string_view prefix : {"eDP", "LVDS", "DSI"})
        if (connector.substr(0, prefix.size()) == prefix) return true;
    return false;
}

}  // namespace ostrel::agent
