// The installed layout and the Debian package: what `cmake --install` and cpack produce from this
// build folder, checked with the desktop's own tools and by running the installed program.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>

#include "support/TempDir.h"

namespace fs = std::filesystem;
using ostrel::test::readText;
using ostrel::test::TempDir;

namespace {

// Each test gets a fresh artifact made by the build's own cmake or cpack, run through a shell:
// either an installed prefix or a .deb, in a temporary directory of its own. Both kinds are held
// against one shared list of data files, so an entry added there is demanded of the prefix, the
// package contents and the unpacked root alike. Small parsers for PNG headers and desktop entries
// and outside tools such as dpkg-deb and man do the inspection. Without the built program the
// install tests shrink to the data component and the package tests are skipped.
const char* const appID = "com.kelvane.ostrel";
// Each size is used twice: it demands a path such as 48x48/apps, and the PNG found there must
// really measure 48 by 48 pixels.
const std::vector<int> iconSizes = {16, 22, 24, 32, 48, 64, 128, 256};

// A status of -1 means that no exit code is available, because the pipe could not be opened or the
// shell did not exit normally.
struct Run {
    int status;
    std::string output;  // standard output and standard error together
};

// Makes one shell word of any text. A single quote inside closes the quoting, adds an escaped
// quote and opens it again, so it's becomes 'it'\''s'.
std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char ch : text) out += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
    return out + "'";
}

// Runs the command through the shell and waits for it to end. For a pipeline, the exit status is
// that of its last command.
Run sh(const std::string& command) {
    Run run{-1, ""};
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return run;
    std::array<char, 4096> buffer;
    // Reads until fread returns 0, so the command can write all it has before the pipe is closed;
    // closing early could end it with SIGPIPE.
    while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe))
        run.output.append(buffer.data(), n);
    const int status = ::pclose(pipe);
    // pclose returns an encoded wait status, not the exit code, so it has to be unpacked before
    // callers can compare it with 0.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// Looked up when the test runs, so the same test binary serves a build folder with or without the
// program.
bool programBuilt() { return fs::exists(OSTREL_BINARY); }

// Width and height from a PNG's header chunk.
std::optional<std::pair<int, int>> pngSize(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    // 24 bytes reach exactly to the end of the height: 8 of signature, 4 of chunk length, 4 of
    // chunk type, then 4 each for width and height.
    unsigned char header[24] = {};
    // A file that cannot be opened or is shorter than the header ends here, so the bytes read
    // below are all from the file.
    if (!in.read(reinterpret_cast<char*>(header), sizeof(header))) return std::nullopt;
    static const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (!std::equal(signature, signature + 8, header) || std::string(header + 12, header + 16) != "IHDR") {
        return std::nullopt;
    }
    // PNG stores numbers with the highest byte first. The bytes 0, 0, 1, 0 build up as 0, 0, 1 and
    // then 256.
    auto be32 = [&](int at) {
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) value = (value << 8) | header[at + i];
        return static_cast<int>(value);
    };
    return std::make_pair(be32(16), be32(20));
}

// Returns the rest of the first line that starts with the key and an equals sign. Because the sign
// is part of the match, Icon does not pick up a line such as Icon[de]=. Section headings are not
// considered.
std::optional<std::string> desktopKey(const std::string& entry, const std::string& key) {
    std::istringstream lines(entry);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
    }
    return std::nullopt;
}

// The files every install holds, relative to the prefix, the program aside.
std::vector<std::string> dataFiles() {
    // The paths must stay relative: callers put a prefix, usr or ./usr/ in front, and joining an
    // absolute path with fs::path would discard the prefix.
    std::vector<std::string> files = {
        std::string("share/applications/") + appID + ".desktop",
        std::string("share/icons/hicolor/scalable/apps/") + appID + ".svg",
        "share/man/man1/ostrel.1.gz",
        "share/doc/ostrel/copyright",
        "share/doc/ostrel/README.md",
        "share/ostrel/kwin/ostrel.js",  // the KWin agent, found beside bin/ostrel
    };
    for (int size : iconSizes) {
        files.push_back("share/icons/hicolor/" + std::to_string(size) + "x" + std::to_string(size) +
                        "/apps/" + appID + ".png");
    }
    return files;
}

