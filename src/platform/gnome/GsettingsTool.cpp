// ShellExtensionSettings through the gsettings tool.
#include "platform/gnome/GsettingsTool.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "platform/gnome/StringListText.h"

namespace ostrel {

namespace {

// Reads and writes the shell's extension settings by running the gsettings command as a child
// process. The settings methods build an argument list and hand it to run(), which collects the
// exit status and both output streams; describe() turns a failed run into a problem text for the
// user. List values pass through StringListText in both directions. No state is kept between
// calls, and a call blocks until the child has ended.
constexpr const char* schema = "org.gnome.shell";

std::string firstLine(const std::string& text) {
    const auto end = text.find('\n');
    return end == std::string::npos ? text : text.substr(0, end);
}

std::string describe(const GsettingsTool::Run& run) {
    if (!run.started) return "cannot run gsettings";
    const auto said = firstLine(run.errors);
    return "gsettings failed" + (said.empty() ? std::string() : ": " + said);
}

}  // namespace

GsettingsTool::Run GsettingsTool::run(const std::vector<std::string>& arguments) {
    Run result;
    std::array<int, 2> out{};
    std::array<int, 2> err{};
    if (pipe2(out.data(), O_CLOEXEC) != 0) return result;
    if (pipe2(err.data(), O_CLOEXEC) != 0) {
        close(out[0]);
        close(out[1]);
        return result;
    }
    // The strings must all be in place before raw takes pointers into them, since growing argv
    // could move them.
    std::vector<std::string> argv{"gsettings"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> raw;
    for (auto& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        execvp(raw[0], raw.data());
        // Reached only when execvp fails; 127 is the status the parent reads below as not started.
        // _exit leaves the parent's exit handlers and buffered output alone.
        _exit(127);
    }
    // The parent must drop its own write ends, or read() would never report end of file and the
    // loop below would not finish.
    close(out[1]);
    close(err[1]);
    if (child < 0) {
        close(out[0]);
        close(err[0]);
        return result;
    }
    // Both pipes are read as they fill, so a chatty child never blocks on a full one.
    std::array<pollfd, 2> fds{pollfd{out[0], POLLIN, 0}, pollfd{err[0], POLLIN, 0}};
    std::array<std::string*, 2> sinks{&result.output, &result.errors};
    int open = 2;
    while (open > 0) {
        if (poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            std::array<char, 4096> buffer{};
            const auto got = read(fds[i].fd, buffer.data(), buffer.size());
            if (got > 0) {
                sinks[i]->append(buffer.data(), static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                close(fds[i].fd);
                // poll() skips negative descriptors, so a finished pipe can stay in the array
                // while the other is still read.
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (const auto& fd : fds)
        if (fd.fd >= 0) close(fd.fd);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {}
    // A child ended by a signal gives -1, so callers see a failure although started is true.
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.started = result.exitStatus != 127;
    return result;
}

std::optional<std::vector<std::string>> GsettingsTool::enabledExtensions(std::string& problem) {
    const auto got = run({"get", schema, "enabled-extensions"});
    if (got.exitStatus != 0) {
        problem = describe(got);
        return std::nullopt;
    }
    auto list = StringListText::parse(got.output);
    if (!list)
        problem = "enabled-extensions holds text that is not a list of names: " + firstLine(got.output);
    return list;
}

bool GsettingsTool::setEnabledExtensions(const std::vector<std::string>& uuids, std::string& problem) {
    const auto got = run({"set", schema, "enabled-extensions", StringListText::format(uuids)});
    if (got.exitStatus == 0) return true;
    problem = describe(got);
    return false;
}

bool GsettingsTool::userExtensionsSwitchedOff() {
    const auto got = run({"get", schema, "disable-user-extensions"});
    // The output ends in a newline, so "true\n" is cut to "true" before comparing; a failed read
    // counts as not switched off.
    return got.exitStatus == 0 && firstLine(got.output) == "true";
}

}  // namespace ostrel
