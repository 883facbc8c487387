// Rectangle rules on the cases that decide behaviour: boundaries, degenerate rectangles and
// the exact zone table.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "geometry/OstrelGeo.h"

namespace ostrel {
namespace {

using namespace OstrelGeo;

// A frame, and whether the rule under test takes it.
struct FrameCase {
    Rect frame;
    bool expected;
};

std::string describe(const Rect& r) {
    std::ostringstream out;
    out << r.minX() << "," << r.minY() << " " << r.width() << "x" << r.height();
    return out.str();
}

TEST(OstrelGeoTest, FlipConvertsAndIsItsOwnInverse) {
    const Rect r(100, 50, 800, 600);
    EXPECT_EQ(flip(r, 1117), Rect(100, 467, 800, 600));
    EXPECT_EQ(flip(flip(r, 1117), 1117), r);
    // A rectangle stored with negative extents is read through its standardised edges.
    EXPECT_EQ(flip(Rect(900, 650, -800, -600), 1117), Rect(100, 467, 800, 600));
}

TEST(OstrelGeoTest, OverlapFractionIsShareOfSecondRectangle) {
    const Rect big(0, 0, 100, 100);
    const Rect small(10, 10, 20, 10);
    struct Case {
        Rect a, b;
        double expected;
    } cases[] = {
        {big, Rect(200, 200, 10, 10), 0},  // apart
        {big, Rect(100, 0, 10, 10), 0},    // touching edges only
        {big, Rect(10, 10, 0, 50), 0},     // second has zero width
        {big, Rect(10, 10, 50, 0), 0},     // second has zero height
        {small, big, 200.0 / 10000},       // small inside large, large second
        {big, small, 1},                   // small second
        {big, Rect(50, 50, 100, 100), 0.25},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(overlapFraction(c.a, c.b), c.expected);
    }
}

TEST(OstrelGeoTest, ApproxEqualComparesOriginAndSizeInclusive) {
    const Rect r(0, 0, 100, 100);
    EXPECT_TRUE(approxEqual(r, Rect(2, 2, 102, 98), 2));
    EXPECT_FALSE(approxEqual(r, Rect(2.5, 0, 100, 100), 2));
    EXPECT_FALSE(approxEqual(r, Rect(0, 0, 100, 102.5), 2));
    // Same far edges but a shifted origin is not equal.
    EXPECT_FALSE(approxEqual(r, Rect(10, 0, 90, 100), 2));
}

TEST(OstrelGeoTest, SnapZonesOfAWorkArea) {
    const auto zones = snapZones(Rect(0, 25, 1440, 875));
    ASSERT_EQ(zones.size(), 13u);
    const Rect expected[] = {
        {0, 25, 720, 875},   {720, 25, 720, 875},   {0, 25, 1440, 437.5},   {0, 462.5, 1440, 437.5},
        {0, 25, 720, 437.5}, {720, 25, 720, 437.5}, {0, 462.5, 720, 437.5}, {720, 462.5, 720, 437.5},
        {0, 25, 480, 875},   {480, 25, 480, 875},   {960, 25, 480, 875},    {0, 25, 960, 875},
        {480, 25, 960, 875},
    };
    for (size_t i = 0; i < zones.size(); ++i) {
        EXPECT_TRUE(approxEqual(zones[i], expected[i], 1e-9)) << "zone " << i + 1;
    }
}

TEST(OstrelGeoTest, IsAtSnapZoneWithSeparateTolerances) {
    const Rect work(0, 25, 1440, 875);
    const FrameCase cases[] = {
        {work, false},                         // maximized is not a zone
        {Rect(5, 20, 700, 880), true},         // left half
        {Rect(30, 55, 764, 919), true},        // left half at both tolerances exactly
        {Rect(30.5, 25, 720, 875), false},     // position just out
        {Rect(0, 25, 764.5, 875), false},      // size just out
        {Rect(960, 25, 480, 875), true},       // right third
        {Rect(720, 462.5, 720, 437.5), true},  // bottom-right quarter
        {Rect(300, 300, 500, 400), false},     // free-floating
    };
    for (const FrameCase& c : cases) {
        EXPECT_EQ(isAtSnapZone(c.frame, work, 30, 44), c.expected) << describe(c.frame);
    }
}

TEST(OstrelGeoTest, AcceptableCellFit) {
    const Rect target(0, 25, 1440, 875);
    const FrameCase cases[] = {
        {target, true},
        {Rect(0, 25, 1392, 827), true},     // 48 short on both far edges
        {Rect(0, 25, 1391.5, 875), false},  // 48.5 short on the right
        {Rect(0, 25, 1440, 826.5), false},  // 48.5 short at the bottom
        {Rect(0, 25, 1445, 875), false},    // overshoots right by 5
        {Rect(0, 25, 1444, 879), true},     // overshoots by exactly posTol
        {Rect(4, 21, 1430, 870), true},     // origin off by exactly posTol
        {Rect(5, 25, 1430, 870), false},    // origin off by more
    };
    for (const FrameCase& c : cases) {
        EXPECT_EQ(isAcceptableCellFit(c.frame, target, 4, 48), c.expected) << describe(c.frame);
    }
}

TEST(OstrelGeoTest, DisplayClassBoundaries) {
    struct Case {
        double aspect;
        bool builtIn;
        double visibleWidth, physMM;
        DisplayClass expected;
    } cases[] = {
        {2.1, true, 1000, 0, DisplayClass::ultrawide},
        {2.09, false, 3440, 800, DisplayClass::largeExternal},
        {1.6, true, 3000, 700, DisplayClass::builtInSmall},
        {1.6, false, 1999, 549, DisplayClass::builtInSmall},
        {1.6, false, 1999, 550, DisplayClass::largeExternal},
        {1.6, false, 2000, 0, DisplayClass::largeExternal},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(displayClass(c.aspect, c.builtIn, c.visibleWidth, c.physMM), c.expected)
            << c.aspect << " " << c.builtIn << " " << c.visibleWidth << " " << c.physMM;
    }
}

TEST(OstrelGeoTest, CenterDefaultSize) {
    const Rect wide(0, 0, 3440, 1400);
    const Rect laptop(0, 25, 1440, 875);
    // A fixed-size window keeps its natural size even when it does not fit.
    EXPECT_EQ(centerDefaultSize(true, true, Size{5000, 3000}, laptop, 0.62, 0.8, 1760, 0.9, 0.88),
              (Size{5000, 3000}));
    EXPECT_EQ(centerDefaultSize(false, true, Size{}, wide, 0.62, 0.8, 1760, 0.9, 0.88).width, 1760);
    EXPECT_EQ(centerDefaultSize(false, true, Size{}, laptop, 0.62, 0.8, 1760, 0.9, 0.88).width, 1296);
    EXPECT_EQ(centerDefaultSize(false, true, Size{}, wide, 0.62, 0.8, 1280, 0.9, 0.88).width, 1280);
    EXPECT_EQ(centerDefaultSize(false, true, Size{}, laptop, 0.62, 0.8, 1280, 0.9, 0.88).width, 1280);
    EXPECT_DOUBLE_EQ(centerDefaultSize(false, true, Size{}, laptop, 0.62, 0.8, 1280, 0.9, 0.88).height,
                     0.88 * 875);
    const Size utility = centerDefaultSize(false, false, Size{10, 10}, laptop, 0.62, 0.8, 1280, 0.9, 0.88);
    EXPECT_DOUBLE_EQ(utility.width, 0.62 * 1440);
    EXPECT_DOUBLE_EQ(utility.height, 0.8 * 875);
}

}  // namespace
}  // namespace ostrel
