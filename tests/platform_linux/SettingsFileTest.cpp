// The settings file: typed values that survive a restart, atomic private writes, and a
// damaged file moved aside without losing the program's defaults.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "platform/linux/SettingsFile.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

using namespace ostrel;
using test::TempDir;

namespace {

// Drives SettingsFile against real files in a temporary folder and checks both what the object
// answers and what is left on disk. The tests plant a file, link, folder or FIFO at the settings
// path, construct a SettingsFile on it, and often construct a second one afterwards: the second
// has only the disk to go by, so it stands for the next start of the program. Nothing here creates
// folder() in advance, so a test that plants something must make the folder first, while the
// others leave that to SettingsFile.
struct SettingsFileTest : ::testing::Test {
    TempDir temp;
    std::filesystem::path folder() const { return temp.path() / "config" / "ostrel"; }
    std::filesystem::path file() const { return folder() / "settings.json"; }
    std::filesystem::path corrupt() const { return folder() / "settings.corrupt.json"; }
};

TEST_F(SettingsFileTest, valuesKeepTheirTypesAcrossARestart) {
    {
        // The inner scope ends this object before the next one opens the same path, so the values
        // below can only have come from the file.
        SettingsFile settings(file());
        EXPECT_FALSE(settings.hasValue("paused"));
        settings.setBool("paused", true);
        settings.set("count", std::int64_t{7});
        settings.setDouble("unhideDelay", 1.5);
        settings.set("name", std::string("Ostrel"));
        settings.setStringArray("excludedBundleIDs", {"org.gnome.Calculator", "xterm"});
        settings.setStringArray("empty", {});
    }
    SettingsFile settings(file());
    EXPECT_EQ(settings.object("paused"), DefaultsValue(true));
    EXPECT_EQ(settings.object("count"), DefaultsValue(std::int64_t{7}));
    EXPECT_EQ(settings.object("unhideDelay"), DefaultsValue(1.5));
    EXPECT_EQ(settings.object("name"), DefaultsValue(std::string("Ostrel")));
    EXPECT_EQ(settings.stringArrayForKey("excludedBundleIDs"),
              (std::vector<std::string>{"org.gnome.Calculator", "xterm"}));
    EXPECT_EQ(settings.stringArrayForKey("empty"), std::vector<std::string>{});
    EXPECT_FALSE(settings.hasValue("missing"));
}

TEST_F(SettingsFileTest, fileIsPrivateAndWrittenWhole) {
    SettingsFile settings(file());
    settings.setBool("paused", true);
    EXPECT_EQ(test::modeOf(file()), 0600u);
    EXPECT_EQ(test::modeOf(folder()), 0700u);
    // A leftover temporary file would mean that the write was not finished by moving it into
    // place.
    EXPECT_FALSE(std::filesystem::exists(file().string() + ".tmp"));
    const auto parsed = nlohmann::json::parse(*test::readText(file()));
    // Compares the whole document, so a stray extra key would fail as well.
    EXPECT_EQ(parsed, (nlohmann::json{{"paused", true}}));
}

TEST_F(SettingsFileTest, valuesOfUnknownShapeAreKeptAndReadAsAbsent) {
    std::filesystem::create_directories(folder());
    // Four values that the typed getters cannot simply hand back: a mixed array, an object, a
    // null, and a text where a Boolean is asked for.
    test::writeText(file(), R"({"mixed": [1, "a"], "nested": {"k": 1}, "nothing": null, "paused": "yes"})");
    SettingsFile settings(file());
    EXPECT_FALSE(settings.hasValue("mixed"));
    EXPECT_FALSE(settings.hasValue("nested"));
    EXPECT_FALSE(settings.hasValue("nothing"));
    EXPECT_TRUE(settings.boolForKey("paused")) << "the shared Boolean conversion applies";
    // Setting an unrelated key makes the file be written again, which is where values the program
    // cannot interpret could get lost.
    settings.setBool("topCenterMode", false);
    const auto parsed = nlohmann::json::parse(*test::readText(file()));
    EXPECT_EQ(parsed["mixed"], nlohmann::json::parse(R"([1, "a"])"));
    EXPECT_EQ(parsed["nested"], nlohmann::json::parse(R"({"k": 1})"));
    EXPECT_EQ(parsed["topCenterMode"], false);
}

TEST_F(SettingsFileTest, damagedFileIsMovedAsideAndDefaultsUsed) {
    // The array and the bare value are valid JSON, but settings need an object at the top, so they
    // count as damaged like the broken texts.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"not JSON", "{\"paused\": tru"},
        {"an array", "[true, false]"},
        {"a bare value", "42"},
        {"empty", ""},
        {"invalid UTF-8", "{\"name\": \"\xff\xfe\"}"},
        {"nested too deep to write back",
         "{\"a\":" + std::string(100000, '[') + std::string(100000, ']') + "}"},
    };
    for (const auto& [what, text] : cases) {
        // Starts each case with no earlier damaged copy; otherwise the next one would go to a
        // numbered name and the check of corrupt() would read the wrong file.
        std::filesystem::remove_all(folder());
        std::filesystem::create_directories(folder());
        test::writeText(file(), text);
        SettingsFile settings(file());
        EXPECT_FALSE(settings.hasValue("paused")) << what;
        // Checked before any value is set: loading alone must move the file away.
        EXPECT_FALSE(std::filesystem::exists(file())) << what;
        // Byte for byte the planted text, so that the user can still repair it by hand.
        EXPECT_EQ(test::readText(corrupt()), text) << what << ": kept for the user";
        settings.setBool("paused", true);
        EXPECT_EQ(SettingsFile(file()).object("paused"), DefaultsValue(true)) << what << ": a fresh file";
    }
}

