// The tray menu's rows, their enabling, check marks and represented objects, and the delay row.
#include <gtest/gtest.h>

#include "menubar/MenubarFixture.h"

namespace ostrel::test {
namespace {

using Titles = std::vector<std::string>;

// Shown under the state line only while the program is trusted and running; the paused and
// untrusted cases in the table below leave it out.
const std::string tagline = "Keeps your app windows maximized, except ones you\u2019ve snapped.";

// The rows from the first separator after the frontmost block to the end never vary in title.
Titles tail() {
    // Holds as long as no preferences opener is set: an opener puts a row between "Focus-Size on
    // Large Displays" and the separator after it.
    return {"---",
            "Launch at Login",
            "Hide Icon Until Hover",
            "[slider]",
            "Smaller Windows Top Centered",
            "Focus-Size on Large Displays",
            "---",
            "Ostrel 1.4.2",
            "Quit Ostrel"};
}

// Takes head by value, so the row list written inline in a case can be extended and handed back
// without touching anything the caller keeps.
Titles join(Titles head, const Titles& rest) {
    head.insert(head.end(), rest.begin(), rest.end());
    return head;
}

// The cases fill this by position, so the order of the fields matters: two neighbours of the same
// type, such as trusted and paused, could be swapped without a compile error.
struct MenuCase {
    const char* name;
    bool trusted;
    bool paused;
    // 0 gives no count row, 1 the singular wording and 2 the plural; without trust the row is
    // absent whatever the number.
    std::int64_t unfillable;
    // The frontmost block depends on this ID: without one, or with the program's own, the three
    // rows are absent. The name only supplies the text in quotes, and the ID stands in when there
    // is no name.
    std::optional<std::string> frontBundleID;
    std::optional<std::string> frontName;
    std::vector<std::string> excluded;
    Titles expected;
};

// Compares the complete list of titles for each case, so a row that is missing, extra or out of
// order fails just as a wrong wording does.
TEST(StatusItemMenu, RowsFollowTrustPauseCountFrontmostAndExclusions) {
    const std::vector<MenuCase> cases = {
        {"trusted, running, another app in front",
         true,
         false,
         0,
         "org.example.Editor",
         "Editor",
         {},
         join({"Ostrel: active", tagline, "---", "Pause", "Maximize All Windows Now", "---",
               "Don\u2019t Manage \u201CEditor\u201D", "Top-Center \u201CEditor\u201D",
               "Always Maximize \u201CEditor\u201D"},
              tail())},
        {"untrusted: grant row and its separator, no count even with unfillable windows",
         false,
         false,
         2,
         std::nullopt,
         std::nullopt,
         {},
         join({"Ostrel: no supported window manager", "---", "Check Window Manager\u2026", "---", "Pause",
               "Maximize All Windows Now", "---"},
              tail())},
        {"untrusted wins over paused in the title",
         false,
         true,
         0,
         std::nullopt,
         std::nullopt,
         {},
         join({"Ostrel: no supported window manager", "---", "Check Window Manager\u2026", "---", "Resume",
               "Maximize All Windows Now", "---"},
              tail())},
        {"paused, one unfillable window, the program itself in front",
         true,
         true,
         1,
         "com.kelvane.ostrel",
         "Ostrel",
         {},
         join({"Ostrel: paused", "1 window can\u2019t be maximized", "---", "Resume",
               "Maximize All Windows Now", "---"},
              tail())},
        {"two unfillable windows, front app without a name, exclusions",
         true,
         false,
         2,
         "org.example.nameless",
         std::nullopt,
         {"org.b", "org.a"},
         join({"Ostrel: active", tagline, "2 windows can\u2019t be maximized", "---", "Pause",
               "Maximize All Windows Now", "---", "Don\u2019t Manage \u201Corg.example.nameless\u201D",
               "Top-Center \u201Corg.example.nameless\u201D",
               "Always Maximize \u201Corg.example.nameless\u201D", "Excluded Apps"},
              tail())},
        {"front app without a bundle identifier: no frontmost block",
         true,
         false,
         0,
         std::nullopt,
         "Mystery",
         {},
         join({"Ostrel: active", tagline, "---", "Pause", "Maximize All Windows Now", "---"}, tail())},
        {"the excluded front app offers Manage",
         true,
         false,
         0,
         "org.example.Editor",
         "Editor",
         {"org.example.Editor"},
         join({"Ostrel: active", tagline, "---", "Pause", "Maximize All Windows Now", "---",
               "Manage \u201CEditor\u201D", "Top-Center \u201CEditor\u201D",
               "Always Maximize \u201CEditor\u201D", "Excluded Apps"},
              tail())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture for each case keeps exclusions, counts and the frontmost app from carrying
        // over into the next one.
        MenubarFixture f;
        f.trust.trusted = c.trusted;
        f.engine._paused = c.paused;
        f.engine.unfillable = c.unfillable;
        f.engine.excluded = {c.excluded.begin(), c.excluded.end()};
        // Called as soon as either part is known, so that the case with a name but no ID reaches
        // the controller. With neither, the fixture's own initial frontmost state stays.
        if (c.frontBundleID || c.frontName) f.setFrontmost(c.frontBundleID, c.frontName);
        auto& controller = f.start();
        EXPECT_EQ(titles(controller.menuNeedsUpdate()), c.expected);
    }
}

TEST(StatusItemMenu, StandingAsideForATilingManagerIsSaidWithoutAGrantRow) {
    for (const std::string name : {"i3", ""}) {
        MenubarFixture f;
        f.trust.trusted = false;
        // A set tiler is what separates standing aside from plain missing trust, as trusted is
        // false in both. It counts as set even when the manager gives no name, and the title then
        // drops the brackets.
        f.trust.tiler = name;
        // With a count of 0 the row would be absent anyway; 1 makes its absence below a result of
        // standing aside.
        f.engine.unfillable = 1;
        auto& controller = f.start();
        const auto menu = titles(controller.menuNeedsUpdate());
        ASSERT_FALSE(menu.empty());
        EXPECT_EQ(menu.front(), name.empty() ? "Ostrel: stands aside for a tiling manager"
                                             : "Ostrel: stands aside for a tiling manager (i3)");
        EXPECT_EQ(std::count(menu.begin(), menu.end(), StatusItemController::untrustedCommand), 0);
        EXPECT_EQ(std::count(menu.begin(), menu.end(), "1 window can\u2019t be maximized"), 0);
    }
}

// A desktop the program cannot serve says so, and which ones it can, under the state line.
TEST(StatusItemMenu, ADesktopThatCannotBeServedIsSaidUnderTheStateLine) {
    MenubarFixture f;
    // No tiler is set here, so the state line is the untrusted title and not the standing-aside
    // one.
    f.trust.trusted = false;
    f.trust.unavailable = "Ostrel runs on X11 desktops, KDE Plasma and GNOME Shell";
    const auto menu = titles(f.start().menuNeedsUpdate());
    // Stops the test before menu[0] and menu[1] are read from a list that is too short.
    ASSERT_GE(menu.size(), 2u);
    EXPECT_EQ(menu[0], StatusItemController::untrustedTitle);
    EXPECT_EQ(menu[1], "Ostrel runs on X11 desktops, KDE Plasma and GNOME Shell");
}

TEST(StatusItemMenu, EnablingCheckMarksAndKeyEquivalents) {
    for (bool trusted : {true, false}) {
        SCOPED_TRACE(trusted ? "trusted" : "untrusted");
        MenubarFixture f;
        f.trust.trusted = trusted;
        // The settings mix on and off so that both outcomes are covered: top-centering is on for
        // the mode and for the app, while focus-size is off and must stay unchecked.
        f.engine._topCenterMode = true;
        f.engine._focusSize = false;
        f.engine.unfillable = 3;
        f.engine.topCenter = {"org.example.Editor"};
        f.loginService.current = LoginItemStatus::enabled;
        f.defaults.setBool("autoHideIcon", true);
        f.setFrontmost("org.example.Editor", "Editor");
        const auto menu = f.start().menuNeedsUpdate();

        const std::set<std::string> needTrust = {"Maximize All Windows Now", "Smaller Windows Top Centered",
                                                 "Focus-Size on Large Displays"};
        // Holds the titles of both passes, such as the two state lines. A title that does not
        // occur in a pass matches no row there and does no harm.
        const std::set<std::string> informational = {"Ostrel: active", "Ostrel: no supported window manager",
                                                     tagline, "3 windows can\u2019t be maximized",
                                                     "Ostrel 1.4.2"};
        const std::set<std::string> checked = {"Top-Center \u201CEditor\u201D", "Launch at Login",
                                               "Hide Icon Until Hover", "Smaller Windows Top Centered"};
        for (const auto& item : menu) {
            // Separators and the slider row carry no check mark, key or action worth comparing, so
            // only normal rows go through the rules below.
            if (item.kind != MenuItem::Kind::normal) continue;
            SCOPED_TRACE(item.title);
            // Informational rows are disabled in both passes, and rows that need trust only in the
            // untrusted one. Untrusted, "Maximize All Windows Now" gives true && (false || false),
            // so disabled; "Pause" gives true && (false || true), so enabled.
            const bool expectEnabled =
                !informational.count(item.title) && (trusted || !needTrust.count(item.title));
            EXPECT_EQ(item.enabled, expectEnabled);
            // An action is tied to the kind of row and not to its enabling: a row disabled for
            // lack of trust still has one, an informational row has none.
            EXPECT_EQ(static_cast<bool>(item.action), !informational.count(item.title));
            EXPECT_EQ(item.checked, checked.count(item.title) > 0);
            EXPECT_EQ(item.keyEquivalent, item.title == "Quit Ostrel" ? "q" : "");
        }
        if (trusted) {
            for (const char* title : {"Don\u2019t Manage \u201CEditor\u201D", "Top-Center \u201CEditor\u201D",
                                      "Always Maximize \u201CEditor\u201D"}) {
                // A missing row comes back as a null pointer, so this must stop the test before
                // the next line dereferences it.
                ASSERT_NE(findItem(menu, title), nullptr) << title;
                // The row carries the bundle ID and not the displayed name, because the ID is what
                // its action receives and what the exclusions are kept by.
                EXPECT_EQ(findItem(menu, title)->representedObject, "org.example.Editor") << title;
            }
        }
    }
}

TEST(StatusItemMenu, ExcludedAppsAreSortedByBundleIDAndNamedWhereKnown) {
    MenubarFixture f;
    f.engine.excluded = {"org.zeta.app", "com.beta.tool", "net.unknown", "io.gamma.term"};
    // Running with a name; running without a name but installed; installed only; unknown.
    RunningApplication zeta{11, ActivationPolicy::regular, "org.zeta.app", "Alpha", std::nullopt, {}};
    RunningApplication gamma{12, ActivationPolicy::regular, "io.gamma.term", std::nullopt, std::nullopt, {}};
    f.workspace.running = {zeta, gamma};
    // An installed app is named in two steps: the ID leads to a desktop file, and that path to a
    // display name. So "io.gamma.term" gives "/apps/gamma.desktop" and then "Gamma Terminal".
    f.workspace.installed = {{"io.gamma.term", "/apps/gamma.desktop"},
                             {"com.beta.tool", "/apps/beta.desktop"}};
    f.workspace.displayNames = {{"/apps/gamma.desktop", "Gamma Terminal"},
                                {"/apps/beta.desktop", "Beta Tool"}};
    auto& controller = f.start();

    const auto menu = controller.menuNeedsUpdate();
    // Points into menu, as does alpha further down, so menu must stay alive and unchanged until
    // the last use of either.
    const MenuItem* excluded = findItem(menu, "Excluded Apps");
    ASSERT_NE(excluded, nullptr);
    EXPECT_TRUE(excluded->enabled);
    // The parent row only opens its submenu, so it is enabled yet has no action of its own.
    EXPECT_FALSE(excluded->action);
    // The names follow the order of the IDs: "Alpha" comes last because its ID is "org.zeta.app".
    // "net.unknown" has no name anywhere and shows its ID.
    EXPECT_EQ(titles(excluded->submenu), (Titles{"Beta Tool", "Gamma Terminal", "net.unknown", "Alpha"}));
    std::vector<std::string> objects;
    for (const auto& entry : excluded->submenu) {
        EXPECT_TRUE(entry.checked);
        EXPECT_TRUE(entry.enabled);
        // An entry without an object is recorded as "?", which makes the comparison below fail
        // visibly instead of reading an empty optional.
        objects.push_back(entry.representedObject.value_or("?"));
    }
    EXPECT_EQ(objects,
              (std::vector<std::string>{"com.beta.tool", "io.gamma.term", "net.unknown", "org.zeta.app"}));

    // Choosing an entry removes that exclusion.
    const MenuItem& alpha = excluded->submenu.back();
    // The action gets the entry's own represented object, which tells it which app to include
    // again.
    alpha.action(alpha.representedObject);
    EXPECT_EQ(f.engine.calls, (std::vector<std::string>{"toggleExclusion:org.zeta.app"}));
    EXPECT_EQ(f.tracker.names(), (std::vector<std::string>{"app_included"}));
    EXPECT_EQ(controller.appName("not.there"), std::nullopt);
}

TEST(StatusItemMenu, DelayRowShowsStoredDelayAndStoresSliderValue) {
    MenubarFixture f;
    f.systemInfo.version = std::nullopt;
    auto& controller = f.start();

    auto menu = controller.menuNeedsUpdate();
    // Without a version the title keeps its trailing space. The row is second from the end because
    // Quit follows it.
    EXPECT_EQ(titles(menu)[titles(menu).size() - 2], "Ostrel ");
    auto row = std::find_if(menu.begin(), menu.end(),
                            [](const MenuItem& i) { return i.kind == MenuItem::Kind::slider; });
    ASSERT_NE(row, menu.end());
    EXPECT_EQ(row->slider.label, "Show/hide delay");
    EXPECT_EQ(row->slider.minValue, 0);
    EXPECT_EQ(row->slider.maxValue, 10);
    EXPECT_EQ(row->slider.value, 0);
    EXPECT_EQ(row->slider.valueLabel, "0s");
    // The row is faded while hiding the icon is off, and fully opaque once autoHideIcon is set
    // further down.
    EXPECT_DOUBLE_EQ(row->slider.opacity, 0.4);

    // The returned text is the new label, rounded to whole seconds, while the stored value keeps
    // its fraction: 2.6 is labelled "3s" and saved as 2.6.
    EXPECT_EQ(row->slider.onChange(2.6), "3s");
    EXPECT_EQ(f.defaults.doubleForKey("unhideDelay"), 2.6);

    f.defaults.setBool("autoHideIcon", true);
    menu = controller.menuNeedsUpdate();
    // Assigning the new menu invalidates the earlier iterator, so the slider row has to be looked
    // up again.
    row = std::find_if(menu.begin(), menu.end(),
                       [](const MenuItem& i) { return i.kind == MenuItem::Kind::slider; });
    EXPECT_EQ(row->slider.value, 2.6);
    EXPECT_EQ(row->slider.valueLabel, "3s");
    EXPECT_DOUBLE_EQ(row->slider.opacity, 1.0);
}

TEST(StatusItemMenu, OutOfRangeStoredDelaysAreClampedToTheSliderRange) {
    struct Case {
        DefaultsValue stored;
        double used;
        const char* label;
    };
    // One value below the range, one text that is no usable number, one far above the range, and a
    // whole number stored as an integer, which passes unchanged.
    const std::vector<Case> cases = {
        {DefaultsValue{-4.0}, 0, "0s"},
        {DefaultsValue{std::string("nan")}, 0, "0s"},
        {DefaultsValue{1e12}, 10, "10s"},
        {DefaultsValue{std::int64_t{7}}, 7, "7s"},
    };
    for (const auto& c : cases) {
        MenubarFixture f;
        f.defaults.set("unhideDelay", c.stored);
        auto& controller = f.start();
        // The limits apply when the value is read, so the controller's delay and the slider's
        // label agree: a stored 1e12 is used as 10 and labelled "10s".
        EXPECT_EQ(controller.unhideDelay(), c.used) << c.label;
        const auto menu = controller.menuNeedsUpdate();
        auto row = std::find_if(menu.begin(), menu.end(),
                                [](const MenuItem& i) { return i.kind == MenuItem::Kind::slider; });
        EXPECT_EQ(row->slider.valueLabel, c.label);
    }
}

TEST(StatusItemMenu, APreferencesRowFollowsTheModeRowsOnlyWithAnOpener) {
    MenubarFixture f;
    auto& controller = f.start();
    auto rows = titles(controller.menuNeedsUpdate());
    EXPECT_EQ(std::find(rows.begin(), rows.end(), "Preferences\u2026"), rows.end());

    int opened = 0;
    // Set after the first menu was built: the row appears with the next menuNeedsUpdate(), which
    // makes the rows afresh. The lambda refers to the local counter, so it must not be called
    // after the test ends.
    controller.setPreferencesOpener([&opened] { ++opened; });
    const auto menu = controller.menuNeedsUpdate();
    rows = titles(menu);
    const auto at = std::find(rows.begin(), rows.end(), "Preferences\u2026");
    ASSERT_NE(at, rows.end());
    EXPECT_EQ(*(at - 1), "Focus-Size on Large Displays");
    EXPECT_EQ(*(at + 1), "---");
    // There is one title for each row in the same order, so the position found among the titles is
    // also the row's index in menu.
    const MenuItem& row = menu[static_cast<std::size_t>(at - rows.begin())];
    EXPECT_TRUE(row.enabled);
    row.action(row.representedObject);
    EXPECT_EQ(opened, 1);
}

}  // namespace
}  // namespace ostrel::test
