// Attribute rules of a cached window and the requests that move it.
#include <gtest/gtest.h>

#include "platform/x11/ClientWindow.h"

namespace ostrel {
namespace {

ClientWindow placed(Rect frame, Point offset, Size client, X11Props::FrameExtents extents) {
    ClientWindow w;
    w.id = 7;
    w.frame = 8;
    w.geometryKnown = true;
    w.frameRect = frame;
    w.clientOffset = offset;
    w.clientSize = client;
    w.netExtents = extents;
    return w;
}

TEST(ClientWindow, SubroleFromTypeAndTransience) {
    struct Case {
        WindowType type;
        std::uint32_t transientFor;
        const char* subrole;
    } cases[] = {
        {WindowType::none, 0, "AXStandardWindow"},    {WindowType::none, 42, "AXDialog"},
        {WindowType::normal, 42, "AXStandardWindow"}, {WindowType::dialog, 0, "AXDialog"},
        {WindowType::utility, 0, "AXFloatingWindow"}, {WindowType::splash, 0, "AXFloatingWindow"},
        {WindowType::dock, 0, "AXUnknown"},           {WindowType::desktop, 0, "AXUnknown"},
    };
    for (const auto& c : cases) {
        ClientWindow w;
        w.type = c.type;
        w.transientFor = c.transientFor;
        EXPECT_EQ(w.subrole(), c.subrole) << int(c.type) << " " << c.transientFor;
    }
}

// Panels, launchers and desklets (fvwm3's own panel among them) carry no type but keep out of
// the taskbar or reserve screen space; transient windows that a manager keeps out of the
// taskbar (xfwm4 does) are still dialogs.
TEST(ClientWindow, FurnitureIsNoStandardWindow) {
    struct Case {
        WindowType type;
        bool skipTaskbar, strut, strutPartial;
        std::uint32_t transientFor;
        const char* subrole;
        bool ordinary;
    } cases[] = {
        {WindowType::none, true, false, false, 0, "AXUnknown", false},
        {WindowType::none, false, true, false, 0, "AXUnknown", false},
        {WindowType::normal, false, false, true, 0, "AXUnknown", false},
        {WindowType::none, true, false, false, 42, "AXDialog", true},
        {WindowType::dialog, true, false, false, 0, "AXDialog", true},
        {WindowType::none, false, false, false, 0, "AXStandardWindow", true},
    };
    for (const auto& c : cases) {
        ClientWindow w;
        w.type = c.type;
        w.states.skipTaskbar = c.skipTaskbar;
        w.strutReserves = c.strut;
        w.strutPartialReserves = c.strutPartial;
        w.transientFor = c.transientFor;
        EXPECT_EQ(w.subrole(), c.subrole) << int(c.type) << c.skipTaskbar << c.strut << c.strutPartial;
        EXPECT_EQ(w.isOrdinary(), c.ordinary) << int(c.type) << c.skipTaskbar << c.strut << c.strutPartial;
    }
}

// xmessage says nothing that tells its box from an application window but its class.
TEST(ClientWindow, AMessageBoxKeepsItsSize) {
    ClientWindow w;
    for (const char* instance : {"xmessage", "gxmessage", "Xmessage"}) {
        w.wmClass = X11Props::WmClass{instance, "Xmessage"};
        EXPECT_FALSE(w.canResize()) << instance;
        EXPECT_TRUE(w.canMove()) << instance;
    }
    w.wmClass = X11Props::WmClass{"xmessages", "Xmessages"};
    EXPECT_TRUE(w.canResize());
}

TEST(ClientWindow, MinimizedFullScreenAndTitle) {
    ClientWindow w;
    EXPECT_FALSE(w.isMinimized());
    w.wmState = 3;
    EXPECT_TRUE(w.isMinimized());
    w.wmState = 1;
    w.states.hidden = true;
    EXPECT_TRUE(w.isMinimized());
    w.states.fullscreen = true;
    EXPECT_TRUE(w.isFullScreen());

    EXPECT_FALSE(w.title());
    w.wmName = "legacy";
    EXPECT_EQ(w.title(), "legacy");
    w.netName = "";
    EXPECT_EQ(w.title(), "");  // an empty _NET_WM_NAME still wins
}

TEST(ClientWindow, SettableUnlessTheManagerOrTheHintsSayNo) {
    ClientWindow w;
    EXPECT_TRUE(w.canMove());
    EXPECT_TRUE(w.canResize());
    w.actions = {true, true, false};
    EXPECT_TRUE(w.canMove());
    EXPECT_FALSE(w.canResize());
    w.actions = {true, false, true};
    EXPECT_FALSE(w.canMove());
    w.actions = {};
    w.hints = X11Props::SizeHints{Size{300, 200}, Size{300, 200}, std::nullopt, std::nullopt, std::nullopt};
    EXPECT_FALSE(w.canResize());
    w.hints->maxSize = Size{600, 400};
    EXPECT_TRUE(w.canResize());
}

TEST(ClientWindow, OuterFrameAndRequestsUnderEachManagersGeometry) {
    // openbox: client at (1,20) inside a 486x341 frame at (199,68), extents 1,1,20,5.
    ClientWindow openbox = placed(Rect(199, 68, 486, 341), Point{1, 20}, Size{484, 316}, {1, 1, 20, 5});
    EXPECT_EQ(openbox.outerFrame(), Rect(199, 68, 486, 341));
    EXPECT_TRUE(openbox.sizesConsistent());
    // fluxbox: a 1 px frame border; the frame rectangle includes it.
    ClientWindow fluxbox = placed(Rect(10, 10, 486, 340), Point{1, 20}, Size{484, 316}, {1, 1, 20, 4});
    EXPECT_EQ(fluxbox.outerFrame(), Rect(10, 10, 486, 340));
    // Half applied: the client has its new size, the frame not yet.
    ClientWindow half = openbox;
    half.clientSize = Size{800, 600};
    EXPECT_FALSE(half.sizesConsistent());

    auto r = openbox.requestFor(Point{0, 30}, Size{1920, 1050});
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->setX && r->setY && r->setWidth && r->setHeight);
    EXPECT_EQ(r->x, 0);  // NorthWest gravity: the outer origin itself
    EXPECT_EQ(r->y, 30);
    EXPECT_EQ(r->width, 1918u);  // the client's size
    EXPECT_EQ(r->height, 1025u);