TEST_F(SettingsFileTest, somethingOtherThanAFileInItsPlaceIsMovedAside) {
    std::filesystem::create_directories(file());  // a folder where the file should be
    SettingsFile settings(file());
    // The folder itself is moved, which frees the name for the regular file written next.
    EXPECT_TRUE(std::filesystem::is_directory(corrupt()));
    settings.setBool("paused", true);
    EXPECT_TRUE(std::filesystem::is_regular_file(file()));
}

TEST_F(SettingsFileTest, unreadableFileIsMovedAside) {
    // Permission bits do not stop root, so mode 0000 would leave the file readable and the test
    // would prove nothing.
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
    std::filesystem::create_directories(folder());
    test::writeText(file(), R"({"paused": true})");
    ::chmod(file().c_str(), 0000);
    SettingsFile settings(file());
    EXPECT_FALSE(settings.hasValue("paused"));
    EXPECT_TRUE(std::filesystem::exists(corrupt()));
}

TEST_F(SettingsFileTest, failedWriteKeepsTheValueAndWritesItNextTime) {
    std::filesystem::create_directories(temp.path() / "config");
    // With a regular file at the folder's path, the folder cannot be created and the write has to
    // fail.
    test::writeText(folder(), "a file where the folder belongs");
    SettingsFile settings(file());
    settings.setBool("paused", true);
    EXPECT_FALSE(settings.lastWriteError().empty());
    EXPECT_EQ(settings.object("paused"), DefaultsValue(true)) << "still answered from memory";

    // Clears the obstacle, so the next write can create the folder.
    std::filesystem::remove(folder());
    // A setter that skipped equal values without remembering the failed write would leave the disk
    // without this one.
    settings.setBool("paused", true);  // unchanged, but owed to the disk
    EXPECT_EQ(settings.lastWriteError(), "");
    EXPECT_EQ(SettingsFile(file()).object("paused"), DefaultsValue(true));
}

TEST_F(SettingsFileTest, symbolicLinkAtTheTempNameIsNotFollowed) {
    std::filesystem::create_directories(folder());
    const auto victim = temp.path() / "victim";
    test::writeText(victim, "precious");
    // The name must match the temporary name SettingsFile uses, the same one
    // fileIsPrivateAndWrittenWhole looks for. If that name changes, change it here too, or the
    // link is never met and the test passes without testing anything.
    std::filesystem::create_symlink(victim, file().string() + ".tmp");
    SettingsFile settings(file());
    settings.setBool("paused", true);
    // Opening the temporary name through the link would have overwritten this text.
    EXPECT_EQ(test::readText(victim), "precious");
    EXPECT_EQ(SettingsFile(file()).object("paused"), DefaultsValue(true));
}

