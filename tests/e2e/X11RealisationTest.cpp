// The X11 realisation against real window managers on a private Xvfb: frames, writes, the
// work area, monitors, stacking, processes, attributes, input, trust and the end of the server.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <mutex>
#include <thread>

#include "PumpQueue.h"
#include "XFixture.h"
#include "platform/linux/DesktopEntries.h"
#include "platform/x11/UrlOpener.h"
#include "platform/x11/X11Displays.h"
#include "platform/x11/X11Input.h"
#include "platform/x11/X11Windows.h"

namespace ostrel::e2e {
namespace {

std::optional<Rect> frameOf(WindowAccess& access, const Element& e) {
    auto p = access.copyAttribute(e, "AXPosition");
    auto s = access.copyAttribute(e, "AXSize");
    if (!p || !s || !std::holds_alternative<Point>(*p) || !std::holds_alternative<Size>(*s))
        return std::nullopt;
    return Rect(std::get<Point>(*p), std::get<Size>(*s));
}

std::string stringOf(WindowAccess& access, const Element& e, std::string_view attribute) {
    auto v = access.copyAttribute(e, attribute);
    if (!v || !std::holds_alternative<std::string>(*v)) return "<none>";
    return std::get<std::string>(*v);
}

bool boolOf(WindowAccess& access, const Element& e, std::string_view attribute) {
    auto v = access.copyAttribute(e, attribute);
    return v && std::holds_alternative<bool>(*v) && std::get<bool>(*v);
}

// One frame write as the engine asks it; returns the frame the window reads back.
std::optional<Rect> writeFrame(WindowAccess& access, const Element& e, const Rect& target) {
    const auto frames = access.applyFrames({FrameWrite{e, target.origin, target.size}});
    EXPECT_EQ(frames.size(), 1u);
    return frames.empty() ? std::nullopt : frames.front();
}

// Hears what is sent to the root window, as the window manager does: the flags of every
// _NET_MOVERESIZE_WINDOW request, in order.
class MoveResizeSpy {
public:
    explicit MoveResizeSpy(XDesktop& desk)
        : conn(xcb_connect(desk.display().c_str(), nullptr)), type(desk.atom("_NET_MOVERESIZE_WINDOW")) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(conn)).data->root;
        const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(conn, root, XCB_CW_EVENT_MASK, &mask);
        takeFlags();
    }
    ~MoveResizeSpy() { xcb_disconnect(conn); }
    MoveResizeSpy(const MoveResizeSpy&) = delete;
    MoveResizeSpy& operator=(const MoveResizeSpy&) = delete;

    struct Request {
        xcb_window_t window = 0;
        std::uint32_t flags = 0;
    };
    // The requests heard since the last call. A round trip first: whatever was sent to the
    // root before it has reached this connection.
    std::vector<Request> takeRequests() {
        Reply<xcb_get_input_focus_reply_t> sync(
            xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr));
        std::vector<Request> requests;
        while (xcb_generic_event_t* ev = xcb_poll_for_event(conn)) {
            const auto* m = reinterpret_cast<const xcb_client_message_event_t*>(ev);
            if ((ev->response_type & 0x7F) == XCB_CLIENT_MESSAGE && m->type == type)
                requests.push_back({m->window, m->data.data32[0]});
            std::free(ev);
        }
        return requests;
    }
    // Only the flags of each request heard since the last call.
    std::vector<std::uint32_t> takeFlags() {
        std::vector<std::uint32_t> flags;
        for (const Request& r : takeRequests()) flags.push_back(r.flags);
        return flags;
    }

private:
    xcb_connection_t* conn;
    xcb_atom_t type;
};

// The test in the part of a window manager, on a connection of its own: what the root says the
// manager supports and lists, and the configure requests it carries out when the test says so.
class PlayedManager {
public:
    explicit PlayedManager(XDesktop& desk) : desk(desk), conn(xcb_connect(desk.display().c_str(), nullptr)) {
        if (connected()) root = xcb_setup_roots_iterator(xcb_get_setup(conn)).data->root;
    }
    ~PlayedManager() { disconnect(); }
    PlayedManager(const PlayedManager&) = delete;
    PlayedManager& operator=(const PlayedManager&) = delete;

    bool connected() const { return conn && !xcb_connection_has_error(conn); }
    xcb_connection_t* connection() const { return conn; }
    xcb_window_t rootWindow() const { return root; }

