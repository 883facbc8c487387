// The framing that turns fuzz bytes into an X property value, shared by the property targets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/x11/PropertyDecoders.h"

namespace ostrel::fuzz {

// Byte 0 is the property's type (0xFF stands for the type the decoder expects, any other value
// is that atom number, 0 meaning no property), byte 1 its format (8, 16, 32 or anything else),
// the rest its value. The value ends where the fuzz input ends, so any read past it is caught.
inline X11Props::RawProperty property(const std::uint8_t* data, std::size_t size,
                                      std::uint32_t expectedType) {
    X11Props::RawProperty p;
    if (size < 2) return p;
    p.type = data[0] == 0xFF ? expectedType : data[0];
    p.format = data[1];
    p.bytes = std::span<const std::uint8_t>(data + 2, size - 2);
    return p;
}

// What a well-formed format-32 property of the given type looks like on the wire.
inline bool isWordList(const X11Props::RawProperty& p, std::uint32_t type) {
    return p.type == type && p.format == 32 && p.bytes.size() % 4 == 0;
}

}  // namespace ostrel::fuzz
