// The commands the command line sends to the running program: their dispatch there, and the
// command line's side of the exchange.
#include "app/ControlCommands.h"

#include <array>
#include <optional>

namespace ostrel {

namespace {

constexpr std::array<std::string_view, 4> commands = {"pause", "resume", "maximize-all", "status"};

std::string ok(const std::string& text) { return "ok\n" + text; }

// The request as it may be echoed: at most 40 bytes, control characters as '?'.
std::string printable(std::string_view text) {
    std::string shown;
    for (const char ch : text.substr(0, 40)) {
        const auto u = static_cast<unsigned char>(ch);
        shown += (u < 0x20 || u == 0x7f) ? '?' : ch;
    }
    if (text.size() > 40) shown += "...";
    return shown;
}

// A change that lives only until quit is not done: say why it could not be kept.
std::optional<std::string> unsaved(ControlTarget& target) {
    auto report = target.status();
    if (report.settingsNotSaved.empty()) return std::nullopt;
    return "the setting could not be saved: " + report.settingsNotSaved + "\n";
}

}  // namespace

std::string formatStatus(const StatusReport& report) {
    std::string standingAside;
    if (report.tilingManager) {
        standingAside =
            "standing aside: " +
            (report.tilingManager->empty() ? std::string("the window manager") : *report.tilingManager) +
            " arranges windows itself\n";
    }
    return std::string("trusted: ") + (report.trusted ? "yes" : "no") + "\n" + standingAside +
           "paused: " + (report.paused ? "yes" : "no") + "\n" +
           "windows maximized: " + std::to_string(report.windowsMaximized) + "\n" +
           "cannot fill: " + std::to_string(report.cannotFill) + "\n" +
           (report.logPath.empty() ? std::string() : "log: " + report.logPath + "\n") +
           (report.settingsNotSaved.empty() ? std::string()
                                            : "settings not saved: " + report.settingsNotSaved + "\n");
}

std::string handleControlRequest(ControlTarget& target, const std::string& request) {
    if (request == "pause") {
        if (target.status().paused) return ok("already paused\n");
        target.pause();
        if (auto problem = unsaved(target)) return "error: paused until quit only; " + *problem;
        return ok("paused\n");
    }
    if (request == "resume") {
        if (!target.status().paused) return ok("already running\n");
        target.resume();
        if (auto problem = unsaved(target)) return "error: resumed, but only until quit; " + *problem;
        return ok("resumed\n");
    }
    if (request == "maximize-all") {
        target.maximizeAll();
        return ok("maximizing all windows\n");
    }
    if (request == "status") return ok(formatStatus(target.status()));
    return "error: unknown command '" + printable(request) + "'\n";
}

bool isControlCommand(std::string_view argument) {
    for (const auto command : commands) {
        if (argument == command) return true;
    }
    return false;
}

int runControlCommand(const std::vector<std::string>& arguments, const ControlSender& send, std::ostream& out,
                      std::ostream& err) {
    if (arguments.empty() || !isControlCommand(arguments.front())) {
        err << "ostrel: unknown command '" << (arguments.empty() ? "" : printable(arguments.front())) << "'\n"
            << "Usage: ostrel {pause | resume | maximize-all | status}\n";
        return 2;
    }
    if (arguments.size() > 1) {
        err << "ostrel: " << arguments.front() << " takes no arguments\n"
            << "Usage: ostrel " << arguments.front() << "\n";
        return 2;
    }
    const auto exchange = send(arguments.front());
    switch (exchange.result) {
        case ControlExchange::Result::noInstance:
            err << "ostrel: no running instance\n";
            return 1;
        case ControlExchange::Result::failed:
            err << "ostrel: " << exchange.error << "\n";
            return 1;
        case ControlExchange::Result::replied:
            break;
    }
    const auto& reply = exchange.reply;
    const auto lineEnd = reply.find('\n');
    const std::string first = reply.substr(0, lineEnd);
    const std::string rest = lineEnd == std::string::npos ? "" : reply.substr(lineEnd + 1);
    if (first == "ok") {
        out << rest;
        return 0;
    }
    if (first.rfind("error: ", 0) == 0) {
        err << "ostrel: " << first.substr(7) << "\n";
        return 1;
    }
    err << "ostrel: unexpected reply from the running instance\n";
    return 1;
}

}  // namespace ostrel