    // _NET_SUPPORTED names _NET_MOVERESIZE_WINDOW alone.
    void supportsMoveResize() {
        setOnRoot("_NET_SUPPORTED", XCB_ATOM_ATOM, {desk.atom("_NET_MOVERESIZE_WINDOW")});
    }
    void lists(const std::vector<xcb_window_t>& windows) {
        setOnRoot("_NET_CLIENT_LIST", XCB_ATOM_WINDOW, windows);
    }
    void activates(xcb_window_t w) { setOnRoot("_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW, {w}); }
    // Carries out a request: `values` hold, in this order, those of x, y, width and height that
    // `mask` names.
    void configure(xcb_window_t w, std::uint16_t mask, const std::vector<std::uint32_t>& values) {
        xcb_configure_window(conn, w, mask, values.data());
        xcb_flush(conn);
    }
    // The manager's windows go with its connection.
    void disconnect() {
        if (conn) xcb_disconnect(conn);
        conn = nullptr;
    }

private:
    void setOnRoot(const char* property, xcb_atom_t type, const std::vector<std::uint32_t>& values) {
        xcb_change_property(conn, XCB_PROP_MODE_REPLACE, root, desk.atom(property), type, 32,
                            static_cast<std::uint32_t>(values.size()), values.data());
        xcb_flush(conn);
    }

    XDesktop& desk;
    xcb_connection_t* conn;
    xcb_window_t root = 0;
};

// Which of x, y, width and height a _NET_MOVERESIZE_WINDOW request sets.
constexpr std::uint32_t movesX = 1u << 8, movesY = 1u << 9, setsWidth = 1u << 10, setsHeight = 1u << 11;
constexpr std::uint32_t allFour = movesX | movesY | setsWidth | setsHeight;
// A configure request that sets the whole frame.
constexpr std::uint16_t wholeFrame =
    XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT;

Rect flipped(const Rect& r, double axisY) { return Rect(r.minX(), axisY - r.maxY(), r.width(), r.height()); }

class X11Realisation : public ::testing::TestWithParam<WindowManager> {
protected:
    void SetUp() override {
        desk = std::make_unique<XDesktop>(XDesktop::Options{.wm = GetParam()});
        ASSERT_TRUE(desk->ready()) << wmName(GetParam()) << ": " << desk->failure();
        std::filesystem::create_directories(desk->home() / "data" / "applications");
        entries = std::make_unique<DesktopEntries>(std::vector<std::filesystem::path>{
            desk->home() / "data" / "applications", "/usr/share/applications"});
        windows =
            std::make_unique<X11Windows>(desk->display(), *entries, opener, [this](const std::string& line) {
                std::lock_guard lock(xErrorsLock);
                xErrors.push_back(line);
            });
        ASSERT_TRUE(windows->isConnected());
    }
    // Whatever the manager did, nothing the realisation asked was a faulty request.
    void TearDown() override {
        windows.reset();
        std::lock_guard lock(xErrorsLock);
        for (const std::string& line : xErrors) ADD_FAILURE() << wmName(GetParam()) << ": " << line;
    }

    Element element(xcb_window_t w) { return Element{windows.get(), w}; }

    // Ticks until the window is in the cache with a readable frame.
    std::optional<Rect> seen(xcb_window_t w) {
        std::optional<Rect> f;
        eventually(
            [&] {
                windows->runningApplications();
                f = frameOf(*windows, element(w));
                return f.has_value();
            },
            5);
        return f;
    }

    std::unique_ptr<XDesktop> desk;
    std::unique_ptr<DesktopEntries> entries;
    UrlOpener opener;
    std::unique_ptr<X11Windows> windows;
    std::mutex xErrorsLock;
    std::vector<std::string> xErrors;  // what the realisation told of X errors
};

TEST_P(X11Realisation, FramesProcessesAndApplicationsMatchTheManager) {
    auto xterm = desk->launch({"xterm"});
    auto xclock = desk->launch({"xclock"});
    auto xeyes = desk->launch({"xeyes"});
    ASSERT_TRUE(xterm && xclock && xeyes);
    // xeyes sets no _NET_WM_PID: its process comes from the X-Resource extension.
    EXPECT_TRUE(desk->atomsOf(xeyes->window, "_NET_WM_PID").empty());

    for (const Client& c : {*xterm, *xclock, *xeyes}) {
        auto cached = seen(c.window);
        auto truth = desk->outerFrame(c.window);
        ASSERT_TRUE(cached && truth);
        EXPECT_EQ(*cached, *truth) << describe(cached) << " vs " << describe(truth);
        EXPECT_EQ(*truth, desk->frameWindowRect(c.window).value_or(Rect()));
        EXPECT_EQ(stringOf(*windows, element(c.window), "AXRole"), "AXWindow");
        EXPECT_EQ(stringOf(*windows, element(c.window), "AXSubrole"), "AXStandardWindow");
        EXPECT_FALSE(boolOf(*windows, element(c.window), "AXMinimized"));
        EXPECT_TRUE(windows->isAttributeSettable(element(c.window), "AXPosition"));
        EXPECT_EQ(windows->processID(element(c.window)), c.pid);
    }

    // Applications: one per process, in a stable order, named from desktop entries or classes.
    auto apps = windows->runningApplications();
    auto find = [&](std::int32_t pid) -> std::optional<RunningApplication> {
        for (const auto& a : apps)
            if (a.pid == pid) return a;
        return std::nullopt;
    };
    auto termApp = find(xterm->pid), clockApp = find(xclock->pid), eyesApp = find(xeyes->pid);
    ASSERT_TRUE(termApp && clockApp && eyesApp);
    EXPECT_EQ(termApp->bundleIdentifier, "debian-xterm");  // StartupWMClass=XTerm
    EXPECT_EQ(termApp->localizedName, "XTerm");
    EXPECT_EQ(clockApp->bundleIdentifier, "XClock");
    EXPECT_EQ(eyesApp->bundleIdentifier, "XEyes");
    EXPECT_EQ(termApp->activationPolicy, ActivationPolicy::regular);
    EXPECT_EQ(windows->urlForApplication("debian-xterm"), "/usr/share/applications/debian-xterm.desktop");
    EXPECT_FALSE(windows->urlForApplication("XEyes"));
    EXPECT_FALSE(windows->urlForApplication("../applications/debian-xterm"));

    auto list = windows->copyAttribute(windows->applicationElement(xterm->pid), "AXWindows");
    ASSERT_TRUE(list && std::holds_alternative<std::vector<Element>>(*list));
    EXPECT_EQ(std::get<std::vector<Element>>(*list), std::vector<Element>{element(xterm->window)});

    std::vector<std::int32_t> order;
    for (const auto& a : apps) order.push_back(a.pid);
    std::vector<std::int32_t> again;
    for (const auto& a : windows->runningApplications()) again.push_back(a.pid);
    EXPECT_EQ(order, again);
}

TEST_P(X11Realisation, WritesLandAtTheAskedOuterFrameAndReadBackTheRealAnswer) {
    auto xclock = desk->launch({"xclock"});
    ASSERT_TRUE(xclock);
    ASSERT_TRUE(seen(xclock->window));
    windows->setGlobalTimeout(1.0f);
    const auto wa = desk->workArea();
    ASSERT_TRUE(wa);
    MoveResizeSpy spy(*desk);
    for (const Rect& target : {Rect(100, 150, 800, 600), *wa, Rect(300, 200, 700, 500)}) {
        const auto start = std::chrono::steady_clock::now();
        const auto trips = windows->counters().roundTrips.load();
        const auto readBack = writeFrame(*windows, element(xclock->window), target);
        // The move goes out with the resize, as one request the manager carries out in one step;
        // a second, a move alone, only for a window the resize left away from its origin.
        const auto asked = spy.takeFlags();
        ASSERT_FALSE(asked.empty());
        EXPECT_LE(asked.size(), 2u);
        EXPECT_EQ(asked.front() & allFour, allFour);
        if (asked.size() == 2) {
            EXPECT_EQ(asked[1] & allFour, movesX | movesY);
        }
        // What the write returns is what the server holds.
        EXPECT_EQ(readBack, desk->outerFrame(xclock->window)) << describe(target);
        std::cerr
            << wmName(GetParam()) << ": frame write " << describe(target) << " took "
            << std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count()
            << " ms, " << windows->counters().roundTrips.load() - trips << " round trips\n";
        // No waiting here: the write waited for the manager, so the cache and the server agree.
        EXPECT_EQ(frameOf(*windows, element(xclock->window)), desk->outerFrame(xclock->window))
            << describe(target);
        // fluxbox, loaded, sometimes settles a write that follows a work-area-sized one at its
        // own size (it still holds the window as maximized); the read-back above says so truly,
        // and a second write, as frame application's correction pass makes, lands.
        if (desk->outerFrame(xclock->window) != target) {
            std::cerr << wmName(GetParam()) << ": answered " << describe(desk->outerFrame(xclock->window))
                      << ", writing again\n";
            EXPECT_EQ(writeFrame(*windows, element(xclock->window), target),
                      desk->outerFrame(xclock->window));
        }
        EXPECT_EQ(desk->outerFrame(xclock->window), target);
    }
}

TEST_P(X11Realisation, FixedSizeWindowCostsAtMostTheTimeout) {
    HelperWindow spec;
    spec.rect = Rect(200, 200, 300, 200);
    spec.title = "fixed";
    spec.fixedSize = Size{300, 200};
    const xcb_window_t w = desk->createWindow(spec);
    ASSERT_TRUE(seen(w));
    EXPECT_FALSE(windows->isAttributeSettable(element(w), "AXSize"));
    windows->setGlobalTimeout(0.25f);

    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(windows->setAttribute(element(w), "AXSize", AttributeValue(Size{800, 600})));
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Bounded by the timeout (plus one read), never by the manager's silence.
    EXPECT_LT(elapsed, 1.5);
    std::cerr << wmName(GetParam()) << ": fixed-size write took " << elapsed * 1000 << " ms\n";
    // Whatever the manager did (openbox and xfwm4 refuse, fluxbox and icewm obey), the read-back
    // is the real answer.
    EXPECT_EQ(frameOf(*windows, element(w)), desk->outerFrame(w));

    // A move alone is one request, carried out before the call returns.
    MoveResizeSpy spy(*desk);
    ASSERT_NE(desk->outerFrame(w).value_or(Rect()).origin, (Point{400, 300}));
    EXPECT_TRUE(windows->setAttribute(element(w), "AXPosition", AttributeValue(Point{400, 300})));
    EXPECT_EQ(frameOf(*windows, element(w)).value_or(Rect()).origin, (Point{400, 300}));
    const auto asked = spy.takeFlags();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0] & allFour, movesX | movesY);
    EXPECT_EQ(desk->outerFrame(w).value_or(Rect()).origin, (Point{400, 300}));
}

