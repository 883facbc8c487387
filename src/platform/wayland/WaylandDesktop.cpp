// The seams over the agent: reads answer from the model, writes become commands whose answers
// the caller waits for.
#include "platform/wayland/WaylandDesktop.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDesktopServices>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>

#include "platform/wayland/AgentBus.h"
#include "platform/wayland/Coordinates.h"
#include "platform/wayland/KWinScript.h"
#include "platform/wayland/OutputIdentity.h"

namespace ostrel {

namespace {

// The agent answers a frame within a second (a Wayland client may take a frame or two); a
// little more before the frame it has is taken as the answer.
constexpr auto applyDeadline = std::chrono::milliseconds(1500);
// Bounds the wait in roundTrip; when it runs out, the caller goes on with the model as it stands.
constexpr auto syncDeadline = std::chrono::milliseconds(3000);

// The names copyAttribute gives for AXSubrole. `other` leaves the switch and shares the final
// return with any value outside the enum.
const char* subroleOf(WindowKind kind) {
    switch (kind) {
        case WindowKind::standard:
            return "AXStandardWindow";
        case WindowKind::dialog:
            return "AXDialog";
        case WindowKind::floating:
            return "AXFloatingWindow";
        case WindowKind::other:
            break;
    }
    return "AXUnknown";
}

// Compared by position, so the same screens in another order count as a change. onReport uses this
// to keep the display handler quiet when an outputs report alters none of these values.
bool sameScreens(const std::vector<ScreenInfo>& a, const std::vector<ScreenInfo>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!(a[i].frame == b[i].frame) || !(a[i].visibleFrame == b[i].visibleFrame) ||
            a[i].displayNumber != b[i].displayNumber || a[i].backingScaleFactor != b[i].backingScaleFactor)
            return false;
    return true;
}

// The encoded command is the key by which refreshOpeningPolicy tells whether a policy changed: two
// policies are equal when they encode to the same text.
std::string policyText(const agent::OpeningPolicy& policy) {
    return agent::encodeCommands({agent::SetOpeningPolicy{policy}});
}

}  // namespace

// `none` gives an empty name; start returns before it would ask for that one.
std::string WaylandDesktop::compositorBusName(Compositor compositor) {
    switch (compositor) {
        case Compositor::kwin:
            return "org.kde.KWin";
        case Compositor::gnomeShell:
            return "org.gnome.Shell";
        case Compositor::none:
            break;
    }
    return {};
}

// A missing session bus and a failed query both give false, so true means the bus itself confirmed
// that the name is registered.
bool WaylandDesktop::nameOnSessionBus(const std::string& name) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()) return false;
    const QDBusReply<bool> registered = bus.interface()->isServiceRegistered(QString::fromStdString(name));
    return registered.isValid() && registered.value();
}

// The model asks back for an application's details through the lambda: an id without a desktop
// entry gets default details, and an entry without a name leaves the default name. The
// constructing thread is recorded as the main one, on which roundTrip and applyFrames do not wait,
// so construct this on the thread that must stay free to handle events.
WaylandDesktop::WaylandDesktop(SerialQueue& mainQueue, Options options)
    : mainQueue(mainQueue),
      options(std::move(options)),
      desktopEntries(DesktopEntries::applicationDirsFromEnvironment()),
      model([this](const std::string& appId) {
          AgentModel::AppDetails details;
          if (auto entry = desktopEntries.entryForId(appId)) {
              if (!entry->name.empty()) details.name = entry->name;
              details.categories = std::move(entry->categories);
          }
          return details;
      }),
      mainThread(std::this_thread::get_id()) {}

WaylandDesktop::~WaylandDesktop() {
    // The timer goes before the bus because its callback queues policies there.
    policyTimer.reset();
    // The script goes first, so that nothing calls a program that no longer answers.
    script.reset();
    bus.reset();
    releaseWaiters();
}

void WaylandDesktop::log(const std::string& line) {
    if (options.log) options.log(line);
}

