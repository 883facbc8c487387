// One managed client window as the cache holds it: decoded properties and geometry, and the
// pure rules that turn them into window attributes and move/resize requests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/Rect.h"
#include "platform/x11/PropertyDecoders.h"

namespace ostrel {

// _NET_WM_WINDOW_TYPE, the first entry this program knows (the list is in order of preference).
enum class WindowType { none, normal, dialog, utility, toolbar, menu, splash, dock, desktop, other };

struct WindowStates {
    bool fullscreen = false;
    bool hidden = false;
    bool maximizedVert = false;
    bool maximizedHorz = false;
    bool modal = false;
    bool skipTaskbar = false;
};

// _NET_WM_ALLOWED_ACTIONS; when the window manager has not set it, everything counts as allowed.
struct AllowedActions {
    bool known = false;
    bool move = true;
    bool resize = true;
};

// A _NET_MOVERESIZE_WINDOW request with NorthWest gravity: x, y are the frame's outer top-left,
// width and height the client's size. Only the flagged fields are sent.
struct MoveResizeRequest {
    bool setX = false, setY = false, setWidth = false, setHeight = false;
    std::int32_t x = 0, y = 0;
    std::uint32_t width = 0, height = 0;
};

struct ClientWindow {
    std::uint32_t id = 0;

    // Properties.
    WindowType type = WindowType::none;
    WindowStates states;
    AllowedActions actions;
    std::optional<std::uint32_t> wmState;
    std::optional<X11Props::SizeHints> hints;
    X11Props::FrameExtents netExtents;
    X11Props::FrameExtents gtkExtents;
    std::optional<std::string> netName;
    std::optional<std::string> wmName;
    std::optional<X11Props::WmClass> wmClass;
    std::uint32_t transientFor = 0;
    std::optional<std::int32_t> netPid;
    std::optional<std::string> clientMachine;
    std::optional<std::string> gtkApplicationId;
    std::optional<std::string> kdeDesktopFile;
    // Some side of _NET_WM_STRUT, of _NET_WM_STRUT_PARTIAL, is above zero.
    bool strutReserves = false;
    bool strutPartialReserves = false;

    // Application identity worked out from the class and desktop-entry properties.
    std::optional<std::string> bundleIdentifier;
    std::optional<std::string> localizedName;
    std::optional<std::string> legacyIdentifier;
    std::vector<std::string> categories;

    // Process: from the X-Resource extension when the server tells, else from _NET_WM_PID.
    std::optional<std::int32_t> resPid;

    // Geometry, root coordinates. `frame` is the child of the root that holds the client (the
    // client itself when nothing reparented it); frameRect includes its X border. The client's
    // place inside its frame changes only when the decorations do, so a frame move needs no
    // request to keep clientRoot() true.
    std::uint32_t frame = 0;
    bool geometryKnown = false;
    Rect frameRect;
    Point clientOffset;  // client origin relative to the frame's outer top-left
    Size clientSize;
    Point clientParentPos;  // last parent-relative position a real ConfigureNotify reported

    Point clientRoot() const {
        return {frameRect.minX() + clientOffset.x, frameRect.minY() + clientOffset.y};
    }

    bool clientMapped = false;
    bool frameMapped = false;

    // "AXTitle": _NET_WM_NAME, else WM_NAME.
    std::optional<std::string> title() const;
    // "AXSubrole": standard, dialog, floating, or unknown for docks, desktops and the like.
    std::string subrole() const;
    bool isMinimized() const;
    bool isFullScreen() const;
    // A window an application shows as its own (not a dock, desktop or panel).
    bool isOrdinary() const;
    // Desktop furniture without a window type: a panel, launcher or desklet announces itself by
    // keeping out of the taskbar or by reserving screen space; no application window does either.
    bool isFurniture() const;
    bool reservesSpace() const { return strutReserves || strutPartialReserves; }
    // A message box of a program known to show nothing else (xmessage carries no type, no
    // transient parent and no size limits, so its class is the only thing that tells).
    bool isMessageBox() const;
    bool canMove() const;
    bool canResize() const;

    // The outer frame: client plus _NET_FRAME_EXTENTS, minus _GTK_FRAME_EXTENTS shadows.
    std::optional<Rect> outerFrame() const;
    // Frame and client sizes agree with the extents (as they do whenever the manager has
    // finished configuring the window).
    bool sizesConsistent() const;
    // The request that puts the outer frame's origin (when `origin`) or size (when `size`) at
    // `target`. Absent when the geometry is unknown or the values are out of X's range.
    std::optional<MoveResizeRequest> requestFor(std::optional<Point> origin, std::optional<Size> size) const;
    // The client size a manager that honours the resize increments gives for `request`: whole
    // steps above the base size, rounded down, never under the minimum. Absent when the request
    // sets no size or the window has no increments.
    std::optional<Size> cellFitClientSize(const MoveResizeRequest& request) const;
    // Where a ConfigureWindow of the client itself must ask to be, for a manager without
    // _NET_MOVERESIZE_WINDOW, so that the frame's top-left lands at the request's x, y: the
    // manager places the frame by the window's own WM_NORMAL_HINTS gravity (NorthWest when
    // unset), whose reference point is a corner, an edge's middle or the centre of the frame,
    // and with Static gravity the client's own place inside it.
    Point configurePosition(const MoveResizeRequest& request) const;
};

}  // namespace ostrel
