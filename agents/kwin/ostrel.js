// Ostrel's agent inside KWin. It reports what KWin knows (windows, outputs, the active window,
// the user's interactive moves and resizes) to the Ostrel program over the session bus, carries
// out the frames the program asks for, and places new windows by the program's opening policy.
// It decides nothing else. The protocol is written down in docs/wayland-agent.md.
//
// Written for KWin 5.27 (Plasma 5); the Plasma 6 names (windowList, windowAdded,
// interactiveMoveResizeStarted/Finished...) are used where they exist.
//
// When the program is gone its calls fail and their callbacks never run: the poll chain ends,
// nothing is applied any more, and a new window is placed only after the bus says the program's
// name has an owner. The program unloads this script at quit and loads it afresh at start.
"use strict";

var SERVICE = "com.kelvane.ostrel";
var PATH = "/com/kelvane/ostrel/Agent";
var IFACE = "com.kelvane.ostrel.Agent1";

var policy = null;        // the opening policy, null until the program sends one
var maximized = {};       // window id -> maximized both ways (KWin 5.27 has no property for it)
var inHand = {};          // window id -> an interactive move or resize is under way
var opening = {};         // window id -> poll answers seen since the opening policy placed it
var pollAnswers = 0;      // poll answers so far
var outputsText = "";     // the last outputs event sent, to send only changes

function has(object, name) { return object !== null && object !== undefined && object[name] !== undefined; }
function signal(object, names) {
    for (var i = 0; i < names.length; ++i)
        if (has(object, names[i]) && typeof object[names[i]].connect === "function") return object[names[i]];
    return null;
}
function windows() { return typeof workspace.windowList === "function" ? workspace.windowList() : workspace.clientList(); }
function idOf(w) { return String(w.internalId); }
function rect(g) {
    return {x: Math.round(g.x), y: Math.round(g.y), width: Math.round(g.width), height: Math.round(g.height)};
}
function size(s) {
    if (!s || !(s.width > 0) || !(s.height > 0) || s.width >= 32767 || s.height >= 32767) return undefined;
    return {width: Math.round(s.width), height: Math.round(s.height)};
}

function report(events) { callDBus(SERVICE, PATH, IFACE, "Report", JSON.stringify(events)); }

// ---- windows ----------------------------------------------------------------------------------

function typeOf(w) {
    if (w.normalWindow) return "normal";
    if (w.dialog) return "dialog";
    if (w.utility) return "utility";
    if (w.splash) return "splash";
    if (w.dropdownMenu || w.popupMenu || w.menu || w.tooltip || w.comboBox || w.dndIcon) return "menu";
    if (w.dock) return "dock";
    if (w.desktopWindow) return "desktop";
    if (w.notification || w.criticalNotification || w.onScreenDisplay) return "notification";
    if (w.toolbar) return "toolbar";
    return "other";
}
function isXwayland(w) {
    if (has(w, "x11")) return !!w.x11;  // not in 5.27; kept for later versions that name it so
    return !!w.windowId;
}
function isMaximized(w) {
    if (has(w, "maximizeMode")) return w.maximizeMode === 3;
    return !!maximized[idOf(w)];
}
function outputNameOf(w) {
    // KWin 5.27 gives scripts the output's index (its Output objects are not readable there).
    if (typeof w.screen === "number") return "screen-" + w.screen;
    if (w.output && has(w.output, "name")) return String(w.output.name);
    return "";
}
function appIdOf(w) {
    return String(w.desktopFileName || "").replace(/\.desktop$/, "") || String(w.resourceClass || "");
}
function factsOf(w) {
    var facts = {
        id: idOf(w),
        appId: appIdOf(w),
        resourceClass: String(w.resourceClass || ""),
        resourceName: String(w.resourceName || ""),
        title: String(w.caption || ""),
        pid: w.pid > 0 ? w.pid : 0,
        xwayland: isXwayland(w),
        transient: !!(w.transient || w.transientFor),
        type: typeOf(w),
        frame: rect(w.frameGeometry),
        minimized: !!w.minimized,
        fullScreen: !!w.fullScreen,
        maximized: isMaximized(w),
        movable: !!w.moveable,
        resizable: !!w.resizeable,
        output: outputIdOfName(outputNameOf(w))
    };
    var minSize = size(w.minSize), maxSize = size(w.maxSize);
    if (minSize) facts.minSize = minSize;
    if (maxSize) facts.maxSize = maxSize;
    return facts;
}
function windowEvent(w) { return {event: "window", window: factsOf(w)}; }
function reportWindow(w) {
    if (inHand[idOf(w)]) return;  // one report at the end of the user's move says where it went
    // A window being placed at its opening is first reported at the frame it was given, so that
    // the program's first sight finds it there.
    if (opening[idOf(w)] !== undefined) return;
    report([windowEvent(w)]);
}
// Reports a window held back for its opening placement.
function release(w) {
    if (opening[idOf(w)] === undefined) return;
    delete opening[idOf(w)];
    reportWindow(w);
}
// A window that never takes its opening frame is reported all the same, once a whole poll has
// gone by (at most the poll's 20 s; at once when commands flow).
function releaseLate() {
    ++pollAnswers;
    for (var id in opening) {
        if (pollAnswers - opening[id] < 2) continue;
        var w = byId(id);
        if (w) release(w); else delete opening[id];
    }
}

