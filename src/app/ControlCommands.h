// The commands the command line sends to the running program: their dispatch there, and the
// command line's side of the exchange.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "app/SettingsCatalog.h"

namespace ostrel {

struct StatusReport {
    bool trusted = false;
    bool paused = false;
    std::int64_t windowsMaximized = 0;
    std::int64_t cannotFill = 0;
    // The tiling window manager the program stands aside for (empty when it gives no name).
    std::optional<std::string> tilingManager;
    std::string logPath;           // the diagnostic log in use; empty when unknown
    std::string settingsNotSaved;  // why the settings are not on disk; empty when they are
    std::string untrustedAdvice;   // while untrusted, what the user can do about it; may be empty
};

// One window as `ostrel windows` lists it.
struct WindowLine {
    std::uint64_t windowID = 0;
    std::string applicationID;
    std::string title;
    std::string handling;  // "maximized", "centred", "your arrangement", ...
    std::string reason;
};

// What the commands act on in the running program. The wiring forwards each operation to the
// tray menu's own command, so that a command does exactly what its menu item does, usage event
// included. Called on the main thread.
class ControlTarget {
public:
    virtual ~ControlTarget() = default;
    // Called only while status() says not paused (the menu's togglePause fits).
    virtual void pause() = 0;
    // Called only while status() says paused (the menu's togglePause fits).
    virtual void resume() = 0;
    virtual void maximizeAll() = 0;
    virtual StatusReport status() = 0;
    // Quits as the menu's Quit does; the reply is sent before the program ends.
    virtual void quit() = 0;
    // The value in use: the stored one, or the default when none is stored.
    virtual SettingValue setting(const SettingInfo& setting) = 0;
    // Applies a valid value at once and stores it. Empty when done, else what went wrong.
    virtual std::string changeSetting(const SettingInfo& setting, const SettingValue& value) = 0;
    // One entry per window the program sees.
    virtual std::vector<WindowLine> windows() = 0;
    // Opens the preferences window, as the menu's "Preferences…" does; false when there is none.
    virtual bool openPreferences() = 0;
    // Calls `done`, on any thread, once the program has finished one whole pass over the windows
    // that began after this call and the window server has then answered a round trip: what the
    // program wrote by then has reached the server. Returns at once.
    virtual void sync(std::function<void()> done) = 0;
};

// The lines of `ostrel windows`: window id (hexadecimal), application id ("-" when none),
// title in double quotes, handling and reason, separated by tabs; a title is cut at 60 bytes and
// control characters (tabs too) are shown as '?'. "no windows\n" when the list is empty.
std::string formatWindows(const std::vector<WindowLine>& windows);

// The status as the reply's "key: value" lines:
//   trusted: yes
//   standing aside: i3 arranges windows itself     (only while it stands aside)
//   paused: no
//   windows maximized: 3
//   cannot fill: 0
//   log: /tmp/ostrel-diag.log
//   settings not saved: <why>      (only while they are not)
std::string formatStatus(const StatusReport& report);

// The running program's answer to one request line. A reply starts with "ok" or
// "error: <message>" on a line of its own; what follows is the text to show.
std::string handleControlRequest(ControlTarget& target, const std::string& request);
// As handleControlRequest, with the reply handed to `reply`: at once, or for "sync" (answered
// "ok" with "synced") from whichever thread finishes the wait.
void answerControlRequest(ControlTarget& target, const std::string& request,
                          std::function<void(std::string)> reply);

// --- The command line's side. ---

// "pause", "resume", "maximize-all", "status", "quit", "get", "set", "windows", "preferences",
// "sync".
bool isControlCommand(std::string_view argument);

// The outcome of sending one request to the running program.
struct ControlExchange {
    enum class Result { replied, noInstance, failed };
    Result result = Result::failed;
    std::string reply;  // when replied
    std::string error;  // when failed
};
using ControlSender = std::function<ControlExchange(const std::string& request)>;

// Runs `arguments` (the command line without the program name; the first one a control
// command) against the running program: prints the reply's text to `out`, or a message to
// `err`. Returns the exit status: 0 done, 1 when no instance answers ("ostrel: no running
// instance") or the instance reports an error, 2 for a usage error, an unknown setting or a
// value the setting does not take (checked before anything is sent).
int runControlCommand(const std::vector<std::string>& arguments, const ControlSender& send, std::ostream& out,
                      std::ostream& err);

}  // namespace ostrel