// The bus is served before the KWin script is loaded, so that the script's first calls find
// someone to answer. For GNOME Shell nothing is loaded here; the program just waits for a hello.
// On false, `problem` has the reason, and what was already set up stays until destruction.
bool WaylandDesktop::start(std::string& problem) {
    if (options.compositor == Compositor::none) {
        problem = "this Wayland desktop has no Ostrel agent (supported: KDE Plasma's KWin, GNOME Shell)";
        return false;
    }
    bus = std::make_unique<AgentBus>(
        compositorBusName(options.compositor),
        AgentBus::Handlers{[this](const agent::AgentInfo& info) { onHello(info); },
                           [this](const std::vector<agent::Event>& events) { onReport(events); },
                           [this] { onCompositorGone(); }, [this](const std::string& line) { log(line); },
                           [this](const std::string& row) {
                               // Copied under the lock and called outside it, so that the handler
                               // may itself call showMenu or setMenuActivatedHandler, which take
                               // the same mutex.
                               std::function<void(const std::string&)> handler;
                               {
                                   std::lock_guard lock(handlerMutex);
                                   handler = menuActivated;
                               }
                               if (handler) handler(row);
                           }});
    if (!bus->serve(problem)) return false;
    policyTimer = std::make_unique<QTimer>();
    QObject::connect(policyTimer.get(), &QTimer::timeout, [this] { refreshOpeningPolicy(); });
    // Asks for the policy once a second; a tick that finds it unchanged sends nothing.
    policyTimer->start(1000);
    if (options.compositor == Compositor::kwin) {
        script = std::make_unique<KWinScript>(options.kwinScriptPath);
        if (!script->load(problem)) return false;
    }
    return true;
}

// A new agent knows nothing of what was told to an earlier one, so a hello starts afresh: the
// model and the renames are dropped and pending waits end before agentReady lets commands out.
// Then the policy and the last menu are sent again.
void WaylandDesktop::onHello(const agent::AgentInfo& info) {
    log("agent: " + info.compositor + " " + info.version + " said hello (protocol " +
        std::to_string(info.protocol) + ")");
    model.reset();
    outputRenames.clear();
    releaseWaiters();
    {
        std::lock_guard lock(policyMutex);
        // Forgetting the sent text makes the next refresh send the policy even if it equals the
        // one the earlier agent had.
        sentPolicy.reset();
    }
    agentReady = true;
    // No outputs have been reported since the reset, so this policy goes out inactive; onReport
    // refreshes it when the outputs arrive.
    refreshOpeningPolicy();
    std::optional<agent::Menu> shown;
    {
        std::lock_guard lock(handlerMutex);
        shown = menu;
    }
    if (shown) bus->queue({agent::ShowMenu{*shown}});
}

// The menu is stored even when no agent is ready, and onHello sends it later, so a call made
// before the hello is not lost.
void WaylandDesktop::showMenu(agent::Menu shown) {
    {
        std::lock_guard lock(handlerMutex);
        menu = shown;
    }
    if (agentReady && bus) bus->queue({agent::ShowMenu{std::move(shown)}});
}

void WaylandDesktop::setMenuActivatedHandler(std::function<void(const std::string&)> handler) {
    std::lock_guard lock(handlerMutex);
    menuActivated = std::move(handler);
}

void WaylandDesktop::onCompositorGone() {
    log("agent: the compositor's bus name changed owner; untrusted until a new agent says hello");
    // Cleared first, so that isTrusted is already false when the waiters wake and the display
    // handler runs. The bus object stays, so a new agent can say hello and take over.
    agentReady = false;
    model.reset();
    releaseWaiters();
    std::function<void()> changed;
    {
        std::lock_guard lock(handlerMutex);
        changed = displaysChanged;
    }
    if (changed) changed();
}

// The new generation number is what ends a wait: each waiter noted the old one before queueing its
// command, and its condition compares the two. A notification alone would find the condition still
// false, and the wait would go on.
void WaylandDesktop::releaseWaiters() {
    std::lock_guard lock(waitMutex);
    ++generation;
    answered.notify_all();
}