function byId(id) {
    var list = windows();
    for (var i = 0; i < list.length; ++i) if (idOf(list[i]) === id) return list[i];
    return null;
}

function watch(w) {
    var changed = function () { reportWindow(w); };
    ["frameGeometryChanged", "captionChanged", "minimizedChanged", "fullScreenChanged", "desktopFileNameChanged",
     "outputChanged", "screenChanged"].forEach(function (name) {
        var s = signal(w, [name]);
        if (s) s.connect(changed);
    });
    var started = signal(w, ["interactiveMoveResizeStarted", "clientStartUserMovedResized"]);
    var finished = signal(w, ["interactiveMoveResizeFinished", "clientFinishUserMovedResized"]);
    if (started) started.connect(function () {
        release(w);  // the user's hand comes first: the program hears of the window now
        inHand[idOf(w)] = true;
        report([{event: "moveResizeStarted", id: idOf(w), op: w.resize ? "resize" : "move"}]);
    });
    if (finished) finished.connect(function () {
        delete inHand[idOf(w)];
        report([{event: "moveResizeFinished", id: idOf(w)}, windowEvent(w)]);
    });
}

// ---- outputs ----------------------------------------------------------------------------------

var outputIds = {};  // connector name -> stable id
function outputIdOfName(name) { return outputIds[name] || name; }
function outputs() {
    var list = [];
    var desktop = workspace.currentDesktop;
    if (has(workspace, "screens") && workspace.screens && workspace.screens.length !== undefined) {
        for (var i = 0; i < workspace.screens.length; ++i) {
            var o = workspace.screens[i];
            var parts = [o.manufacturer, o.model, o.serialNumber].filter(function (p) { return p && String(p) !== ""; });
            var name = String(o.name || ("screen-" + i));
            list.push({id: parts.length === 3 ? parts.join(" ") : name, name: name, geometry: rect(o.geometry),
                       workArea: rect(workspace.clientArea(KWin.MaximizeArea, o, desktop)),
                       scale: o.scale > 0 ? o.scale : 1, primary: false});
        }
    } else {
        for (var s = 0; s < workspace.numScreens; ++s)
            list.push({id: "screen-" + s, name: "screen-" + s,
                       geometry: rect(workspace.clientArea(KWin.ScreenArea, s, desktop)),
                       workArea: rect(workspace.clientArea(KWin.MaximizeArea, s, desktop)), scale: 1, primary: false});
    }
    // KWin has no primary output of its own on Wayland: the one at the origin, else the first.
    var primary = 0;
    for (var k = 0; k < list.length; ++k) if (list[k].geometry.x === 0 && list[k].geometry.y === 0) { primary = k; break; }
    if (list.length > 0) list[primary].primary = true;
    outputIds = {};
    list.forEach(function (o) { outputIds[o.name] = o.id; });
    return list;
}
function reportOutputs(force) {
    var list = outputs();
    var text = JSON.stringify(list);
    if (!force && text === outputsText) return;
    outputsText = text;
    report([{event: "outputs", outputs: list}]);
}

// ---- commands ---------------------------------------------------------------------------------

function sameFrame(a, b) { return a.x === b.x && a.y === b.y && a.width === b.width && a.height === b.height; }

function unmaximize(w) {
    if (isMaximized(w) && typeof w.setMaximize === "function") w.setMaximize(false, false);
    if (w.fullScreen) w.fullScreen = false;
}

// Puts the window at the frame; `answer(frame)` runs once KWin has taken it: at once when it
// stands there, else at the first change that reaches the frame or brings the client's own
// answer to the size (KWin moves a Wayland window at once and resizes it when the client has
// drawn the new size). A window that takes neither goes unanswered; the program's wait ends.
function place(w, frame, answer) {
    var sizeBefore = rect(w.frameGeometry);
    unmaximize(w);
    w.frameGeometry = {x: frame.x, y: frame.y, width: frame.width, height: frame.height};
    var now = rect(w.frameGeometry);
    if (sameFrame(now, frame)) return answer(now);
    var resizing = now.width !== frame.width || now.height !== frame.height;
    var once = function () {
        var got = rect(w.frameGeometry);
        var sized = got.width !== sizeBefore.width || got.height !== sizeBefore.height;
        if (!sameFrame(got, frame) && resizing && !sized) return;
        w.frameGeometryChanged.disconnect(once);
        answer(got);
    };
    w.frameGeometryChanged.connect(once);
}