TEST_P(X11Realisation, DialogsTransientsAndMinimizedWindows) {
    const xcb_window_t mainWindow = desk->createWindow({.title = "main"});
    const xcb_window_t t = desk->createWindow(
        {.rect = Rect(150, 150, 200, 100), .title = "transient", .transientFor = mainWindow});
    const xcb_window_t d = desk->createWindow({.title = "dialog", .type = "DIALOG"});
    const xcb_window_t u = desk->createWindow({.title = "utility", .type = "UTILITY"});
    for (auto w : {mainWindow, t, d, u}) ASSERT_TRUE(seen(w));
    EXPECT_EQ(stringOf(*windows, element(mainWindow), "AXSubrole"), "AXStandardWindow");
    EXPECT_EQ(stringOf(*windows, element(t), "AXSubrole"), "AXDialog");
    EXPECT_EQ(stringOf(*windows, element(d), "AXSubrole"), "AXDialog");
    EXPECT_EQ(stringOf(*windows, element(u), "AXSubrole"), "AXFloatingWindow");
    EXPECT_EQ(stringOf(*windows, element(mainWindow), "AXTitle"), "main");

    desk->iconify(mainWindow);
    EXPECT_TRUE(eventually(
        [&] {
            windows->runningApplications();
            return boolOf(*windows, element(mainWindow), "AXMinimized");
        },
        5));
}