// Two passes over a report: the first renames outputs and records old id to new id, the second
// applies that map to the windows. The map outlives the report, so a later one that carries only
// windows is translated too: after "screen-0" became "DP-1", a window on "screen-0" is moved to
// "DP-1".
void WaylandDesktop::nameIndexedOutputs(std::vector<agent::Event>& events) {
    for (auto& event : events) {
        auto* e = std::get_if<agent::OutputsChanged>(&event);
        if (!e || std::none_of(e->outputs.begin(), e->outputs.end(),
                               [](const agent::Output& o) { return agent::isIndexId(o.id); }))
            continue;
        // Cleared before the query: if KWin does not answer, the outputs keep their index ids, and
        // windows must then keep the same ones.
        outputRenames.clear();
        if (options.compositor != Compositor::kwin) continue;
        // KWin answers on its own event loop: the agent's reports reach us as its async calls.
        QDBusMessage call =
            QDBusMessage::createMethodCall("org.kde.KWin", "/KWin", "org.kde.KWin", "supportInformation");
        const QDBusReply<QString> reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 3000);
        if (!reply.isValid()) {
            log("agent: outputs keep their index ids; KWin's support information: " +
                reply.error().message().toStdString());
            continue;
        }
        // Renames the report's outputs in place. The parsed entries own their strings, so the
        // temporary text may go at the end of this statement.
        outputRenames =
            agent::nameIndexedOutputs(e->outputs, agent::parseSupportScreens(reply.value().toStdString()));
    }
    if (outputRenames.empty()) return;
    for (auto& event : events)
        if (auto* e = std::get_if<agent::WindowChanged>(&event)) {
            const auto renamed = outputRenames.find(e->window.output);
            if (renamed != outputRenames.end()) e->window.output = renamed->second;
        }
}

// The order matters: ids are renamed before the model takes the events, the model is updated
// before waiting threads are woken, and handlers run last. Whoever is woken or called therefore
// reads the state after the report. The work is done on a copy, since renaming changes the events.
void WaylandDesktop::onReport(const std::vector<agent::Event>& reported) {
    std::vector<agent::Event> events = reported;
    nameIndexedOutputs(events);
    // Read once, at the first report; setting the variable later has no effect.
    static const bool trace = std::getenv("OSTREL_AGENT_TRACE") != nullptr;
    if (trace)
        for (const auto& event : events) {
            auto text = [](const std::optional<Rect>& r) {
                return r ? std::to_string(std::lround(r->minX())) + "," +
                               std::to_string(std::lround(r->minY())) + " " +
                               std::to_string(std::lround(r->width())) + "x" +
                               std::to_string(std::lround(r->height()))
                         : std::string("none");
            };
            if (const auto* e = std::get_if<agent::WindowChanged>(&event))
                log("trace window " + e->window.title + " " + text(e->window.frame));
            else if (const auto* e = std::get_if<agent::FrameApplied>(&event))
                log("trace applied " + std::to_string(e->request) + " " + text(e->frame));
            else if (const auto* e = std::get_if<agent::PlacedOnOpen>(&event))
                log("trace placed " + e->id + " " + text(e->frame));
        }
    for (const auto& event : events)
        if (const auto* outputs = std::get_if<agent::OutputsChanged>(&event)) {
            // Logged after renaming, so the ids are those the model gets, in the form "[id (name)
            // 2560x1440+0+0]": size first, then position.
            std::string line = "agent: outputs";
            for (const auto& o : outputs->outputs)
                line += " [" + o.id + " (" + o.name + ") " + std::to_string(std::lround(o.geometry.width())) +
                        "x" + std::to_string(std::lround(o.geometry.height())) + "+" +
                        std::to_string(std::lround(o.geometry.minX())) + "+" +
                        std::to_string(std::lround(o.geometry.minY())) + "]";
            log(line);
        }
    const AgentModel::Effects effects = model.apply(events);
    {
        std::lock_guard lock(waitMutex);
        // Stored even when the frame is empty, because applyFrames waits for the entry to be
        // present, not for it to hold a frame.
        for (const auto& a : effects.applied) appliedFrames[a.request] = a.frame;
        // Tokens are handed out in rising order, so the highest one answers the earlier ones too:
        // once 7 is in, waits for 5 and 6 end as well.
        for (std::uint64_t token : effects.synced) lastSynced = std::max(lastSynced, token);
        if (!effects.applied.empty() || !effects.synced.empty()) answered.notify_all();
    }
    std::vector<std::function<void()>> calls;
    {
        std::lock_guard lock(handlerMutex);
        // True is a press, false a release. A press also counts as a drag, so with one monitor
        // each for down, dragged and up, a press and a release make three calls.
        for (bool down : effects.userHand)
            for (const auto& [token, m] : monitors) {
                const bool fits = down ? (m.type == InputEventType::leftMouseDown ||
                                          m.type == InputEventType::leftMouseDragged)
                                       : m.type == InputEventType::leftMouseUp;
                if (fits) calls.push_back(m.handler);
            }
        // A report that repeats the known screens calls no one. The comparison must come before
        // screensSeen is overwritten below, which happens even without a handler, so a handler set
        // later is compared against the latest screens.
        if (effects.outputsChanged && displaysChanged && !sameScreens(model.screens(), screensSeen))
            calls.push_back(displaysChanged);
        if (effects.outputsChanged) screensSeen = model.screens();
        if (effects.windowAppeared && windowAppeared) calls.push_back(windowAppeared);
    }
    // handlerMutex is free again here, so a handler may add or remove monitors or replace
    // handlers.
    for (const auto& call : calls) call();
    for (const auto& event : events) {
        if (std::holds_alternative<agent::MenuOpened>(event) && menuOpened) menuOpened();
        if (std::holds_alternative<agent::MenuClosed>(event) && menuClosed) menuClosed();
    }
    // The first outputs make the program trusted: new windows get the policy from then on.
    if (effects.outputsChanged) refreshOpeningPolicy();
}