function run(command) {
    if (command.op === "applyFrame") {
        var w = byId(command.id);
        if (!w) return report([{event: "applied", request: command.request, id: command.id, frame: null}]);
        place(w, command.frame, function (frame) {
            report([{event: "applied", request: command.request, id: command.id, frame: frame}]);
        });
    } else if (command.op === "openingPolicy") {
        policy = command.policy;
    } else if (command.op === "sync") {
        report([{event: "synced", token: command.token}]);
    }
}

function poll() {
    callDBus(SERVICE, PATH, IFACE, "NextCommands", function (reply) {
        var commands = [];
        try { commands = JSON.parse(reply); } catch (e) { commands = []; }
        releaseLate();
        for (var i = 0; i < commands.length; ++i) {
            try { run(commands[i]); } catch (e) { print("ostrel agent: " + e); }
        }
        poll();
    });
}

// ---- new windows ------------------------------------------------------------------------------

function inside(frame, area) {
    return frame.x >= area.x && frame.y >= area.y && frame.x + frame.width <= area.x + area.width &&
           frame.y + frame.height <= area.y + area.height;
}
// Whether another window of the application, of any type or state, is open.
function otherWindowOf(w, appId) {
    var list = windows();
    for (var i = 0; i < list.length; ++i)
        if (idOf(list[i]) !== idOf(w) && appIdOf(list[i]) === appId) return true;
    return false;
}
// The frame the opening policy gives the window, or null for none.
function openingFrame(w) {
    if (!policy || !policy.active) return null;
    if (!w.normalWindow || w.transient || w.transientFor || !w.resizeable) return null;
    var f = factsOf(w);
    if ((policy.leaveAlone || []).indexOf(f.appId) >= 0) return null;
    var area = rect(workspace.clientArea(KWin.MaximizeArea, w));
    var list = outputs();
    var frames = policy.frames || {}, sizes = policy.sizes || {};
    if (frames[f.appId]) {
        // The frame of the application's first window: with another of its windows open the
        // program's placement depends on the title, and the window is left to the program.
        if (otherWindowOf(w, f.appId)) return null;
        var given = frames[f.appId];
        for (var i = 0; i < list.length; ++i) if (inside(given, list[i].workArea)) return given;
        return null;
    }
    if (sizes[f.appId]) {
        var s = sizes[f.appId];
        var width = Math.min(s.width, area.width), height = Math.min(s.height, area.height);
        return {x: area.x + Math.round((area.width - width) / 2), y: area.y + Math.round((area.height - height) / 2),
                width: width, height: height};
    }
    return policy.fillWorkArea ? area : null;
}
function added(w) {
    watch(w);
    var frame = openingFrame(w);
    if (!frame) return reportWindow(w);
    var id = idOf(w);
    opening[id] = pollAnswers;
    // Only while the program runs: after its death every window is left as KWin placed it.
    callDBus("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner", SERVICE,
             function (owned) {
        if (byId(id) === null) { delete opening[id]; return; }
        if (!owned) return release(w);
        place(w, frame, function (got) {
            release(w);
            report([{event: "placedOnOpen", id: id, frame: got}]);
        });
    });
}

// ---- start ------------------------------------------------------------------------------------

function connectWorkspace() {
    var onAdded = signal(workspace, ["windowAdded", "clientAdded"]);
    var onRemoved = signal(workspace, ["windowRemoved", "clientRemoved"]);
    var onActivated = signal(workspace, ["windowActivated", "clientActivated"]);
    var onMaximized = signal(workspace, ["clientMaximizeSet"]);
    if (onAdded) onAdded.connect(added);
    if (onRemoved) onRemoved.connect(function (w) {
        delete maximized[idOf(w)];
        delete inHand[idOf(w)];
        delete opening[idOf(w)];
        report([{event: "closed", id: idOf(w)}]);
    });
    if (onActivated) onActivated.connect(function (w) { report([{event: "active", id: w ? idOf(w) : ""}]); });
    if (onMaximized) onMaximized.connect(function (w, h, v) {
        maximized[idOf(w)] = !!(h && v);
        reportWindow(w);
    });
    ["screensChanged", "numberScreensChanged", "screenResized", "virtualScreenGeometryChanged"].forEach(function (name) {
        var s = signal(workspace, [name]);
        if (s) s.connect(function () { reportOutputs(false); });
    });
}

function everything() {
    var events = [{event: "outputs", outputs: outputs()}];
    outputsText = JSON.stringify(events[0].outputs);
    var list = windows();
    for (var i = 0; i < list.length; ++i) events.push(windowEvent(list[i]));
    var active = has(workspace, "activeWindow") ? workspace.activeWindow : workspace.activeClient;
    events.push({event: "active", id: active ? idOf(active) : ""});
    return events;
}

var hello = {compositor: "kwin", version: "5.27", protocol: 1};
callDBus(SERVICE, PATH, IFACE, "Hello", JSON.stringify(hello), function (answer) {
    var list = windows();
    for (var i = 0; i < list.length; ++i) watch(list[i]);
    connectWorkspace();
    report(everything());
    poll();
});