// One install of this build folder into a fresh prefix; without the program built, only the
// data component.
class InstallTree : public ::testing::Test {
protected:
    TempDir temp;
    // Initialized from temp, so temp has to be declared before it.
    fs::path prefix = temp.path() / "prefix";

    void SetUp() override {
        std::string command = quoted(OSTREL_CMAKE) + " --install " + quoted(OSTREL_BUILD_DIR) + " --prefix " +
                              quoted(prefix.string());
        // A full install would look for a program that does not exist and fail, so only the data
        // files are installed then.
        if (!programBuilt()) command += " --component data";
        const auto run = sh(command);
        // A fatal failure in SetUp keeps the test body from running, so no test inspects a
        // half-made prefix.
        ASSERT_EQ(run.status, 0) << command << "\n" << run.output;
    }
};

TEST_F(InstallTree, putsEveryFileInItsStandardPlace) {
    for (const auto& file : dataFiles()) EXPECT_TRUE(fs::is_regular_file(prefix / file)) << file;
    for (int size : iconSizes) {
        const auto file = prefix / "share/icons/hicolor" /
                          (std::to_string(size) + "x" + std::to_string(size)) / "apps" /
                          (std::string(appID) + ".png");
        // An unreadable or malformed PNG yields an empty optional, which never equals a pair, so
        // it fails here as well.
        EXPECT_EQ(pngSize(file), std::make_pair(size, size)) << file;
    }
    const auto svg = readText(prefix / "share/icons/hicolor/scalable/apps" / (std::string(appID) + ".svg"));
    ASSERT_TRUE(svg);
    EXPECT_NE(svg->find("<svg"), std::string::npos);
    EXPECT_NE(svg->find("<path"), std::string::npos) << "the artwork's shapes are missing";
    // Two missing files would compare equal as empty optionals; the loop at the top has already
    // checked that the installed copy exists.
    EXPECT_EQ(readText(prefix / "share/doc/ostrel/copyright"),
              readText(fs::path(OSTREL_SOURCE_DIR) / "LICENSE"));
}