void WaylandDesktop::setWindowAppearedHandler(std::function<void()> handler) {
    std::lock_guard lock(handlerMutex);
    windowAppeared = std::move(handler);
}

// The source is called with policyMutex held, so it must not come back to this method,
// refreshOpeningPolicy or roundTrip. It may run on any thread that calls roundTrip as well as from
// the timer, so what it reads must allow for that.
void WaylandDesktop::setOpeningPolicySource(std::function<agent::OpeningPolicy()> source) {
    std::lock_guard lock(policyMutex);
    policySource = std::move(source);
}

// Reached from the timer, the hello, outputs reports and roundTrip, so possibly from several
// threads. policyMutex covers making, comparing and queueing the policy together, which keeps an
// older policy from being queued after a newer one.
void WaylandDesktop::refreshOpeningPolicy() {
    if (!agentReady || !bus) return;
    std::lock_guard lock(policyMutex);
    agent::OpeningPolicy policy;  // inactive when nothing says otherwise
    if (policySource) policy = policySource();
    // Untrusted (no outputs yet): nothing is placed on the program's behalf.
    const auto primary = model.primaryGeometry();
    if (!primary) policy.active = false;
    // The engine's frames are in window space; the agent places in the compositor's.
    if (primary)
        for (auto& [app, frame] : policy.frames) frame = agent::fromWindowSpace(frame, *primary);
    // Compared after the conversion, so that a primary output that moved sends new frames even
    // when the engine's own are unchanged.
    const std::string text = policyText(policy);
    if (sentPolicy == text) return;
    sentPolicy = text;
    bus->queue({agent::SetOpeningPolicy{std::move(policy)}});
}

// Queues a Sync with a new token and blocks until that token or a later one comes back, the
// generation changes or the deadline passes; the caller is not told which. The policy is refreshed
// first, so a changed one is queued ahead of the Sync. On the main thread, or without an agent, it
// returns at once.
void WaylandDesktop::roundTrip() {
    if (!agentReady || !bus || std::this_thread::get_id() == mainThread) return;
    refreshOpeningPolicy();
    std::unique_lock lock(waitMutex);
    const std::uint64_t token = nextToken++;
    // Noted before the Sync is queued; read afterwards, a reset in between would go unseen and the
    // wait would run to its deadline.
    const std::uint64_t gen = generation;
    // waitMutex is not held during the call into the bus. An answer that arrives before the wait
    // starts is not lost, since wait_for checks its condition before it sleeps.
    lock.unlock();
    bus->queue({agent::Sync{token}});
    lock.lock();
    answered.wait_for(lock, syncDeadline, [&] { return lastSynced >= token || generation != gen; });
}

// ---- window access ------------------------------------------------------------------------

std::optional<Rect> WaylandDesktop::windowFrame(std::uint64_t handle) const {
    // An unknown handle and a known window without a frame both give nullopt.
    const auto facts = model.facts(handle);
    if (!facts) return std::nullopt;
    return facts->frame;
}

