// The real program on a private desktop, for whole-program tests of failures. Its settings,
// data and runtime folders are those of the desktop's home, and /tmp (where its diagnostic log
// lives) is replaced by a folder of the desktop in a mount namespace of its own, so that no
// test touches the real log. Shell commands of the test may prepare that namespace first (a
// read-only or full data folder); the program then sees them, and nothing outside does.
//
//   RunningProgram program(desk, {.prepare = "mount -o remount,ro ..."});
//   ASSERT_TRUE(program.start()) << program.output();
//   EXPECT_TRUE(program.alive());
//   ASSERT_TRUE(program.sync());          // a whole pass over the windows, seen by the server
//   EXPECT_EQ(program.stop(), 0);
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "XFixture.h"

namespace ostrel::e2e {

// What one `ostrel <command>` printed and its exit status (-1 when it did not end normally).
struct CommandRun {
    int status = -1;
    std::string out;
    std::string err;
};

// `ostrel <command>` in the desktop's environment (its HOME and XDG_* only), as the user would
// type it.
CommandRun runControl(XDesktop& desk, const std::string& command);

class RunningProgram {
public:
    struct Options {
        // Run by sh inside the program's mount namespace before the program; it must succeed.
        std::string prepare;
        // Extra environment, on top of the desktop's.
        std::map<std::string, std::string> environment;
    };

    explicit RunningProgram(XDesktop& desk, Options options = {});
    ~RunningProgram();
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    // Starts the program and waits until its launch lines are in the log.
    bool start(double timeoutSeconds = 20);
    pid_t pid() const { return processId; }
    // Still running: neither exited nor killed.
    bool alive();
    // SIGTERM, as a session ending sends it, and the exit status (as waitpid gives it) once it
    // ended by itself; nothing when it did not within the time.
    std::optional<int> stop(double timeoutSeconds = 15);
    // Waits for an end the program chose itself (the X server went away).
    std::optional<int> waitExit(double timeoutSeconds);
    // SIGKILL at once, and reaped.
    void kill();

    // `ostrel <command>` against this instance.
    CommandRun control(const std::string& command) { return runControl(desk, command); }
    // `ostrel sync`, `passes` times in a row: each returns once a whole pass over the windows that
    // began after it asked has ended and the X server has answered, so what the program did by
    // then can be read from the server. Waits (up to 60 s in all) for the control socket, which the
    // program opens just after its launch lines. False when an exchange failed; says why.
    bool sync(int passes = 1);

    // Where the program's diagnostic log is expected, when not at its usual name in the private
    // /tmp (it moves when that file is not the program's to use). Before start().
    void expectLogAt(std::filesystem::path path) { movedLog = std::move(path); }
    std::filesystem::path logPath() const {
        return movedLog.empty() ? privateTmp / "ostrel-diag.log" : movedLog;
    }
    std::string log() const;
    std::vector<std::string> logLines() const;
    int count(const std::string& needle) const;
    // What the program wrote to its standard output and error.
    std::string output() const;

    std::filesystem::path dataFolder() const { return desk.home() / "data" / "Ostrel"; }
    std::filesystem::path placementsPath() const { return dataFolder() / "placements.json"; }
    std::filesystem::path settingsPath() const { return desk.home() / "config" / "ostrel" / "settings.json"; }

private:
    XDesktop& desk;
    Options options;
    std::filesystem::path privateTmp;
    std::filesystem::path movedLog;
    pid_t processId = 0;
    std::optional<int> exitStatus;
};

// The whole text of a file, or nothing when it cannot be read.
std::optional<std::string> readWhole(const std::filesystem::path& path);

// Where an ordinary test window asks to be: clear of the work area, its halves and quarters, so
// that a window found at one of those was moved there.
inline Rect ordinaryFrame() { return Rect(150, 120, 480, 360); }
// A managed helper window of `windowClass` at ordinaryFrame().
xcb_window_t ordinaryWindow(XDesktop& desk, const std::string& title,
                            const std::string& windowClass = "OstrelHelper");

// Equal within `tolerance` pixels on every edge.
bool near(const Rect& a, const Rect& b, double tolerance = 1);
// Waits until the window's outer frame is `target`; the seconds it took, or nothing.
std::optional<double> timeToReach(XDesktop& desk, xcb_window_t w, const Rect& target, double seconds = 15);
// The frame is `target` after each of `passes` whole passes of the program (ostrel sync): the
// program left it there. Says where it went when it did not stay.
bool stays(RunningProgram& program, XDesktop& desk, xcb_window_t w, const Rect& target, int passes = 3);
// The user's hand: the left button held over the window while the window manager moves or
// resizes it (as its interactive move does), with real pointer motion, then released. True
// when the frame reached `target` while the button was down (the move landed).
bool dragAsUser(XDesktop& desk, xcb_window_t w, const Rect& target);

}  // namespace ostrel::e2e
