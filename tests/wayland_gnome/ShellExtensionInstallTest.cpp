// Installing the GNOME Shell extension for the user: the settings text read and written, the
// files copied, the UUID appended with the other extensions kept, and a setting that cannot be
// read left as it was.
#include <gtest/gtest.h>

#include "app/ControlCommands.h"
#include "platform/gnome/ShellExtensionInstaller.h"
#include "platform/gnome/StringListText.h"
#include "support/TempDir.h"

namespace ostrel {
namespace {

using test::readText;
using test::TempDir;
using test::writeText;

// Covers the string-list text on its own, then the installer, and last the advice line of the
// status report. The installer works on real files in a temporary directory, while
// FakeShellSettings keeps the enabled list in memory and counts the writes, so a test can inspect
// both the copied folder and the list. An unreadable list is nullopt throughout and is distinct
// from an empty one: "[]" parses to no items, but "" is refused.
TEST(StringListText, ReadsWhatTheToolsWriteAndRefusesTheRest) {
    struct Case {
        const char* text;
        std::optional<std::vector<std::string>> items;
    };
    const std::vector<Case> cases = {
        {"@as []", std::vector<std::string>{}},
        {"[]\n", std::vector<std::string>{}},
        {"['a@b.org', 'c@d.org']\n", std::vector<std::string>{"a@b.org", "c@d.org"}},
        {"[\"dq@x\", 'it\\'s']", std::vector<std::string>{"dq@x", "it's"}},
        {"['back\\\\slash']", std::vector<std::string>{"back\\slash"}},
        {"['unterminated]", std::nullopt},
        {"['a' 'b']", std::nullopt},
        {"['a'] trailing", std::nullopt},
        {"['\\u0041']", std::nullopt},
        {"true", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(StringListText::parse(c.text), c.items) << c.text;
}

TEST(StringListText, FormatsSoThatParsingGivesTheSameList) {
    // The last list holds a quote, a backslash, a tab and a newline, characters that must be
    // escaped to come back unchanged.
    for (const std::vector<std::string>& items : {std::vector<std::string>{},
                                                  {"plain@x.org"},
                                                  {"quote'd", "back\\slash", "tab\there", "new\nline"}}) {
        EXPECT_EQ(StringListText::parse(StringListText::format(items)), items);
    }
    // The round trip alone would accept any notation that parse and format agree on; this pins the
    // actual text.
    EXPECT_EQ(StringListText::format({"a", "b"}), "['a', 'b']");
}

class FakeShellSettings : public ShellExtensionSettings {
public:
    // Set to nullopt, this makes reading fail with "unreadable"; the default is a readable list
    // with no entries.
    std::optional<std::vector<std::string>> enabled = std::vector<std::string>{};
    bool failWrite = false;
    bool switchedOff = false;
    int writes = 0;

    std::optional<std::vector<std::string>> enabledExtensions(std::string& problem) override {
        if (!enabled) problem = "unreadable";
        return enabled;
    }
    bool setEnabledExtensions(const std::vector<std::string>& uuids, std::string& problem) override {
        // A failed write returns before the count and the list change, so writes counts successful
        // writes only.
        if (failWrite) {
            problem = "no settings backend";
            return false;
        }
        ++writes;
        enabled = uuids;
        return true;
    }
    bool userExtensionsSwitchedOff() override { return switchedOff; }
};

class ShellExtensionInstallerTest : public ::testing::Test {
protected:
    ShellExtensionInstallerTest() {
        std::filesystem::create_directories(shipped);
        writeText(shipped / "metadata.json", "{\"uuid\": \"ostrel@kelvane.com\"}");
        writeText(shipped / "extension.js", "// new");
    }
    // dir must stay above shipped and user, whose initialisers build their paths from it. These
    // initialisers run before the constructor body, which already writes into shipped.
    TempDir dir;
    std::filesystem::path shipped = dir.path() / "usr/share/gnome-shell/extensions/ostrel@kelvane.com";
    // The constructor doesn't create this folder, so a test that expects success without making it
    // also shows that install creates it.
    std::filesystem::path user = dir.path() / "home/.local/share/gnome-shell/extensions";
    FakeShellSettings settings;
};

TEST_F(ShellExtensionInstallerTest, CopiesTheFolderOverAnOldCopyAndAppendsItsUuidOnce) {
    std::filesystem::create_directories(user / "ostrel@kelvane.com");
    writeText(user / "ostrel@kelvane.com" / "extension.js", "// old");
    // This file exists only in the old copy, so its absence afterwards shows that the folder is
    // replaced, not merged.
    writeText(user / "ostrel@kelvane.com" / "stale.js", "// from an older version");
    settings.enabled = std::vector<std::string>{"other@example.org"};
    ShellExtensionInstaller installer(shipped, user, settings);

    const auto first = installer.install();
    ASSERT_TRUE(first.installed) << first.message;
    EXPECT_NE(first.message.find("log out"), std::string::npos);
    EXPECT_EQ(readText(user / "ostrel@kelvane.com" / "extension.js"), "// new");
    EXPECT_FALSE(std::filesystem::exists(user / "ostrel@kelvane.com" / "stale.js"));
    EXPECT_EQ(settings.enabled, (std::vector<std::string>{"other@example.org", "ostrel@kelvane.com"}));

    // The second run finds the UUID already listed and writes nothing, so the count stays at 1 and
    // the list at two entries.
    ASSERT_TRUE(installer.install().installed);
    EXPECT_EQ(settings.writes, 1);
    EXPECT_EQ(settings.enabled->size(), 2u);
}

TEST_F(ShellExtensionInstallerTest, FailuresSayWhatWasAndWasNotDone) {
    // Writing after a failed read would replace a list whose entries are unknown and drop the
    // user's other extensions, hence the check for zero writes.
    settings.enabled = std::nullopt;
    auto outcome = ShellExtensionInstaller(shipped, user, settings).install();
    EXPECT_FALSE(outcome.installed);
    EXPECT_NE(outcome.message.find("could not enable it: unreadable"), std::string::npos);
    EXPECT_EQ(settings.writes, 0);

    // The list is readable again, so this run gets as far as the write, and the message must carry
    // the problem reported there.
    settings.enabled = std::vector<std::string>{};
    settings.failWrite = true;
    outcome = ShellExtensionInstaller(shipped, user, settings).install();
    EXPECT_FALSE(outcome.installed);
    EXPECT_NE(outcome.message.find("no settings backend"), std::string::npos);

    // failWrite is still set, yet the message has to be about the missing source folder.
    outcome = ShellExtensionInstaller(dir.path() / "missing", user, settings).install();
    EXPECT_FALSE(outcome.installed);
    EXPECT_NE(outcome.message.find("reinstall"), std::string::npos);
}

TEST_F(ShellExtensionInstallerTest, SaysWhenUserExtensionsAreSwitchedOff) {
    // Being switched off is only a notice: the install still counts as done, and the message
    // mentions it.
    settings.switchedOff = true;
    const auto outcome = ShellExtensionInstaller(shipped, user, settings).install();
    EXPECT_TRUE(outcome.installed);
    EXPECT_NE(outcome.message.find("switched off"), std::string::npos);
}

}  // namespace
}  // namespace ostrel

namespace ostrel {
namespace {

TEST(GnomeStatusAdvice, StatusSaysWhatToDoOnlyWhileUntrusted) {
    StatusReport report;
    report.untrustedAdvice = "GNOME Shell starts Ostrel's extension at login: log out and in again";
    // rfind with position 0 can match only at the very start, so a result of 0 means the report
    // begins with this text.
    EXPECT_EQ(
        formatStatus(report).rfind("trusted: no\nto do: GNOME Shell starts Ostrel's extension at login: "
                                   "log out and in again\n",
                                   0),
        0u);
    // The advice text is still set, so trusted alone decides that the line is left out.
    report.trusted = true;
    EXPECT_EQ(formatStatus(report).find("to do:"), std::string::npos);
}

}  // namespace
}  // namespace ostrel
