// JSON text to events and commands to JSON text, strictly by the written protocol: a field of
// the wrong type makes the event unreadable rather than guessed at.
#include "platform/wayland/AgentProtocol.h"

#include <cmath>
#include <nlohmann/json.hpp>

namespace ostrel::agent {

namespace {

using nlohmann::json;

// A malformed event; caught per event so that one bad event does not lose the rest.
struct Malformed {
    // Ends up in the problems list after "event skipped: "; decodeHello() discards it.
    std::string what;
};

// Only a missing key throws here. A null value is returned, and the type checks of the callers
// then refuse it. The reference points into the parsed document and lives no longer than that.
const json& field(const json& object, const char* name) {
    const auto it = object.find(name);
    if (it == object.end()) throw Malformed{std::string("no ") + name};
    return *it;
}

std::string text(const json& object, const char* name) {
    const json& value = field(object, name);
    if (!value.is_string()) throw Malformed{std::string(name) + " is not text"};
    return value.get<std::string>();
}

// Absent and null both give the fallback, but a value of another type still throws, so a mistyped
// optional field costs the whole event.
std::string textOr(const json& object, const char* name, std::string fallback = {}) {
    const auto it = object.find(name);
    if (it == object.end() || it->is_null()) return fallback;
    if (!it->is_string()) throw Malformed{std::string(name) + " is not text"};
    return it->get<std::string>();
}

bool flagOr(const json& object, const char* name, bool fallback = false) {
    const auto it = object.find(name);
    if (it == object.end() || it->is_null()) return fallback;
    if (!it->is_boolean()) throw Malformed{std::string(name) + " is not a truth value"};
    return it->get<bool>();
}

double number(const json& object, const char* name) {
    const json& value = field(object, name);
    if (!value.is_number()) throw Malformed{std::string(name) + " is not a number"};
    const double n = value.get<double>();
    if (!std::isfinite(n)) throw Malformed{std::string(name) + " is not finite"};
    return n;
}

// Up to 2^53, the limit here, a double holds every whole number exactly, so tokens and request
// numbers come through unchanged. 42 passes; -1 and 3.5 are refused. The checks come before the
// cast, which is undefined for values out of range.
std::uint64_t counter(const json& object, const char* name) {
    const double n = number(object, name);
    if (n < 0 || n != std::floor(n) || n > 9007199254740992.0)
        throw Malformed{std::string(name) + " is not a count"};
    return static_cast<std::uint64_t>(n);
}

Size sizeOf(const json& value, const char* name) {
    if (!value.is_object()) throw Malformed{std::string(name) + " is not a size"};
    const Size s{number(value, "width"), number(value, "height")};
    if (s.width < 0 || s.height < 0) throw Malformed{std::string(name) + " is negative"};
    return s;
}

// Going through sizeOf() refuses a negative width or height, while x and y may be negative, as for
// an output left of the origin.
Rect rectOf(const json& value, const char* name) {
    if (!value.is_object()) throw Malformed{std::string(name) + " is not a frame"};
    const Size s = sizeOf(value, name);
    return Rect(number(value, "x"), number(value, "y"), s.width, s.height);
}

// A frame that may be null (a window that is gone, a frame not known yet).
std::optional<Rect> optionalRect(const json& object, const char* name) {
    const auto it = object.find(name);
    if (it == object.end() || it->is_null()) return std::nullopt;
    return rectOf(*it, name);
}

std::optional<Size> optionalSize(const json& object, const char* name) {
    const auto it = object.find(name);
    if (it == object.end() || it->is_null()) return std::nullopt;
    return sizeOf(*it, name);
}

// Only the id is required. Each other field has a default for absent or null, but a wrong type
// throws and drops the window event as a whole.
Window windowOf(const json& w) {
    if (!w.is_object()) throw Malformed{"window is not an object"};
    Window out;
    out.id = text(w, "id");
    // The id is the model's map key, and an empty active id stands for no active window, so an
    // empty window id would be ambiguous.
    if (out.id.empty()) throw Malformed{"window id is empty"};
    out.appId = textOr(w, "appId");
    out.resourceClass = textOr(w, "resourceClass");
    out.resourceName = textOr(w, "resourceName");
    out.title = textOr(w, "title");
    if (const auto it = w.find("pid"); it != w.end() && !it->is_null()) {
        const double pid = number(w, "pid");
        // A number that cannot be a process id, such as -1 or 12.5, becomes 0 for unknown, and the
        // model then makes up a pid. Text such as "12" throws in number() instead.
        out.pid =
            pid >= 1 && pid <= 0x7fffffff && pid == std::floor(pid) ? static_cast<std::int32_t>(pid) : 0;
    }
    out.xwayland = flagOr(w, "xwayland");
    out.transient = flagOr(w, "transient");
    out.type = textOr(w, "type", "other");
    out.frame = optionalRect(w, "frame");
    out.minimized = flagOr(w, "minimized");
    out.fullScreen = flagOr(w, "fullScreen");
    out.maximized = flagOr(w, "maximized");
    out.movable = flagOr(w, "movable");
    out.resizable = flagOr(w, "resizable");
    out.minSize = optionalSize(w, "minSize");
    out.maxSize = optionalSize(w, "maxSize");
    out.output = textOr(w, "output");
    return out;
}

Output outputOf(const json& o) {
    if (!o.is_object()) throw Malformed{"output is not an object"};
    Output out;
    out.name = textOr(o, "name");
    // The connector name stands in for an absent or null id. An id given as empty text does not
    // fall back and is refused below.
    out.id = textOr(o, "id", out.name);
    if (out.id.empty()) throw Malformed{"output has neither id nor name"};
    out.geometry = rectOf(field(o, "geometry"), "geometry");
    // Without a work area the whole output counts as usable.
    out.workArea =
        o.contains("workArea") && !o["workArea"].is_null() ? rectOf(o["workArea"], "workArea") : out.geometry;
    if (const auto it = o.find("scale"); it != o.end() && it->is_number()) out.scale = it->get<double>();
    // Scale is treated more leniently than the other fields: a value that is not a number keeps
    // the default, and zero, negative or non-finite values become 1. The negated comparison also
    // catches NaN.
    if (!(out.scale > 0) || !std::isfinite(out.scale)) out.scale = 1.0;
    out.primary = flagOr(o, "primary");
    return out;
}

// Picks the event type by the "event" text and reads just the fields that type needs; extra fields
// are ignored.
Event eventOf(const json& e) {
    if (!e.is_object()) throw Malformed{"event is not an object"};
    const std::string kind = text(e, "event");
    if (kind == "window") return WindowChanged{windowOf(field(e, "window"))};
    if (kind == "closed") return WindowClosed{text(e, "id")};
    if (kind == "outputs") {
        const json& list = field(e, "outputs");
        if (!list.is_array()) throw Malformed{"outputs is not a list"};
        OutputsChanged out;
        // One unreadable output throws out of the loop and drops the whole event, so the model
        // keeps its previous list instead of taking a partial one.
        for (const json& o : list) out.outputs.push_back(outputOf(o));
        return out;
    }
    // An absent or null id becomes empty text, which means no window is active.
    if (kind == "active") return ActiveChanged{textOr(e, "id")};
    if (kind == "moveResizeStarted") {
        const std::string op = text(e, "op");
        if (op != "move" && op != "resize") throw Malformed{"op is neither move nor resize"};
        return MoveResizeStarted{text(e, "id"), op == "resize"};
    }
    if (kind == "moveResizeFinished") return MoveResizeFinished{text(e, "id")};
    if (kind == "applied")
        return FrameApplied{counter(e, "request"), text(e, "id"), optionalRect(e, "frame")};
    if (kind == "placedOnOpen") return PlacedOnOpen{text(e, "id"), optionalRect(e, "frame")};
    if (kind == "synced") return Synced{counter(e, "token")};
    if (kind == "menuOpened") return MenuOpened{};
    if (kind == "menuClosed") return MenuClosed{};
    throw Malformed{"unknown event " + kind};
}

// Each value is rounded on its own to a whole number, halves away from zero: 10.5 becomes 11 and
// -10.5 becomes -11.
json rectJson(const Rect& r) {
    return json{{"x", std::lround(r.minX())},
                {"y", std::lround(r.minY())},
                {"width", std::lround(r.width())},
                {"height", std::lround(r.height())}};
}

json sizeJson(const Size& s) {
    return json{{"width", std::lround(s.width)}, {"height", std::lround(s.height)}};
}

// Calls itself for nested submenus. A submenu is written with its label and rows only, leaving out
// id, checked and enabled; for the other kinds, any rows are not written.
json rowJson(const MenuRow& row) {
    if (row.kind == "submenu") {
        // Starting from an explicit array makes an empty submenu come out as [] and not as null.
        json rows = json::array();
        for (const auto& r : row.rows) rows.push_back(rowJson(r));
        return json{{"kind", "submenu"}, {"label", row.label}, {"rows", rows}};
    }
    return json{{"id", row.id},
                {"label", row.label},
                {"kind", row.kind},
                {"checked", row.checked},
                {"enabled", row.enabled}};
}

// The visitor that encodeCommands() applies to each command. Every alternative of Command needs an
// overload here, or std::visit does not compile.
struct CommandJson {
    json operator()(const ApplyFrame& c) const {
        return json{{"op", "applyFrame"}, {"request", c.request}, {"id", c.id}, {"frame", rectJson(c.frame)}};
    }
    json operator()(const SetOpeningPolicy& c) const {
        // Explicit objects, so that empty maps are written as {} and not as null.
        json frames = json::object(), sizes = json::object();
        for (const auto& [app, frame] : c.policy.frames) frames[app] = rectJson(frame);
        for (const auto& [app, size] : c.policy.sizes) sizes[app] = sizeJson(size);
        // The library turns a braced list into an object only when each element is a pair starting
        // with text, so each entry must keep its name and value form.
        return json{{"op", "openingPolicy"},
                    {"policy",
                     {{"active", c.policy.active},
                      {"leaveAlone", c.policy.leaveAlone},
                      {"frames", frames},
                      {"sizes", sizes},
                      {"fillWorkArea", c.policy.fillWorkArea}}}};
    }
    json operator()(const Sync& c) const { return json{{"op", "sync"}, {"token", c.token}}; }
    json operator()(const ShowMenu& c) const {
        json rows = json::array();
        for (const auto& r : c.menu.rows) rows.push_back(rowJson(r));
        return json{{"op", "menu"},
                    {"menu", {{"icon", c.menu.icon}, {"tooltip", c.menu.tooltip}, {"rows", rows}}}};
    }
};

}  // namespace

std::vector<Event> decodeEvents(std::string_view report, std::vector<std::string>& problems) {
    std::vector<Event> events;
    // The last argument turns parse exceptions off. Broken text gives a discarded value, for which
    // is_array() is false, so it takes the same path as valid JSON of another kind.
    const json list = json::parse(report.begin(), report.end(), nullptr, false);
    if (!list.is_array()) {
        problems.push_back("the report is not a JSON array");
        return events;
    }
    for (const json& e : list) {
        // The try sits inside the loop so that the events after a bad one are still decoded, in
        // their order.
        try {
            events.push_back(eventOf(e));
        } catch (const Malformed& m) {
            problems.push_back("event skipped: " + m.what);
        }
    }
    return events;
}

// Compositor and protocol are required and version is optional. The protocol number is passed on
// without being compared with protocolVersion.
std::optional<AgentInfo> decodeHello(std::string_view greeting) {
    const json hello = json::parse(greeting.begin(), greeting.end(), nullptr, false);
    if (!hello.is_object()) return std::nullopt;
    try {
        AgentInfo info;
        info.compositor = text(hello, "compositor");
        info.version = textOr(hello, "version");
        const double p = number(hello, "protocol");
        // The range check keeps the cast defined. Numbers outside it become 0, and a fraction is
        // cut off, so 1.9 reads as 1.
        info.protocol = p >= 0 && p < 1000 ? static_cast<int>(p) : 0;
        return info;
    } catch (const Malformed&) {
        return std::nullopt;
    }
}

std::string helloAnswer() { return json{{"protocol", protocolVersion}}.dump(); }

// The array keeps the order of the commands; an empty list gives [], which is still a valid answer
// to decode.
std::string encodeCommands(const std::vector<Command>& commands) {
    json list = json::array();
    for (const Command& c : commands) list.push_back(std::visit(CommandJson{}, c));
    // Titles and application ids the agent echoes may carry any bytes; never throw on them.
    return list.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace ostrel::agent
