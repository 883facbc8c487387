// What every fuzz target shares: a failed expectation aborts with its text (libFuzzer then keeps
// the input), and an independent UTF-8 check to compare the code under test with.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace ostrel::fuzz {

inline void check(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "expectation failed: %s\n", what);
    std::abort();
}

// Well-formed UTF-8 byte sequences, straight from the table of the Unicode standard: the first
// byte fixes the range of the second, every further byte is 80..BF.
inline bool wellFormedUtf8(std::string_view text) {
    std::size_t i = 0;
    auto in = [&](std::size_t at, unsigned lo, unsigned hi) {
        if (at >= text.size()) return false;
        const unsigned b = static_cast<unsigned char>(text[at]);
        return b >= lo && b <= hi;
    };
    while (i < text.size()) {
        const unsigned b = static_cast<unsigned char>(text[i]);
        std::size_t length;
        bool ok;
        if (b <= 0x7F) {
            length = 1, ok = true;
        } else if (b >= 0xC2 && b <= 0xDF) {
            length = 2, ok = in(i + 1, 0x80, 0xBF);
        } else if (b == 0xE0) {
            length = 3, ok = in(i + 1, 0xA0, 0xBF) && in(i + 2, 0x80, 0xBF);
        } else if ((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF) {
            length = 3, ok = in(i + 1, 0x80, 0xBF) && in(i + 2, 0x80, 0xBF);
        } else if (b == 0xED) {
            length = 3, ok = in(i + 1, 0x80, 0x9F) && in(i + 2, 0x80, 0xBF);
        } else if (b == 0xF0) {
            length = 4, ok = in(i + 1, 0x90, 0xBF) && in(i + 2, 0x80, 0xBF) && in(i + 3, 0x80, 0xBF);
        } else if (b >= 0xF1 && b <= 0xF3) {
            length = 4, ok = in(i + 1, 0x80, 0xBF) && in(i + 2, 0x80, 0xBF) && in(i + 3, 0x80, 0xBF);
        } else if (b == 0xF4) {
            length = 4, ok = in(i + 1, 0x80, 0x8F) && in(i + 2, 0x80, 0xBF) && in(i + 3, 0x80, 0xBF);
        } else {
            return false;
        }
        if (!ok) return false;
        i += length;
    }
    return true;
}

}  // namespace ostrel::fuzz
