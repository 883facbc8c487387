// Window access, workspace and window list over one XCB connection, with a cache of every
// client window that the server's events keep true.
//
// Threads: every operation may be called from any thread; one mutex serialises them (the engine
// queue makes nearly all calls; the menu asks frontmostApplication() from the main thread, which
// then waits at most for one write in progress, that is the global request timeout).
//
// Cost: runningApplications() is the per-tick refresh. It reads the events already received,
// makes one round trip so that everything the server sent has arrived, and fetches only what
// those events marked as changed (a second round trip; new windows take one or two more). Every
// attribute read after it is served from the cache without a request. A write sends one
// _NET_MOVERESIZE_WINDOW (or, to a manager that lists none, a ConfigureWindow of the client,
// which ICCCM managers grant as the client's own request) and waits, at most the global
// timeout, for the window manager's answer, then reads the window's geometry once more (one
// round trip), so that the frame read back is the one the window really took. A move alone
// is held back until the next operation, which sends it first: when that is a resize of the
// same window, the two go out as one move-and-resize, carried out by the manager in one step
// (a new terminal under openbox stands at its place in half the time it takes when it moves
// and then resizes, as two requests each answered in turn). Callers follow a move with a
// resize or a read; a move followed by nothing waits for the next call.
//
// What the window managers do that this relies on or works around (openbox, xfwm4, icewm and
// fluxbox as measured):
// - _NET_MOVERESIZE_WINDOW with NorthWest gravity and the outer origin lands exactly on all
//   four; Static gravity is off by the frame border on openbox and fluxbox, so it is not used.
// - The outer frame is the client's root position minus _NET_FRAME_EXTENTS (never the client's
//   parent-relative position: icewm nests a container at (0,0)); fluxbox's frame window has an
//   X border of 1, which the frame rectangle includes.
// - Extents can arrive after the map (xfwm4, fluxbox) and change on maximize: their
//   PropertyNotify refetches them and the client's place in the frame.
// - openbox sends nothing at all when it refuses to resize a fixed-size window, so such a size
//   write waits at most 50 ms; xfwm4 answers with a synthetic ConfigureNotify; fluxbox and icewm
//   resize the window anyway. fluxbox configures in several steps, hence the short quiet time
//   before a write that did not land as asked is taken as answered.
// - _NET_WM_STATE is absent on fluxbox until a state is set, _NET_WM_PID is absent on xeyes and
//   xmessage (the X-Resource extension still knows their process), _NET_CLIENT_LIST is absent on
//   xfwm4 before the first client, xfwm4 leaves garbage in WM_STATE's icon word: all read as
//   "not there" or are ignored.
// - _NET_CLIENT_LIST_STACKING is stale on fluxbox and icewm, so the window list comes from the
//   root's own window tree.
#pragma once

#include <xcb/xcb.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/WindowAccess.h"
#include "platform/WindowList.h"
#include "platform/Workspace.h"
#include "platform/x11/ClientWindow.h"
#include "platform/x11/DesktopEntries.h"
#include "platform/x11/ManagerConduct.h"
#include "platform/x11/MonitorLayout.h"
#include "platform/x11/XConnection.h"

namespace ostrel {

class UrlOpener;

class X11Windows final : public WindowAccess, public Workspace, public WindowList {
public:
    // Application elements carry this bit in their id; window elements are plain window ids.
    static constexpr std::uint64_t applicationTag = std::uint64_t(1) << 63;
    // Process ids given to windows whose process is unknown: this base plus the X client's
    // index, so that one client's windows stay together.
    static constexpr std::int32_t syntheticPidBase = 0x40000000;

    // Empty display name: $DISPLAY. `entries`, `opener` and `conduct` must outlive this object.
    // The writer tells `conduct` how the manager answers its requests, and keeps its hands off
    // the windows (frames unreadable, nothing settable or written) while `conduct` says the
    // manager arranges them itself. Without one, the object keeps a conduct of its own.
    X11Windows(const std::string& displayName, DesktopEntries& entries, UrlOpener& opener,
               ManagerConduct& conduct);
    X11Windows(const std::string& displayName, DesktopEntries& entries, UrlOpener& opener);
    ~X11Windows() override;

    bool isConnected() const;
    // Requests and round trips made on this connection so far.
    X11Counters& counters() { return conn.counters(); }
    // A round trip on this connection (see XConnection::sync).
    void roundTrip() { conn.sync(); }

    // WindowAccess
    std::optional<AttributeValue> copyAttribute(const Element& element, std::string_view attribute) override;
    bool setAttribute(const Element& element, std::string_view attribute,
                      const AttributeValue& value) override;
    std::vector<std::optional<Rect>> applyFrames(const std::vector<FrameWrite>& writes) override;
    bool isAttributeSettable(const Element& element, std::string_view attribute) override;
    Element applicationElement(std::int32_t pid) override;
    std::optional<std::int32_t> processID(const Element& element) override;
    void setGlobalTimeout(float seconds) override;

    // Workspace
    std::vector<RunningApplication> runningApplications() override;
    std::optional<RunningApplication> frontmostApplication() override;
    std::optional<std::string> urlForApplication(const std::string& bundleIdentifier) override;
    std::string displayNameAtPath(const std::string& path) override;
    bool openURL(const std::string& url) override;

    // WindowList
    std::optional<std::vector<OnScreenWindow>> onScreenWindows() override;

private:
    // `shared` null: a conduct of its own.
    X11Windows(const std::string& displayName, DesktopEntries& entries, UrlOpener& opener,
               ManagerConduct* shared);