TEST_P(X11Realisation, StackingFrontToBackWithOwners) {
    std::vector<Client> clocks;
    for (int i = 0; i < 3; ++i) {
        auto c = desk->launch({"xclock"});
        ASSERT_TRUE(c);
        clocks.push_back(*c);
    }
    desk->activate(clocks[0].window);
    auto expected = [&] {
        std::vector<Rect> out;
        for (xcb_window_t w : desk->stackingFrontToBack())
            for (const Client& c : clocks)
                if (c.window == w) out.push_back(desk->frameWindowRect(w).value_or(Rect()));
        return out;
    };
    auto actual = [&] {
        std::vector<Rect> out;
        auto list = windows->onScreenWindows();
        if (!list) return out;
        for (const auto& entry : *list)
            for (const Client& c : clocks)
                if (entry.ownerPID == c.pid) {
                    EXPECT_EQ(entry.layer, 0);
                    out.push_back(entry.bounds.value_or(Rect()));
                }
        return out;
    };
    EXPECT_TRUE(eventually([&] { return desk->stackingFrontToBack().front() == clocks[0].window; }, 5));
    EXPECT_TRUE(eventually([&] { return actual() == expected() && actual().size() == 3; }, 5,
                           [&] {
                               std::string s;
                               for (auto& r : actual()) s += describe(r);
                               s += " expected ";
                               for (auto& r : expected()) s += describe(r);
                               return s;
                           }));
}

TEST_P(X11Realisation, WorkAreaBesideAPanelWithAStrut) {
    PumpQueue mainQueue;
    X11Displays displays(mainQueue, desk->display(), "help");
    EXPECT_TRUE(displays.isTrusted());
    int changes = 0;
    displays.setChangeHandler([&] { ++changes; });
    const auto before = displays.screens();
    ASSERT_EQ(before.size(), 1u);

    desk->createWindow(topPanel("panel", Rect(0, 0, 1920, 40)));

    EXPECT_TRUE(eventually(
        [&] {
            mainQueue.pump();
            auto wa = desk->workArea();
            return changes > 0 && wa && wa->minY() >= 40;
        },
        5,
        [&] { return "changes " + std::to_string(changes) + " work area " + describe(desk->workArea()); }));
    auto wa = desk->workArea();
    ASSERT_TRUE(wa);
    auto now = displays.screens();
    ASSERT_EQ(now.size(), 1u);
    EXPECT_EQ(now[0].frame, Rect(0, 0, 1920, 1080));
    EXPECT_EQ(now[0].visibleFrame, flipped(*wa, 1080))
        << describe(now[0].visibleFrame) << " vs " << describe(*wa);
}

TEST_P(X11Realisation, TwoVirtualMonitors) {
    PumpQueue mainQueue;
    X11Displays displays(mainQueue, desk->display(), "help");
    int changes = 0;
    displays.setChangeHandler([&] { ++changes; });
    displays.screens();
    ASSERT_TRUE(desk->setMonitor("L", Rect(0, 0, 960, 1080), "screen"));
    ASSERT_TRUE(desk->setMonitor("R", Rect(960, 0, 960, 1080), "none"));
    EXPECT_TRUE(eventually(
        [&] {
            mainQueue.pump();
            return changes > 0 && displays.screens().size() == 2;
        },
        5));
    desk->createWindow(topPanel("right panel", Rect(960, 0, 960, 40)));
    std::vector<ScreenInfo> s;
    EXPECT_TRUE(eventually(
        [&] {
            s = displays.screens();
            return s.size() == 2 && s[1].visibleFrame.maxY() == 1040;
        },
        5,
        [&] { return s.size() == 2 ? describe(s[1].visibleFrame) : std::to_string(s.size()) + " screens"; }));
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].frame, Rect(0, 0, 960, 1080));
    EXPECT_EQ(s[1].frame, Rect(960, 0, 960, 1080));
    EXPECT_EQ(s[0].visibleFrame.maxY(), 1080);  // the right monitor's panel does not touch the left one
    EXPECT_NE(s[0].displayNumber, s[1].displayNumber);
    EXPECT_FALSE(displays.displayUUID(*s[0].displayNumber));  // Xvfb has no EDID
    EXPECT_FALSE(displays.isBuiltIn(*s[0].displayNumber));
    EXPECT_GT(displays.physicalSizeMM(*s[0].displayNumber).width, 0);
}

