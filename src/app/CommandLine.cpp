// The program's command line.
#include "app/CommandLine.h"

namespace ostrel::CommandLine {

namespace {

// Turns the argument list into an Outcome holding the action, the text to show and the exit
// status; nothing is printed and no process is ended here, which is left to the caller. The usage
// text is shared by the help and by usage errors. Commands for a running instance are listed in
// that text but not accepted by parse, which answers "pause" with a usage error, so a caller has
// to pick them out first.
constexpr const char* usageLine =
    "Usage: ostrel [--help | --version]\n"
    "       ostrel pause | resume | maximize-all | status | quit | windows | preferences\n"
    "       ostrel get KEY | set KEY VALUE\n"
    "       ostrel gnome-extension install\n";

// The argument as it can be shown on a terminal: control characters become '?'.
std::string printable(const std::string& argument) {
    std::string shown;
    for (const char ch : argument) {
        // Through unsigned char, because a plain char may be signed: the bytes of a UTF-8 letter
        // such as 0xC3 would then be negative, compare below 0x20 and turn into '?'.
        const auto u = static_cast<unsigned char>(ch);
        shown += (u < 0x20 || u == 0x7f) ? '?' : ch;
    }
    return shown;
}

Outcome usageError(const std::string& message) {
    return {Action::usageError,
            "ostrel: " + message + "\n" + usageLine + "Try 'ostrel --help' for more information.\n", 2};
}

}  // namespace

Outcome parse(const std::vector<std::string>& arguments, const std::string& version) {
    // A default Outcome means run, with no text and status 0.
    if (arguments.empty()) return {};
    // The count is checked before the content, so "--help --version" is a usage error with status
    // 2 and does not show the help.
    if (arguments.size() > 1) return usageError("too many arguments");
    const auto& argument = arguments.front();
    if (argument == "--help") {
        return {Action::help,
                std::string(usageLine) +
                    "\n"
                    "Keeps the windows of your other applications maximized on X11 desktops, and leaves\n"
                    "alone the ones you arrange yourself. Ostrel runs in the background with an icon in\n"
                    "the system tray; every setting is in that icon's menu.\n"
                    "\n"
                    "  --help        show this help and exit\n"
                    "  --version     show the version and exit\n"
                    "\n"
                    "Commands for a running instance (for keyboard shortcuts and scripts):\n"
                    "  pause         stop managing windows until resumed\n"
                    "  resume        manage windows again\n"
                    "  maximize-all  forget this monitor set's remembered places and maximize every window\n"
                    "  status        print trust, pause state and window counts\n"
                    "  quit          quit the running instance\n"
                    "  windows       list every window with how it is handled and why\n"
                    "  preferences   open the preferences window\n"
                    "  get KEY       print a setting (keys and values: man ostrel)\n"
                    "  set KEY VALUE change a setting at once and store it\n"
                    "\n"
                    "  gnome-extension install\n"
                    "                install the GNOME Shell extension for this user and enable it\n"
                    "                (GNOME on Wayland; it runs from the next login)\n",
                0};
    }
    if (argument == "--version") return {Action::version, "ostrel " + version + "\n", 0};
    return usageError("unknown argument '" + printable(argument) + "'");
}

}  // namespace ostrel::CommandLine
