// DisplayClass text form round trip.
#include <gtest/gtest.h>

#include "geometry/DisplayClass.h"

namespace ostrel {
namespace {

// Turns each listed class into its text and back, then tries text that must give no value.
// Matching is exact: "Ultrawide" with a capital and "ultrawide " with a trailing space are both
// refused.
TEST(DisplayClassTest, RawValuesRoundTripAndOtherTextYieldsNothing) {
    for (auto [c, raw] : {std::pair{DisplayClass::builtInSmall, "builtInSmall"},
                          std::pair{DisplayClass::largeExternal, "largeExternal"},
                          std::pair{DisplayClass::ultrawide, "ultrawide"}}) {
        EXPECT_EQ(rawValue(c), raw);
        EXPECT_EQ(displayClassFromRaw(raw), c);
    }
    for (const char* other : {"", "Ultrawide", "ultrawide ", "builtin"}) {
        EXPECT_FALSE(displayClassFromRaw(other).has_value()) << other;
    }
}

}  // namespace
}  // namespace ostrel
