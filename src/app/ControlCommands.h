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
};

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

// --- The command line's side. ---

// "pause", "resume", "maximize-all", "status".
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
// instance") or the instance reports an error, 2 for a usage error.
int runControlCommand(const std::vector<std::string>& arguments, const ControlSender& send, std::ostream& out,
                      std::ostream& err);

}  // namespace ostrel
