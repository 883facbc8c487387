// Starting, watching and ending the real program in a mount namespace of its own.
#include "RunningProgram.h"

#include <signal.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>

#include <chrono>
#include <cmath>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

namespace ostrel::e2e {

// Runs the program as a separate process on the test's desktop and judges it from outside, by its
// log file, its window frames and its answers to control commands. start() launches it and waits
// for a log line that shows it is up; sync() then runs the same binary a second time to ask for a
// finished pass, which the frame checks rely on before they look. The process id and the stored
// exit status are shared by the calls that watch or end the process, and a new start() clears the
// status for the next run.
std::optional<std::string> readWhole(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that can't be opened gives nullopt, an empty one gives an empty string.
    if (!in) return std::nullopt;
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

xcb_window_t ordinaryWindow(XDesktop& desk, const std::string& title, const std::string& windowClass) {
    HelperWindow spec;
    spec.title = title;
    spec.windowClass = windowClass;
    spec.rect = ordinaryFrame();
    return desk.createWindow(spec);
}

bool near(const Rect& a, const Rect& b, double tolerance) {
    return std::fabs(a.minX() - b.minX()) <= tolerance && std::fabs(a.minY() - b.minY()) <= tolerance &&
           std::fabs(a.width() - b.width()) <= tolerance && std::fabs(a.height() - b.height()) <= tolerance;
}

// The time includes the polling of eventually(), so it is an upper bound on when the window
// arrived; nullopt means it didn't within the limit.
std::optional<double> timeToReach(XDesktop& desk, xcb_window_t w, const Rect& target, double seconds) {
    const auto start = std::chrono::steady_clock::now();
    const bool reached = eventually(
        [&] {
            auto f = desk.outerFrame(w);
            return f && near(*f, target);
        },
        seconds, [&] { return describe(desk.outerFrame(w)) + " wanted " + describe(target); });
    if (!reached) return std::nullopt;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Each look comes after a completed sync(), so a pass that moves the window shows up here; a
// failed sync() also counts as not staying.
bool stays(RunningProgram& program, XDesktop& desk, xcb_window_t w, const Rect& target, int passes) {
    for (int pass = 0; pass < passes; ++pass) {
        if (!program.sync()) return false;
        auto f = desk.outerFrame(w);
        if (!f || !near(*f, target)) {
            std::cerr << "moved to " << describe(f) << " by pass " << pass + 1 << ", wanted to stay at "
                      << describe(target) << "\n";
            return false;
        }
    }
    return true;
}

// The frame is set directly while button 1 is held, so the change arrives during a press as in a
// real drag. The pointer first moves 3 × 4 = 12 pixels with the button down.
bool dragAsUser(XDesktop& desk, xcb_window_t w, const Rect& target) {
    auto f = desk.outerFrame(w);
    if (!f) return false;
    desk.pointerTo(int(f->minX() + f->width() / 2), int(f->minY() + f->height() / 2));
    desk.button(1, true);
    for (int i = 0; i < 3; ++i) {
        desk.pointerBy(4, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    desk.moveResize(w, target);
    const bool landed = eventually(
        [&] {
            auto now = desk.outerFrame(w);
            return now && near(*now, target);
        },
        5, [&] { return "drag: " + describe(desk.outerFrame(w)) + " wanted " + describe(target); });
    desk.pointerBy(-4, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Released even when the window didn't land, so no later step runs with the button held.
    desk.button(1, false);
    return landed;
}

namespace {

// A single quote can't be escaped inside single quotes, so it closes the string, adds an escaped
// quote and reopens: it's becomes 'it'\''s'.
std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char ch : text) out += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
    return out + "'";
}

}  // namespace

// env -i leaves the command only PATH and the desktop's own variables. The command is put in
// unquoted, so the shell splits it into arguments; stderr goes through a file because popen()
// reads only stdout.
CommandRun runControl(XDesktop& desk, const std::string& command) {
    const auto errFile = desk.home() / "control.err";
    std::string line = "env -i PATH=/usr/bin:/bin";
    for (const auto& [key, value] : desk.environment()) line += " " + key + "=" + quoted(value);
    line += " " + quoted(OSTREL_BINARY) + " " + command + " 2>" + quoted(errFile.string());
    CommandRun run;
    FILE* pipe = ::popen(line.c_str(), "r");
    if (!pipe) return run;
    std::array<char, 4096> buffer;
    while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe))
        run.out.append(buffer.data(), n);
    const int status = ::pclose(pipe);
    // -1 stands for an end without an exit code, such as by a signal.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.err = readWhole(errFile).value_or("");
    return run;
}

bool RunningProgram::sync(int passes) {
    for (int pass = 0; pass < passes; ++pass) {
        CommandRun run;
        // Asked again while the socket is not open yet, or while a long pass (windows that
        // refuse their size cost a write timeout each) outlasts the answer's time limit: the
        // pass that then answers began after the first request all the same.
        eventually(
            [&] {
                run = control("sync");
                const bool early = run.err.find("no running instance") != std::string::npos;
                const bool late = run.err.find("did not answer in time") != std::string::npos;
                // Stops on success, on any other error, or once the program has died; the result
                // is judged below, whichever ended the wait.
                return run.status == 0 || (!early && !late) || !alive();
            },
            60);
        if (run.status != 0 || run.out != "synced\n") {
            std::cerr << "ostrel sync: status " << run.status << ", " << run.out << run.err << "\n";
            return false;
        }
    }
    return true;
}

RunningProgram::RunningProgram(XDesktop& d, Options o)
    : desk(d), options(std::move(o)), privateTmp(d.home() / "tmp") {
    std::filesystem::create_directories(privateTmp);
}

RunningProgram::~RunningProgram() {
    // A run that has already ended and been collected is not stopped again.
    if (processId > 0 && !exitStatus) stop();
}

bool RunningProgram::start(double timeoutSeconds) {
    std::error_code ec;
    // Otherwise the previous run's "screen[0]" would pass for readiness at once, and count() would
    // include its lines.
    std::filesystem::remove(logPath(), ec);
    exitStatus.reset();
    auto env = options.environment;
    // "true" does nothing and succeeds, so set -e lets an empty preparation through to the exec.
    env["OSTREL_PREPARE"] = options.prepare.empty() ? "true" : options.prepare;
    // emplace keeps a platform the caller has set; OSTREL_PREPARE above is overwritten.
    env.emplace("QT_QPA_PLATFORM", "xcb");
    // The preparation runs in the program's namespace, after the private /tmp is in place.
    processId = desk.spawnWithPrivateTmp(
        {"sh", "-c", "set -e; eval \"$OSTREL_PREPARE\"; exec \"$0\"", OSTREL_BINARY}, privateTmp, env);
    if (processId <= 0) return false;
    // Death ends the wait early instead of using up the timeout, hence the second alive() to tell
    // the two apart.
    return eventually([&] { return log().find("screen[0]") != std::string::npos || !alive(); },
                      timeoutSeconds) &&
           alive();
}

bool RunningProgram::alive() {
    if (processId <= 0 || exitStatus) return false;
    if (auto status = desk.waitExit(processId, 0)) {
        // Kept because this look may be the one that collects the exit; stop() and waitExit() then
        // return the stored status.
        exitStatus = status;
        return false;
    }
    return true;
}

// Also fits a program that has already ended: no signal is sent and its status is returned.
// nullopt means it was never started or is still running after the timeout.
std::optional<int> RunningProgram::stop(double timeoutSeconds) {
    if (processId <= 0) return std::nullopt;
    if (alive()) desk.signal(processId, SIGTERM);
    return waitExit(timeoutSeconds);
}

std::optional<int> RunningProgram::waitExit(double timeoutSeconds) {
    if (processId <= 0) return std::nullopt;
    if (!exitStatus) exitStatus = desk.waitExit(processId, timeoutSeconds);
    return exitStatus;
}

void RunningProgram::kill() {
    if (!alive()) return;
    desk.signal(processId, SIGKILL);
    waitExit(10);
}

// A log not yet written reads as empty, so callers can poll from the moment of launch.
std::string RunningProgram::log() const { return readWhole(logPath()).value_or(""); }

std::vector<std::string> RunningProgram::logLines() const {
    std::vector<std::string> lines;
    std::stringstream s(log());
    for (std::string line; std::getline(s, line);) lines.push_back(line);
    return lines;
}

int RunningProgram::count(const std::string& needle) const {
    const std::string text = log();
    int n = 0;
    // Moves on by one character, so overlapping matches count: "aa" is found twice in "aaa".
    for (auto p = text.find(needle); p != std::string::npos; p = text.find(needle, p + 1)) ++n;
    return n;
}

std::string RunningProgram::output() const { return processId > 0 ? desk.logOf(processId) : std::string(); }

}  // namespace ostrel::e2e
