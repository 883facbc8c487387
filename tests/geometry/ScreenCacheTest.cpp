// Screen cache over a scripted display provider: ownership and its tie-breaks, targets,
// coverage, uuids and the configuration signature.
#include <gtest/gtest.h>

#include <map>

#include "geometry/OstrelGeo.h"
#include "geometry/ScreenCache.h"

namespace ostrel {
namespace {

// Screens as a test lists them; counts every call so a test can see queries stay off it.
class FakeDisplays : public DisplayProvider {
public:
    std::vector<ScreenInfo> list;
    std::map<std::uint32_t, std::string> uuids;
    std::map<std::uint32_t, bool> builtIn;
    std::map<std::uint32_t, double> physWidth;
    int calls = 0;

    void add(Rect frame, Rect visible, std::optional<std::uint32_t> number,
             std::optional<std::string> uuid = {}) {
        list.push_back(ScreenInfo{frame, visible, 1.0, number});
        if (number && uuid) uuids[*number] = *uuid;
    }

    std::vector<ScreenInfo> screens() override {
        ++calls;
        return list;
    }
    std::optional<std::string> displayUUID(std::uint32_t n) override {
        ++calls;
        auto it = uuids.find(n);
        if (it == uuids.end()) return std::nullopt;
        return it->second;
    }
    bool isBuiltIn(std::uint32_t n) override {
        ++calls;
        return builtIn.count(n) && builtIn[n];
    }
    Size physicalSizeMM(std::uint32_t n) override {
        ++calls;
        return {physWidth.count(n) ? physWidth[n] : 0, 0};
    }
    std::optional<ScreenInfo> mainScreen() override { return std::nullopt; }
    Point pointerLocation() override { return {}; }
    void setChangeHandler(std::function<void()>) override {}
};

// A laptop panel (primary) and a taller external display to its right, tops not aligned.
class TwoDisplays : public ::testing::Test {
protected:
    void SetUp() override {
        displays.add(Rect(0, 0, 1512, 982), Rect(0, 0, 1512, 949), 1, "UUID-LAPTOP");
        displays.builtIn[1] = true;
        displays.add(Rect(1512, 0, 2560, 1440), Rect(1512, 0, 2560, 1415), 2, "UUID-EXTERNAL");
        displays.physWidth[2] = 600;
        cache.refresh();
    }
    FakeDisplays displays;
    ScreenCache cache{displays};
};

TEST(ScreenCacheTest, SingleDisplayTargetAndAxis) {
    FakeDisplays displays;
    displays.add(Rect(0, 0, 1512, 982), Rect(0, 0, 1512, 949), 1, "UUID-A");
    ScreenCache cache(displays);
    cache.refresh();
    for (const Rect& window : {Rect(100, 100, 800, 600), Rect(-5000, -5000, 10, 10)}) {
        EXPECT_EQ(cache.maximizeTargetAX(window), Rect(0, 33, 1512, 949));
    }
    auto owner = cache.owningDisplayAX(Rect(100, 100, 800, 600));
    ASSERT_TRUE(owner);
    EXPECT_EQ(owner->uuid, "UUID-A");
    EXPECT_EQ(owner->vfAX, Rect(0, 33, 1512, 949));
}

TEST_F(TwoDisplays, SecondDisplayKeepsPrimaryAxis) {
    EXPECT_EQ(cache.visibleFrameAX("UUID-EXTERNAL"), Rect(1512, -433, 2560, 1415));
    EXPECT_EQ(cache.visibleFrameAX("UUID-LAPTOP"), Rect(0, 33, 1512, 949));
    EXPECT_FALSE(cache.visibleFrameAX("UUID-OTHER"));
    EXPECT_FALSE(cache.visibleFrameAX(""));

    const Rect onExternal(2000, 0, 800, 600);
    EXPECT_EQ(cache.maximizeTargetAX(onExternal), Rect(1512, -433, 2560, 1415));
    EXPECT_EQ(cache.owningDisplayAX(onExternal)->uuid, "UUID-EXTERNAL");
    EXPECT_EQ(cache.owningClassAX(onExternal), DisplayClass::largeExternal);
    EXPECT_EQ(cache.owningClassAX(Rect(100, 100, 800, 600)), DisplayClass::builtInSmall);
}

TEST_F(TwoDisplays, OwnershipByLargestAreaWithTieBreaks) {
    struct Case {
        Rect window;
        std::string owner;
    } cases[] = {
        {Rect(1112, 100, 800, 600), "UUID-LAPTOP"},    // equal halves: first listed wins
        {Rect(1212, 100, 800, 600), "UUID-EXTERNAL"},  // more on the external
        {Rect(-9000, 5000, 300, 300), "UUID-LAPTOP"},  // on no display: the first
        // Less than half its area on the laptop, yet more area there than on the external.
        {Rect(1000, 500, 1000, 1000), "UUID-LAPTOP"},
    };
    for (const Case& c : cases) {
        auto owner = cache.owningDisplayAX(c.window);
        ASSERT_TRUE(owner);
        EXPECT_EQ(owner->uuid, c.owner) << c.window.minX() << "," << c.window.minY();
    }
}

TEST(ScreenCacheTest, UuidFallbacksAndClassWithoutDisplayNumber) {
    FakeDisplays displays;
    displays.add(Rect(0, 0, 1440, 900), Rect(0, 0, 1440, 875), 2);                     // no UUID: did:2
    displays.add(Rect(1440, 0, 2560, 1440), Rect(1440, 0, 2560, 1440), std::nullopt);  // no number
    displays.builtIn[2] = true;
    ScreenCache cache(displays);
    cache.refresh();

    EXPECT_EQ(cache.owningDisplayAX(Rect(0, 100, 400, 300))->uuid, "did:2");
    EXPECT_EQ(cache.configSignature(), "did:2");

    // A screen without a number answers every geometric question but has no owning uuid.
    const Rect onSecond(2000, 0, 800, 600);
    EXPECT_FALSE(cache.owningDisplayAX(onSecond));
    EXPECT_EQ(cache.maximizeTargetAX(onSecond), Rect(1440, -540, 2560, 1440));
    // Classed by its visible width alone: 2560 wide makes it large, not built in.
    EXPECT_EQ(cache.owningClassAX(onSecond), DisplayClass::largeExternal);
    EXPECT_EQ(cache.visibleFrameAX(""), Rect(1440, -540, 2560, 1440));
}

TEST(ScreenCacheTest, SignatureSortsAndSkipsEmptyUuids) {
    FakeDisplays displays;
    displays.add(Rect(0, 0, 1440, 900), Rect(0, 0, 1440, 875), 1, "B");
    displays.add(Rect(1440, 0, 1440, 900), Rect(1440, 0, 1440, 900), std::nullopt);
    displays.add(Rect(2880, 0, 1440, 900), Rect(2880, 0, 1440, 900), 3, "A");
    ScreenCache cache(displays);
    EXPECT_EQ(cache.configSignature(), "");
    cache.refresh();
    EXPECT_EQ(cache.configSignature(), "A+B");

    // Moving the primary keeps the signature.
    std::swap(displays.list[0], displays.list[2]);
    cache.refresh();
    EXPECT_EQ(cache.configSignature(), "A+B");
}

TEST(ScreenCacheTest, EmptyCacheAnswersNothing) {
    FakeDisplays displays;
    ScreenCache cache(displays);
    cache.refresh();
    const Rect w(0, 0, 100, 100);
    EXPECT_FALSE(cache.owningDisplayAX(w));
    EXPECT_FALSE(cache.owningClassAX(w));
    EXPECT_FALSE(cache.maximizeTargetAX(w));
    EXPECT_FALSE(cache.smartPlaceTargetAX(w, false));
    EXPECT_FALSE(cache.isOnScreenAX(w));
    EXPECT_EQ(cache.configSignature(), "");
}

TEST(ScreenCacheTest, SmartPlaceTarget) {
    FakeDisplays displays;
    displays.add(Rect(0, 0, 1440, 900), Rect(0, 0, 1440, 875), 1, "A");  // vfAX (0, 25, 1440, 875)
    ScreenCache cache(displays);
    cache.refresh();
    struct Case {
        Size size;
        bool sizeFixed;
        Rect expected;
    } cases[] = {
        {{400, 300}, false, Rect(273.6, 27, 892.8, 700)},
        {{400, 300}, true, Rect(520, 27, 400, 300)},
        {{2000, 1000}, true, Rect(0, 27, 1440, 873)},
        {{1000, 800}, false, Rect(220, 27, 1000, 800)},  // larger than the fills: kept
    };
    for (const Case& c : cases) {
        auto target = cache.smartPlaceTargetAX(Rect(Point{100, 100}, c.size), c.sizeFixed, 2);
        ASSERT_TRUE(target);
        EXPECT_TRUE(OstrelGeo::approxEqual(*target, c.expected, 1e-9))
            << target->minX() << "," << target->minY() << " " << target->width() << "x" << target->height();
    }
}

TEST_F(TwoDisplays, OnScreenCoverage) {
    // Laptop spans AX y 0...982; the external AX y -458...982.
    struct Case {
        Rect frame;
        double minCoverage;
        bool expected;
    } cases[] = {
        {Rect(100, 100, 0, 600), 0.7, false},
        {Rect(100, 100, 800, 0), 0.7, false},
        {Rect(-300, 100, 1000, 500), 0.7, true},  // exactly 70 % on the laptop
        {Rect(-301, 100, 1000, 500), 0.7, false},
        {Rect(1112, 100, 800, 600), 0.7, true},  // split across both displays, all covered
        {Rect(100, 5000, 800, 600), 0.0, true},  // off screen, nothing asked for
        {Rect(100, 5000, 800, 600), 0.01, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cache.isOnScreenAX(c.frame, c.minCoverage), c.expected)
            << c.frame.minX() << "," << c.frame.minY();
    }
}

TEST_F(TwoDisplays, QueriesUseTheSnapshotNotTheProvider) {
    const int callsAfterRefresh = displays.calls;
    displays.list.clear();
    EXPECT_TRUE(cache.maximizeTargetAX(Rect(100, 100, 800, 600)));
    EXPECT_TRUE(cache.isOnScreenAX(Rect(100, 100, 800, 600)));
    EXPECT_EQ(cache.configSignature(), "UUID-EXTERNAL+UUID-LAPTOP");
    EXPECT_EQ(displays.calls, callsAfterRefresh);
    cache.refresh();
    EXPECT_FALSE(cache.maximizeTargetAX(Rect(100, 100, 800, 600)));
}

}  // namespace
}  // namespace ostrel
