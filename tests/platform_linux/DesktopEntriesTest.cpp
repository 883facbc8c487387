// Desktop-entry lookup in a private folder tree.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "platform/linux/DesktopEntries.h"
#include "support/TempDir.h"

namespace ostrel {
namespace {

class DesktopEntriesTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(root / "user");
        std::filesystem::create_directories(root / "system");
        write("system", "org.example.Editor",
              "[Desktop Entry]\nType=Application\nName=Editor\nName[de]=Bearbeiter\nName[de_AT]=Editierer\n"
              "StartupWMClass=ExampleEditor\nExec=editor %f\n[Desktop Action New]\nName=New window\n");
        write("system", "org.example.Gone", "[Desktop Entry]\nName=Gone\nStartupWMClass=GoneClass\n");
        write("user", "org.example.Gone",
              "[Desktop Entry]\nName=Gone\nHidden=true\n");  // the user removed it
        write("user", "broken", "no group at all\nName=Broken\n");
        ::setenv("LANG", "de_AT.UTF-8", 1);
    }
    void TearDown() override { ::unsetenv("LANG"); }
    void write(const char* dir, const std::string& id, const std::string& body) {
        std::ofstream(root / dir / (id + ".desktop")) << body;
    }
    DesktopEntries entries() { return DesktopEntries({root / "user", root / "system"}); }

    test::TempDir temp;
    std::filesystem::path root = temp.path();
};

TEST_F(DesktopEntriesTest, LooksUpByIdAndWindowClass) {
    auto e = entries();
    EXPECT_EQ(e.pathForId("org.example.Editor"), root / "system" / "org.example.Editor.desktop");
    EXPECT_EQ(e.idForWindowClass("ExampleEditor"), "org.example.Editor");
    EXPECT_FALSE(e.idForWindowClass("exampleeditor"));          // exact match only
    EXPECT_EQ(e.nameForId("org.example.Editor"), "Editierer");  // most specific locale, not an action's name
    // The user's hidden copy removes the system entry everywhere.
    EXPECT_FALSE(e.pathForId("org.example.Gone"));
    EXPECT_FALSE(e.idForWindowClass("GoneClass"));
    EXPECT_FALSE(e.pathForId("broken"));
}

// The applications of some categories, for an agent that knows app ids only: hidden entries
// and entries a more important folder overrides count as they are shown.
TEST_F(DesktopEntriesTest, ListsTheShownEntriesOfTheAskedCategories) {
    write("system", "calc", "[Desktop Entry]\nName=Calc\nCategories=Utility;Calculator;\n");
    write("system", "org.example.Gone", "[Desktop Entry]\nName=Gone\nCategories=Utility;\n");
    write("system", "notes", "[Desktop Entry]\nName=Notes\nCategories=Utility;\n");
    write("user", "notes", "[Desktop Entry]\nName=Notes\nCategories=Office;\n");  // the user's own
    const auto utility = [](const std::vector<std::string>& categories) {
        return std::find(categories.begin(), categories.end(), "Utility") != categories.end();
    };
    EXPECT_EQ(entries().idsWhereCategories(utility), std::vector<std::string>{"calc"});
}

// As panels and docks find an application's entry when StartupWMClass is missing: the entry
// named like the WM_CLASS instance or class whatever the case, else the one whose Exec runs
// the window's program.
TEST_F(DesktopEntriesTest, WindowsWithoutStartupWMClassFindTheirEntry) {
    write("system", "galculator", "[Desktop Entry]\nName=Galculator\nExec=galculator\nCategories=Utility;\n");
    write("system", "debian-xterm",
          "[Desktop Entry]\nName=XTerm\nExec=xterm\nCategories=System;TerminalEmulator;\n");
    write("system", "debian-uxterm", "[Desktop Entry]\nName=UXTerm\nExec=uxterm\n");
    write("system", "python3", "[Desktop Entry]\nName=Python\nExec=/usr/bin/python3\nTerminal=true\n");
    write("system", "tool", "[Desktop Entry]\nName=Tool\nExec=env LANG=C \"/opt/tools/bin/the-tool\" %u\n");
    auto e = entries();
    struct Case {
        WindowOrigin origin;
        std::optional<std::string> id;
    } cases[] = {
        {{"galculator", "Galculator", "galculator"}, "galculator"},
        {{"main", "GALCULATOR", ""}, "galculator"},                    // the class, whatever the case
        {{"ExampleEditor", "Other", "editor"}, "org.example.Editor"},  // StartupWMClass before names
        {{"xterm", "XTerm", "xterm"}, "debian-xterm"},                 // the program
        {{"", "", "the-tool"}, "tool"},                                // past env and its settings
        {{"GoneClass", "GoneClass", ""}, std::nullopt},                // hidden by the user
        {{"nothing", "Nothing", "nothing"}, std::nullopt},
        {{"myapp", "Tk", "python3"}, std::nullopt},  // an interpreter's terminal entry
    };
    for (const auto& c : cases)
        EXPECT_EQ(e.idForWindow(c.origin), c.id) << c.origin.instance << "/" << c.origin.className;
    EXPECT_EQ(e.categoriesForId("debian-xterm"), (std::vector<std::string>{"System", "TerminalEmulator"}));
    EXPECT_TRUE(e.categoriesForId("nothing").empty());
}