// Answers from the model without asking the agent, so a value is as fresh as the last report; call
// roundTrip first where that is not enough. An element of another access object gets nullopt, as
// does an attribute not listed here.
std::optional<AttributeValue> WaylandDesktop::copyAttribute(const Element& element,
                                                            std::string_view attribute) {
    if (element.access != this) return std::nullopt;
    if (element.isApplication()) {
        const std::int32_t pid = element.applicationPid();
        if (attribute == "AXRole") return AttributeValue(std::string("AXApplication"));
        if (attribute == "AXWindows") {
            std::vector<Element> list;
            // A window element carries the model's handle as its id, the key by which facts, pidOf
            // and agentIdOf find it again.
            for (std::uint64_t handle : model.windowsOf(pid)) list.push_back(Element{this, handle});
            return AttributeValue(std::move(list));
        }
        return std::nullopt;
    }
    const auto facts = model.facts(element.id);
    if (!facts) return std::nullopt;
    if (attribute == "AXRole") return AttributeValue(std::string("AXWindow"));
    if (attribute == "AXSubrole") return AttributeValue(std::string(subroleOf(facts->kind)));
    if (attribute == "AXTitle") return AttributeValue(facts->title);
    if (attribute == "AXMinimized") return AttributeValue(facts->minimized);
    if (attribute == "AXFullScreen") return AttributeValue(facts->fullScreen);
    // Main and focused are one thing here: the window the model holds as active.
    if (attribute == "AXMain" || attribute == "AXFocused") return AttributeValue(model.isActive(element.id));
    if (attribute == "AXPosition" && facts->frame) return AttributeValue(facts->frame->origin);
    if (attribute == "AXSize" && facts->frame) return AttributeValue(facts->frame->size);
    return std::nullopt;
}

std::optional<WindowFacts> WaylandDesktop::readWindow(const Element& window) {
    if (window.access != this || window.isApplication()) return std::nullopt;
    return model.facts(window.id);
}

// Without trust nothing is settable, even while the model still has facts. Position and size are
// judged apart, so a window that moves but can't be resized says yes to the first alone.
bool WaylandDesktop::isAttributeSettable(const Element& element, std::string_view attribute) {
    if (element.access != this || element.isApplication() || !isTrusted()) return false;
    const auto facts = model.facts(element.id);
    if (!facts) return false;
    if (attribute == "AXPosition") return facts->movable;
    if (attribute == "AXSize") return facts->resizable;
    return false;
}

bool WaylandDesktop::setAttribute(const Element& element, std::string_view attribute,
                                  const AttributeValue& value) {
    const auto frame = element.access == this ? windowFrame(element.id) : std::nullopt;
    if (!frame) return false;
    // Starts from the current frame and replaces just the half asked for: for a window of 800x600
    // at 100,50, setting AXPosition to 0,0 writes 0,0 with 800x600. A value of the wrong type is
    // refused.
    FrameWrite write{element, frame->origin, frame->size};
    if (attribute == "AXPosition" && std::holds_alternative<Point>(value))
        write.origin = std::get<Point>(value);
    else if (attribute == "AXSize" && std::holds_alternative<Size>(value))
        write.size = std::get<Size>(value);
    else
        return false;
    // True means that a frame came back, which may differ from the one asked for.
    return applyFrames({write}).front().has_value();
}

