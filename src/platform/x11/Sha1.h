// SHA-1 digest of a byte string, for name-based UUIDs of display identities (not for security).
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace ostrel {

std::array<std::uint8_t, 20> sha1(std::span<const std::uint8_t> data);

}  // namespace ostrel
