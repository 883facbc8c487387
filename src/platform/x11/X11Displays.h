// Displays (RandR monitors), the trust check, and the watch of the root window: monitor and
// work-area changes, a growing client list, and the end of the X connection.
//
// Threads: a reader thread of its own waits for the root window's events on this object's
// connection; queries (screens(), pointerLocation(), isTrusted()...) run on the caller's thread,
// normally the main thread, over the same connection (XCB hands each reply to its requester).
// The change and connection-lost handlers run on the main thread, as tasks of the main queue.
// The client-list handler runs on the reader thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/DisplayProvider.h"
#include "platform/SerialQueue.h"
#include "platform/Trust.h"
#include "platform/x11/ManagerConduct.h"
#include "platform/x11/MonitorLayout.h"
#include "platform/x11/X11EventThread.h"

namespace ostrel {

class X11Displays final : public DisplayProvider, public Trust {
public:
    // Connects to `displayName` (empty: $DISPLAY) and starts watching. `helpLocation` is what
    // settingsLocation() returns. `mainQueue` and `conduct` must outlive this object; without a
    // conduct, the object keeps one of its own.
    X11Displays(SerialQueue& mainQueue, const std::string& displayName, std::string helpLocation,
                ManagerConduct& conduct);
    X11Displays(SerialQueue& mainQueue, const std::string& displayName, std::string helpLocation);
    ~X11Displays() override;

    bool isConnected() const;
    // Called once, on the main thread, when the connection to the X server ends (the server
    // stopped, the session ended). Set it before the main loop runs.
    void setConnectionLostHandler(std::function<void()> handler);
    // Called on the reader thread each time _NET_CLIENT_LIST gains a window. It must return at
    // once and be safe from any thread (post to a queue; never call back into the X objects).
    void setClientListGrewHandler(std::function<void()> handler);
    // Requests and round trips of this connection.
    X11Counters& counters() { return reader.connection().counters(); }

    // DisplayProvider. The change handler runs when RandR, the root window's size, the work
    // area or a dock's strut changed and the screens really differ from the last ones the
    // change check saw (queries never move that mark); bursts of changes are gathered for
    // 50 ms first. Queries answer from a snapshot the same events refresh, so asking on every
    // pointer move costs no round trip while nothing changes.
    std::vector<ScreenInfo> screens() override;
    std::optional<std::string> displayUUID(std::uint32_t displayNumber) override;
    bool isBuiltIn(std::uint32_t displayNumber) override;
    Size physicalSizeMM(std::uint32_t displayNumber) override;
    // The screen under the pointer (the primary when the pointer is on none).
    std::optional<ScreenInfo> mainScreen() override;
    Point pointerLocation() override;
    void setChangeHandler(std::function<void()> handler) override;

    // Trust: an X server with an EWMH window manager (a check window that points back to
    // itself) that carries out this program's requests, as _NET_MOVERESIZE_WINDOW or as the
    // client's own ConfigureWindow, and does not arrange windows itself (the conduct: by the
    // name it announces, or by answering requests with frames of its own). The manager's part
    // is kept until the root's manager properties change or the check window is destroyed, so
    // asking every second costs no round trip while nothing changes.
    bool isTrusted() override;
    std::optional<std::string> tilingManager() override;
    bool requestTrustWithPrompt() override;
    std::string settingsLocation() override;

private:
    struct Snapshot {
        std::vector<MonitorInfo> monitors;  // ordered, primary first
        std::vector<ScreenInfo> screens;
    };
    struct Handlers {
        std::mutex mutex;
        std::function<void()> change, lost, grew;
        bool lostReported = false;
        X11Displays* owner = nullptr;  // cleared when the object goes; main-queue tasks check it
        std::atomic<bool> checkPending{false};
        std::unique_ptr<TimerHandle> checkTimer;  // main thread only
    };

    void onEvent(const xcb_generic_event_t* ev);
    void onLost();
    void markChanged();
    void scheduleChangeCheck();
    static bool differ(const Snapshot& a, const Snapshot& b);
    void checkChange();
    Snapshot computeLocked();
    const Snapshot& snapshotLocked();
    std::optional<Point> pointerRootLocked();
    bool computeTrustLocked();
    // Brings the kept answer up to date; whether an EWMH manager runs.
    bool managerPresentLocked();

    X11Displays(SerialQueue& mainQueue, const std::string& displayName, std::string helpLocation,
                ManagerConduct* shared);

    SerialQueue& mainQueue;
    std::string help;
    std::unique_ptr<ManagerConduct> ownConduct;
    ManagerConduct& conduct;
    std::shared_ptr<Handlers> handlers = std::make_shared<Handlers>();
    X11EventThread reader;

    std::mutex mutex;                      // guards the fields below and the query paths
    std::optional<Snapshot> last;          // what the queries answer from
    std::optional<Snapshot> reported;      // what the change check compares against
    std::set<std::uint32_t> watchedDocks;  // windows with a strut whose property changes we hear
    bool hearingRootChildren = false;      // root SubstructureNotify selected (no work area seen)
    std::atomic<bool> cacheStale{true};    // set by the reader thread
    std::unordered_map<std::uint32_t, std::string> atomNames;
    std::set<std::uint32_t> knownClients;  // reader thread only

    // Set by the reader thread whenever the kept trust answer may be out of date.
    std::atomic<bool> trustStale{true};
    std::atomic<std::uint32_t> watchedCheckWindow{0};
    bool trustAnswer = false;  // guarded by mutex
};

}  // namespace ostrel
