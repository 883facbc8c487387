// The commands the command line sends to the running program: their dispatch there, and the
// command line's side of the exchange.
#include "app/ControlCommands.h"

#include <array>
#include <cstdio>
#include <optional>

namespace ostrel {

namespace {

// Carries one text request from the command line to the running program and one text reply back.
// On the sending side runControlCommand checks the arguments, builds the request line, passes it
// to the sender and turns the reply into output and an exit status. On the receiving side
// answerControlRequest handles "sync", whose reply may come later, and leaves the rest to
// handleControlRequest, which acts on the ControlTarget. Both sides look up and parse settings
// through the same catalog functions, and both rely on the reply's first line being "ok" or
// "error: ...".
constexpr std::array<std::string_view, 10> commands = {
    "pause", "resume", "maximize-all", "status", "quit", "get", "set", "windows", "preferences", "sync"};

constexpr const char* usage =
    "Usage: ostrel {pause | resume | maximize-all | status | quit | windows | preferences | sync}\n"
    "       ostrel get KEY\n"
    "       ostrel set KEY VALUE\n";

std::string ok(const std::string& text) { return "ok\n" + text; }

// Control characters as '?', cut at `limit` bytes without splitting a UTF-8 sequence.
std::string printable(std::string_view text, std::size_t limit = 40) {
    std::string shown;
    // text[end] is the first byte left out. If it continues a character (bits 10xxxxxx), the cut
    // moves back to that character's start: with limit 40 and a two-byte character at bytes 39 and
    // 40, end goes from 40 to 39.
    std::size_t end = std::min(text.size(), limit);
    while (end < text.size() && end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    for (const char ch : text.substr(0, end)) {
        const auto u = static_cast<unsigned char>(ch);
        shown += (u < 0x20 || u == 0x7f) ? '?' : ch;
    }
    // The dots come on top of the limit, so a cut text can reach limit + 3 bytes.
    if (text.size() > end) shown += "...";
    return shown;
}

// A change that lives only until quit is not done: say why it could not be kept.
std::optional<std::string> unsaved(ControlTarget& target) {
    // Must be asked after the change, since it reads the save problem from a fresh status.
    auto report = target.status();
    if (report.settingsNotSaved.empty()) return std::nullopt;
    return "the setting could not be saved: " + report.settingsNotSaved + "\n";
}

// The words of a request line: the command, then at most `rest` more, the last one keeping
// whatever spaces follow it.
std::vector<std::string> splitRequest(const std::string& request, std::size_t pieces) {
    std::vector<std::string> words;
    std::size_t start = 0;
    // "set topCenterApps a b" in 3 pieces gives "set", "topCenterApps" and "a b". With fewer
    // spaces there are fewer words, so callers check the size before reading the last piece.
    while (words.size() + 1 < pieces) {
        const auto space = request.find(' ', start);
        if (space == std::string::npos) break;
        words.push_back(request.substr(start, space - start));
        start = space + 1;
    }
    words.push_back(request.substr(start));
    return words;
}

std::string unknownKey(std::string_view key) {
    return "unknown setting '" + printable(key) + "'; the settings are listed in 'man ostrel'";
}

}  // namespace

std::string formatStatus(const StatusReport& report) {
    std::string standingAside;
    // A present but empty name still means standing aside; just an absent one omits the line.
    if (report.tilingManager) {
        standingAside =
            "standing aside: " +
            (report.tilingManager->empty() ? std::string("the window manager") : *report.tilingManager) +
            " arranges windows itself\n";
    }
    const std::string advice =
        !report.trusted && !report.untrustedAdvice.empty() ? "to do: " + report.untrustedAdvice + "\n" : "";
    return std::string("trusted: ") + (report.trusted ? "yes" : "no") + "\n" + advice + standingAside +
           "paused: " + (report.paused ? "yes" : "no") + "\n" +
           "windows maximized: " + std::to_string(report.windowsMaximized) + "\n" +
           "cannot fill: " + std::to_string(report.cannotFill) + "\n" +
           (report.logPath.empty() ? std::string() : "log: " + report.logPath + "\n") +
           (report.settingsNotSaved.empty() ? std::string()
                                            : "settings not saved: " + report.settingsNotSaved + "\n");
}

std::string formatWindows(const std::vector<WindowLine>& windows) {
    if (windows.empty()) return "no windows\n";
    std::string text;
    for (const auto& w : windows) {
        // "0x", at most 16 digits for 64 bits and the final NUL need 19 bytes, so 32 is enough.
        // Short ids are padded: 0x1a00007 prints as 0x01a00007.
        char id[32];
        std::snprintf(id, sizeof id, "0x%08llx", static_cast<unsigned long long>(w.windowID));
        // printable() turns tabs and line breaks in the id and title into '?', so neither can add
        // a column or a row.
        text += std::string(id) + "\t" + (w.applicationID.empty() ? "-" : printable(w.applicationID, 255)) +
                "\t\"" + printable(w.title, 60) + "\"\t" + w.handling + "\t" + w.reason + "\n";
    }
    return text;
}

std::string handleControlRequest(ControlTarget& target, const std::string& request) {
    if (request == "pause") {
        // Checked first because pause() may be a plain toggle, which would resume a program that
        // is already paused.
        if (target.status().paused) return ok("already paused\n");
        target.pause();
        // The pause is in effect by now; the error reply tells the user that it will not outlast
        // this run.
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
    if (request == "quit") {
        // The reply is built after quit() returns, so quit() has to schedule the end of the
        // program and come back.
        target.quit();
        return ok("quitting\n");
    }
    if (request == "windows") return ok(formatWindows(target.windows()));
    if (request == "preferences") {
        if (!target.openPreferences()) return "error: the preferences window is not available yet\n";
        return ok("preferences opened\n");
    }
    // rfind with position 0 is a starts-with test. The space in the prefix guarantees that
    // words[1] exists, though it may be empty and then matches no setting.
    if (request.rfind("get ", 0) == 0) {
        const auto words = splitRequest(request, 2);
        const auto* setting = findSetting(words[1]);
        if (!setting) return "error: " + unknownKey(words[1]) + "\n";
        return ok(formatSettingValue(target.setting(*setting)) + "\n");
    }
    if (request.rfind("set ", 0) == 0) {
        const auto words = splitRequest(request, 3);
        const auto* setting = findSetting(words[1]);
        if (!setting) return "error: " + unknownKey(words[1]) + "\n";
        if (!setting->settable)
            return "error: " + std::string(setting->key) + " is written by Ostrel itself\n";
        // "set topCenterApps" has two words and is refused here, while a trailing space after the
        // key gives an empty third word, which is a valid empty list.
        if (words.size() < 3) return "error: set " + std::string(setting->key) + " needs a value\n";
        std::string error;
        // Parsed again although the command line did so before sending, because this side acts on
        // whatever request text arrives.
        const auto value = parseSettingValue(*setting, words[2], error);
        if (!value) return "error: " + error + "\n";
        if (auto failure = target.changeSetting(*setting, *value); !failure.empty())
            return "error: " + failure + "\n";
        if (auto problem = unsaved(target))
            return "error: " + std::string(setting->key) + " = " + formatSettingValue(*value) +
                   " until quit only; " + *problem;
        // Echoes the parsed value and not the words received, so "set paused yes" answers "paused
        // = true".
        return ok(std::string(setting->key) + " = " + formatSettingValue(*value) + "\n");
    }
    return "error: unknown command '" + printable(request) + "'\n";
}

void answerControlRequest(ControlTarget& target, const std::string& request,
                          std::function<void(std::string)> reply) {
    if (request == "sync") {
        // The callback may run on another thread after this function has returned, so it owns the
        // reply function and captures neither the target nor the request.
        target.sync([reply = std::move(reply)] { reply(ok("synced\n")); });
        return;
    }
    reply(handleControlRequest(target, request));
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
            << usage;
        return 2;
    }
    const std::string& command = arguments.front();
    std::string request = command;
    if (command == "get" || command == "set") {
        // The count includes the command itself. A value with spaces has to arrive as one
        // argument: "set topCenterApps a, b" unquoted makes four and is refused.
        const std::size_t wanted = command == "get" ? 2 : 3;
        if (arguments.size() != wanted) {
            err << "ostrel: " << command
                << (command == "get" ? " takes one setting" : " takes a setting and a value")
                << "\nUsage: ostrel " << (command == "get" ? "get KEY" : "set KEY VALUE") << "\n";
            return 2;
        }
        const auto* setting = findSetting(arguments[1]);
        if (!setting) {
            err << "ostrel: " << unknownKey(arguments[1]) << "\n";
            return 2;
        }
        // From here the request is built from checked parts: the catalog's key, then the value in
        // its normal form.
        request += " " + std::string(setting->key);
        if (command == "set") {
            if (!setting->settable) {
                err << "ostrel: " << setting->key << " is written by Ostrel itself and cannot be set\n";
                return 2;
            }
            std::string error;
            const auto value = parseSettingValue(*setting, arguments[2], error);
            if (!value) {
                err << "ostrel: " << error << "\n";
                return 2;
            }
            // Sending the formatted value keeps the request on one line: the list "a, b" goes out
            // as "a,b", and accepted ids hold no control characters.
            request += " " + formatSettingValue(*value);
        }
    } else if (arguments.size() > 1) {
        err << "ostrel: " << command << " takes no arguments\n"
            << "Usage: ostrel " << command << "\n";
        return 2;
    }
    // Earlier returns give status 2 without contacting the program; from here on a failure gives
    // 1.
    const auto exchange = send(request);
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
    // Without a line break lineEnd is npos and the whole reply is the first line, so a bare "ok"
    // still succeeds with no output.
    const std::string first = reply.substr(0, lineEnd);
    const std::string rest = lineEnd == std::string::npos ? "" : reply.substr(lineEnd + 1);
    if (first == "ok") {
        out << rest;
        return 0;
    }
    if (first.rfind("error: ", 0) == 0) {
        // 7 is the length of "error: "; the message is shown with the program's own prefix
        // instead.
        err << "ostrel: " << first.substr(7) << "\n";
        return 1;
    }
    err << "ostrel: unexpected reply from the running instance\n";
    return 1;
}

}  // namespace ostrel