// Results match `writes` by index and hold the frames the windows are known to have, which need
// not be those asked for. An entry is empty when the window is not one of this object's or has no
// frame to give.
std::vector<std::optional<Rect>> WaylandDesktop::applyFrames(const std::vector<FrameWrite>& writes) {
    std::vector<std::optional<Rect>> results(writes.size());
    const auto primary = model.primaryGeometry();
    // Without a primary output there is no conversion, without trust no one to ask, and the main
    // thread must not block. Nothing is sent in these cases, and the present frames are the
    // answer.
    if (!primary || !isTrusted() || std::this_thread::get_id() == mainThread) {
        for (std::size_t i = 0; i < writes.size(); ++i)
            if (writes[i].window.access == this) results[i] = windowFrame(writes[i].window.id);
        return results;
    }
    // Every request goes out first; then one wait covers them all.
    std::vector<agent::Command> commands;
    std::vector<std::optional<std::uint64_t>> requests(writes.size());
    std::uint64_t gen = 0;
    {
        std::lock_guard lock(waitMutex);
        gen = generation;
        for (std::size_t i = 0; i < writes.size(); ++i) {
            const FrameWrite& w = writes[i];
            // A skipped write gets no request number, so the wait and the reading of answers below
            // pass over it.
            if (w.window.access != this || w.window.isApplication()) continue;
            const auto id = model.agentIdOf(w.window.id);
            const auto current = windowFrame(w.window.id);
            if (!id || !current) continue;
            // A write without a size keeps the window's present one, so that it is a plain move.
            const Rect target(w.origin, w.size.value_or(current->size));
            // Taken under waitMutex, so calls on two threads never share a number. Rising numbers
            // also make the map's order the order of age, which the trimming at the end relies on:
            // with nextRequest at 1500, leftover answers up to 499 are dropped.
            requests[i] = nextRequest++;
            commands.push_back(
                agent::ApplyFrame{*requests[i], *id, agent::fromWindowSpace(target, *primary)});
        }
    }
    if (!commands.empty()) bus->queue(std::move(commands));
    std::unique_lock lock(waitMutex);
    // One point in time for the whole batch, so ten slow windows wait no longer than one. If no
    // request was made, the condition below holds at once.
    const auto deadline = std::chrono::steady_clock::now() + applyDeadline;
    answered.wait_until(lock, deadline, [&] {
        if (generation != gen) return true;
        for (const auto& r : requests)
            if (r && !appliedFrames.count(*r)) return false;
        return true;
    });
    for (std::size_t i = 0; i < writes.size(); ++i) {
        if (!requests[i]) continue;
        // A read answer is erased, so the map holds just those not yet collected. An answer
        // without a frame leaves the result empty, whereas a missing one, after the deadline or a
        // reset, falls back to the frame in the model.
        const auto it = appliedFrames.find(*requests[i]);
        if (it != appliedFrames.end()) {
            if (it->second) results[i] = agent::toWindowSpace(*it->second, *primary);
            appliedFrames.erase(it);
        } else {
            results[i] = windowFrame(writes[i].window.id);
        }
    }
    // Answers that came after their wait ended are of no use to anyone.
    while (!appliedFrames.empty() && appliedFrames.begin()->first + 1000 < nextRequest)
        appliedFrames.erase(appliedFrames.begin());
    return results;
}

Element WaylandDesktop::applicationElement(std::int32_t pid) { return Element::application(this, pid); }

// An application element carries its pid itself, so it is answered even when the model knows
// nothing of it; a window's pid comes from the model.
std::optional<std::int32_t> WaylandDesktop::processID(const Element& element) {
    if (element.access != this) return std::nullopt;
    if (element.isApplication()) return element.applicationPid();
    return model.pidOf(element.id);
}

void WaylandDesktop::setGlobalTimeout(float seconds) { timeoutSeconds = seconds; }

// ---- workspace, window list ---------------------------------------------------------------

std::vector<RunningApplication> WaylandDesktop::runningApplications() { return model.applications(); }

std::optional<RunningApplication> WaylandDesktop::frontmostApplication() { return model.frontmost(); }

std::vector<std::string> WaylandDesktop::applicationsWhereCategories(
    const std::function<bool(const std::vector<std::string>&)>& matches) {
    return desktopEntries.idsWhereCategories(matches);
}

std::optional<std::string> WaylandDesktop::urlForApplication(const std::string& bundleIdentifier) {
    const auto path = desktopEntries.pathForId(bundleIdentifier);
    if (!path) return std::nullopt;
    return path->string();
}

std::string WaylandDesktop::displayNameAtPath(const std::string& path) {
    return DesktopEntries::displayNameAt(path);
}

// "/tmp/a.txt" opens as a local file, while text with "://" is parsed as a URL. True means the
// request was handed over, not that an application has shown the target.
bool WaylandDesktop::openURL(const std::string& url) {
    const QUrl target = url.find("://") == std::string::npos
                            ? QUrl::fromLocalFile(QString::fromStdString(url))
                            : QUrl(QString::fromStdString(url));
    return target.isValid() && QDesktopServices::openUrl(target);
}

