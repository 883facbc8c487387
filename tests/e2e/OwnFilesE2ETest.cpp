// The real program against what may lie at the names of its own files: FIFOs and endless files
// where it reads, a second start from an environment without the session's variables, a log file
// of another account, a settings folder it cannot write. It starts, runs once per user and
// display, and says where its log is and when a change could not be saved.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>

#include "HostileClient.h"
#include "RunningProgram.h"
#include "XFixture.h"

namespace ostrel::e2e {
namespace {

namespace fs = std::filesystem;

CommandRun control(XDesktop& desk, const std::string& command) { return runControl(desk, command); }

// `ostrel status` once the program listens, which it does just after its launch lines.
CommandRun statusOnceListening(XDesktop& desk) {
    // A failed try is simply repeated, for up to 20 seconds. The result of the wait is dropped on
    // purpose: on a timeout the last failed run is returned, so callers must check its status and
    // can print its output.
    CommandRun run;
    eventually([&] { return (run = control(desk, "status")).status == 0; }, 20);
    return run;
}

// The search resumes one character after each match, so overlapping matches count too: "aa" in
// "aaa" gives 2.
int occurrences(const std::string& text, const std::string& needle) {
    int n = 0;
    for (auto p = text.find(needle); p != std::string::npos; p = text.find(needle, p + 1)) ++n;
    return n;
}

xcb_window_t ownFilesWindow(XDesktop& desk, const std::string& title) {
    return ordinaryWindow(desk, title, "OstrelOwnFiles");
}

// Each round plants one obstacle, starts a new program on the same desktop, and asks for a window
// moved, a status reply and a normal exit. A process that is merely alive would not pass.
TEST(OwnFiles, NothingAtTheNamesItReadsCanHangOrAbortTheStart) {
    XDesktop desk({.wm = WindowManager::openbox});
    ASSERT_TRUE(desk.ready()) << desk.failure();
    const auto settings = desk.home() / "config" / "ostrel" / "settings.json";
    const auto entry = desk.home() / "config" / "autostart" / "com.kelvane.ostrel.desktop";
    struct Plant {
        const char* what;
        fs::path at;
        bool fifo;  // else a link to /dev/zero
    };
    // Opening a FIFO for reading blocks until someone opens it for writing, which nobody does
    // here. /dev/zero opens at once but never reaches an end, so reading it whole would never
    // finish.
    const std::vector<Plant> plants = {
        {"a FIFO at the settings file", settings, true},
        {"a FIFO at the autostart entry", entry, true},
        {"the autostart entry linked to /dev/zero", entry, false},
    };
    // The number goes into the window title, giving "own files 0", "own files 1" and "own files
    // 2", so no round reuses an earlier title.
    int round = 0;
    for (const auto& plant : plants) {
        SCOPED_TRACE(plant.what);
        // Two plants share the autostart path, and creating the link would throw if the FIFO of
        // the round before were still there. Removing the tree deletes a link itself, not what it
        // points to.
        fs::remove_all(desk.home() / "config");
        fs::create_directories(plant.at.parent_path());
        if (plant.fifo) {
            ASSERT_EQ(::mkfifo(plant.at.c_str(), 0600), 0);
        } else {
            fs::create_symlink("/dev/zero", plant.at);
        }
        RunningProgram program(desk);
        ASSERT_TRUE(program.start()) << program.output();
        const Rect wa = desk.workArea().value_or(Rect());
        // The window's own frame must differ from the work area, or reaching it below would prove
        // nothing.
        ASSERT_FALSE(near(ordinaryFrame(), wa));
        const xcb_window_t w = ownFilesWindow(desk, "own files " + std::to_string(round++));
        EXPECT_TRUE(timeToReach(desk, w, wa)) << "it works, not just starts";
        const auto status = statusOnceListening(desk);
        EXPECT_EQ(status.status, 0) << status.out << status.err;
        EXPECT_TRUE(program.alive()) << program.output();
        const auto stopped = program.stop();
        // The stop result is a raw wait status, empty if there is none. WIFEXITED tells a normal
        // exit from death by a signal, and must hold before the exit code means anything.
        EXPECT_TRUE(stopped && WIFEXITED(*stopped) && WEXITSTATUS(*stopped) == 0) << program.output();
        desk.destroyWindow(w);
    }
}

TEST(OwnFiles, ASecondStartWithoutTheSessionsRuntimeFolderIsTurnedAway) {
    XDesktop desk({.wm = WindowManager::openbox});
    ASSERT_TRUE(desk.ready()) << desk.failure();
    RunningProgram first(desk);
    ASSERT_TRUE(first.start()) << first.output();

    // As from ssh, su or cron: the same user and display, no XDG_RUNTIME_DIR, another config home.
    RunningProgram second(
        desk,
        {.prepare = "unset XDG_RUNTIME_DIR; export XDG_CONFIG_HOME=\"$HOME/elsewhere\"", .environment = {}});
    // The second copy is to end before it logs anything, so its log is expected at a path where
    // none should appear.
    second.expectLogAt(desk.home() / "second-never-logs");
    EXPECT_FALSE(second.start(20));
    const auto status = second.waitExit(20);
    // An empty status means the second copy had not ended within the 20 seconds.
    ASSERT_TRUE(status) << "the second copy runs: " << second.output();
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << second.output();
    EXPECT_NE(second.output().find("Ostrel is already running"), std::string::npos) << second.output();
    EXPECT_TRUE(first.alive());
    // This line dates from the first copy's launch, so it would be gone if the second start had
    // truncated the log.
    EXPECT_NE(first.log().find("screen[0]"), std::string::npos) << "the first one's log was not emptied";
    // A raw wait status of 0 means a normal exit with code 0; -1 stands in for no status at all.
    EXPECT_EQ(first.stop().value_or(-1), 0) << first.output();
}

TEST(OwnFiles, AnotherAccountsLogSendsTheLogToTheUsersOwnFolderAndStatusSaysWhere) {
    // Only a privileged user can chown a file to another account, and the preparation below
    // depends on it.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the file away";
    XDesktop desk({.wm = WindowManager::openbox});
    ASSERT_TRUE(desk.ready()) << desk.failure();
    const auto runtime = desk.environment().at("XDG_RUNTIME_DIR");
    const fs::path own = fs::path(runtime) / "ostrel" / "ostrel-diag.log";
    // The program's /tmp is private: the foreign file is planted there, as a `sudo ostrel` leaves it.
    RunningProgram program(desk, {.prepare = "printf 'theirs\\n' > /tmp/ostrel-diag.log && "
                                             "chown 65534:65534 /tmp/ostrel-diag.log",
                                  .environment = {}});
    program.expectLogAt(own);
    ASSERT_TRUE(program.start()) << program.output();
    EXPECT_EQ(occurrences(program.output(), "not logging to /tmp/ostrel-diag.log"), 1) << program.output();
    EXPECT_NE(program.output().find("belongs to another account"), std::string::npos) << program.output();

    const auto status = statusOnceListening(desk);
    EXPECT_EQ(status.status, 0) << status.err;
    // The closing newline makes the match cover the path to its end, so a longer file name would
    // not pass.
    EXPECT_NE(status.out.find("log: " + own.string() + "\n"), std::string::npos) << status.out;
    // The program's private /tmp is read here through the desktop's home folder. Comparing the
    // whole content catches an append as well as a truncation.
    EXPECT_EQ(readWhole(desk.home() / "tmp" / "ostrel-diag.log"), "theirs\n")
        << "the foreign file is untouched";
    EXPECT_EQ(program.stop().value_or(-1), 0) << program.output();
}

TEST(OwnFiles, APauseThatCannotBeSavedSaysSoInTheAnswerOnStandardErrorAndInTheLog) {
    XDesktop desk({.wm = WindowManager::openbox});
    ASSERT_TRUE(desk.ready()) << desk.failure();
    const auto folder = desk.home() / "config" / "ostrel";
    // The folder must exist before the start, since the preparation mounts it over itself.
    fs::create_directories(folder);
    // The first mount makes the folder a mount point of its own, which the second can then turn
    // read-only without touching the rest of the home. Unlike permission bits, a read-only mount
    // stops root as well.
    RunningProgram program(desk, {.prepare = "mount --bind \"$F\" \"$F\" && mount -o remount,bind,ro \"$F\"",
                                  .environment = {{"F", folder.string()}}});
    ASSERT_TRUE(program.start()) << program.output();
    // Waiting until the program answers ensures that the failing exit status of the pause below is
    // not just a missing listener.
    ASSERT_EQ(statusOnceListening(desk).status, 0);

    const auto paused = control(desk, "pause");
    // The command fails although the pause takes effect, as the status reply below confirms with
    // "paused: yes".
    EXPECT_EQ(paused.status, 1) << paused.out << paused.err;
    EXPECT_EQ(paused.out, "") << "no plain \"paused\"";
    EXPECT_NE(paused.err.find("paused until quit only; the setting could not be saved"), std::string::npos)
        << paused.err;
    EXPECT_NE(paused.err.find("Read-only file system"), std::string::npos) << paused.err;
    const auto status = control(desk, "status");
    EXPECT_NE(status.out.find("paused: yes\n"), std::string::npos) << status.out;
    EXPECT_NE(status.out.find("settings not saved: "), std::string::npos) << status.out;

    control(desk, "resume");
    // Pause and resume each try to save and fail, which makes two lines in the log, while standard
    // error carries the message a single time.
    EXPECT_TRUE(eventually([&] { return program.count("settings: not saved:") >= 2; }, 10)) << program.log();
    EXPECT_EQ(occurrences(program.output(), "ostrel: settings: not saved:"), 1) << "standard error once\n"
                                                                                << program.output();

    // A setting changed from the command line is applied, and the answer says for how long.
    const auto set = control(desk, "set topCenterMode false");
    EXPECT_EQ(set.status, 1) << set.out << set.err;
    EXPECT_EQ(set.out, "");
    EXPECT_NE(set.err.find("topCenterMode = false until quit only; the setting could not be saved"),
              std::string::npos)
        << set.err;
    // The new value is read back from the running program, which applied it even though the file
    // could not be written.
    EXPECT_EQ(control(desk, "get topCenterMode").out, "false\n");
    EXPECT_EQ(program.stop().value_or(-1), 0) << program.output();
}

}  // namespace
}  // namespace ostrel::e2e
