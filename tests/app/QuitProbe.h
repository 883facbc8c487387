// The quit probe (tests/app/QuitProbe.cpp) as a child process, and an X server of the test's own.
#pragma once

#include <csignal>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/TempDir.h"

namespace ostrel::test {

// The probe as a child process with its standard output on a pipe.
class Probe {
public:
    Probe(const std::filesystem::path& folder, std::vector<std::pair<std::string, std::string>> env) {
        int out[2];
        ::pipe2(out, O_CLOEXEC);
        pid = ::fork();
        if (pid == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            ::setenv("OSTREL_PROBE_DIR", folder.c_str(), 1);
            for (const auto& [k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
            ::execl(QUIT_PROBE, QUIT_PROBE, static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(out[1]);
        output = out[0];
    }
    ~Probe() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        ::close(output);
    }

    // Reads until `line` has appeared; false at end of output or after 30 seconds.
    bool waitForLine(const std::string& line) {
        while (text.find(line + "\n") == std::string::npos) {
            if (!readSome()) return false;
        }
        return true;
    }

    // The exit status once the probe has ended (its output closes), or -1 when it ended by a
    // signal or was still running after 30 seconds.
    int wait() {
        while (readSome()) {}
        if (!eof) return -1;
        int status = 0;
        ::waitpid(pid, &status, 0);
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    pid_t pid = -1;
    int output = -1;
    std::string text;
    bool eof = false;

private:
    // Appends what the probe writes next; false at end of output or when nothing comes in time.
    bool readSome() {
        pollfd fd{output, POLLIN, 0};
        if (::poll(&fd, 1, 30000) <= 0) return false;
        char buffer[256];
        const ssize_t n = ::read(output, buffer, sizeof buffer);
        if (n <= 0) {
            eof = true;
            return false;
        }
        text.append(buffer, static_cast<std::size_t>(n));
        return true;
    }
};

inline std::string placementsOf(const std::filesystem::path& folder) {
    return readText(folder / "placements.json").value_or("");
}

// Starts an X server of its own on a free display; stop() kills it as a crash would.
class PrivateXServer {
public:
    PrivateXServer() {
        int ready[2];
        ::pipe(ready);
        pid = ::fork();
        if (pid == 0) {
            ::close(ready[0]);
            const int devnull = ::open("/dev/null", O_WRONLY);
            ::dup2(devnull, STDERR_FILENO);
            const std::string fd = std::to_string(ready[1]);
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0",
                     "1280x800x24", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(ready[1]);
        std::string number;
        char c;
        while (::read(ready[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(ready[0]);
        if (!number.empty()) display = ":" + number;
    }
    ~PrivateXServer() { stop(); }
    void stop() {
        if (pid <= 0) return;
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        pid = -1;
    }
    pid_t pid = -1;
    std::string display;
};

}  // namespace ostrel::test
