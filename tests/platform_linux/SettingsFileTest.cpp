// The settings file: typed values that survive a restart, atomic private writes, and a
// damaged file moved aside without losing the program's defaults.
#include <gtest/gtest.h>

#include <thread>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "platform/linux/SettingsFile.h"
#include "support/TempDir.h"

using namespace ostrel;
using test::TempDir;

namespace {

struct SettingsFileTest : ::testing::Test {
    TempDir temp;
    std::filesystem::path folder() const { return temp.path() / "config" / "ostrel"; }
    std::filesystem::path file() const { return folder() / "settings.json"; }
    std::filesystem::path corrupt() const { return folder() / "settings.corrupt.json"; }
};

TEST_F(SettingsFileTest, valuesKeepTheirTypesAcrossARestart) {
    {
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
    EXPECT_FALSE(std::filesystem::exists(file().string() + ".tmp"));
    const auto parsed = nlohmann::json::parse(*test::readText(file()));
    EXPECT_EQ(parsed, (nlohmann::json{{"paused", true}}));
}

TEST_F(SettingsFileTest, valuesOfUnknownShapeAreKeptAndReadAsAbsent) {
    std::filesystem::create_directories(folder());
    test::writeText(file(), R"({"mixed": [1, "a"], "nested": {"k": 1}, "nothing": null, "paused": "yes"})");
    SettingsFile settings(file());
    EXPECT_FALSE(settings.hasValue("mixed"));
    EXPECT_FALSE(settings.hasValue("nested"));
    EXPECT_FALSE(settings.hasValue("nothing"));
    EXPECT_TRUE(settings.boolForKey("paused")) << "the shared Boolean conversion applies";
    settings.setBool("topCenterMode", false);
    const auto parsed = nlohmann::json::parse(*test::readText(file()));
    EXPECT_EQ(parsed["mixed"], nlohmann::json::parse(R"([1, "a"])"));
    EXPECT_EQ(parsed["nested"], nlohmann::json::parse(R"({"k": 1})"));
    EXPECT_EQ(parsed["topCenterMode"], false);
}

TEST_F(SettingsFileTest, damagedFileIsMovedAsideAndDefaultsUsed) {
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
        std::filesystem::remove_all(folder());
        std::filesystem::create_directories(folder());
        test::writeText(file(), text);
        SettingsFile settings(file());
        EXPECT_FALSE(settings.hasValue("paused")) << what;
        EXPECT_FALSE(std::filesystem::exists(file())) << what;
        EXPECT_EQ(test::readText(corrupt()), text) << what << ": kept for the user";
        settings.setBool("paused", true);
        EXPECT_EQ(SettingsFile(file()).object("paused"), DefaultsValue(true)) << what << ": a fresh file";
    }
}

TEST_F(SettingsFileTest, somethingOtherThanAFileInItsPlaceIsMovedAside) {
    std::filesystem::create_directories(file());  // a folder where the file should be
    SettingsFile settings(file());
    EXPECT_TRUE(std::filesystem::is_directory(corrupt()));
    settings.setBool("paused", true);
    EXPECT_TRUE(std::filesystem::is_regular_file(file()));
}

TEST_F(SettingsFileTest, unreadableFileIsMovedAside) {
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
    test::writeText(folder(), "a file where the folder belongs");
    SettingsFile settings(file());
    settings.setBool("paused", true);
    EXPECT_FALSE(settings.lastWriteError().empty());
    EXPECT_EQ(settings.object("paused"), DefaultsValue(true)) << "still answered from memory";

    std::filesystem::remove(folder());
    settings.setBool("paused", true);  // unchanged, but owed to the disk
    EXPECT_EQ(settings.lastWriteError(), "");
    EXPECT_EQ(SettingsFile(file()).object("paused"), DefaultsValue(true));
}

TEST_F(SettingsFileTest, symbolicLinkAtTheTempNameIsNotFollowed) {
    std::filesystem::create_directories(folder());
    const auto victim = temp.path() / "victim";
    test::writeText(victim, "precious");
    std::filesystem::create_symlink(victim, file().string() + ".tmp");
    SettingsFile settings(file());
    settings.setBool("paused", true);
    EXPECT_EQ(test::readText(victim), "precious");
    EXPECT_EQ(SettingsFile(file()).object("paused"), DefaultsValue(true));
}

TEST_F(SettingsFileTest, concurrentWritersLoseNothing) {
    SettingsFile settings(file());
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i) settings.set("k" + std::to_string(t), std::int64_t{i});
        });
    }
    for (auto& th : threads) th.join();
    SettingsFile reread(file());
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ(reread.object("k" + std::to_string(t)), DefaultsValue(std::int64_t{19}));
}

}  // namespace
