// The simulated desktop: tables of applications, windows and displays answering the platform
// interfaces, with each window's behaviours applied per call.
#include "platform/sim/SimDesktop.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <utility>

namespace ostrel {

namespace {

// Application elements carry this bit beside the pid; window ids never do.
constexpr std::uint64_t appElementBit = std::uint64_t{1} << 63;

constexpr std::string_view kWindows = "AXWindows";
constexpr std::string_view kRole = "AXRole";
constexpr std::string_view kSubrole = "AXSubrole";
constexpr std::string_view kTitle = "AXTitle";
constexpr std::string_view kMinimized = "AXMinimized";
constexpr std::string_view kFullScreen = "AXFullScreen";
constexpr std::string_view kPosition = "AXPosition";
constexpr std::string_view kSize = "AXSize";
constexpr std::string_view kResizeIncrement = "AXResizeIncrement";

using Overrides = std::vector<std::pair<std::string, std::optional<AttributeValue>>>;

const std::optional<AttributeValue>* findOverride(const Overrides& overrides, std::string_view attribute) {
    for (const auto& [name, value] : overrides) {
        if (name == attribute) return &value;
    }
    return nullptr;
}

void putOverride(Overrides& overrides, std::string attribute, std::optional<AttributeValue> value) {
    for (auto& [name, stored] : overrides) {
        if (name == attribute) {
            stored = std::move(value);
            return;
        }
    }
    overrides.emplace_back(std::move(attribute), std::move(value));
}

double stepDown(double requested, double base, double increment) {
    if (requested <= base) return base;
    if (!(increment > 0)) return requested;
    // The slack keeps an exact multiple that arrives as n − ε from rounding down a whole cell.
    return base + std::floor((requested - base) / increment + 1e-9) * increment;
}

}  // namespace

struct SimDesktop::WindowRecord {
    SimWindowId id = 0;
    std::int32_t pid = 0;
    SimWindow spec;  // spec.frame is where the window is now
    Rect home;       // where a fighting window returns to
    std::optional<double> revertAt;
    bool gone = false;
    std::uint64_t reads = 0;
    std::uint64_t writes = 0;
    std::vector<SimWrite> writeLog;
    Overrides overrides;
};

struct SimDesktop::AppRecord {
    SimApp app;
    std::vector<SimWindowId> windows;  // live windows, in the application's order
    Overrides overrides;
};

struct SimDesktop::Monitor {
    MonitorToken token = 0;
    InputEventType type = InputEventType::leftMouseDown;
    bool local = false;
    std::shared_ptr<const std::function<void()>> handler;
};

SimDesktop::SimDesktop(Clock& clock) : clock(clock) {}

SimDesktop::~SimDesktop() = default;

// --- Displays ------------------------------------------------------------------------------

std::uint32_t SimDesktop::nextDisplayNumber() const {
    std::uint32_t next = 1;
    for (const auto& d : displays) {
        if (d.number && *d.number >= next) next = *d.number + 1;
    }
    return next;
}

void SimDesktop::assignNumber(SimDisplay& d) const {
    if (d.noNumber) {
        d.number.reset();
    } else if (!d.number) {
        d.number = nextDisplayNumber();
    }
}

std::size_t SimDesktop::addDisplay(SimDisplay display) {
    std::lock_guard lock(mutex);
    assignNumber(display);
    displays.push_back(std::move(display));
    return displays.size() - 1;
}

void SimDesktop::setDisplays(std::vector<SimDisplay> list) {
    std::lock_guard lock(mutex);
    displays.clear();
    for (auto& d : list) {
        assignNumber(d);
        displays.push_back(std::move(d));
    }
}

void SimDesktop::removeDisplay(std::size_t index) {
    std::lock_guard lock(mutex);
    if (index < displays.size()) displays.erase(displays.begin() + static_cast<std::ptrdiff_t>(index));
}

void SimDesktop::changeDisplays(std::vector<SimDisplay> list) {
    setDisplays(std::move(list));
    fireDisplayChange();
}

void SimDesktop::fireDisplayChange() {
    std::function<void()> handler;
    {
        std::lock_guard lock(mutex);
        handler = changeHandler;
    }
    if (handler) handler();
}

bool SimDesktop::hasDisplayChangeHandler() const {
    std::lock_guard lock(mutex);
    return static_cast<bool>(changeHandler);
}

std::size_t SimDesktop::displayCount() const {
    std::lock_guard lock(mutex);
    return displays.size();
}

Rect SimDesktop::toAX(const Rect& r) const {
    const double axisY = displays.empty() ? 0.0 : displays.front().frame.maxY();
    return Rect(r.minX(), axisY - r.maxY(), r.width(), r.height());
}

Rect SimDesktop::frameAX(std::size_t index) const {
    std::lock_guard lock(mutex);
    if (index >= displays.size()) return Rect();
    return toAX(displays[index].frame);
}

Rect SimDesktop::visibleFrameAX(std::size_t index) const {
    std::lock_guard lock(mutex);
    if (index >= displays.size()) return Rect();
    const auto& d = displays[index];
    return toAX(d.visibleFrame.value_or(d.frame));
}

void SimDesktop::setMainScreen(std::optional<std::size_t> index) {
    std::lock_guard lock(mutex);
    mainScreenIndex = index;
}

void SimDesktop::setPointer(Point displaySpace) {
    std::lock_guard lock(mutex);
    pointer = displaySpace;
}

ScreenInfo SimDesktop::screenInfo(const SimDisplay& d) const {
    ScreenInfo info;
    info.frame = d.frame;
    info.visibleFrame = d.visibleFrame.value_or(d.frame);
    info.backingScaleFactor = d.scale;
    info.displayNumber = d.noNumber ? std::nullopt : d.number;
    return info;
}

const SimDisplay* SimDesktop::displayByNumber(std::uint32_t number) const {
    for (const auto& d : displays) {
        if (!d.noNumber && d.number == number) return &d;
    }
    return nullptr;
}

std::vector<ScreenInfo> SimDesktop::screens() {
    std::lock_guard lock(mutex);
    std::vector<ScreenInfo> result;
    result.reserve(displays.size());
    for (const auto& d : displays) result.push_back(screenInfo(d));
    return result;
}

std::optional<std::string> SimDesktop::displayUUID(std::uint32_t displayNumber) {
    std::lock_guard lock(mutex);
    const auto* d = displayByNumber(displayNumber);
    return d ? d->uuid : std::nullopt;
}

bool SimDesktop::isBuiltIn(std::uint32_t displayNumber) {
    std::lock_guard lock(mutex);
    const auto* d = displayByNumber(displayNumber);
    return d && d->builtIn;
}

Size SimDesktop::physicalSizeMM(std::uint32_t displayNumber) {
    std::lock_guard lock(mutex);
    const auto* d = displayByNumber(displayNumber);
    return d ? Size{d->widthMM, d->heightMM} : Size{};
}

std::optional<ScreenInfo> SimDesktop::mainScreen() {
    std::lock_guard lock(mutex);
    if (!mainScreenIndex || *mainScreenIndex >= displays.size()) return std::nullopt;
    return screenInfo(displays[*mainScreenIndex]);
}

Point SimDesktop::pointerLocation() {
    std::lock_guard lock(mutex);
    return pointer;
}

void SimDesktop::setChangeHandler(std::function<void()> handler) {
    std::lock_guard lock(mutex);
    changeHandler = std::move(handler);
}

// --- Applications --------------------------------------------------------------------------

std::int32_t SimDesktop::addApp(SimApp app) {
    std::lock_guard lock(mutex);
    if (app.pid == 0) {
        while (apps.count(nextPID)) ++nextPID;
        app.pid = nextPID++;
    }
    const std::int32_t pid = app.pid;
    auto it = apps.find(pid);
    if (it != apps.end()) {
        it->second->app = std::move(app);  // the same process described anew; its windows stay
        return pid;
    }
    auto record = std::make_unique<AppRecord>();
    record->app = std::move(app);
    apps.emplace(pid, std::move(record));
    appOrder.push_back(pid);
    return pid;
}

void SimDesktop::quitApp(std::int32_t pid) {
    std::lock_guard lock(mutex);
    auto it = apps.find(pid);
    if (it == apps.end()) return;
    it->second->app.running = false;
    const auto ids = it->second->windows;
    for (auto id : ids) {
        if (auto* w = anyWindow(id)) vanish(*w);
    }
    if (frontmost == pid) frontmost.reset();
}

void SimDesktop::setFrontmost(std::optional<std::int32_t> pid) {
    std::lock_guard lock(mutex);
    frontmost = pid;
}

void SimDesktop::setAppAccessible(std::int32_t pid, bool accessible) {
    std::lock_guard lock(mutex);
    auto it = apps.find(pid);
    if (it != apps.end()) it->second->app.accessible = accessible;
}

void SimDesktop::storeAppAttribute(std::int32_t pid, std::string attribute, AttributeValue value) {
    std::lock_guard lock(mutex);
    auto it = apps.find(pid);
    if (it != apps.end()) putOverride(it->second->overrides, std::move(attribute), std::move(value));
}

void SimDesktop::failAppAttribute(std::int32_t pid, std::string attribute) {
    std::lock_guard lock(mutex);
    auto it = apps.find(pid);
    if (it != apps.end()) putOverride(it->second->overrides, std::move(attribute), std::nullopt);
}

void SimDesktop::setOpenURLResult(bool ok) {
    std::lock_guard lock(mutex);
    openURLResult = ok;
}

std::vector<std::string> SimDesktop::openedURLs() const {
    std::lock_guard lock(mutex);
    return opened;
}

RunningApplication SimDesktop::running(const AppRecord& record) const {
    RunningApplication r;
    r.pid = record.app.pid;
    r.activationPolicy = record.app.policy;
    r.bundleIdentifier = record.app.bundleID;
    r.localizedName = record.app.name;
    r.legacyIdentifier = record.app.legacyID;
    r.categories = record.app.categories;
    return r;
}

std::vector<RunningApplication> SimDesktop::runningApplications() {
    std::lock_guard lock(mutex);
    std::vector<RunningApplication> result;
    result.reserve(appOrder.size());
    for (auto pid : appOrder) {
        const auto& record = *apps.at(pid);
        if (record.app.running) result.push_back(running(record));
    }
    return result;
}

std::optional<RunningApplication> SimDesktop::frontmostApplication() {
    std::lock_guard lock(mutex);
    if (!frontmost) return std::nullopt;
    auto it = apps.find(*frontmost);
    if (it == apps.end() || !it->second->app.running) return std::nullopt;
    return running(*it->second);
}

namespace {
std::string installLocation(const SimApp& app) {
    if (app.installPath) return *app.installPath;
    return "/usr/share/applications/" + app.bundleID.value_or("") + ".desktop";
}
}  // namespace

std::optional<std::string> SimDesktop::urlForApplication(const std::string& bundleIdentifier) {
    std::lock_guard lock(mutex);
    for (auto pid : appOrder) {
        const auto& app = apps.at(pid)->app;
        if (app.installed && app.bundleID == bundleIdentifier) return installLocation(app);
    }
    return std::nullopt;
}

std::string SimDesktop::displayNameAtPath(const std::string& path) {
    std::lock_guard lock(mutex);
    for (auto pid : appOrder) {
        const auto& app = apps.at(pid)->app;
        if (app.installed && installLocation(app) == path) return app.name.value_or("");
    }
    return std::filesystem::path(path).stem().string();
}

bool SimDesktop::openURL(const std::string& url) {
    std::lock_guard lock(mutex);
    opened.push_back(url);
    return openURLResult;
}

// --- Windows -------------------------------------------------------------------------------

SimDesktop::WindowRecord* SimDesktop::anyWindow(SimWindowId id) {
    auto it = windows.find(id);
    return it == windows.end() ? nullptr : it->second.get();
}

const SimDesktop::WindowRecord* SimDesktop::anyWindow(SimWindowId id) const {
    auto it = windows.find(id);
    return it == windows.end() ? nullptr : it->second.get();
}

SimDesktop::WindowRecord* SimDesktop::liveWindow(SimWindowId id) {
    auto* w = anyWindow(id);
    return (w && !w->gone) ? w : nullptr;
}

SimWindowId SimDesktop::addWindow(std::int32_t pid, SimWindow window) {
    std::lock_guard lock(mutex);
    auto record = std::make_unique<WindowRecord>();
    record->id = nextWindow++;
    record->pid = pid;
    record->home = window.frame;
    record->spec = std::move(window);
    const SimWindowId id = record->id;
    windows.emplace(id, std::move(record));
    stacking.insert(stacking.begin(), id);
    auto app = apps.find(pid);
    if (app == apps.end()) {
        // A window for an unknown process brings a bare running application with it.
        auto bare = std::make_unique<AppRecord>();
        bare->app.pid = pid;
        app = apps.emplace(pid, std::move(bare)).first;
        appOrder.push_back(pid);
    }
    app->second->windows.push_back(id);
    return id;
}

Element SimDesktop::element(SimWindowId window) { return Element{this, window}; }

std::optional<SimWindowId> SimDesktop::windowOf(const Element& e) const {
    if (e.access != this || (e.id & appElementBit)) return std::nullopt;
    std::lock_guard lock(mutex);
    if (!anyWindow(e.id)) return std::nullopt;
    return e.id;
}

std::vector<SimWindowId> SimDesktop::windowsOf(std::int32_t pid) const {
    std::lock_guard lock(mutex);
    auto it = apps.find(pid);
    return it == apps.end() ? std::vector<SimWindowId>{} : it->second->windows;
}

bool SimDesktop::exists(SimWindowId window) const {
    std::lock_guard lock(mutex);
    const auto* w = anyWindow(window);
    return w && !w->gone;
}

void SimDesktop::settle(WindowRecord& w) {
    if (w.revertAt && clock.uptime() >= *w.revertAt) {
        w.spec.frame = w.home;
        w.revertAt.reset();
    }
}

void SimDesktop::vanish(WindowRecord& w) {
    if (w.gone) return;
    w.gone = true;
    std::erase(stacking, w.id);
    auto app = apps.find(w.pid);
    if (app != apps.end()) std::erase(app->second->windows, w.id);
}

bool SimDesktop::answerCall(WindowRecord& w) {
    if (w.gone) return false;
    if (auto& left = w.spec.disappearsAfterCalls) {
        if (*left <= 0) {
            vanish(w);
            return false;
        }
        --*left;
    }
    settle(w);
    return true;
}

Rect SimDesktop::frameOf(SimWindowId window) {
    std::lock_guard lock(mutex);
    auto* w = anyWindow(window);
    if (!w) return Rect();
    settle(*w);
    return w->spec.frame;
}

std::optional<Rect> SimDesktop::reportedFrameOf(SimWindowId window) {
    std::lock_guard lock(mutex);
    auto* w = liveWindow(window);
    if (!w || w->spec.failsPosition || w->spec.failsSize) return std::nullopt;
    settle(*w);
    const Rect& f = w->spec.frame;
    return Rect(f.origin.x + w->spec.reportOffset.x, f.origin.y + w->spec.reportOffset.y, f.size.width,
                f.size.height);
}

void SimDesktop::setFrame(SimWindowId window, Rect frame) {
    std::lock_guard lock(mutex);
    if (auto* w = anyWindow(window)) {
        w->spec.frame = frame;
        w->home = frame;
        w->revertAt.reset();
    }
}

void SimDesktop::updateWindow(SimWindowId window, const std::function<void(SimWindow&)>& change) {
    std::lock_guard lock(mutex);
    if (auto* w = liveWindow(window)) change(w->spec);
}

void SimDesktop::setTitle(SimWindowId window, std::string title) {
    updateWindow(window, [&](SimWindow& s) { s.title = std::move(title); });
}

void SimDesktop::setMinimized(SimWindowId window, bool minimized) {
    updateWindow(window, [&](SimWindow& s) { s.minimized = minimized; });
}

void SimDesktop::setFullScreen(SimWindowId window, bool fullScreen) {
    updateWindow(window, [&](SimWindow& s) { s.fullScreen = fullScreen; });
}

void SimDesktop::setRole(SimWindowId window, std::optional<std::string> role) {
    updateWindow(window, [&](SimWindow& s) { s.role = std::move(role); });
}

void SimDesktop::setSubrole(SimWindowId window, std::optional<std::string> subrole) {
    updateWindow(window, [&](SimWindow& s) { s.subrole = std::move(subrole); });
}

void SimDesktop::setOnScreen(SimWindowId window, bool onScreen) {
    updateWindow(window, [&](SimWindow& s) { s.onScreen = onScreen; });
}

void SimDesktop::raise(SimWindowId window) {
    std::lock_guard lock(mutex);
    auto it = std::find(stacking.begin(), stacking.end(), window);
    if (it != stacking.end()) std::rotate(stacking.begin(), it, it + 1);
}

void SimDesktop::closeWindow(SimWindowId window) {
    std::lock_guard lock(mutex);
    if (auto* w = anyWindow(window)) vanish(*w);
}

void SimDesktop::disappearAfter(SimWindowId window, int calls) {
    updateWindow(window, [&](SimWindow& s) { s.disappearsAfterCalls = calls; });
}

void SimDesktop::storeAttribute(SimWindowId window, std::string attribute, AttributeValue value) {
    std::lock_guard lock(mutex);
    if (auto* w = anyWindow(window)) putOverride(w->overrides, std::move(attribute), std::move(value));
}

void SimDesktop::failAttribute(SimWindowId window, std::string attribute) {
    std::lock_guard lock(mutex);
    if (auto* w = anyWindow(window)) putOverride(w->overrides, std::move(attribute), std::nullopt);
}

void SimDesktop::clearAttribute(SimWindowId window, std::string_view attribute) {
    std::lock_guard lock(mutex);
    if (auto* w = anyWindow(window)) {
        std::erase_if(w->overrides, [&](const auto& entry) { return entry.first == attribute; });
    }
}

Size SimDesktop::applySize(const WindowRecord& w, Size requested) const {
    const SimWindow& s = w.spec;
    if (s.refusesResize) return s.frame.size;
    Size size{std::max(0.0, requested.width), std::max(0.0, requested.height)};
    if (s.minSize) {
        size.width = std::max(size.width, s.minSize->width);
        size.height = std::max(size.height, s.minSize->height);
    }
    if (s.maxSize) {
        size.width = std::min(size.width, s.maxSize->width);
        size.height = std::min(size.height, s.maxSize->height);
    }
    if (s.cells) {
        size.width = stepDown(size.width, s.cells->base.width, s.cells->increment.width);
        size.height = stepDown(size.height, s.cells->base.height, s.cells->increment.height);
    }
    size.width += s.overshoot.width;
    size.height += s.overshoot.height;
    return size;
}

// --- WindowAccess --------------------------------------------------------------------------

std::optional<AttributeValue> SimDesktop::copyAttribute(const Element& element, std::string_view attribute) {
    std::lock_guard lock(mutex);
    ++reads;
    if (element.access != this) return std::nullopt;

    if (element.id & appElementBit) {
        auto it = apps.find(static_cast<std::int32_t>(static_cast<std::uint32_t>(element.id)));
        if (it == apps.end() || !it->second->app.running) return std::nullopt;
        const AppRecord& app = *it->second;
        if (!app.overrides.empty()) {
            if (const auto* o = findOverride(app.overrides, attribute)) return *o;
        }
        if (!app.app.accessible) return std::nullopt;
        if (attribute == kWindows) {
            std::vector<Element> list;
            list.reserve(app.windows.size());
            for (auto id : app.windows) list.push_back(Element{this, id});
            return list;
        }
        if (attribute == kRole) return AttributeValue{std::string("AXApplication")};
        if (attribute == kTitle && app.app.name) return AttributeValue{*app.app.name};
        return std::nullopt;
    }

    auto* w = anyWindow(element.id);
    if (!w) return std::nullopt;
    ++w->reads;
    if (!answerCall(*w)) return std::nullopt;
    if (!w->overrides.empty()) {
        if (const auto* o = findOverride(w->overrides, attribute)) return *o;
    }
    const SimWindow& s = w->spec;
    if (attribute == kPosition) {
        if (s.failsPosition) return std::nullopt;
        return AttributeValue{
            Point{s.frame.origin.x + s.reportOffset.x, s.frame.origin.y + s.reportOffset.y}};
    }
    if (attribute == kSize) {
        if (s.failsSize) return std::nullopt;
        return AttributeValue{s.frame.size};
    }
    if (attribute == kRole) return s.role ? std::optional<AttributeValue>(*s.role) : std::nullopt;
    if (attribute == kSubrole) return s.subrole ? std::optional<AttributeValue>(*s.subrole) : std::nullopt;
    if (attribute == kMinimized) return AttributeValue{s.minimized};
    if (attribute == kFullScreen) return AttributeValue{s.fullScreen};
    if (attribute == kTitle) return AttributeValue{s.title};
    if (attribute == kResizeIncrement && s.cells) return AttributeValue{s.cells->increment};
    return std::nullopt;
}

bool SimDesktop::setAttribute(const Element& element, std::string_view attribute,
                              const AttributeValue& value) {
    std::lock_guard lock(mutex);
    ++writes;
    if (element.access != this || (element.id & appElementBit)) return false;
    auto* w = anyWindow(element.id);
    if (!w) return false;
    ++w->writes;
    bool accepted = false;
    if (answerCall(*w) && !w->spec.answersWrites) {
        waited += timeout;
        accepted = true;
    } else if (answerCall(*w)) {
        SimWindow& s = w->spec;
        if (attribute == kPosition && s.positionSettable) {
            if (const auto* p = std::get_if<Point>(&value)) {
                s.frame.origin = *p;
                if (!s.landsOffForWrites || *s.landsOffForWrites > 0) {
                    s.frame.origin = Point{p->x + s.landsOff.x, p->y + s.landsOff.y};
                    if (s.landsOffForWrites) --*s.landsOffForWrites;
                }
                accepted = true;
            }
        } else if (attribute == kSize && s.sizeSettable) {
            if (const auto* size = std::get_if<Size>(&value)) {
                s.frame.size = applySize(*w, *size);
                accepted = true;
            }
        }
        if (accepted && s.fightsAfter) {
            if (*s.fightsAfter > 0) {
                w->revertAt = clock.uptime() + *s.fightsAfter;
            } else {
                s.frame = w->home;
            }
        }
    }
    if (recordingWrites) w->writeLog.push_back(SimWrite{std::string(attribute), value, accepted});
    return accepted;
}

bool SimDesktop::isAttributeSettable(const Element& element, std::string_view attribute) {
    std::lock_guard lock(mutex);
    if (element.access != this || (element.id & appElementBit)) return false;
    auto* w = anyWindow(element.id);
    if (!w || !answerCall(*w)) return false;
    if (attribute == kPosition) return w->spec.positionSettable;
    if (attribute == kSize) return w->spec.sizeSettable;
    return false;
}

Element SimDesktop::applicationElement(std::int32_t pid) {
    return Element{this, appElementBit | static_cast<std::uint32_t>(pid)};
}

std::optional<std::int32_t> SimDesktop::processID(const Element& element) {
    std::lock_guard lock(mutex);
    if (element.access != this) return std::nullopt;
    if (element.id & appElementBit) {
        const auto pid = static_cast<std::int32_t>(static_cast<std::uint32_t>(element.id));
        auto it = apps.find(pid);
        if (it == apps.end() || !it->second->app.running) return std::nullopt;
        return pid;
    }
    auto* w = anyWindow(element.id);
    if (!w || !answerCall(*w)) return std::nullopt;
    return w->pid;
}

void SimDesktop::setGlobalTimeout(float seconds) {
    std::lock_guard lock(mutex);
    timeout = seconds;
}

double SimDesktop::secondsWaited() const {
    std::lock_guard lock(mutex);
    return waited;
}

std::vector<std::optional<Rect>> SimDesktop::applyFrames(const std::vector<FrameWrite>& writes) {
    std::vector<std::optional<Rect>> frames;
    frames.reserve(writes.size());
    double start = 0;
    {
        std::lock_guard lock(mutex);
        start = waited;
    }
    double longest = 0;
    for (const FrameWrite& write : writes) {
        {
            std::lock_guard lock(mutex);
            waited = start;
        }
        frames.push_back(WindowAccess::applyFrames({write}).front());
        std::lock_guard lock(mutex);
        longest = std::max(longest, waited - start);
    }
    std::lock_guard lock(mutex);
    waited = start + longest;
    return frames;
}

float SimDesktop::globalTimeout() const {
    std::lock_guard lock(mutex);
    return timeout;
}

// --- Window list ---------------------------------------------------------------------------

void SimDesktop::setWindowListAvailable(bool available) {
    std::lock_guard lock(mutex);
    windowListAvailable = available;
}

std::optional<std::vector<OnScreenWindow>> SimDesktop::onScreenWindows() {
    std::lock_guard lock(mutex);
    ++listCalls;
    if (!windowListAvailable) return std::nullopt;
    std::vector<OnScreenWindow> list;
    list.reserve(stacking.size());
    for (auto id : stacking) {
        auto* w = anyWindow(id);
        if (!w || w->gone || w->spec.minimized || !w->spec.onScreen) continue;
        auto app = apps.find(w->pid);
        if (app == apps.end() || !app->second->app.running) continue;
        settle(*w);
        list.push_back(OnScreenWindow{w->pid, w->spec.layer, w->spec.frame});
    }
    return list;
}

// --- Input ---------------------------------------------------------------------------------

std::optional<MonitorToken> SimDesktop::addMonitor(InputEventType type, bool local,
                                                   std::function<void()> handler) {
    std::lock_guard lock(mutex);
    if (!monitorsAvailable || !handler) return std::nullopt;
    const MonitorToken token = nextToken++;
    monitors.push_back(
        Monitor{token, type, local, std::make_shared<const std::function<void()>>(std::move(handler))});
    return token;
}

std::optional<MonitorToken> SimDesktop::addGlobalMonitor(InputEventType type, std::function<void()> handler) {
    return addMonitor(type, false, std::move(handler));
}

std::optional<MonitorToken> SimDesktop::addLocalMonitor(InputEventType type, std::function<void()> handler) {
    return addMonitor(type, true, std::move(handler));
}

void SimDesktop::removeMonitor(MonitorToken token) {
    std::lock_guard lock(mutex);
    std::erase_if(monitors, [token](const Monitor& m) { return m.token == token; });
}

void SimDesktop::runMonitors(InputEventType type, SimInputTarget target) {
    std::vector<std::shared_ptr<const std::function<void()>>> handlers;
    {
        std::lock_guard lock(mutex);
        const bool local = target == SimInputTarget::ownSurface;
        for (const auto& m : monitors) {
            if (m.type == type && m.local == local) handlers.push_back(m.handler);
        }
    }
    for (const auto& h : handlers) (*h)();
}

void SimDesktop::pressMouse(SimInputTarget target) { runMonitors(InputEventType::leftMouseDown, target); }

void SimDesktop::dragMouse(SimInputTarget target) { runMonitors(InputEventType::leftMouseDragged, target); }

void SimDesktop::releaseMouse(SimInputTarget target) { runMonitors(InputEventType::leftMouseUp, target); }

void SimDesktop::moveMouse(Point displaySpace, SimInputTarget target) {
    setPointer(displaySpace);
    runMonitors(InputEventType::mouseMoved, target);
}

void SimDesktop::dragWindow(SimWindowId window, Rect to) {
    pressMouse();
    dragMouse();
    setFrame(window, to);
    releaseMouse();
}

void SimDesktop::pressKey() {
    std::lock_guard lock(mutex);
    lastKeyDown = clock.uptime();
}

double SimDesktop::secondsSinceLastKeyDown() {
    std::lock_guard lock(mutex);
    const double now = clock.uptime();
    // With no key pressed yet, the time since "boot" (uptime zero).
    return lastKeyDown ? now - *lastKeyDown : now;
}

void SimDesktop::setMonitorsAvailable(bool available) {
    std::lock_guard lock(mutex);
    monitorsAvailable = available;
}

std::size_t SimDesktop::monitorCount() const {
    std::lock_guard lock(mutex);
    return monitors.size();
}

// --- Counters ------------------------------------------------------------------------------

std::uint64_t SimDesktop::readCount(SimWindowId window) const {
    std::lock_guard lock(mutex);
    const auto* w = anyWindow(window);
    return w ? w->reads : 0;
}

std::uint64_t SimDesktop::writeCount(SimWindowId window) const {
    std::lock_guard lock(mutex);
    const auto* w = anyWindow(window);
    return w ? w->writes : 0;
}

std::uint64_t SimDesktop::totalReads() const {
    std::lock_guard lock(mutex);
    return reads;
}

std::uint64_t SimDesktop::totalWrites() const {
    std::lock_guard lock(mutex);
    return writes;
}

std::uint64_t SimDesktop::windowListCalls() const {
    std::lock_guard lock(mutex);
    return listCalls;
}

std::vector<SimWrite> SimDesktop::writesTo(SimWindowId window) const {
    std::lock_guard lock(mutex);
    const auto* w = anyWindow(window);
    return w ? w->writeLog : std::vector<SimWrite>{};
}

void SimDesktop::setRecordingWrites(bool on) {
    std::lock_guard lock(mutex);
    recordingWrites = on;
}

void SimDesktop::resetCounters() {
    std::lock_guard lock(mutex);
    reads = writes = listCalls = 0;
    for (auto& [id, w] : windows) {
        w->reads = w->writes = 0;
        w->writeLog.clear();
    }
}

// ---- trust --------------------------------------------------------------------------------

void SimDesktop::setTrusted(bool value) {
    std::lock_guard lock(mutex);
    trusted = value;
}

void SimDesktop::setTilingManager(std::optional<std::string> name) {
    std::lock_guard lock(mutex);
    tilingManagerName = std::move(name);
}

bool SimDesktop::isTrusted() {
    std::lock_guard lock(mutex);
    return trusted && !tilingManagerName;
}

std::optional<std::string> SimDesktop::tilingManager() {
    std::lock_guard lock(mutex);
    return tilingManagerName;
}

}  // namespace ostrel