TEST_F(SettingsFileTest, concurrentWritersLoseNothing) {
    SettingsFile settings(file());
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // `t` is captured by value because the loop goes on changing it while the threads run.
        threads.emplace_back([&, t] {
            // Each thread has its own key and counts from 0 to 19, so whatever the interleaving,
            // the last value of every key must be 19.
            for (int i = 0; i < 20; ++i) settings.set("k" + std::to_string(t), std::int64_t{i});
        });
    }
    for (auto& th : threads) th.join();
    // Read back from disk: if an older snapshot were written over a newer one, a key would be
    // missing or below 19 here.
    SettingsFile reread(file());
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ(reread.object("k" + std::to_string(t)), DefaultsValue(std::int64_t{19}));
}

TEST_F(SettingsFileTest, onlyARegularFileWithinTheSizeLimitIsRead) {
    // `plant` puts the obstacle in place and runs only after the folder has been made afresh for
    // its case.
    struct Case {
        const char* what;
        std::function<void()> plant;
    };
    const std::vector<Case> cases = {
        // Opening a FIFO without a writer would wait for good.
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0); }},
        {"a link to a device", [&] { std::filesystem::create_symlink("/dev/zero", file()); }},
        {"a valid document beyond the limit",
         [&] {
             test::writeText(file(), R"({"paused": true, "pad": ")" +
                                         std::string(SettingsFile::maxFileBytes, 'x') + "\"}");
         }},
    };
    for (const auto& c : cases) {
        std::filesystem::remove_all(folder());
        std::filesystem::create_directories(folder());
        c.plant();
        // Loading happens in a child process, so that a hang or running out of memory there shows
        // up as a failed case. The object's memory is gone with the child, but the moves it made
        // on disk remain for the checks below.
        EXPECT_TRUE(test::succeedsInChild(
            [&] {
                SettingsFile settings(file());
                return !settings.hasValue("paused") && !settings.loadProblem().empty();
            },
            20, rlim_t{1} << 30))
            << c.what << ": read as damaged, without hanging or exhausting memory";
        // symlink_status looks at the directory entry itself; plain exists() would follow the link
        // to the device and say nothing about whether the link was moved.
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(file()))) << c.what;
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(corrupt()))) << c.what;
    }
}

TEST_F(SettingsFileTest, aWriteThatTheNextStartWouldRefuseIsNotMade) {
    SettingsFile settings(file());
    settings.setBool("paused", true);
    // An entry takes 16 bytes in compact JSON: 13 characters, two quotes and a comma. So
    // maxFileBytes / 16 of them, with the key names and brackets added, go just over the limit.
    settings.setStringArray("cellSnapApps",
                            std::vector<std::string>(SettingsFile::maxFileBytes / 16, "app.id.xxxxxx"));
    EXPECT_NE(settings.lastWriteError(), "");
    // Reading the file anew shows that the refused write did not touch it.
    EXPECT_EQ(SettingsFile(file()).object("paused"), DefaultsValue(true)) << "the last good file stays";
}

TEST_F(SettingsFileTest, aLinkOfTheUsersIsFollowedAndWrittenThrough) {
    const auto dotfiles = temp.path() / "dotfiles";
    std::filesystem::create_directories(dotfiles);
    std::filesystem::create_directories(folder());
    const auto real = dotfiles / "ostrel.json";
    test::writeText(real, R"({"paused": true})");
    // Such a link is common when settings are kept in a folder of dotfiles; unlike the link to a
    // device, it leads to a regular file and is accepted.
    std::filesystem::create_symlink(real, file());

    SettingsFile settings(file());
    EXPECT_EQ(settings.object("paused"), DefaultsValue(true));
    settings.setBool("topCenterMode", false);
    EXPECT_EQ(settings.lastWriteError(), "");
    // Moving a new file onto the link's own name would replace the link and leave the real file
    // out of date.
    EXPECT_TRUE(std::filesystem::is_symlink(file())) << "the link stays";
    EXPECT_FALSE(std::filesystem::exists(corrupt()));
    EXPECT_EQ(nlohmann::json::parse(*test::readText(real)),
              (nlohmann::json{{"paused", true}, {"topCenterMode", false}}));
    // The temporary file is looked for beside the link's target as well, where a write through the
    // link would put it.
    EXPECT_FALSE(std::filesystem::exists(real.string() + ".tmp"));
    EXPECT_EQ(test::modeOf(real), 0600u);
}

