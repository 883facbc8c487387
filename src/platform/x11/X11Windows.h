// Window access, workspace and window list over one XCB connection: a thin front over the
// rooms that do the work. WindowCache keeps every client window true by the server's events;
// MoveResizeWriter puts windows at frames and waits for the manager's answers; ApplicationIndex
// groups windows into applications; DesktopEntryLookups answers what desktop entries tell;
// XRequests counts the requests and tells the errors.
//
// Threads: every operation may be called from any thread. Reads take the cache's short lock
// only; writes are serialised by the writer's own lock and wait for answers holding none of the
// cache's, so the menu's questions (running and frontmost applications, the window list) never
// wait for a write's timeout.
//
// Cost: runningApplications() is the per-tick refresh. It reads the events already received,
// makes one round trip so that everything the server sent has arrived, and fetches only what
// those events marked as changed (a second round trip; new windows take one or two more). Every
// attribute read after it, and readWindow(), is served from the cache without a request. A
// frame write (applyFrames) sends one _NET_MOVERESIZE_WINDOW for the move and the resize
// together (or, to a manager that lists none, a ConfigureWindow of the client, which ICCCM
// managers grant as the client's own request) and waits, at most the global timeout, for the
// window manager's answer, then reads the window's geometry once more (one round trip), so that
// the frame read back is the one the window really took. setAttribute("AXPosition"/"AXSize") is
// one such request for that value alone, sent and waited for at once.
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

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/WindowAccess.h"
#include "platform/WindowList.h"
#include "platform/Workspace.h"
#include "platform/linux/DesktopEntries.h"
#include "platform/x11/ApplicationIndex.h"
#include "platform/x11/DesktopEntryLookups.h"
#include "platform/x11/ManagerConduct.h"
#include "platform/x11/MoveResizeWriter.h"
#include "platform/x11/WindowCache.h"
#include "platform/x11/XConnection.h"
#include "platform/x11/XRequests.h"

namespace ostrel {

class UrlOpener;

class X11Windows final : public WindowAccess, public Workspace, public WindowList {
public:
    // Process ids given to windows whose process is unknown (see ApplicationIndex).
    static constexpr std::int32_t syntheticPidBase = ApplicationIndex::syntheticPidBase;

    // Empty display name: $DISPLAY. `entries`, `opener` and `conduct` must outlive this object.
    // The writer tells `conduct` how the manager answers its requests, and keeps its hands off
    // the windows (frames unreadable, nothing settable or written) while `conduct` says the
    // manager arranges them itself. Without one, the object keeps a conduct of its own. X errors
    // other than a window's going are told to `errors` (dropped when it is empty).
    X11Windows(const std::string& displayName, DesktopEntries& entries, UrlOpener& opener,
               ManagerConduct& conduct, XErrorLog errors = {});
    X11Windows(const std::string& displayName, DesktopEntries& entries, UrlOpener& opener,
               XErrorLog errors = {});
    ~X11Windows() override;

    bool isConnected() const;
    // Requests and round trips made on this connection so far.
    X11Counters& counters() { return conn.counters(); }
    // A round trip on this connection (see XConnection::sync).
    void roundTrip() { conn.sync(); }
    // The code of the latest X error on this connection, and how many there were.
    std::optional<std::uint8_t> lastErrorCode() const { return requests.lastErrorCode(); }
    std::uint64_t errorCount() const { return requests.errorCount(); }

    // WindowAccess
    std::optional<AttributeValue> copyAttribute(const Element& element, std::string_view attribute) override;
    bool setAttribute(const Element& element, std::string_view attribute,
                      const AttributeValue& value) override;
    std::vector<std::optional<Rect>> applyFrames(const std::vector<FrameWrite>& writes) override;
    std::optional<WindowFacts> readWindow(const Element& window) override;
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
               ManagerConduct* shared, XErrorLog errors);

    // The cached window an element names, or null (another access's element, an application).
    const ClientWindow* window(const WindowCache::View& view, const Element& element) const;
    // The window an element names, as the writer takes it (0 for anything but one of ours).
    xcb_window_t windowId(const Element& element) const;

    XConnection conn;
    XRequests requests;
    DesktopEntryLookups lookups;
    ApplicationIndex index;
    WindowCache cache;
    UrlOpener& opener;
    std::unique_ptr<ManagerConduct> ownConduct;
    ManagerConduct& conduct;
    MoveResizeWriter writer;
};

}  // namespace ostrel
