// Engine settings: loading and seeding from the user defaults, the locked modes and the toggles.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "engine/EngineFixture.h"

namespace ostrel {
namespace {

using Access = EngineTestAccess;
using Strings = std::vector<std::string>;

// Runs each scenario as a sequence of launches: a test fills the simulated defaults and desktop,
// calls loadPrefs on the lazily built engine and checks its queries against what is stored.
// destroyEngine discards only the engine, while defaults, log and desktop live on in the fixture,
// so the next engine() call acts as a relaunch that knows only what was stored. Tests that compare
// several stored values must therefore clear leftover keys and drop the engine between rounds.
class SettingsTest : public EngineFixture {
protected:
    // Installs applications without running them, so that the workspace can find them.
    void install(std::initializer_list<const char*> bids) {
        for (const char* bid : bids) desk.addApp(SimApp{.bundleID = std::string(bid), .running = false});
    }
    std::optional<Strings> stored(const char* key) { return defaults.stringArrayForKey(key); }
};

// Three launches over one set of defaults: the first seeds, the second must respect a removal, and
// the third must pick up only what was installed in between.
TEST_F(SettingsTest, SeedsInstalledBuiltInUtilitiesOnce) {
    install({"com.apple.TextEdit", "com.apple.calculator", "org.gnome.Calculator", "com.example.other"});
    // Set before the load so that seeding has to merge with a list the user already has instead of
    // replacing it.
    defaults.set("excludedBundleIDs", Strings{"com.example.mine"});
    engine().loadPrefs();

    // com.example.other is installed too but is no built-in utility, so it must not appear. The
    // order is by byte value, which puts the capital T of TextEdit before the small c of
    // calculator.
    const Strings seeded{"com.apple.TextEdit", "com.apple.calculator", "org.gnome.Calculator"};
    EXPECT_EQ(stored("seededDefaultExcludes"), seeded);
    // The merged list is sorted as a whole: the user's com.example.mine lands between the
    // com.apple entries and org.gnome.Calculator instead of staying first.
    EXPECT_EQ(stored("excludedBundleIDs"), (Strings{"com.apple.TextEdit", "com.apple.calculator",
                                                    "com.example.mine", "org.gnome.Calculator"}));
    EXPECT_EQ(
        log.lines(),
        (Strings{"seeded default excludes: com.apple.TextEdit,com.apple.calculator,org.gnome.Calculator"}));
    EXPECT_TRUE(engine().excludesBundleID("com.apple.TextEdit"));
    EXPECT_FALSE(engine().excludesBundleID("com.apple.FaceTime"));

    // The user removes one; the next launch does not add it back and logs nothing.
    engine().toggleExclusion("com.apple.TextEdit");
    destroyEngine();
    // Drops the lines of the first launch, so the later checks see only what the following loads
    // write.
    log.clear();
    engine().loadPrefs();
    EXPECT_FALSE(engine().excludesBundleID("com.apple.TextEdit"));
    EXPECT_TRUE(engine().excludesBundleID("com.apple.calculator"));
    EXPECT_TRUE(log.lines().empty());

    // A utility installed later is seeded at the launch that finds it.
    install({"com.apple.FaceTime"});
    destroyEngine();
    engine().loadPrefs();
    EXPECT_EQ(log.lines(), (Strings{"seeded default excludes: com.apple.FaceTime"}));
    EXPECT_TRUE(engine().excludesBundleID("com.apple.FaceTime"));
    EXPECT_FALSE(engine().excludesBundleID("com.apple.TextEdit"));
}

// hasValue would be true even for a stored empty list, so this demands that no write happens at
// all when there is nothing to seed.
TEST_F(SettingsTest, NothingInstalledStoresNothing) {
    engine().loadPrefs();
    EXPECT_FALSE(defaults.hasValue("excludedBundleIDs"));
    EXPECT_FALSE(defaults.hasValue("seededDefaultExcludes"));
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(SettingsTest, TopCenterModeFallsBackToTheOldKey) {
    struct Case {
        const char* name;
        // nullopt leaves the key out of the defaults, which differs from storing false.
        std::optional<DefaultsValue> topCenterMode;
        std::optional<DefaultsValue> floatUtilityWindows;
        bool expected;
    };
    const Case cases[] = {
        {"both absent", std::nullopt, std::nullopt, true},
        {"old key false", std::nullopt, false, false},
        {"old key true", std::nullopt, true, true},
        {"new key wins over old", true, false, true},
        {"new key false", false, true, false},
        {"new key as a number", std::int64_t{0}, true, false},
        {"new key of another type reads as absent", Strings{"x"}, false, false},
        {"new key not a yes/no word reads as absent", std::string("nan"), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The defaults outlive each round, so a topCenterMode left by an earlier case would hide
        // the old key in the next one.
        defaults.remove("topCenterMode");
        defaults.remove("floatUtilityWindows");
        if (c.topCenterMode) defaults.set("topCenterMode", *c.topCenterMode);
        if (c.floatUtilityWindows) defaults.set("floatUtilityWindows", *c.floatUtilityWindows);
        // Without this the engine of the previous case would be reused, and a mode it already
        // holds could pass for one just read.
        destroyEngine();
        engine().loadPrefs();
        EXPECT_EQ(engine().topCenterMode(), c.expected);
        // The old key is only read: never migrated, never removed.
        if (!c.topCenterMode) {
            EXPECT_FALSE(defaults.hasValue("topCenterMode"));
        }
        if (c.floatUtilityWindows) {
            EXPECT_TRUE(defaults.hasValue("floatUtilityWindows"));
        }
    }
}

TEST_F(SettingsTest, AbsentKeysKeepTheirDefaults) {
    engine().loadPrefs();
    EXPECT_FALSE(engine().paused());
    EXPECT_TRUE(engine().focusSizeBigDisplays());
    EXPECT_TRUE(engine().maximizeExistingOnStartup);
    EXPECT_TRUE(engine().topCenterMode());
    // Empty because no built-in utility is installed here, so seeding adds nothing.
    EXPECT_TRUE(engine().excludedBundleIDs().empty());

    // The three modes are stored as the opposite of their defaults, so the second load cannot pass
    // by ignoring the keys.
    defaults.set("paused", true);
    defaults.set("focusSizeBigDisplays", false);
    defaults.set("maximizeExistingOnStartup", std::string("no"));
    defaults.set("topCenterApps", Strings{"com.example.a"});
    defaults.set("maximizeApps", Strings{"com.example.b"});
    destroyEngine();
    engine().loadPrefs();
    EXPECT_TRUE(engine().paused());
    EXPECT_FALSE(engine().focusSizeBigDisplays());
    EXPECT_FALSE(engine().maximizeExistingOnStartup);
    EXPECT_TRUE(engine().topCentersBundleID("com.example.a"));
    EXPECT_TRUE(engine().maximizesBundleID("com.example.b"));
    // The rule lists stay apart: an app listed under topCenterApps is not thereby maximized.
    EXPECT_FALSE(engine().maximizesBundleID("com.example.a"));
}

// A stored value that is no Boolean (a number's text such as "nan" or "inf", any other word, a
// list) reads as absent, so each mode keeps its default; yes/no words and numbers count.
TEST_F(SettingsTest, ModesStoredAsNoBooleanKeepTheirDefaults) {
    struct Mode {
        const char* key;
        bool byDefault;
        // A function instead of a member pointer, because some modes are read through methods and
        // others are public fields. The floatUtilityWindows row reads topCenterMode(), the mode
        // that key falls back for.
        std::function<bool(MaximizeEngine&)> read;
    };
    const Mode modes[] = {
        {"paused", false, [](MaximizeEngine& e) { return e.paused(); }},
        {"topCenterMode", true, [](MaximizeEngine& e) { return e.topCenterMode(); }},
        {"floatUtilityWindows", true, [](MaximizeEngine& e) { return e.topCenterMode(); }},
        {"focusSizeBigDisplays", true, [](MaximizeEngine& e) { return e.focusSizeBigDisplays(); }},
        {"maximizeExistingOnStartup", true, [](MaximizeEngine& e) { return e.maximizeExistingOnStartup; }},
        {"placeNewWindowsAtOnce", true, [](MaximizeEngine& e) { return e.placeNewWindowsAtOnce; }},
    };
    struct Stored {
        DefaultsValue value;
        std::optional<bool> reads;  // nothing: the mode's default
    };
    const Stored values[] = {
        {std::string("nan"), std::nullopt},
        {std::string("inf"), std::nullopt},
        {std::string("-inf"), std::nullopt},
        {std::string("maybe"), std::nullopt},
        {std::string(""), std::nullopt},
        {Strings{"yes"}, std::nullopt},
        {std::string("no"), false},
        {std::string("YES"), true},
        {std::string("0"), false},
        {std::int64_t{1}, true},
        {false, false},
        {true, true},
    };
    for (const Mode& mode : modes) {
        for (const Stored& stored : values) {
            // The pointer difference gives the index in values, so "paused = 6" in a failure means
            // the word "no". It works only while stored is a reference to the array element; a
            // copy would lie outside the array.
            SCOPED_TRACE(std::string(mode.key) + " = " + std::to_string(&stored - values));
            // Clears the keys of all modes, not just the current one: a topCenterMode left from an
            // earlier row would win over the floatUtilityWindows value under test.
            for (const Mode& other : modes) defaults.remove(other.key);
            defaults.set(mode.key, stored.value);
            destroyEngine();
            engine().loadPrefs();
            // For "nan" the expectation is the mode's own default, false for paused but true for
            // topCenterMode; for "no" it is false for both.
            EXPECT_EQ(mode.read(engine()), stored.reads.value_or(mode.byDefault));
        }
    }
}

// Each key gets a different kind of non-list value. A lone string is not taken as a list of one,
// so com.example.a does not become excluded.
TEST_F(SettingsTest, RuleSetsOfTheWrongTypeReadAsEmpty) {
    defaults.set("excludedBundleIDs", std::string("com.example.a"));
    defaults.set("topCenterApps", true);
    defaults.set("maximizeApps", std::int64_t{4});
    defaults.set("cellSnapApps", 1.5);
    engine().loadPrefs();
    EXPECT_TRUE(engine().excludedBundleIDs().empty());
    EXPECT_FALSE(engine().topCentersBundleID("com.example.a"));
    // For this key a bad value leaves the built-in set, not an empty one, since stored entries
    // only add to it.
    EXPECT_EQ(Access::cellSnapApps(engine()), MaximizeEngine::defaultCellSnapApps());
}

TEST_F(SettingsTest, StoredCellSnapAppsAddToTheBuiltInOnes) {
    defaults.set("cellSnapApps", Strings{"com.example.term"});
    engine().loadPrefs();
    const auto& apps = Access::cellSnapApps(engine());
    EXPECT_TRUE(apps.count("com.example.term"));
    EXPECT_TRUE(apps.count("com.apple.Terminal"));
    EXPECT_TRUE(apps.count("com.googlecode.iterm2"));
    EXPECT_TRUE(apps.count("org.gnome.Terminal"));
}

TEST_F(SettingsTest, TogglesFlipAndStoreTheWholeSet) {
    // Pairs each stored key with its toggle and its query, so the three rule sets go through the
    // same steps.
    struct Toggle {
        const char* key;
        void (MaximizeEngine::*toggle)(const std::string&);
        bool (MaximizeEngine::*has)(const std::string&);
    };
    const Toggle toggles[] = {
        {"excludedBundleIDs", &MaximizeEngine::toggleExclusion, &MaximizeEngine::excludesBundleID},
        {"topCenterApps", &MaximizeEngine::toggleTopCenter, &MaximizeEngine::topCentersBundleID},
        {"maximizeApps", &MaximizeEngine::toggleMaximizeApp, &MaximizeEngine::maximizesBundleID},
    };
    for (const Toggle& t : toggles) {
        SCOPED_TRACE(t.key);
        MaximizeEngine& e = engine();
        (e.*t.toggle)("com.example.b");
        (e.*t.toggle)("com.example.a");
        EXPECT_TRUE((e.*t.has)("com.example.a"));
        // b was toggled first, yet a comes first in the store: the set is written sorted, not in
        // the order of the calls.
        EXPECT_EQ(stored(t.key), (Strings{"com.example.a", "com.example.b"}));
        (e.*t.toggle)("com.example.a");
        EXPECT_FALSE((e.*t.has)("com.example.a"));
        EXPECT_EQ(stored(t.key), (Strings{"com.example.b"}));
        // Three toggles ran on this key, b on, a on and a off, and each one must write once,
        // removal included.
        EXPECT_EQ(defaults.setCount(t.key), 3u) << "every toggle stores the set";
    }
    // The same engine served all rows, so the exclusions still hold what the first row left,
    // untouched by the toggles of the other two sets.
    EXPECT_EQ(engine().excludedBundleIDs(), (Strings{"com.example.b"}));
}

TEST_F(SettingsTest, ModesPersistOnlyWhenAsked) {
    // Each mode is set to the opposite of its default, so the reload at the end can only succeed
    // through the persisted values.
    engine().setPaused(true);
    engine().setTopCenterMode(false);
    engine().setFocusSizeBigDisplays(false);
    EXPECT_TRUE(defaults.values().empty()) << "setters do not persist";
    engine().persistPaused();
    engine().persistTopCenterMode();
    engine().persistFocusSizeBigDisplays();
    EXPECT_EQ(defaults.object("paused"), DefaultsValue(true));
    EXPECT_EQ(defaults.object("topCenterMode"), DefaultsValue(false));
    EXPECT_EQ(defaults.object("focusSizeBigDisplays"), DefaultsValue(false));
    destroyEngine();
    engine().loadPrefs();
    EXPECT_TRUE(engine().paused());
    EXPECT_FALSE(engine().topCenterMode());
    EXPECT_FALSE(engine().focusSizeBigDisplays());
}

TEST_F(SettingsTest, LoadPrefsLoadsThePlacementStore) {
    // An ofstream creates the file but not its folder, so the folder has to exist first.
    std::filesystem::create_directories(dir.path() / "Ostrel");
    {
        // The inner block closes the stream, which flushes the text to disk before loadPrefs reads
        // it.
        std::ofstream out(dir.path() / "Ostrel" / "placements.json");
        // The two raw literals join into one JSON document holding a single record, hence the
        // count of 1 below.
        out << R"({"version":1,"records":{"DISPLAY-A|b|":{"displayUUID":"DISPLAY-A",)"
               R"("rel":{"fx":0,"fy":0,"fw":0.5,"fh":0.5},"updatedAt":5}}})";
    }
    engine().loadPrefs();
    EXPECT_EQ(store.count(), 1u);
}

// The lists are static and need neither an engine nor loadPrefs; the engine is built only for the
// last check, that it reports the id the fixture passed in.
TEST_F(SettingsTest, BuiltInListsKeepTheOriginalEntriesBesideLinuxOnes) {
    EXPECT_TRUE(MaximizeEngine::defaultExcludedBundleIDs().count("com.apple.Home"));
    EXPECT_TRUE(MaximizeEngine::defaultExcludedBundleIDs().count("org.gnome.Calculator"));
    EXPECT_TRUE(MaximizeEngine::wideFocusApps().count("com.apple.iMovieApp"));
    EXPECT_TRUE(MaximizeEngine::wideFocusApps().count("firefox"));
    EXPECT_TRUE(MaximizeEngine::defaultCellSnapApps().count("com.googlecode.iterm2"));
    EXPECT_TRUE(MaximizeEngine::defaultCellSnapApps().count("org.kde.konsole"));
    EXPECT_EQ(engine().selfBundleID(), selfID);
}

}  // namespace
}  // namespace ostrel