TEST_F(SettingsFileTest, aDamagedFileNeverReplacesAnEarlierOneNorIsWrittenOver) {
    std::filesystem::create_directories(folder());
    // Names the numbered copies, for example settings.corrupt-1.json for 1; the first copy has no
    // number and is corrupt().
    auto corruptCopy = [&](int n) { return folder() / ("settings.corrupt-" + std::to_string(n) + ".json"); };

    // A second damaged file: the first one kept aside stays as it was.
    test::writeText(corrupt(), "first damage");
    test::writeText(file(), "second damage");
    { SettingsFile settings(file()); }
    EXPECT_EQ(test::readText(corrupt()), "first damage");
    EXPECT_EQ(test::readText(corruptCopy(1)), "second damage");

    // A folder at the aside name is passed over too.
    std::filesystem::remove_all(folder());
    std::filesystem::create_directories(corrupt());
    test::writeText(file(), "damaged");
    { SettingsFile settings(file()); }
    EXPECT_TRUE(std::filesystem::is_directory(corrupt()));
    EXPECT_EQ(test::readText(corruptCopy(1)), "damaged");

    // No name free: the file stays and is never replaced by the defaults.
    std::filesystem::remove_all(folder());
    // Takes the unnumbered name and every number up to and including maxCorruptCopies, so no aside
    // name is left.
    for (int n = 0; n <= SettingsFile::maxCorruptCopies; ++n) {
        const auto name = n == 0 ? corrupt() : corruptCopy(n);
        std::filesystem::create_directories(name);
        // With something inside, the folder cannot be replaced by a rename, as an empty one could
        // be by another folder.
        test::writeText(name / "kept", "x");
    }
    test::writeText(file(), "{\"paused\": tru");
    SettingsFile settings(file());
    EXPECT_NE(settings.loadProblem(), "");
    settings.setBool("paused", true);
    // The damaged text could not be saved elsewhere, so writing must be refused: it would destroy
    // the only copy.
    EXPECT_NE(settings.lastWriteError(), "");
    EXPECT_EQ(settings.object("paused"), DefaultsValue(true)) << "kept in memory";
    EXPECT_EQ(test::readText(file()), "{\"paused\": tru");
}

TEST_F(SettingsFileTest, textsThatAreNotYesNoWordsOrNumbersReadAsAbsent) {
    struct Case {
        std::string text;
        std::optional<bool> asBool;
        double asDouble;
    };
    // The columns are the stored text, the expected Boolean (empty for absent) and the expected
    // number. "1e999" overflows a double and "2x" has trailing text, so both read as 0. "1.5" is a
    // number but no Boolean, while "-3" is both: true and -3.
    const std::vector<Case> cases = {
        {"nan", {}, 0},   {"inf", {}, 0},    {"-inf", {}, 0},  {"NaN", {}, 0},
        {"1e999", {}, 0}, {"maybe", {}, 0},  {"", {}, 0},      {"2x", {}, 0},
        {"yes", true, 0}, {"TRUE", true, 0}, {"t", true, 0},   {"no", false, 0},
        {"1", true, 1},   {"0", false, 0},   {"-3", true, -3}, {"1.5", {}, 1.5},
    };
    for (const auto& c : cases) {
        std::filesystem::remove_all(folder());
        std::filesystem::create_directories(folder());
        // Stored as a JSON string even for "1" or "-3", so it is the conversion from text that is
        // tested.
        test::writeText(file(), nlohmann::json{{"paused", c.text}}.dump());
        SettingsFile settings(file());
        EXPECT_EQ(settings.boolValue("paused"), c.asBool) << '"' << c.text << '"';
        // boolValue keeps absent apart from false; boolForKey folds the two together, so "maybe"
        // and "no" both give false here.
        EXPECT_EQ(settings.boolForKey("paused"), c.asBool.value_or(false)) << '"' << c.text << '"';
        EXPECT_EQ(settings.doubleForKey("paused"), c.asDouble) << '"' << c.text << '"';
    }
}

}  // namespace