std::optional<std::vector<OnScreenWindow>> WaylandDesktop::onScreenWindows() { return model.onScreen(); }

// ---- displays -----------------------------------------------------------------------------

std::vector<ScreenInfo> WaylandDesktop::screens() { return model.screens(); }

std::optional<std::string> WaylandDesktop::displayUUID(std::uint32_t displayNumber) {
    return model.uuidOf(displayNumber);
}

bool WaylandDesktop::isBuiltIn(std::uint32_t displayNumber) { return model.isBuiltIn(displayNumber); }

// The same default Size for every display, so callers can't work out a pixel density from it.
Size WaylandDesktop::physicalSizeMM(std::uint32_t) { return Size{}; }

std::optional<ScreenInfo> WaylandDesktop::mainScreen() { return model.activeScreen(); }

Point WaylandDesktop::pointerLocation() {
    // Wayland tells no client where the pointer is outside its own surfaces; the middle of the
    // main screen is nowhere near a panel's edge.
    const auto screen = model.activeScreen();
    if (!screen) return Point{};
    // A main screen of 2560x1440 at 1920,0 gives 3200,720.
    return Point{screen->frame.minX() + screen->frame.width() / 2,
                 screen->frame.minY() + screen->frame.height() / 2};
}

// The handler runs after an outputs report that changes the screens, and whenever the compositor's
// name changes owner, then without a comparison. handlerMutex is not held during the call.
void WaylandDesktop::setChangeHandler(std::function<void()> handler) {
    std::lock_guard lock(handlerMutex);
    displaysChanged = std::move(handler);
}

// ---- trust --------------------------------------------------------------------------------

bool WaylandDesktop::isTrusted() {
    // All four must hold: an agent has said hello, the bus object exists, the compositor is
    // present on it, and the outputs give a primary. The pointer is tested before it is used.
    return agentReady && bus && bus->compositorPresent() && model.primaryGeometry().has_value();
}

// There is no prompt to show: trust comes from the agent's hello and its outputs, so this reads
// the present state.
bool WaylandDesktop::requestTrustWithPrompt() { return isTrusted(); }

std::string WaylandDesktop::settingsLocation() { return options.helpLocation; }

// ---- input --------------------------------------------------------------------------------

std::optional<MonitorToken> WaylandDesktop::addGlobalMonitor(InputEventType type,
                                                             std::function<void()> handler) {
    std::lock_guard lock(handlerMutex);
    // Global and local monitors draw on one counter, so a token stands for one monitor across both
    // kinds.
    const MonitorToken token = nextMonitor++;
    monitors.emplace(token, Monitor{type, std::move(handler)});
    return token;
}

std::optional<MonitorToken> WaylandDesktop::addLocalMonitor(InputEventType, std::function<void()>) {
    // The program's own menu is the toolkit's; presses on it never reach the agent. A token that
    // never fires keeps the monitor's bookkeeping uniform.
    std::lock_guard lock(handlerMutex);
    return nextMonitor++;
}

// A local monitor's token was not stored, so removing it does nothing. A handler that onReport has
// already gathered may still run once after its removal, so what it uses must outlive that call.
void WaylandDesktop::removeMonitor(MonitorToken token) {
    std::lock_guard lock(handlerMutex);
    monitors.erase(token);
}

// The value, over thirty years in seconds, reads as "no recent key" wherever it is compared with a
// short span.
double WaylandDesktop::secondsSinceLastKeyDown() {
    // No client hears another's keys; a keyboard move or resize arrives as the user's hand above.
    return 1e9;
}

// Either may be empty; onReport tests them before calling.
void WaylandDesktop::setMenuOpenHandlers(std::function<void()> opened, std::function<void()> closed) {
    menuOpened = std::move(opened);
    menuClosed = std::move(closed);
}

// nullopt says that the compositor is a supported one, not that its agent is running; isTrusted
// tells that.
std::optional<std::string> WaylandDesktop::unavailableReason() {
    if (options.compositor != Compositor::none) return std::nullopt;
    return std::string(
        "This Wayland desktop can\u2019t be served: Ostrel runs on X11 desktops, KDE Plasma and GNOME "
        "Shell.");
}

}  // namespace ostrel
