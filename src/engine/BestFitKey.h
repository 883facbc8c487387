// Key of the best-fit memory: one application and one target, rounded to whole points.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <utility>

#include "core/Rect.h"

namespace ostrel {

struct BestFitKey {
    std::string bid;
    std::int64_t x = 0;
    std::int64_t y = 0;
    std::int64_t w = 0;
    std::int64_t h = 0;

    BestFitKey() = default;
    BestFitKey(std::string bundleID, const Rect& target)
        : bid(std::move(bundleID)),
          x(roundHalfAway(target.minX())),
          y(roundHalfAway(target.minY())),
          w(roundHalfAway(target.width())),
          h(roundHalfAway(target.height())) {}

    // Nearest integer, halves away from zero (2.5 → 3, -0.5 → -1). Targets come from display
    // frames and are always finite; a non-finite value maps to 0 and an enormous one to the
    // nearest representable bound, so a stray value can never be undefined behaviour.
    static std::int64_t roundHalfAway(double v) {
        if (std::isnan(v)) return 0;
        const double r = std::round(v);
        constexpr double lo = -9223372036854775808.0;  // -2^63, exactly representable
        if (r < lo) return std::numeric_limits<std::int64_t>::min();
        if (r >= -lo) return std::numeric_limits<std::int64_t>::max();
        return static_cast<std::int64_t>(r);
    }

    friend bool operator==(const BestFitKey&, const BestFitKey&) = default;
};

}  // namespace ostrel

// Hashes bid, then x, y, w and h, in this order.
template <>
struct std::hash<ostrel::BestFitKey> {
    std::size_t operator()(const ostrel::BestFitKey& k) const noexcept {
        std::size_t seed = std::hash<std::string>{}(k.bid);
        auto mix = [&seed](std::int64_t v) {
            seed ^= std::hash<std::int64_t>{}(v) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
        };
        mix(k.x);
        mix(k.y);
        mix(k.w);
        mix(k.h);
        return seed;
    }
};
