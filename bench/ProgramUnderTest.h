// Running the program itself on a private desktop for measurement: starting it with a /tmp of
// its own, asking it control commands and ending it, reading its CPU time and resident memory from /proc,
// judging outer frames against the work area, and summarising latencies.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "XFixture.h"
#include "core/Rect.h"

namespace ostrel::bench {

// Starts `program` (with `arguments`) on the desktop with a /tmp of its own, in home(), so that
// its diagnostic log never touches the real one. The returned pid is the program's own.
inline pid_t startIsolated(e2e::XDesktop& desk, const std::string& program,
                           const std::vector<std::string>& arguments = {}) {
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return desk.spawnWithPrivateTmp(argv, desk.home() / "private-tmp");
}

// Runs one control command of the program (`sync`, `pause`, `resume`) and waits for it, up to
// `seconds`; whether it ran and succeeded.
inline bool runCommand(e2e::XDesktop& desk, const std::string& program, const char* command, double seconds) {
    const pid_t p = startIsolated(desk, program, {command});
    const auto status = desk.waitExit(p, seconds);
    return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
}

// Ends the program (SIGTERM, then up to 5 s for it to exit) when a run ends, whichever way.
class StopAtEnd {
public:
    StopAtEnd(e2e::XDesktop& desk, pid_t pid) : desk(desk), pid(pid) {}
    ~StopAtEnd() {
        if (pid <= 0) return;
        desk.signal(pid, SIGTERM);
        desk.waitExit(pid, 5);
    }
    StopAtEnd(const StopAtEnd&) = delete;
    StopAtEnd& operator=(const StopAtEnd&) = delete;

private:
    e2e::XDesktop& desk;
    const pid_t pid;
};

inline bool alive(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    const auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

// The process's user plus system CPU time so far, all threads, from /proc/<pid>/stat.
inline std::optional<double> cpuSeconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return std::nullopt;
    const auto close = line.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream rest(line.substr(close + 2));
    std::vector<std::string> fields;
    for (std::string f; rest >> f;) fields.push_back(f);
    // After the command: state is field 3 of the file, utime 14 and stime 15.
    if (fields.size() < 13) return std::nullopt;
    const double ticks = std::stod(fields[11]) + std::stod(fields[12]);
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// CPU seconds so far of each thread, keyed "<name> <tid>", from the nanosecond run times of
// /proc/<pid>/task/<tid>/schedstat.
inline std::map<std::string, double> cpuSecondsByThread(pid_t pid) {
    std::map<std::string, double> byName;
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator(tasks, ec)) {
        std::ifstream commFile(task.path() / "comm");
        std::string name;
        std::getline(commFile, name);
        std::ifstream schedstat(task.path() / "schedstat");
        double runNanoseconds = 0;
        if (schedstat >> runNanoseconds)
            byName[name + " " + task.path().filename().string()] = runNanoseconds / 1e9;
    }
    return byName;
}

// VmRSS in KiB.
inline std::optional<double> residentKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6));
    }
    return std::nullopt;
}

// The outer frame stands at the work area: at its origin, no larger, and short of its size by
// less than a character cell's worth (the tolerance the engine accepts for cell-sized windows).
inline bool atWorkArea(const Rect& outer, const Rect& work) {
    constexpr double kPos = 1;
    constexpr double kCellGap = 48;
    const double gapW = work.width() - outer.width();
    const double gapH = work.height() - outer.height();
    return std::fabs(outer.minX() - work.minX()) <= kPos && std::fabs(outer.minY() - work.minY()) <= kPos &&
           gapW >= -kPos && gapH >= -kPos && gapW <= kCellGap && gapH <= kCellGap;
}

struct Summary {
    std::size_t count = 0;
    double median = 0;
    double p95 = 0;
    double max = 0;
};

// Nearest-rank percentiles of the values (seconds).
inline Summary summarise(std::vector<double> values) {
    Summary s;
    s.count = values.size();
    if (values.empty()) return s;
    std::sort(values.begin(), values.end());
    const auto rank = [&](double p) {
        const auto r = static_cast<std::size_t>(std::ceil(p * static_cast<double>(values.size())));
        return values[std::min(values.size() - 1, r == 0 ? 0 : r - 1)];
    };
    s.median = rank(0.5);
    s.p95 = rank(0.95);
    s.max = values.back();
    return s;
}

}  // namespace ostrel::bench