// The tray's icon auto-hide asks for the screens on every pointer move. A monitor change must
// reach the change handler all the same, and asking while nothing changes costs no round trip.
TEST_P(X11Realisation, AMonitorChangeIsReportedWhileOthersKeepAskingForTheScreens) {
    PumpQueue mainQueue;
    X11Displays displays(mainQueue, desk->display(), "help");
    int changes = 0;
    displays.setChangeHandler([&] { ++changes; });
    ASSERT_EQ(displays.screens().size(), 1u);
    const auto roundTrips = displays.counters().roundTrips.load();
    for (int i = 0; i < 50; ++i) displays.screens();
    EXPECT_EQ(displays.counters().roundTrips.load(), roundTrips);

    std::atomic<bool> asking{true};
    std::thread pointerMoves([&] {
        while (asking) {
            displays.screens();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    const bool split = desk->setMonitor("L", Rect(0, 0, 960, 1080), "screen") &&
                       desk->setMonitor("R", Rect(960, 0, 960, 1080), "none");
    const bool reported = eventually(
        [&] {
            mainQueue.pump();
            return changes > 0;
        },
        5);
    asking = false;
    pointerMoves.join();
    ASSERT_TRUE(split);
    EXPECT_TRUE(reported);
    EXPECT_EQ(displays.screens().size(), 2u);
}

TEST_P(X11Realisation, ClientListGrowthIsAnnounced) {
    PumpQueue mainQueue;
    X11Displays displays(mainQueue, desk->display(), "help");
    std::atomic<int> grew{0};
    displays.setClientListGrewHandler([&] { ++grew; });
    ASSERT_TRUE(desk->launch({"xclock"}));
    EXPECT_TRUE(eventually([&] { return grew.load() > 0; }, 5));
}

TEST_P(X11Realisation, AnIdleTickCostsOneRoundTripAndReadsCostNone) {
    std::vector<xcb_window_t> made;
    for (int i = 0; i < 20; ++i) {
        HelperWindow spec;
        spec.title = "w" + std::to_string(i);
        spec.rect = Rect(20 + 10 * i, 40 + 10 * i, 300, 200);
        spec.waitManaged = i == 19;
        made.push_back(desk->createWindow(spec));
    }
    for (auto w : made) ASSERT_TRUE(seen(w));
    X11Counters& counters = windows->counters();

    // The manager goes on with new windows for a while after they are listed (late extents,
    // placement; fluxbox hands the focus to each of twenty windows in turn, a few milliseconds
    // apart, starting up to a tenth of a second later on a loaded machine), and may touch one
    // now and then afterwards; a changed window or focus is rightly read again. So the claim is
    // that, once the desktop is quiet, a run of ten ticks costs exactly one round trip and one
    // request each: runs are measured until one is quiet.
    const int ticks = 10;
    const auto measureTicks = [&](std::uint64_t& roundTripsUsed, std::uint64_t& requestsUsed) {
        const auto requests = counters.requests.load(), roundTrips = counters.roundTrips.load();
        for (int t = 0; t < ticks; ++t) {
            windows->runningApplications();
            auto list = windows->copyAttribute(windows->applicationElement(getpid()), "AXWindows");
            ASSERT_TRUE(list);
            for (const Element& e : std::get<std::vector<Element>>(*list)) {
                // What the engine reads of every window in a tick.
                stringOf(*windows, e, "AXRole");
                stringOf(*windows, e, "AXSubrole");
                boolOf(*windows, e, "AXMinimized");
                boolOf(*windows, e, "AXFullScreen");
                windows->isAttributeSettable(e, "AXPosition");
                windows->isAttributeSettable(e, "AXSize");
                ASSERT_TRUE(frameOf(*windows, e));
                stringOf(*windows, e, "AXTitle");
            }
        }
        roundTripsUsed = counters.roundTrips.load() - roundTrips;
        requestsUsed = counters.requests.load() - requests;
    };
    std::uint64_t roundTripsUsed = 0, requestsUsed = 0;
    eventually(
        [&] {
            measureTicks(roundTripsUsed, requestsUsed);
            return HasFatalFailure() ||
                   (roundTripsUsed == std::uint64_t(ticks) && requestsUsed == std::uint64_t(ticks));
        },
        15);
    if (HasFatalFailure()) return;
    EXPECT_EQ(roundTripsUsed, std::uint64_t(ticks));
    EXPECT_EQ(requestsUsed, std::uint64_t(ticks));
}

INSTANTIATE_TEST_SUITE_P(Managers, X11Realisation,
                         ::testing::Values(WindowManager::openbox, WindowManager::xfwm4, WindowManager::icewm,
                                           WindowManager::fluxbox),
                         [](const auto& info) { return wmName(info.param); });

// ---- without a window manager -------------------------------------------------------------

TEST(X11Bare, InputEventsFromXtestReachTheHandlersOnTheMainQueue) {
    XDesktop desk({.wm = WindowManager::none});
    ASSERT_TRUE(desk.ready()) << desk.failure();
    desk.pointerTo(500, 500);
    desk.button(1, true);  // held before the monitor starts
    PumpQueue mainQueue;
    X11Input input(mainQueue, desk.display());
    ASSERT_TRUE(input.isAvailable());
    std::map<InputEventType, int> count;
    for (auto type : {InputEventType::leftMouseDown, InputEventType::leftMouseUp,
                      InputEventType::leftMouseDragged, InputEventType::mouseMoved})
        ASSERT_TRUE(input.addGlobalMonitor(type, [&count, type] { ++count[type]; }));
    // A local monitor beside a global one of the same type hears nothing more.
    ASSERT_TRUE(input.addLocalMonitor(InputEventType::leftMouseDown,
                                      [&count] { ++count[InputEventType::leftMouseDown]; }));
    auto settle = [&](auto check) {
        return eventually(
            [&] {
                mainQueue.pump();
                return check();
            },
            5);
    };
    EXPECT_TRUE(settle([&] { return count[InputEventType::leftMouseDown] == 1; }));

    EXPECT_TRUE(settle([&] {
        desk.pointerBy(3, 2);
        return count[InputEventType::leftMouseDragged] >= 1;
    }));
    desk.button(1, false);
    EXPECT_TRUE(settle([&] { return count[InputEventType::leftMouseUp] == 1; }));

    // The right button (Alt-drag resizing) counts as the left one; the wheel does not.
    desk.button(3, true);
    desk.button(1, true);
    desk.button(3, false);
    EXPECT_TRUE(settle([&] { return count[InputEventType::leftMouseDown] == 3; }));
    EXPECT_EQ(count[InputEventType::leftMouseUp], 1);  // button 1 still held
    desk.button(1, false);
    desk.button(4, true);
    desk.button(4, false);
    EXPECT_TRUE(settle([&] { return count[InputEventType::leftMouseUp] == 2; }));
    EXPECT_EQ(count[InputEventType::leftMouseDown], 3);

    const int movedBefore = count[InputEventType::mouseMoved];
    EXPECT_TRUE(settle([&] {
        desk.pointerBy(-3, 0);
        return count[InputEventType::mouseMoved] > movedBefore;
    }));
    EXPECT_EQ(count[InputEventType::leftMouseDown], 3);  // motion without a button is no drag

    EXPECT_GT(input.secondsSinceLastKeyDown(), 1000);
    desk.key(38, true);
    desk.key(38, false);
    EXPECT_TRUE(eventually([&] { return input.secondsSinceLastKeyDown() < 5; }, 5));

    X11Displays displays(mainQueue, desk.display(), "help");
    desk.pointerTo(100, 200);
    EXPECT_EQ(displays.pointerLocation(), (Point{100, 880}));
}

TEST(X11Bare, NoManagerMeansNotTrustedAndTheEndOfTheServerIsReported) {
    XDesktop desk({.wm = WindowManager::none});
    ASSERT_TRUE(desk.ready()) << desk.failure();
    PumpQueue mainQueue;
    X11Displays displays(mainQueue, desk.display(), "file:///help");
    EXPECT_FALSE(displays.isTrusted());
    EXPECT_FALSE(displays.requestTrustWithPrompt());
    EXPECT_EQ(displays.settingsLocation(), "file:///help");
    ASSERT_EQ(displays.screens().size(), 1u);

    DesktopEntries entries({});
    UrlOpener opener;
    X11Windows windows(desk.display(), entries, opener);
    int lost = 0;
    displays.setConnectionLostHandler([&] { ++lost; });
    desk.killServer();
    EXPECT_TRUE(eventually(
        [&] {
            mainQueue.pump();
            return lost == 1;
        },
        5));
    // Everything afterwards is absent, never a crash.
    EXPECT_TRUE(windows.runningApplications().empty());
    EXPECT_FALSE(windows.onScreenWindows());
    EXPECT_FALSE(displays.isTrusted());
    mainQueue.pump();
    EXPECT_EQ(lost, 1);
}

// The test plays a minimal EWMH manager on a connection of its own, so that it can leave a
// stale check property behind the way a crashed manager does.
TEST(X11Bare, TrustFollowsTheManagerAndCostsNothingWhileNothingChanges) {
    XDesktop desk({.wm = WindowManager::none});
    ASSERT_TRUE(desk.ready()) << desk.failure();
    PlayedManager manager(desk);
    ASSERT_TRUE(manager.connected());
    xcb_connection_t* wm = manager.connection();
    const xcb_window_t root = manager.rootWindow();
    const xcb_atom_t checkAtom = desk.atom("_NET_SUPPORTING_WM_CHECK");
    const auto startManager = [&] {
        const xcb_window_t check = xcb_generate_id(wm);
        xcb_create_window(wm, XCB_COPY_FROM_PARENT, check, root, -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_change_property(wm, XCB_PROP_MODE_REPLACE, check, checkAtom, XCB_ATOM_WINDOW, 32, 1, &check);
        manager.supportsMoveResize();
        xcb_change_property(wm, XCB_PROP_MODE_REPLACE, root, checkAtom, XCB_ATOM_WINDOW, 32, 1, &check);
        xcb_flush(wm);
        return check;
    };

    PumpQueue mainQueue;
    X11Displays displays(mainQueue, desk.display(), "help");
    EXPECT_FALSE(displays.isTrusted());
    xcb_window_t check = startManager();
    EXPECT_TRUE(eventually([&] { return displays.isTrusted(); }, 5));

    // Once the reader has seen the manager's last property change, the answer is kept: asking
    // again costs no round trip. (A change noticed after an answer was computed rightly makes
    // the next call ask the server once more, so the first calls may still cost some.)
    EXPECT_TRUE(eventually(
        [&] {
            const auto roundTrips = displays.counters().roundTrips.load();
            bool trusted = true;
            for (int i = 0; i < 20; ++i) trusted = displays.isTrusted() && trusted;
            return trusted && displays.counters().roundTrips.load() == roundTrips;
        },
        5));

    // The manager dies: its check window goes, the root's properties stay.
    xcb_destroy_window(wm, check);
    xcb_flush(wm);
    EXPECT_TRUE(eventually([&] { return !displays.isTrusted(); }, 5));

    // A new manager takes over.
    check = startManager();
    EXPECT_TRUE(eventually([&] { return displays.isTrusted(); }, 5));
    manager.disconnect();  // its windows go with its connection
    EXPECT_TRUE(eventually([&] { return !displays.isTrusted(); }, 5));
}

// Whether the realisation comes to know the frames of these windows, from the client list the
// played manager set.
bool framesKnown(X11Windows& windows, std::initializer_list<Element> listed) {
    return eventually(
        [&] {
            windows.runningApplications();
            return std::all_of(listed.begin(), listed.end(), [&](const Element& e) {
                const auto facts = windows.readWindow(e);
                return facts && facts->frame;
            });
        },
        5);
}

// A bare X server whose manager the test plays: it names _NET_MOVERESIZE_WINDOW and lists one
// window of the fixture's own, at 100,100 300x200.
class PlayedOneWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(desk.ready()) << desk.failure();
        ASSERT_TRUE(manager.connected());
        w = desk.createWindow({.rect = Rect(100, 100, 300, 200), .waitManaged = false});
        manager.supportsMoveResize();
        manager.lists({w});
    }
    XDesktop desk{XDesktop::Options{.wm = WindowManager::none}};
    PlayedManager manager{desk};
    xcb_window_t w = 0;
};

// The test plays a manager that hears a move-and-resize request and answers it only when the
// test has asked the menu's questions: they are answered while the write still waits.
TEST_F(PlayedOneWindow, MenuQuestionsAreAnsweredWhileAWriteWaitsForTheManager) {
    manager.activates(w);

    DesktopEntries entries({});
    UrlOpener opener;
    X11Windows windows(desk.display(), entries, opener);
    const Element e{&windows, w};
    ASSERT_TRUE(framesKnown(windows, {e}));
    ASSERT_EQ(windows.readWindow(e)->frame, Rect(100, 100, 300, 200));
    MoveResizeSpy spy(desk);
    // Only the manager's answer, never the deadline, ends this write.
    windows.setGlobalTimeout(30.0f);
    std::atomic<bool> written{false};
    std::optional<Rect> readBack;
    std::thread writer([&] {
        readBack = windows.applyFrames({FrameWrite{e, Point{400, 300}, Size{500, 400}}}).front();
        written = true;
    });
    const bool asked = eventually([&] { return !spy.takeFlags().empty(); }, 5);
    const auto apps = windows.runningApplications();
    const auto front = windows.frontmostApplication();
    const auto onScreen = windows.onScreenWindows();
    const bool answeredWhileWriting = !written;
    // The manager answers: the window goes where it was asked.
    manager.configure(w, wholeFrame, {400, 300, 500, 400});
    writer.join();
    manager.disconnect();

    EXPECT_TRUE(asked);
    EXPECT_TRUE(answeredWhileWriting);
    ASSERT_EQ(apps.size(), 1u);
    EXPECT_EQ(apps[0].pid, getpid());
    EXPECT_TRUE(front && front->pid == getpid());
    EXPECT_TRUE(onScreen && onScreen->size() == 1);
    EXPECT_EQ(readBack, Rect(400, 300, 500, 400));
    EXPECT_EQ(desk.outerFrame(w), Rect(400, 300, 500, 400));
}

// The test plays a manager that never answers one window of a batch and carries out the other's
// resize away from its origin: that window's second move goes out while the first still
// waits, not after its deadline.
TEST(X11Bare, ASecondMoveDoesNotWaitForAnotherWindowsAnswer) {
    XDesktop desk({.wm = WindowManager::none});
    ASSERT_TRUE(desk.ready()) << desk.failure();
    PlayedManager manager(desk);
    ASSERT_TRUE(manager.connected());
    const HelperWindow spec{.rect = Rect(100, 100, 300, 200), .waitManaged = false};
    const xcb_window_t silent = desk.createWindow(spec);
    const xcb_window_t answering = desk.createWindow(spec);
    manager.supportsMoveResize();
    manager.lists({silent, answering});

    DesktopEntries entries({});
    UrlOpener opener;
    X11Windows windows(desk.display(), entries, opener);
    const Element s{&windows, silent}, a{&windows, answering};
    ASSERT_TRUE(framesKnown(windows, {s, a}));
    MoveResizeSpy spy(desk);
    // Only the manager's answers, never a deadline, end this batch.
    windows.setGlobalTimeout(30.0f);
    std::atomic<bool> written{false};
    std::vector<std::optional<Rect>> readBack;
    std::thread writer([&] {
        readBack = windows.applyFrames(
            {FrameWrite{s, Point{400, 300}, Size{500, 400}}, FrameWrite{a, Point{50, 60}, Size{350, 250}}});
        written = true;
    });
    const auto heard = [&](std::vector<MoveResizeSpy::Request>& all, xcb_window_t w, std::uint32_t flags) {
        for (const auto& r : spy.takeRequests()) all.push_back(r);
        return std::any_of(all.begin(), all.end(),
                           [&](const auto& r) { return r.window == w && (r.flags & allFour) == flags; });
    };
    std::vector<MoveResizeSpy::Request> requests;
    const bool bothAsked = eventually(
        [&] { return heard(requests, silent, allFour) && heard(requests, answering, allFour); }, 5);
    // The answering window takes the size but stays where it was.
    manager.configure(answering, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, {350, 250});
    const bool movedAgain = eventually([&] { return heard(requests, answering, movesX | movesY); }, 10);
    const bool silentStillWaiting = !written;
    // Now the manager carries out both.
    manager.configure(answering, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, {50, 60});
    manager.configure(silent, wholeFrame, {400, 300, 500, 400});
    writer.join();
    manager.disconnect();

    EXPECT_TRUE(bothAsked);
    EXPECT_TRUE(movedAgain);
    EXPECT_TRUE(silentStillWaiting);
    ASSERT_EQ(readBack.size(), 2u);
    EXPECT_EQ(readBack[0], Rect(400, 300, 500, 400));
    EXPECT_EQ(readBack[1], Rect(50, 60, 350, 250));
}

// The test plays a manager that carries out a move-and-resize and, in the same breath, another
// program that moves the window on: the write reads back the frame it reached, and sends no
// second move on the strength of the other program's frame.
TEST_F(PlayedOneWindow, AMoveByAnotherProgramRightAfterTheAnswerIsNotTheWritesResult) {
    DesktopEntries entries({});
    UrlOpener opener;
    X11Windows windows(desk.display(), entries, opener);
    const Element e{&windows, w};
    ASSERT_TRUE(framesKnown(windows, {e}));
    MoveResizeSpy spy(desk);
    windows.setGlobalTimeout(30.0f);
    std::optional<Rect> readBack;
    std::thread writer([&] {
        readBack = windows.applyFrames({FrameWrite{e, Point{0, 0}, Size{800, 600}}}).front();
    });
    std::vector<MoveResizeSpy::Request> requests;
    // Every request for the window heard so far.
    const auto heard = [&] {
        for (const auto& r : spy.takeRequests()) requests.push_back(r);
        return std::count_if(requests.begin(), requests.end(), [&](const auto& r) { return r.window == w; });
    };
    ASSERT_TRUE(eventually([&] { return heard() == 1; }, 5));
    ASSERT_EQ(requests.back().flags & allFour, allFour);
    // Both configures go out in one flush: the writer hears them together.
    const std::uint32_t asked[] = {0, 0, 800, 600}, elsewhere[] = {200, 220, 500, 400};
    xcb_configure_window(manager.connection(), w, wholeFrame, asked);
    xcb_configure_window(manager.connection(), w, wholeFrame, elsewhere);
    xcb_flush(manager.connection());
    writer.join();
    desk.sync();

    EXPECT_EQ(readBack, Rect(0, 0, 800, 600));
    EXPECT_EQ(heard(), 1) << "a second request went out for the other program's frame";
    EXPECT_EQ(desk.outerFrame(w), Rect(200, 220, 500, 400));
}

TEST(X11Bare, DesktopEntryNamedByStartupWMClass) {
    XDesktop desk({.wm = WindowManager::openbox});
    ASSERT_TRUE(desk.ready()) << desk.failure();
    const auto apps = desk.home() / "data" / "applications";
    std::filesystem::create_directories(apps);
    std::ofstream(apps / "org.example.Helper.desktop")
        << "[Desktop Entry]\nType=Application\nName=Helper "
           "Deluxe\nExec=/bin/false\nStartupWMClass=OstrelHelper\n";
    DesktopEntries entries({apps});
    UrlOpener opener;
    X11Windows windows(desk.display(), entries, opener);
    HelperWindow spec;
    const xcb_window_t w = desk.createWindow(spec);
    std::optional<RunningApplication> app;
    EXPECT_TRUE(eventually(
        [&] {
            for (const auto& a : windows.runningApplications())
                if (a.pid == getpid()) app = a;
            return app.has_value();
        },
        5));
    ASSERT_TRUE(app);
    EXPECT_EQ(app->bundleIdentifier, "org.example.Helper");
    EXPECT_EQ(app->localizedName, "Helper Deluxe");
    EXPECT_EQ(windows.urlForApplication("org.example.Helper"),
              (apps / "org.example.Helper.desktop").string());
    EXPECT_EQ(windows.displayNameAtPath((apps / "org.example.Helper.desktop").string()), "Helper Deluxe");
    desk.activate(w);
    EXPECT_TRUE(eventually(
        [&] {
            auto front = windows.frontmostApplication();
            return front && front->pid == getpid();
        },
        5));
}

// Windows without StartupWMClass find their entry as panels find it: galculator's class is
// "Galculator" and its entry "galculator"; xterm's entry is Debian's "debian-xterm", a terminal by
// its categories. A message box cannot be resized; a manager's own furniture is no standard
// window.
TEST(X11Bare, ApplicationsAreKnownByTheEntryOfTheirClassOrProgram) {
    XDesktop desk({.wm = WindowManager::openbox});
    ASSERT_TRUE(desk.ready()) << desk.failure();
    DesktopEntries entries({"/usr/share/applications"});
    UrlOpener opener;
    X11Windows windows(desk.display(), entries, opener);
    auto calc = desk.launch({"galculator"});
    auto xterm = desk.launch({"xterm"});
    auto box = desk.launch({"xmessage", "-center", "Backup finished"});
    ASSERT_TRUE(calc && xterm && box);
    HelperWindow furniture;
    furniture.title = "launcher";
    furniture.rect = Rect(1800, 0, 120, 400);
    furniture.strut = std::array<std::uint32_t, 12>{0, 120, 0, 0, 0, 0, 0, 399, 0, 0, 0, 0};
    const xcb_window_t launcher = desk.createWindow(furniture);

    auto appOf = [&](pid_t pid) {
        std::optional<RunningApplication> found;
        for (const auto& a : windows.runningApplications())
            if (a.pid == pid) found = a;
        return found;
    };
    std::optional<RunningApplication> calcApp, termApp;
    EXPECT_TRUE(eventually(
        [&] {
            calcApp = appOf(calc->pid);
            termApp = appOf(xterm->pid);
            return calcApp && termApp && calcApp->bundleIdentifier && termApp->bundleIdentifier;
        },
        5));
    ASSERT_TRUE(calcApp && termApp);
    EXPECT_EQ(calcApp->bundleIdentifier, "galculator");
    EXPECT_EQ(calcApp->legacyIdentifier, "Galculator");  // what stored rules may still name
    EXPECT_EQ(termApp->bundleIdentifier, "debian-xterm");
    EXPECT_FALSE(termApp->legacyIdentifier);  // its entry names the class: the id is not new
    EXPECT_NE(std::find(termApp->categories.begin(), termApp->categories.end(), "TerminalEmulator"),
              termApp->categories.end());
    desk.activate(calc->window);
    EXPECT_TRUE(eventually(
        [&] {
            auto front = windows.frontmostApplication();
            return front && front->bundleIdentifier == "galculator";
        },
        5));

    EXPECT_FALSE(windows.isAttributeSettable(Element{&windows, box->window}, "AXSize"));
    EXPECT_TRUE(windows.isAttributeSettable(Element{&windows, box->window}, "AXPosition"));
    EXPECT_EQ(stringOf(windows, Element{&windows, launcher}, "AXSubrole"), "AXUnknown");
    EXPECT_EQ(stringOf(windows, Element{&windows, xterm->window}, "AXSubrole"), "AXStandardWindow");
}

// i3 publishes no _NET_WORKAREA and keeps its bar out of the client list: the bar's strut is
// still what the screen loses.
TEST(X11Bare, WithoutAWorkAreaTheDocksStrutsCount) {
    XDesktop desk({.wm = WindowManager::i3});
    ASSERT_TRUE(desk.ready()) << desk.failure();
    ASSERT_FALSE(desk.workArea());
    PumpQueue mainQueue;
    X11Displays displays(mainQueue, desk.display(), "help");
    std::vector<ScreenInfo> s;
    // i3bar sits at the bottom: in display space (y upward) the visible frame starts above it.
    EXPECT_TRUE(eventually(
        [&] {
            mainQueue.pump();
            s = displays.screens();
            return s.size() == 1 && s[0].visibleFrame.minY() > 0;
        },
        10, [&] { return s.empty() ? std::string("no screens") : describe(s[0].visibleFrame); }));
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].frame, Rect(0, 0, 1920, 1080));
    EXPECT_EQ(s[0].visibleFrame.maxY(), 1080);
    EXPECT_LT(s[0].visibleFrame.minY(), 60);
}

}  // namespace
}  // namespace ostrel::e2e
