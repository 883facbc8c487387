// The XDG autostart entry: what counts as enabled, what registering writes, that
// unregistering leaves nothing behind, and failures reported as text.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "platform/linux/AutostartLoginItem.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

#include <sys/stat.h>

using namespace ostrel;
using test::TempDir;

namespace {

// Drives AutostartLoginItem against a folder below a temporary directory, so the session's real
// autostart entry stays untouched. The fixture's tests put an entry in place, through
// registerItem() or by hand with writeEntry(), and then judge it by status() and the text on disk.
// The plain tests call the static helpers for program location and Exec quoting directly. Member
// order matters in the fixture: item is built from folder(), which reads temp, and from
// executable, so both must be declared before it.
struct AutostartTest : ::testing::Test {
    TempDir temp;
    std::filesystem::path folder() const { return temp.path() / "config" / "autostart"; }
    std::filesystem::path executable = "/opt/Ostrel Apps/bin/ostrel";
    AutostartLoginItem item{folder(), executable};

    // Goes around registerItem() so that a test can plant any text. The autostart folder is
    // created first because the fixture itself does not make it.
    void writeEntry(const std::string& text) {
        std::filesystem::create_directories(folder());
        test::writeText(item.entryPath(), text);
    }
};

TEST_F(AutostartTest, registerWritesAnEntryThatRunsThisBinary) {
    EXPECT_EQ(item.status(), LoginItemStatus::notRegistered);
    const auto result = item.registerItem();
    ASSERT_TRUE(result.ok) << result.errorText;
    EXPECT_EQ(item.entryPath().filename(), "com.kelvane.ostrel.desktop");
    const auto text = *test::readText(item.entryPath());
    // A search that may start only at position 0 is a prefix check: the group header must be the
    // very first line.
    EXPECT_EQ(text.rfind("[Desktop Entry]\n", 0), 0u);
    EXPECT_NE(text.find("\nType=Application\n"), std::string::npos);
    // The newlines on both sides pin the whole line. The space in "Ostrel Apps" makes the quotes
    // necessary here, while TryExec below takes the bare path.
    EXPECT_NE(text.find("\nExec=\"/opt/Ostrel Apps/bin/ostrel\"\n"), std::string::npos);
    // A session skips the entry once the program is gone.
    EXPECT_NE(text.find("\nTryExec=/opt/Ostrel Apps/bin/ostrel\n"), std::string::npos);
    EXPECT_EQ(text.find("Hidden"), std::string::npos);
    EXPECT_EQ(item.status(), LoginItemStatus::enabled);
    EXPECT_EQ(test::modeOf(item.entryPath()), 0644u);
    EXPECT_FALSE(std::filesystem::exists(item.entryPath().string() + ".tmp"));
}

TEST(AutostartLocation, onlyARootOwnedProgramInASystemFolderCountsAsInstalled) {
    TempDir tree;
    const auto buildCopy = tree.path() / "build" / "src" / "app" / "ostrel";
    std::filesystem::create_directories(buildCopy.parent_path());
    std::ofstream(buildCopy) << "binary";
    EXPECT_FALSE(AutostartLoginItem::isSystemLocation(buildCopy));
    EXPECT_FALSE(AutostartLoginItem::isSystemLocation("/tmp/ostrel"));
    EXPECT_FALSE(AutostartLoginItem::isSystemLocation("relative/ostrel"));
    // The folder qualifies but the file is missing, so the path's prefix alone does not decide.
    EXPECT_FALSE(AutostartLoginItem::isSystemLocation("/usr/bin/no-such-program-here"));
    // A program the system installed: root's, in a folder of root's.
    EXPECT_TRUE(AutostartLoginItem::isSystemLocation("/usr/bin/env"));
    EXPECT_TRUE(AutostartLoginItem::isSystemLocation("/usr/bin/../bin/env"));
}

TEST_F(AutostartTest, unregisterLeavesNoTrace) {
    ASSERT_TRUE(item.registerItem().ok);
    ASSERT_TRUE(item.unregisterItem().ok);
    // is_empty() throws for a missing folder, so this also requires that only the entry goes and
    // the folder stays.
    EXPECT_TRUE(std::filesystem::is_empty(folder()));
    EXPECT_EQ(item.status(), LoginItemStatus::notRegistered);
    EXPECT_TRUE(item.unregisterItem().ok) << "nothing to remove is not an error";
}

TEST_F(AutostartTest, statusReadsTheEntryAsTheDesktopWould) {
    // A file that does not start ostrel is notFound, while an ostrel entry that is switched off is
    // notRegistered: Exec=ostrel with Hidden=true gives the second, Exec=/usr/bin/xterm the first.
    const std::vector<std::tuple<const char*, std::string, LoginItemStatus>> cases = {
        {"ours", "[Desktop Entry]\nType=Application\nExec=/usr/bin/ostrel\n", LoginItemStatus::enabled},
        {"ours, switched off", "[Desktop Entry]\nExec=ostrel\nHidden=true\n", LoginItemStatus::notRegistered},
        {"ours, off in GNOME", "[Desktop Entry]\nExec=ostrel\nX-GNOME-Autostart-enabled=false\n",
         LoginItemStatus::notRegistered},
        {"Hidden=false", "[Desktop Entry]\nExec=ostrel\nHidden=false\n", LoginItemStatus::enabled},
        {"another program", "[Desktop Entry]\nExec=/usr/bin/xterm\n", LoginItemStatus::notFound},
        {"no Exec", "[Desktop Entry]\nType=Application\n", LoginItemStatus::notFound},
        {"Exec in another group", "[Desktop Action x]\nExec=ostrel\n", LoginItemStatus::notFound},
        {"garbage", "\x01\x02 not a desktop file", LoginItemStatus::notFound},
    };
    for (const auto& [what, text, expected] : cases) {
        writeEntry(text);
        EXPECT_EQ(item.status(), expected) << what;
    }
}

TEST_F(AutostartTest, anEntryThatIsNoFileOrNeverEndsIsNotOurs) {
    std::filesystem::create_directories(folder());
    // A FIFO would block the open for good; /dev/zero would be read until memory ran out.
    const std::vector<std::pair<const char*, std::function<void()>>> plants = {
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(item.entryPath().c_str(), 0600), 0); }},
        {"a link to /dev/zero", [&] { std::filesystem::create_symlink("/dev/zero", item.entryPath()); }},
        {"an entry with a megabyte of comment",
         [&] { writeEntry("[Desktop Entry]\nExec=ostrel\n#" + std::string(1 << 20, 'x') + "\n"); }},
    };
    // The last plant begins as a valid ostrel entry, so only its length, over 1 << 20 = 1048576
    // bytes, can make it notFound.
    for (const auto& [what, plant] : plants) {
        // mkfifo and create_symlink fail on an existing path, and a write through the leftover
        // link would go to /dev/zero.
        std::filesystem::remove(item.entryPath());
        plant();
        // Asked in a child process, so that a blocked open or an endless read ends there and not
        // in the test run.
        EXPECT_TRUE(test::succeedsInChild([&] { return item.status() == LoginItemStatus::notFound; }, 20,
                                          rlim_t{512} << 20))
            << what;
    }
}

