// Output identity on KWin 5.27: its support information read, and index ids matched to it.
#include <gtest/gtest.h>

#include "platform/wayland/OutputIdentity.h"

namespace ostrel::agent {
namespace {

// As KWin 5.27 prints it under kwin_wayland --virtual --output-count 2, with the neighbouring
// sections that must not be read as screens.
constexpr const char* virtualPair = R"(Options
=======
focusPolicy: 0
Screens
=======
Active screen follows mouse:  yes
Number of Screens: 2

Screen 0:
---------
Name: Virtual-0
Enabled: 1
Geometry: 0,0,1920x1080
Scale: 1
Refresh Rate: 60000
Adaptive Sync: incapable
Screen 1:
---------
Name: Virtual-1
Enabled: 1
Geometry: 1920,0,1920x1080
Scale: 1
Refresh Rate: 60000
Adaptive Sync: incapable

Compositing
===========
Compositing is active
Name: not a screen
)";

// A laptop panel at 150% beside a monitor placed to its left (logical geometry, negative origin),
// in the same format, with the monitor identity lines read where a KWin prints them and an
// output listed as disabled.
constexpr const char* laptopDock = R"(Screens
=======
Number of Screens: 3

Screen 0:
---------
Name: eDP-1
Enabled: 1
Geometry: 0,0,1707x1067
Scale: 1.5
Screen 1:
---------
Name: DP-2
Manufacturer: Dell Inc.
Model: DELL U2720Q
Serial Number: 7XYZ123
Enabled: 1
Geometry: -2560,0,2560x1440
Scale: 1
Screen 2:
---------
Name: HDMI-A-1
Enabled: 0
)";

Output indexed(int i, Rect geometry) {
    Output o;
    o.id = o.name = "screen-" + std::to_string(i);
    o.geometry = geometry;
    return o;
}

TEST(OutputIdentity, ReadsTheScreensOfSupportInformation) {
    struct Case {
        const char* text;
        std::vector<std::string> names;
        std::vector<std::optional<Rect>> geometries;
    };
    const std::vector<Case> cases = {
        {virtualPair, {"Virtual-0", "Virtual-1"}, {Rect(0, 0, 1920, 1080), Rect(1920, 0, 1920, 1080)}},
        {laptopDock,
         {"eDP-1", "DP-2", "HDMI-A-1"},
         {Rect(0, 0, 1707, 1067), Rect(-2560, 0, 2560, 1440), std::nullopt}},
        {"Screens\n=======\nNumber of Screens: 0\n\n", {}, {}},
        {"Screen 0:\n---------\nGeometry: 0,0,800x600\n", {}, {}},  // no name: nothing to call it
        {"Screen 0:\n---------\nName: X\nGeometry: 0,0,800\n", {"X"}, {std::nullopt}},
        {"", {}, {}},
    };
    for (const auto& c : cases) {
        const auto found = parseSupportScreens(c.text);
        ASSERT_EQ(found.size(), c.names.size()) << c.text;
        for (std::size_t i = 0; i < found.size(); ++i) {
            EXPECT_EQ(found[i].name, c.names[i]);
            EXPECT_EQ(found[i].geometry, c.geometries[i]) << c.names[i];
        }
    }
    const auto dock = parseSupportScreens(laptopDock);
    EXPECT_EQ(dock[1].manufacturer, "Dell Inc.");
    EXPECT_EQ(dock[1].serial, "7XYZ123");
    EXPECT_FALSE(dock[2].enabled);
}

TEST(OutputIdentity, IndexIdsTakeTheConnectorOrTheMonitorsIdentity) {
    // KWin's order differs from the listing's: geometry, not index, decides.
    std::vector<Output> outputs = {indexed(0, Rect(-2560, 0, 2560, 1440)), indexed(1, Rect(0, 0, 1707, 1067)),
                                   indexed(2, Rect(5000, 0, 800, 600))};
    const auto renamed = nameIndexedOutputs(outputs, parseSupportScreens(laptopDock));
    EXPECT_EQ(outputs[0].id, "Dell Inc. DELL U2720Q 7XYZ123");
    EXPECT_EQ(outputs[0].name, "DP-2");
    EXPECT_EQ(outputs[1].id, "eDP-1");
    EXPECT_EQ(outputs[1].name, "eDP-1");
    EXPECT_EQ(outputs[2].id, "screen-2");  // not listed: keeps its index
    EXPECT_EQ(renamed, (std::map<std::string, std::string>{{"screen-0", "Dell Inc. DELL U2720Q 7XYZ123"},
                                                           {"screen-1", "eDP-1"}}));
}

TEST(OutputIdentity, LeavesNamedAndAmbiguousOutputsAlone) {
    Output named;
    named.id = "Virtual-0";
    named.name = "Virtual-0";
    named.geometry = Rect(0, 0, 1920, 1080);
    const auto mirrored = parseSupportScreens(
        "Screen 0:\nName: A\nGeometry: 0,0,1920x1080\nScreen 1:\nName: B\nGeometry: 0,0,1920x1080\n");
    std::vector<Output> outputs = {named, indexed(1, Rect(0, 0, 1920, 1080))};
    EXPECT_TRUE(nameIndexedOutputs(outputs, mirrored).empty());
    EXPECT_EQ(outputs[0].id, "Virtual-0");
    EXPECT_EQ(outputs[1].id, "screen-1");

    for (const char* id : {"screen-0", "screen-12"}) EXPECT_TRUE(isIndexId(id)) << id;
    for (const char* id : {"screen-", "screen-1a", "Virtual-0", "myscreen-1"})
        EXPECT_FALSE(isIndexId(id)) << id;
}

}  // namespace
}  // namespace ostrel::agent