TEST_F(InstallTree, theInstalledProgramRunsAndTellsItsVersion) {
    if (!programBuilt()) GTEST_SKIP() << "the program is not built: " << OSTREL_BINARY;
    const auto program = prefix / "bin/ostrel";
    ASSERT_TRUE(fs::is_regular_file(program));
    EXPECT_EQ(fs::status(program).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
    // DISPLAY is removed so that asking for the version is shown to work without an X server.
    const auto run = sh("env -u DISPLAY " + quoted(program.string()) + " --version");
    EXPECT_EQ(run.status, 0) << run.output;
    // Standard error is part of the output, so a stray warning fails this comparison even when the
    // version line is right.
    EXPECT_EQ(run.output, std::string("ostrel ") + OSTREL_VERSION + "\n");
}

TEST_F(InstallTree, theDesktopEntryValidatesAndNamesTheInstalledIconAndProgram) {
    const auto entry = prefix / "share/applications" / (std::string(appID) + ".desktop");
    const auto run = sh("desktop-file-validate " + quoted(entry.string()));
    EXPECT_EQ(run.status, 0) << run.output;
    // The validator can exit with 0 and still print hints, so its output has to be empty too.
    EXPECT_EQ(run.output, "") << "warnings or hints from desktop-file-validate";

    const auto text = readText(entry);
    ASSERT_TRUE(text);
    const auto icon = desktopKey(*text, "Icon");
    ASSERT_TRUE(icon);
    // The entry holds a bare icon name, so the extension is added here to find the scalable file
    // in the theme.
    EXPECT_TRUE(fs::exists(prefix / "share/icons/hicolor/scalable/apps" / (*icon + ".svg"))) << *icon;
    EXPECT_EQ(desktopKey(*text, "Exec"), "ostrel");
    EXPECT_EQ(desktopKey(*text, "Categories"), "Utility;");
}

TEST_F(InstallTree, theManPageRendersWithoutWarnings) {
    const auto page = prefix / "share/man/man1/ostrel.1.gz";
    const auto warnings = sh("man --warnings -l " + quoted(page.string()) + " >/dev/null");
    EXPECT_EQ(warnings.status, 0);
    EXPECT_EQ(warnings.output, "");
    // MANWIDTH fixes the line breaks whatever the terminal, and col -b removes the overstriking
    // used for bold text, which would otherwise split the phrases searched for below.
    const auto run = sh("MANWIDTH=80 man -l " + quoted(page.string()) + " | col -b");
    EXPECT_EQ(run.status, 0);
    for (const char* text : {"ostrel - keep application windows maximized", "pause", "resume", "maximize-all",
                             "status", "quit", "windows", "get KEY", "set KEY VALUE", "SETTINGS",
                             "placeNewWindowsAtOnce", "EXIT STATUS", "--version"}) {
        EXPECT_NE(run.output.find(text), std::string::npos) << text << "\n" << run.output;
    }
}

// The .deb built by cpack from this build folder.
class DebianPackage : public ::testing::Test {
protected:
    TempDir temp;
    // Stays empty until SetUp finds a package, which is how a cpack run without a result is
    // noticed.
    fs::path deb;

    void SetUp() override {
        // Skipping in SetUp also skips the test body, so deb is never used while empty.
        if (!programBuilt()) GTEST_SKIP() << "the program is not built: " << OSTREL_BINARY;
        const auto out = temp.path() / "out";
        // The -B option sends the package to the temporary directory, so a .deb found there comes
        // from this run.
        const std::string command = quoted(OSTREL_CPACK) + " -G DEB --config " +
                                    quoted(std::string(OSTREL_BUILD_DIR) + "/CPackConfig.cmake") + " -B " +
                                    quoted(out.string());
        const auto run = sh(command);
        ASSERT_EQ(run.status, 0) << command << "\n" << run.output;
        // Looks only at the top level and only at the .deb extension, since cpack may leave
        // working directories beside the package.
        for (const auto& file : fs::directory_iterator(out)) {
            if (file.path().extension() == ".deb") deb = file.path();
        }
        ASSERT_FALSE(deb.empty()) << run.output;
    }

    // With a single field named, dpkg-deb prints just the value. Trailing newlines are cut so that
    // tests can compare it directly.
    std::string field(const std::string& name) {
        auto run = sh("dpkg-deb --field " + quoted(deb.string()) + " " + name);
        EXPECT_EQ(run.status, 0) << run.output;
        while (!run.output.empty() && run.output.back() == '\n') run.output.pop_back();
        return run.output;
    }
};

TEST_F(DebianPackage, describesItselfAndDependsOnTheLibrariesItNeeds) {
    EXPECT_EQ(field("Package"), "ostrel");
    EXPECT_EQ(field("Version"), OSTREL_VERSION);
    EXPECT_EQ(field("Section"), "utils");
    EXPECT_NE(field("Maintainer"), "");
    EXPECT_NE(field("Description").find("maximized"), std::string::npos);
    // Every library the program links comes from a package it depends on, and the X11 platform
    // plugin Qt loads at run time is there too.
    const auto depends = field("Depends");
    // Finds the package as a whole name in the dependency list. For libc6 in "libc6-dev, libc6 (>=
    // 2.34)", the hit at 0 is followed by a dash and rejected, and the one at 11 stands between
    // spaces and counts.
    auto dependsOn = [&](const std::string& package) {
        for (std::size_t at = depends.find(package); at != std::string::npos;
             at = depends.find(package, at + 1)) {
            const bool startOk = at == 0 || depends[at - 1] == ' ' || depends[at - 1] == '|';
            const std::size_t end = at + package.size();
            const bool endOk = end == depends.size() || depends[end] == ',' || depends[end] == ' ';
            if (startOk && endOk) return true;
        }
        return false;
    };
    EXPECT_TRUE(dependsOn("qt6-qpa-plugins")) << depends;
    // The menu opens the README through xdg-open.
    EXPECT_EQ(field("Recommends"), "xdg-utils");
    const auto extracted = temp.path() / "extracted";
    ASSERT_EQ(sh("dpkg-deb -x " + quoted(deb.string()) + " " + quoted(extracted.string())).status, 0);
    const std::string program = quoted((extracted / "usr/bin/ostrel").string());
    // Prints one line per directly linked library: its soname, then the owning package. ldd turns
    // the soname into a path, and dpkg is asked for that path, its resolved target and the target
    // without /usr, because the database may record any of these on a merged /usr system. Cutting
    // at the colon drops the architecture, so libc6:amd64 becomes libc6. The dynamic loader is
    // left out.
    const auto owners = sh("for s in $(readelf -d " + program +
                           " | sed -n 's/.*(NEEDED).*\\[\\(.*\\)\\]/\\1/p'); do "
                           "  case $s in ld-linux*) continue;; esac; "
                           "  p=$(ldd " +
                           program +
                           " | awk -v s=\"$s\" '$1 == s { print $3 }'); r=$(realpath \"$p\"); "
                           "  echo \"$s $( (dpkg -S \"$p\" || dpkg -S \"$r\" || dpkg -S \"${r#/usr}\") "
                           "2>/dev/null | head -1 | cut -d: -f1)\"; "
                           "done");
    ASSERT_EQ(owners.status, 0) << owners.output;
    std::istringstream lines(owners.output);
    int libraries = 0;
    for (std::string soname, package; lines >> soname;) {
        // Takes the rest of the line, which is blank when no package was found; reading it with >>
        // would swallow the next soname instead.
        std::getline(lines, package);
        package.erase(0, package.find_first_not_of(' '));
        ++libraries;
        EXPECT_FALSE(package.empty()) << "no package owns " << soname;
        if (!package.empty()) {
            EXPECT_TRUE(dependsOn(package)) << soname << " from " << package << " missing in: " << depends;
        }
    }
    // Without a lower bound an empty library list would pass, as the loop would have checked
    // nothing.
    EXPECT_GE(libraries, 8) << owners.output;  // Qt, XCB, curl and the C and C++ runtimes at least

    // apt can satisfy every dependency on this Debian system (a simulated install changes nothing).
    const auto check = sh("apt-get --simulate install " + quoted(fs::absolute(deb).string()));
    EXPECT_EQ(check.status, 0) << check.output;
    EXPECT_NE(check.output.find("Inst ostrel"), std::string::npos) << check.output;

    const auto contents = sh("dpkg-deb --contents " + quoted(deb.string()));
    ASSERT_EQ(contents.status, 0) << contents.output;
    EXPECT_NE(contents.output.find("./usr/bin/ostrel"), std::string::npos) << contents.output;
    for (const auto& file : dataFiles()) {
        EXPECT_NE(contents.output.find("./usr/" + file), std::string::npos) << file << "\n"
                                                                            << contents.output;
    }
}

TEST_F(DebianPackage, installsIntoAFreshRootAndRunsFromThere) {
    // An empty dpkg database: nothing else is installed in this root.
    const auto root = temp.path() / "root";
    // dpkg works on an existing database, so its directories and empty lists have to be laid out
    // first.
    for (const char* dir : {"var/lib/dpkg/info", "var/lib/dpkg/updates", "var/lib/dpkg/triggers"}) {
        fs::create_directories(root / dir);
    }
    std::ofstream(root / "var/lib/dpkg/status").close();
    std::ofstream(root / "var/lib/dpkg/available").close();
    // The empty database satisfies no dependency, hence --force-depends. Maintainer scripts run
    // without a chroot because this root holds no shell.
    const auto install =
        sh("dpkg --root=" + quoted(root.string()) + " --force-depends --force-script-chrootless " +
           "--install " + quoted(deb.string()));
    ASSERT_EQ(install.status, 0) << install.output;
    // The single quotes keep the shell from expanding ${Status}. The format has no newline, so the
    // output can be compared exactly.
    const auto status =
        sh("dpkg-query --admindir=" + quoted((root / "var/lib/dpkg").string()) + " -W -f='${Status}' ostrel");
    EXPECT_EQ(status.output, "install ok installed");

    for (const auto& file : dataFiles()) EXPECT_TRUE(fs::is_regular_file(root / "usr" / file)) << file;
    // Started without a chroot, so the unpacked program uses the shared libraries of the host.
    const auto run = sh("env -u DISPLAY " + quoted((root / "usr/bin/ostrel").string()) + " --version");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output, std::string("ostrel ") + OSTREL_VERSION + "\n");
}

}  // namespace