    enum Prop : std::uint8_t {
        pType,
        pState,
        pWmState,
        pActions,
        pHints,
        pNetExtents,
        pGtkExtents,
        pNetName,
        pWmName,
        pClass,
        pTransient,
        pPid,
        pMachine,
        pGtkAppId,
        pKdeDesktop,
        pStrut,
        pStrutPartial,
        propCount
    };
    // What the events said has changed since it was last fetched.
    struct Dirt {
        std::uint32_t props = 0;  // bit per Prop
        bool geometry = false;
        bool frame = false;  // find the frame again (the window was reparented)
    };
    struct AppInfo {
        RunningApplication app;
        std::vector<xcb_window_t> windows;  // _NET_CLIENT_LIST order
    };

    // Caller holds `mutex` for everything below.
    void refreshLocked();
    void drainQueued();
    // Applies one event; returns the client whose geometry it concerns when it is a
    // ConfigureNotify of a client or its frame, else 0.
    xcb_window_t processEvent(const xcb_generic_event_t* ev);
    bool anyDirt() const;
    // Fetches what the dirt asks for, everything or only one window's.
    void fetchDirty(xcb_window_t only = 0);
    void fetchGeometryNow(xcb_window_t window);
    void applyProperty(ClientWindow& w, Prop prop, const PropertyValue& value);
    void updateIdentity(ClientWindow& w);
    // The window's process when it runs on this machine.
    std::optional<std::int32_t> localPid(const ClientWindow& w) const;
    void setClientList(const std::vector<xcb_window_t>& list);
    void forget(xcb_window_t window);
    std::int32_t pidOf(const ClientWindow& w) const;
    const std::vector<AppInfo>& apps();
    const ClientWindow* window(const Element& element) const;
    // A move or resize asked of the window manager, and what tells that it was answered.
    struct SentWrite {
        xcb_window_t window = 0;
        std::optional<Point> origin;
        std::optional<Size> size;
        bool alreadyThere = false;  // nothing was sent: the window stands as asked
        std::uint32_t sentAt = 0;
        std::optional<Size> cellFit;  // the client size a cell-sized window is expected to take
        Size clientSizeBefore;
        bool fixedSize = false;
        // The outer frame before the write, when the answer tells how the manager treats
        // requests: a resize of a resizable window that is neither maximized nor full screen.
        std::optional<Rect> judgedFrom;
    };
    // Sends _NET_MOVERESIZE_WINDOW for the outer origin and/or size, or, where the manager does
    // not support that message, a ConfigureWindow of the client (which a manager grants as the
    // client's own request); absent when the window is gone or the values cannot be asked for.
    std::optional<SentWrite> send(xcb_window_t window, std::optional<Point> origin, std::optional<Size> size);
    // Waits, at most the global timeout, for the answer; false when the window went meanwhile.
    bool await(const SentWrite& sent);
    // What the wait for one write found.
    struct Answer {
        bool answered = false;  // the manager or client said something of the window
        bool gone = false;      // the window went meanwhile
    };
    // Waits for the answers to all writes at once, each with its own deadline (absent entries
    // were never sent and are skipped).
    std::vector<Answer> awaitAll(const std::vector<std::optional<SentWrite>>& sent);
    // Whether the outer frame stands at the asked origin and size (either may be absent).
    static bool reached(const ClientWindow& w, std::optional<Point> origin, std::optional<Size> size);
    // Sends a held move and waits for its answer; every operation but a resize of the same
    // window does this first, so that the move is carried out before it and what it reads is
    // the answer.
    void settleLocked();
    xcb_atom_t atomOf(Prop prop) const;
    // Whether the manager lists _NET_MOVERESIZE_WINDOW in _NET_SUPPORTED; read again after the
    // root's manager properties change.
    bool managerMovesByMessage();
    // Tells the conduct what the answer to `sent` showed.
    void judgeAnswer(const SentWrite& sent, bool answered);

    mutable std::mutex mutex;
    XConnection conn;
    DesktopEntries& entries;
    UrlOpener& opener;
    std::unique_ptr<ManagerConduct> ownConduct;
    ManagerConduct& conduct;
    std::optional<bool> movesByMessage;  // unknown until asked, and again after a change
    std::string hostName;
    std::atomic<float> timeoutSeconds{0.25f};

    std::unordered_map<xcb_window_t, ClientWindow> windows;
    std::unordered_map<xcb_window_t, xcb_window_t> frameToClient;
    std::unordered_map<xcb_window_t, Dirt> dirt;
    std::vector<xcb_window_t> clientList;
    std::vector<xcb_window_t> pendingNew;
    // Sequence number of the fetch that last read a window's properties, client geometry
    // (slot clientSlot) and frame geometry (slot frameSlot); events older than it describe
    // changes the fetch already saw.
    static constexpr std::size_t clientSlot = propCount, frameSlot = propCount + 1;
    std::unordered_map<xcb_window_t, std::array<std::uint32_t, propCount + 2>> fetchedAt;
    xcb_window_t activeWindow = 0;
    bool clientListDirty = true;
    bool activeDirty = true;
    bool monitorsDirty = true;
    Point axOrigin;

    // A move asked for and not yet sent. A resize of the same window that comes next goes out
    // as one move-and-resize with it; anything else sends it alone and waits for its answer
    // first (settleLocked), and the destructor sends one still held.
    struct PendingMove {
        xcb_window_t window = 0;
        Point origin;
    };
    std::optional<PendingMove> pendingMove;

    // Applications in first-seen order, rebuilt when windows or their processes change.
    std::vector<std::int32_t> appOrder;
    std::vector<AppInfo> appCache;
    bool appsStale = true;
};

}  // namespace ostrel