TEST_F(DesktopEntriesTest, NamesFallBackFromCountryToLanguageToPlain) {
    ::setenv("LANG", "de_CH.UTF-8", 1);
    EXPECT_EQ(entries().nameForId("org.example.Editor"), "Bearbeiter");
    ::setenv("LANG", "C", 1);
    EXPECT_EQ(entries().nameForId("org.example.Editor"), "Editor");
}

TEST_F(DesktopEntriesTest, IdentifiersThatCouldLeaveTheFolderAreRefused) {
    std::filesystem::create_directories(root / "secret");
    std::ofstream(root / "secret" / "x.desktop") << "[Desktop Entry]\nName=Secret\n";
    auto e = entries();
    using namespace std::string_view_literals;
    for (std::string_view bad : {""sv, "../secret/x"sv, ".."sv, "a/b"sv, ".hidden"sv, "x\n"sv, "a\0b"sv}) {
        EXPECT_FALSE(DesktopEntries::isSafeId(bad)) << bad;
        EXPECT_FALSE(e.pathForId(bad)) << bad;
    }
    EXPECT_TRUE(DesktopEntries::isSafeId("org.gnome.Calculator"));
    EXPECT_FALSE(DesktopEntries::read(root / "secret"));  // a folder is no entry
}

// A location is called by its entry's name when the file is an entry worth reading, else by its
// file name; a FIFO is refused without waiting for a writer, an oversized file without reading it.
TEST_F(DesktopEntriesTest, LocationsAreCalledByTheirEntryElseByTheirFileName) {
    ASSERT_EQ(::mkfifo((root / "user" / "pipe.desktop").c_str(), 0600), 0);
    write("user", "huge", "[Desktop Entry]\nName=Huge\n" + std::string(2 << 20, '#'));
    std::filesystem::create_symlink(root / "system" / "org.example.Editor.desktop",
                                    root / "user" / "linked.desktop");
    struct Case {
        std::filesystem::path file;
        std::string name;
    } cases[] = {
        {root / "system" / "org.example.Editor.desktop", "Editierer"},
        {root / "user" / "linked.desktop", "Editierer"},  // links into a package's folder are followed
        {root / "user" / "broken.desktop", "broken"},
        {root / "user" / "pipe.desktop", "pipe"},
        {root / "user" / "huge.desktop", "huge"},
        {root / "user" / "absent.desktop", "absent"},
        {"/opt/Some Tool.AppImage", "Some Tool"},
    };
    for (const auto& c : cases) EXPECT_EQ(DesktopEntries::displayNameAt(c.file), c.name) << c.file;
    auto e = entries();
    EXPECT_FALSE(e.pathForId("huge"));
    EXPECT_FALSE(e.entryForId("pipe"));
    auto editor = e.entryForId("org.example.Editor");
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->startupWMClass, "ExampleEditor");
    EXPECT_EQ(editor->program, "editor");
}

TEST(DesktopEntryDirs, FromTheEnvironment) {
    ::setenv("HOME", "/home/someone", 1);
    ::unsetenv("XDG_DATA_HOME");
    ::setenv("XDG_DATA_DIRS", "/opt/share:relative:/usr/share", 1);
    auto dirs = DesktopEntries::applicationDirsFromEnvironment();
    EXPECT_EQ(dirs,
              (std::vector<std::filesystem::path>{"/home/someone/.local/share/applications",
                                                  "/opt/share/applications", "/usr/share/applications"}));
    // A relative data home counts as unset, as for the program's own files.
    ::setenv("XDG_DATA_HOME", "relative/share", 1);
    EXPECT_EQ(DesktopEntries::applicationDirsFromEnvironment().front(),
              "/home/someone/.local/share/applications");
    ::setenv("XDG_DATA_HOME", "/data", 1);
    EXPECT_EQ(DesktopEntries::applicationDirsFromEnvironment().front(), "/data/applications");
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("XDG_DATA_DIRS");
}

}  // namespace
}  // namespace ostrel
