// The platform interfaces over the window cache, the frame writer and the application index.
#include "platform/x11/X11Windows.h"

#include <unistd.h>

#include <utility>

#include "platform/x11/UrlOpener.h"

namespace ostrel {

namespace {

// Answers questions about windows and applications from the cache and passes frame changes to the
// writer. Elements carry a window id or a process id, and those made by another access object are
// refused. The application lists and the window list refresh the cache before reading it, while
// attribute reads take it as it stands, so their freshness depends on an earlier refresh.
// Positions go out relative to the view's axOrigin and come back in with that origin added, so
// both directions must use the same convention.
std::string thisHostName() {
    char host[256] = {};
    // One byte less than the buffer is offered, so the last zero stays as terminator even if a
    // long name is cut without one.
    if (::gethostname(host, sizeof host - 1) == 0) return host;
    return {};
}

// The bits of a resource id the server leaves to its client.
std::uint32_t resourceIdMask(const XConnection& conn) {
    const xcb_setup_t* s = conn.setup();
    // Without a setup the low 21 bits are assumed: id 0x2400007 then splits into the client's base
    // 0x2400000 and its own part 7.
    return s ? s->resource_id_mask : 0x1FFFFF;
}

// Goes by the same subrole text that copyAttribute returns for AXSubrole, so the two answers
// agree; any other subrole becomes other.
WindowKind kindOf(const ClientWindow& w) {
    const std::string subrole = w.subrole();
    if (subrole == "AXStandardWindow") return WindowKind::standard;
    if (subrole == "AXDialog") return WindowKind::dialog;
    if (subrole == "AXFloatingWindow") return WindowKind::floating;
    return WindowKind::other;
}

}  // namespace

// The nullptr selects the private constructor, since a reference parameter cannot take it.
X11Windows::X11Windows(const std::string& displayName, DesktopEntries& e, UrlOpener& o, XErrorLog errors)
    : X11Windows(displayName, e, o, nullptr, std::move(errors)) {}

X11Windows::X11Windows(const std::string& displayName, DesktopEntries& e, UrlOpener& o, ManagerConduct& c,
                       XErrorLog errors)
    : X11Windows(displayName, e, o, &c, std::move(errors)) {}

// Members are built in the order the class declares them, and each takes references to earlier
// ones: requests needs conn, cache needs requests and index, writer needs cache and conduct.
// ownConduct must likewise come before conduct, which may refer to it. Reordering the declarations
// would hand out references to objects not yet built.
X11Windows::X11Windows(const std::string& displayName, DesktopEntries& e, UrlOpener& o,
                       ManagerConduct* shared, XErrorLog errors)
    : conn(displayName),
      requests(conn, std::move(errors)),
      lookups(e),
      index(lookups, thisHostName(), resourceIdMask(conn)),
      cache(requests, index),
      opener(o),
      ownConduct(shared ? nullptr : std::make_unique<ManagerConduct>()),
      conduct(shared ? *shared : *ownConduct),
      writer(requests, cache, conduct) {}

X11Windows::~X11Windows() = default;

bool X11Windows::isConnected() const { return conn.ok(); }

// For use inside cache.read with the view given there. Null is an ordinary answer, which callers
// turn into "no value" or false.
const ClientWindow* X11Windows::window(const WindowCache::View& view, const Element& element) const {
    if (element.access != this || element.isApplication()) return nullptr;
    return view.window(static_cast<xcb_window_t>(element.id));
}

// Does not look in the cache, so a nonzero id may belong to a window that has since gone. 0 is no
// valid X window id and can therefore mean "none".
xcb_window_t X11Windows::windowId(const Element& element) const {
    if (element.access != this || element.isApplication()) return 0;
    return static_cast<xcb_window_t>(element.id);
}

// ---- workspace ----------------------------------------------------------------------------

std::vector<RunningApplication> X11Windows::runningApplications() {
    cache.refresh();
    return cache.read([](const WindowCache::View& view) {
        std::vector<RunningApplication> out;
        for (const ApplicationWindows& a : view.applications()) out.push_back(a.app);
        return out;
    });
}

std::optional<RunningApplication> X11Windows::frontmostApplication() {
    cache.refresh();
    return cache.read([](const WindowCache::View& view) -> std::optional<RunningApplication> {
        // 0 means that no window is active, so it is not looked up.
        const ClientWindow* active = view.activeWindow() == 0 ? nullptr : view.window(view.activeWindow());
        if (!active) return std::nullopt;
        const std::int32_t pid = view.pidOf(*active);
        // The active window leads to its process id, and that id to the application entry. The
        // entry is returned as a copy, so it stays usable after the read ends.
        for (const ApplicationWindows& a : view.applications())
            if (a.app.pid == pid) return a.app;
        return std::nullopt;
    });
}

std::optional<std::string> X11Windows::urlForApplication(const std::string& bundleIdentifier) {
    return lookups.locationOf(bundleIdentifier);
}

std::string X11Windows::displayNameAtPath(const std::string& path) {
    return DesktopEntries::displayNameAt(path);
}

bool X11Windows::openURL(const std::string& url) { return opener.open(url); }

// ---- window access ------------------------------------------------------------------------

std::optional<AttributeValue> X11Windows::copyAttribute(const Element& element, std::string_view attribute) {
    if (element.access != this) return std::nullopt;
    // Asked once, before the cache is read, so the whole answer rests on one state of the conduct.
    const bool arranged = conduct.arrangesWindows();
    return cache.read([&](const WindowCache::View& view) -> std::optional<AttributeValue> {
        if (element.isApplication()) {
            const std::int32_t pid = element.applicationPid();
            // Answered before the search, so it holds for any process id, even one that has no
            // windows.
            if (attribute == "AXRole") return AttributeValue(std::string("AXApplication"));
            for (const ApplicationWindows& a : view.applications()) {
                if (a.app.pid != pid) continue;
                if (attribute == "AXWindows") {
                    std::vector<Element> list;
                    for (xcb_window_t id : a.windows) list.push_back(Element{this, id});
                    return AttributeValue(std::move(list));
                }
                if (attribute == "AXTitle" && a.app.localizedName)
                    return AttributeValue(*a.app.localizedName);
                // The application was found but has no such attribute, or no name for AXTitle;
                // looking at further entries would not help.
                return std::nullopt;
            }
            // A process without windows (or gone): an empty list, as for any application.
            if (attribute == "AXWindows") return AttributeValue(std::vector<Element>{});
            return std::nullopt;
        }
        const ClientWindow* w = window(view, element);
        if (!w) return std::nullopt;
        if (attribute == "AXRole") return AttributeValue(std::string("AXWindow"));
        if (attribute == "AXSubrole") return AttributeValue(w->subrole());
        if (attribute == "AXTitle") {
            if (auto t = w->title()) return AttributeValue(*t);
            return std::nullopt;
        }
        if (attribute == "AXMinimized") return AttributeValue(w->isMinimized());
        if (attribute == "AXFullScreen") return AttributeValue(w->isFullScreen());
        // Main and focused are the same question here: whether this is the active window.
        if (attribute == "AXMain" || attribute == "AXFocused")
            return AttributeValue(w->id == view.activeWindow());
        // WM_NORMAL_HINTS' resize increments: the steps in which the client takes sizes.
        if (attribute == "AXResizeIncrement") {
            if (w->hints && w->hints->increment) return AttributeValue(*w->hints->increment);
            return std::nullopt;
        }
        if (attribute == "AXPosition" || attribute == "AXSize") {
            // Under a manager that arranges windows itself, frames are its business, not ours.
            if (arranged) return std::nullopt;
            auto outer = w->outerFrame();
            if (!outer) return std::nullopt;
            // An outer frame at (1930, 40) with the origin at (1920, 0) is reported as position
            // (10, 40). The size needs no conversion.
            const Point origin = view.axOrigin();
            if (attribute == "AXPosition")
                return AttributeValue(Point{outer->minX() - origin.x, outer->minY() - origin.y});
            return AttributeValue(Size{outer->width(), outer->height()});
        }
        return std::nullopt;
    });
}

// Collects in one cache read what would otherwise take several copyAttribute calls, so all the
// facts describe the same state of the window. A missing title becomes an empty string here, where
// copyAttribute gives no value.
std::optional<WindowFacts> X11Windows::readWindow(const Element& element) {
    const bool arranged = conduct.arrangesWindows();
    return cache.read([&](const WindowCache::View& view) -> std::optional<WindowFacts> {
        const ClientWindow* w = window(view, element);
        if (!w) return std::nullopt;
        WindowFacts facts;
        facts.kind = kindOf(*w);
        facts.title = w->title().value_or("");
        facts.minimized = w->isMinimized();
        facts.fullScreen = w->isFullScreen();
        facts.movable = !arranged && w->canMove();
        facts.resizable = !arranged && w->canResize();
        // The frame stays unset when it is not known or when the manager arranges windows,
        // matching what AXPosition and AXSize answer.
        if (auto outer = w->outerFrame(); outer && !arranged) {
            const Point origin = view.axOrigin();
            facts.frame = Rect{Point{outer->minX() - origin.x, outer->minY() - origin.y},
                               Size{outer->width(), outer->height()}};
        }
        if (w->hints && w->hints->increment) facts.resizeIncrement = *w->hints->increment;
        return facts;
    });
}

// Position and size are the only attributes that can be settable, and neither is while the manager
// arranges windows.
bool X11Windows::isAttributeSettable(const Element& element, std::string_view attribute) {
    if (conduct.arrangesWindows()) return false;
    return cache.read([&](const WindowCache::View& view) {
        const ClientWindow* w = window(view, element);
        if (!w) return false;
        if (attribute == "AXPosition") return w->canMove();
        if (attribute == "AXSize") return w->canResize();
        return false;
    });
}

bool X11Windows::setAttribute(const Element& element, std::string_view attribute,
                              const AttributeValue& value) {
    const xcb_window_t id = windowId(element);
    if (id == 0) return false;
    if (attribute == "AXPosition") {
        // get_if gives null when the value holds another type, so a Size passed as a position is
        // refused before anything is sent.
        const Point* p = std::get_if<Point>(&value);
        if (!p) return false;
        const Point origin = cache.axOrigin();
        // Undoes the subtraction made when reading: (10, 40) with the origin at (1920, 0) is
        // written as (1930, 40). The empty size marks this as a move alone.
        return writer.write({id, Point{p->x + origin.x, p->y + origin.y}, std::nullopt});
    }
    if (attribute == "AXSize") {
        const Size* s = std::get_if<Size>(&value);
        if (!s) return false;
        return writer.write({id, std::nullopt, *s});
    }
    return false;
}

// Hands all the writes to the writer in one call and converts the frames it returns back to the
// callers' coordinates.
std::vector<std::optional<Rect>> X11Windows::applyFrames(const std::vector<FrameWrite>& writes) {
    const Point origin = cache.axOrigin();
    std::vector<FrameTarget> targets;
    targets.reserve(writes.size());
    // An element that is not one of our windows is kept as id 0 instead of being left out, so
    // target i still belongs to write i: with a foreign element second of three, there are still
    // three targets.
    for (const FrameWrite& w : writes)
        targets.push_back({windowId(w.window), Point{w.origin.x + origin.x, w.origin.y + origin.y}, w.size});
    auto frames = writer.apply(targets);
    // Read again because the origin may have changed while the writer waited; the returned frames
    // are converted with the newer one.
    const Point after = cache.axOrigin();
    for (auto& frame : frames)
        if (frame)
            frame = Rect{Point{frame->minX() - after.x, frame->minY() - after.y},
                         Size{frame->width(), frame->height()}};
    return frames;
}

Element X11Windows::applicationElement(std::int32_t pid) { return Element::application(this, pid); }

// An application element carries its process id, so only window elements need the cache.
std::optional<std::int32_t> X11Windows::processID(const Element& element) {
    if (element.access != this) return std::nullopt;
    if (element.isApplication()) return element.applicationPid();
    return cache.read([&](const WindowCache::View& view) -> std::optional<std::int32_t> {
        const ClientWindow* w = window(view, element);
        if (!w) return std::nullopt;
        return view.pidOf(*w);
    });
}

void X11Windows::setGlobalTimeout(float seconds) { writer.setTimeout(seconds); }

// ---- window list --------------------------------------------------------------------------

std::optional<std::vector<OnScreenWindow>> X11Windows::onScreenWindows() {
    if (!conn.ok()) return std::nullopt;
    // Refreshed before the tree is asked for, so that windows opened since the last refresh can be
    // matched to their clients below.
    cache.refresh();
    auto cookie = xcb_query_tree(conn.get(), conn.root());
    requests.sent();
    requests.waited();
    auto tree = requests.take(xcb_query_tree_reply, cookie);
    if (!tree) return std::nullopt;
    // This array lies inside the reply, so tree must stay alive until the loop is done.
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    return cache.read([&](const WindowCache::View& view) {
        std::vector<OnScreenWindow> out;
        const Point origin = view.axOrigin();
        // QueryTree lists bottom to top; the list is front to back.
        for (int i = count - 1; i >= 0; --i) {
            // The root's children are looked up as frames, and a child that belongs to no known
            // client is left out.
            const ClientWindow* w = view.clientOfFrame(children[i]);
            // Client and frame must both be mapped; a window hidden through either one is not on
            // screen. Without known geometry there would be no bounds to report.
            if (!w || !w->clientMapped || !w->frameMapped || !w->geometryKnown) continue;
            OnScreenWindow entry;
            entry.ownerPID = view.pidOf(*w);
            // The order of the tests matters: docks get 20 and desktops -1 before isOrdinary is
            // asked, and whatever is left, being none of these, gets 3.
            entry.layer = w->type == WindowType::dock      ? 20
                          : w->type == WindowType::desktop ? -1
                          : w->isOrdinary()                ? 0
                                                           : 3;
            // These bounds are given even while the manager arranges windows, unlike AXPosition
            // and AXSize, because this list does not ask conduct.
            entry.bounds = Rect(w->frameRect.minX() - origin.x, w->frameRect.minY() - origin.y,
                                w->frameRect.width(), w->frameRect.height());
            out.push_back(entry);
        }
        return std::optional<std::vector<OnScreenWindow>>(std::move(out));
    });
}

}  // namespace ostrel