TEST_F(AutostartTest, registerReplacesASwitchedOffOrForeignEntry) {
    writeEntry("[Desktop Entry]\nExec=/old/place/ostrel\nHidden=true\n");
    ASSERT_TRUE(item.registerItem().ok);
    EXPECT_EQ(item.status(), LoginItemStatus::enabled);
    EXPECT_EQ(test::readText(item.entryPath())->find("/old/place"), std::string::npos);
}

TEST_F(AutostartTest, unwritableFolderIsAnErrorWithItsReason) {
    // Only the parent is made, leaving the folder's own name free for a plain file. That obstacle
    // stops root too, which permission bits would not.
    std::filesystem::create_directories(folder().parent_path());
    test::writeText(folder(), "a file where the folder belongs");
    const auto result = item.registerItem();
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.errorText.find(folder().string()), std::string::npos) << result.errorText;
    EXPECT_NE(item.status(), LoginItemStatus::enabled);
}

TEST_F(AutostartTest, unknownOwnPathIsAnError) {
    AutostartLoginItem nowhere(folder(), "");
    const auto result = nowhere.registerItem();
    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(result.errorText.empty());
    EXPECT_FALSE(std::filesystem::exists(nowhere.entryPath()));
}

TEST(AutostartExec, pathsAreQuotedAndReadBack) {
    // Two layers of escaping add up: a quote in the path gets a backslash for the quoted argument,
    // and that backslash is doubled for the key's string value. One backslash in a path therefore
    // becomes four, and % becomes %% because a single one starts a field code.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/usr/bin/ostrel", R"("/usr/bin/ostrel")"},
        {"/opt/My Apps/ostrel", R"("/opt/My Apps/ostrel")"},
        {"/tmp/a\"b/ostrel", R"("/tmp/a\\"b/ostrel")"},
        {"/tmp/$HOME/`x`/ostrel", R"("/tmp/\\$HOME/\\`x\\`/ostrel")"},
        {"/tmp/back\\slash/ostrel", R"("/tmp/back\\\\slash/ostrel")"},
        {"/tmp/100%/ostrel", R"("/tmp/100%%/ostrel")"},
    };
    for (const auto& [path, value] : cases) {
        EXPECT_EQ(AutostartLoginItem::execValue(path), value) << path;
        EXPECT_EQ(AutostartLoginItem::execProgram(value), path) << value;
    }
    // A newline would end the Exec line early, so such a path has no value at all.
    EXPECT_EQ(AutostartLoginItem::execValue("/tmp/new\nline"), std::nullopt);
    EXPECT_EQ(AutostartLoginItem::execProgram("ostrel --flag"), "ostrel");
    EXPECT_EQ(AutostartLoginItem::execProgram("\"unterminated"), std::nullopt);
}

TEST(AutostartExec, runningExecutableIsThisTestBinary) {
    const auto path = AutostartLoginItem::runningExecutable();
    ASSERT_TRUE(path);
    EXPECT_TRUE(path->is_absolute());
    // This is the name of the built test program; renaming the build target means changing it
    // here.
    EXPECT_EQ(path->filename(), "test_autostart_login_item");
}

}  // namespace