    auto moveOnly = openbox.requestFor(Point{100.4, 200.6}, std::nullopt);
    ASSERT_TRUE(moveOnly);
    EXPECT_FALSE(moveOnly->setWidth || moveOnly->setHeight);
    EXPECT_EQ(moveOnly->x, 100);
    EXPECT_EQ(moveOnly->y, 201);

    for (auto bad : {std::pair{std::optional<Point>(Point{1e9, 0}), std::optional<Size>()},
                     std::pair{std::optional<Point>(), std::optional<Size>(Size{0, 100})},
                     std::pair{std::optional<Point>(), std::optional<Size>(Size{NAN, 100})}})
        EXPECT_FALSE(openbox.requestFor(bad.first, bad.second));
    ClientWindow unknown;
    EXPECT_FALSE(unknown.outerFrame());
    EXPECT_FALSE(unknown.requestFor(Point{0, 0}, std::nullopt));
}

TEST(ClientWindow, AClientsOwnRequestIsPlacedByItsGravity) {
    // Decorations 2+4 wide and 20+6 high; the frame's top-left is asked at (100, 50).
    ClientWindow w = placed(Rect(0, 0, 406, 326), Point{2, 20}, Size{400, 300}, {2, 4, 20, 6});
    MoveResizeRequest r;
    r.setX = r.setY = true;
    r.x = 100;
    r.y = 50;
    struct Case {
        std::optional<std::uint32_t> gravity;
        Point expected;
    };
    const Case cases[] = {
        {std::nullopt, {100, 50}},  // unset: NorthWest, the frame's corner
        {1, {100, 50}},
        {2, {103, 50}},
        {3, {106, 50}},
        {5, {103, 63}},
        {7, {100, 76}},
        {9, {106, 76}},
        {10, {102, 70}},  // Static: the client's own place
        {0, {100, 50}},   // out of range: as NorthWest
    };
    for (const auto& c : cases) {
        if (c.gravity) {
            w.hints = X11Props::SizeHints{};
            w.hints->gravity = c.gravity;
        } else {
            w.hints.reset();
        }
        EXPECT_EQ(w.configurePosition(r), c.expected) << (c.gravity ? *c.gravity : 99);
    }
}

TEST(ClientWindow, GtkShadowsAreNotPartOfTheFrame) {
    // A client-side decorated window under a compositor: the X rectangle carries invisible
    // margins 26,26,23,29 and the manager draws no frame.
    ClientWindow csd = placed(Rect(538, 7, 1408, 784), Point{0, 0}, Size{1408, 784}, {0, 0, 0, 0});
    csd.frame = csd.id;
    csd.gtkExtents = {26, 26, 23, 29};
    EXPECT_EQ(csd.outerFrame(), Rect(564, 30, 1356, 732));
    // Filling the work area asks for the X rectangle grown by the margins.
    auto r = csd.requestFor(Point{0, 30}, Size{1920, 1050});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->x, -26);
    EXPECT_EQ(r->y, 7);
    EXPECT_EQ(r->width, 1972u);
    EXPECT_EQ(r->height, 1102u);
    // Margins larger than the window are nonsense and ignored.
    csd.gtkExtents = {2000, 0, 0, 0};
    EXPECT_EQ(csd.outerFrame(), Rect(538, 7, 1408, 784));
}

TEST(ClientWindow, CellFitRoundsDownToWholeStepsAboveTheBase) {
    ClientWindow w;
    MoveResizeRequest sized;
    sized.setWidth = sized.setHeight = true;
    sized.width = 1918;
    sized.height = 1044;
    EXPECT_FALSE(w.cellFitClientSize(sized));  // no hints: no fit to predict

    // xterm's hints: minimum 10x17, steps of 6x13 above a 4x4 base.
    w.hints = X11Props::SizeHints{};
    w.hints->minSize = Size{10, 17};
    w.hints->increment = Size{6, 13};
    w.hints->baseSize = Size{4, 4};
    struct Case {
        std::uint32_t width, height;
        Size fit;
    } cases[] = {
        {1918, 1044, {1918, 1044}},  // already whole cells
        {1920, 1080, {1918, 1070}},  // rounded down, never up
        {5, 5, {10, 17}},            // never under the minimum
    };
    for (const auto& c : cases) {
        sized.width = c.width;
        sized.height = c.height;
        EXPECT_EQ(w.cellFitClientSize(sized), c.fit) << c.width << "x" << c.height;
    }

    // Without a base size the minimum is the base.
    w.hints->baseSize.reset();
    sized.width = 30;
    sized.height = 40;
    EXPECT_EQ(w.cellFitClientSize(sized), (Size{28, 30}));

    MoveResizeRequest moved;
    moved.setX = moved.setY = true;
    EXPECT_FALSE(w.cellFitClientSize(moved));
    w.hints->increment = Size{1, 1};
    EXPECT_FALSE(w.cellFitClientSize(sized));
}

}  // namespace
}  // namespace ostrel
