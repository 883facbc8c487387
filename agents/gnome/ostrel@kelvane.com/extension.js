/* Ostrel's agent inside GNOME Shell 43 (legacy init/enable format).
 *
 * The agent reports what the shell sees (windows, outputs, the active window, interactive moves
 * and resizes) to the program over the session bus, carries out the frames the program asks for,
 * places new windows by the program's opening policy without a round trip, and draws the
 * program's menu in the top bar. The program judges; the agent never decides on its own beyond
 * that policy. While the program is not on the bus the agent applies nothing and shows nothing.
 * The contract is docs/wayland-agent.md of the program's source. */
'use strict';

const { Gio, GLib, Meta, Shell, St } = imports.gi;
const Main = imports.ui.main;
const PanelMenu = imports.ui.panelMenu;
const PopupMenu = imports.ui.popupMenu;
const Config = imports.misc.config;

const PROGRAM_NAME = 'com.kelvane.ostrel';
const PROGRAM_OBJECT = '/com/kelvane/ostrel/Agent';
const PROGRAM_INTERFACE = 'com.kelvane.ostrel.Agent1';
const PROTOCOL = 1;
// The program answers a poll within 20 s; the call may take a little longer on a loaded machine.
const POLL_TIMEOUT_MS = 30000;
const CALL_TIMEOUT_MS = 5000;
// A failed poll (not a vanished program) is tried again after this pause, never in a tight loop.
const POLL_RETRY_MS = 1000;
// A Wayland client takes a requested frame a frame or two later; the answer waits this long at most.
const APPLY_SETTLE_MAX_MS = 1000;
// Once the frame changed but is not the one asked for (a terminal keeps whole cells), the answer
// goes out after this long without a further change.
const APPLY_SETTLE_QUIET_MS = 100;
const STATUS_AREA_ROLE = 'ostrel';

function frameOf(rect) {
    return { x: rect.x, y: rect.y, width: rect.width, height: rect.height };
}

function sameFrame(a, b) {
    return a.x === b.x && a.y === b.y && a.width === b.width && a.height === b.height;
}

// A frame from the program: four integers, a positive size. Anything else is refused.
function validFrame(f) {
    return f !== null && typeof f === 'object' &&
        [f.x, f.y, f.width, f.height].every(Number.isInteger) && f.width > 0 && f.height > 0;
}

function validSize(s) {
    return s !== null && typeof s === 'object' &&
        Number.isInteger(s.width) && Number.isInteger(s.height) && s.width > 0 && s.height > 0;
}

function contains(area, f) {
    return f.x >= area.x && f.y >= area.y &&
        f.x + f.width <= area.x + area.width && f.y + f.height <= area.y + area.height;
}

function windowType(w) {
    const T = Meta.WindowType;
    switch (w.get_window_type()) {
    case T.NORMAL: return 'normal';
    case T.DIALOG: case T.MODAL_DIALOG: return 'dialog';
    case T.UTILITY: return 'utility';
    case T.SPLASHSCREEN: return 'splash';
    case T.MENU: case T.DROPDOWN_MENU: case T.POPUP_MENU: return 'menu';
    case T.DOCK: return 'dock';
    case T.DESKTOP: return 'desktop';
    case T.NOTIFICATION: return 'notification';
    case T.TOOLBAR: return 'toolbar';
    default: return 'other';
    }
}

// 'move', 'resize', or null for a grab that is not a window's interactive move or resize.
function grabKind(op) {
    const G = Meta.GrabOp;
    const moves = [G.MOVING, G.KEYBOARD_MOVING, G.MOVING_UNCONSTRAINED].filter(v => v !== undefined);
    if (moves.includes(op)) return 'move';
    if (op === G.NONE || op === G.COMPOSITOR || op === G.WAYLAND_POPUP || op === G.FRAME_BUTTON) return null;
    return (op & G.WINDOW_BASE) !== 0 ? 'resize' : null;
}

class Agent {
    constructor() {
        this._enabled = false;
    }

    enable() {
        this._enabled = true;
        this._owner = null;         // the program's unique bus name while it is there
        this._generation = 0;       // bumped whenever the program comes or goes: stale replies are dropped
        this._policy = null;        // the opening policy; none until the program sends one
        this._tracked = new Map();  // MetaWindow -> {id, signals, reported}
        this._queue = [];           // events not yet reported, in order
        this._queuedWindows = new Set();
        this._flushSource = 0;
        this._sources = new Set();  // every pending timeout, removed on disable
        this._outputIds = [];       // monitor index -> output id
        this._grabbed = null;
        this._button = null;
        this._refusals = new Set();

        const d = global.display;
        this._displaySignals = [
            d.connect('window-created', (_d, w) => this._windowCreated(w)),
            d.connect('notify::focus-window', () => this._enqueueActive()),
            d.connect('grab-op-begin', (_d, w, op) => this._grabBegan(w, op)),
            d.connect('grab-op-end', (_d, w, op) => this._grabEnded(w, op)),
            d.connect('workareas-changed', () => this._refreshOutputs()),
        ];
        this._layoutSignal = Main.layoutManager.connect('monitors-changed', () => this._refreshOutputs());
        for (const actor of global.get_window_actors()) this._track(actor.meta_window, true);

        this._watch = Gio.bus_watch_name_on_connection(Gio.DBus.session, PROGRAM_NAME,
            Gio.BusNameWatcherFlags.NONE,
            (_c, _name, owner) => this._programAppeared(owner),
            () => this._programVanished());
    }

    disable() {
        this._enabled = false;
        Gio.bus_unwatch_name(this._watch);
        this._programVanished();
        for (const id of this._displaySignals) global.display.disconnect(id);
        Main.layoutManager.disconnect(this._layoutSignal);
        for (const [w, t] of this._tracked) for (const id of t.signals) w.disconnect(id);
        this._tracked.clear();
        for (const source of this._sources) GLib.source_remove(source);
        this._sources.clear();
        if (this._flushSource) GLib.source_remove(this._flushSource);
        this._flushSource = 0;
    }

    // ---- the program comes and goes ----

    _programAppeared(owner) {
        this._programVanished();
        this._owner = owner;
        const generation = ++this._generation;
        const agent = { compositor: 'gnome-shell', version: Config.PACKAGE_VERSION, protocol: PROTOCOL };
        this._call('Hello', new GLib.Variant('(s)', [JSON.stringify(agent)]), '(s)', CALL_TIMEOUT_MS, reply => {
            let answer;
            try { answer = JSON.parse(reply.deep_unpack()[0]); } catch (e) { answer = null; }
            if (!answer || answer.protocol !== PROTOCOL) {
                log(`ostrel: the program speaks another protocol (${reply.deep_unpack()[0]}); agent idle`);
                return;
            }
            // Everything the agent sees, as if new: outputs first, so that windows name theirs.
            this._refreshOutputs(() => {
                if (generation !== this._generation) return;
                for (const [w, t] of this._tracked) if (t.reported) this._enqueueWindow(w);
                this._enqueueActive();
                this._poll(generation);
            });
        });
    }

    // The program is gone (or the agent stops): nothing further is applied, the windows stay as
    // they are, and the menu leaves the top bar.
    _programVanished() {
        this._owner = null;
        this._generation++;
        this._policy = null;
        this._queue = [];
        this._queuedWindows.clear();
        if (this._button) {
            this._button.destroy();
            this._button = null;
        }
        this._menuText = null;
    }

    _call(method, params, replyType, timeout, onReply, onError) {
        if (!this._owner) return;
        const generation = this._generation;
        Gio.DBus.session.call(this._owner, PROGRAM_OBJECT, PROGRAM_INTERFACE, method, params,
            new GLib.VariantType(replyType), Gio.DBusCallFlags.NO_AUTO_START, timeout, null, (conn, res) => {
                let reply;
                try {
                    reply = conn.call_finish(res);
                } catch (e) {
                    if (generation !== this._generation) return;
                    if (!this._refusals.has(method)) {
                        this._refusals.add(method);
                        log(`ostrel: ${method} failed: ${e.message}`);
                    }
                    if (onError) onError(e);
                    return;
                }
                if (generation !== this._generation) return;
                if (onReply) onReply(reply);
            });
    }

    _after(ms, fn) {
        const source = GLib.timeout_add(GLib.PRIORITY_DEFAULT, ms, () => {
            this._sources.delete(source);
            fn();
            return GLib.SOURCE_REMOVE;
        });
        this._sources.add(source);
        return source;
    }

    _cancel(source) {
        if (source && this._sources.delete(source)) GLib.source_remove(source);
    }

    // ---- commands ----

    _poll(generation) {
        if (generation !== this._generation) return;
        this._call('NextCommands', null, '(s)', POLL_TIMEOUT_MS, reply => {
            let commands = [];
            try { commands = JSON.parse(reply.deep_unpack()[0]); } catch (e) { log(`ostrel: unreadable commands: ${e.message}`); }
            if (Array.isArray(commands)) {
                for (const command of commands) {
                    try { this._run(command); } catch (e) { logError(e, 'ostrel: command failed'); }
                }
            }
            this._poll(generation);
        }, () => this._after(POLL_RETRY_MS, () => this._poll(generation)));
    }

    _run(c) {
        if (c === null || typeof c !== 'object') return;
        switch (c.op) {
        case 'applyFrame': this._applyFrame(c.request, String(c.id), c.frame); break;
        case 'openingPolicy': this._policy = c.policy && typeof c.policy === 'object' ? c.policy : null; break;
        case 'sync': this._enqueue({ event: 'synced', token: c.token }); break;
        case 'menu': this._showMenu(c.menu); break;
        default: log(`ostrel: unknown command ${c.op}`);
        }
    }

    _findWindow(id) {
        for (const [w, t] of this._tracked) if (t.id === id) return w;
        return null;
    }

    _applyFrame(request, id, frame) {
        const w = this._findWindow(id);
        if (!w || !validFrame(frame)) {
            this._enqueue({ event: 'applied', request, id, frame: w ? frameOf(w.get_frame_rect()) : null });
            return;
        }
        this._moveResize(w, frame);
        this._answerWhenSettled(w, frame, got => this._enqueue({ event: 'applied', request, id, frame: got }));
    }

    _moveResize(w, f) {
        if (w.is_fullscreen()) w.unmake_fullscreen();
        if (w.get_maximized()) w.unmaximize(Meta.MaximizeFlags.BOTH);
        // As a user's operation: the shell keeps the window where asked instead of constraining
        // it like an application's own request.
        w.move_resize_frame(true, f.x, f.y, f.width, f.height);
    }

    // Calls `done` with the frame the window has once it took `target`, stopped changing short
    // of it, or the wait ran out; with null when the window went away.
    _answerWhenSettled(w, target, done) {
        const t = this._tracked.get(w);
        if (!t) { done(null); return; }
        if (sameFrame(frameOf(w.get_frame_rect()), target)) { done(frameOf(w.get_frame_rect())); return; }
        let quiet = 0, limit = 0;
        const signals = [];
        const finish = () => {
            this._cancel(quiet);
            this._cancel(limit);
            for (const s of signals) w.disconnect(s);
            t.settling.delete(finish);
            done(this._tracked.has(w) ? frameOf(w.get_frame_rect()) : null);
        };
        const changed = () => {
            if (sameFrame(frameOf(w.get_frame_rect()), target)) { finish(); return; }
            this._cancel(quiet);
            quiet = this._after(APPLY_SETTLE_QUIET_MS, finish);
        };
        signals.push(w.connect('size-changed', changed), w.connect('position-changed', changed));
        limit = this._after(APPLY_SETTLE_MAX_MS, finish);
        t.settling.add(finish);
    }

    // ---- windows ----

    _appId(w) {
        const app = Shell.WindowTracker.get_default().get_window_app(w);
        if (app && !app.is_window_backed()) {
            const id = app.get_id() || '';
            return id.endsWith('.desktop') ? id.slice(0, -'.desktop'.length) : id;
        }
        return w.get_wm_class() || '';
    }

    _facts(w, id) {
        const maximized = w.get_maximized() === Meta.MaximizeFlags.BOTH;
        const facts = {
            id,
            appId: this._appId(w),
            resourceClass: w.get_wm_class() || '',
            resourceName: w.get_wm_class_instance() || '',
            title: w.get_title() || '',
            pid: Math.max(0, w.get_pid()),
            xwayland: w.get_client_type() === Meta.WindowClientType.X11,
            transient: w.get_transient_for() !== null,
            type: windowType(w),
            frame: frameOf(w.get_frame_rect()),
            minimized: w.minimized,
            fullScreen: w.is_fullscreen(),
            maximized,
            movable: w.allows_move(),
            resizable: w.allows_resize(),
        };
        const output = this._outputIds[w.get_monitor()];
        if (output !== undefined) facts.output = output;
        return facts;
    }

    _track(w, alreadyShown) {
        if (this._tracked.has(w) || w.is_override_redirect()) return null;
        const t = { id: String(w.get_id()), signals: [], reported: alreadyShown, settling: new Set() };
        const changed = () => { if (t.reported) this._enqueueWindow(w); };
        for (const signal of ['notify::title', 'notify::wm-class', 'notify::minimized', 'notify::fullscreen',
            'notify::maximized-horizontally', 'notify::maximized-vertically', 'position-changed',
            'size-changed', 'workspace-changed'])
            t.signals.push(w.connect(signal, changed));
        t.signals.push(w.connect('unmanaged', () => this._untrack(w)));
        this._tracked.set(w, t);
        return t;
    }

    _untrack(w) {
        const t = this._tracked.get(w);
        if (!t) return;
        for (const id of t.signals) w.disconnect(id);
        this._tracked.delete(w);
        this._queuedWindows.delete(w);
        // A frame still awaited is answered first: the window is gone (null).
        for (const finish of [...t.settling]) finish();
        if (t.reported) this._enqueue({ event: 'closed', id: t.id });
    }

    _windowCreated(w) {
        const t = this._track(w, false);
        if (!t) return;
        // A Wayland window exists before its first frame and takes none until it is shown; an X11
        // window is complete now and emits no 'shown' after creation.
        if (w.get_client_type() === Meta.WindowClientType.X11) {
            this._windowReady(w, t);
            return;
        }
        const shown = w.connect('shown', () => {
            w.disconnect(shown);
            t.signals = t.signals.filter(s => s !== shown);
            this._windowReady(w, t);
        });
        t.signals.push(shown);
    }

    // The window is first seen: the opening policy places it, then the program hears of it.
    // A Wayland client takes a frame only once it has answered the shell: the window is first
    // reported when it stands at its opening frame (or stopped short of it), so that the
    // program's first sight finds it placed.
    _windowReady(w, t) {
        const frame = this._openingFrame(w);
        if (!frame) {
            t.reported = true;
            this._enqueueWindow(w);
            return;
        }
        this._moveResize(w, frame);
        this._answerWhenSettled(w, frame, got => {
            if (!got) return;  // gone before it was ever reported
            t.reported = true;
            this._enqueueWindow(w);
            this._enqueue({ event: 'placedOnOpen', id: t.id, frame: got });
        });
    }

    _openingFrame(w) {
        const p = this._policy;
        if (!this._owner || !p || p.active !== true) return null;
        if (w.get_window_type() !== Meta.WindowType.NORMAL || w.get_transient_for() !== null ||
            !w.allows_resize() || w.is_fullscreen())
            return null;
        const appId = this._appId(w);
        if (Array.isArray(p.leaveAlone) && p.leaveAlone.includes(appId)) return null;
        const area = frameOf(w.get_work_area_current_monitor());
        const own = p.frames && typeof p.frames === 'object' ? p.frames[appId] : undefined;
        if (own !== undefined) {
            // The frame of the application's first window: with another of its windows open
            // the program's placement depends on the title, and the window is left to it.
            if ([...this._tracked.keys()].some(o => o !== w && this._appId(o) === appId)) return null;
            if (validFrame(own) && this._workAreas().some(a => contains(a, own)))
                return { x: own.x, y: own.y, width: own.width, height: own.height };
            return null;
        }
        const size = p.sizes && typeof p.sizes === 'object' ? p.sizes[appId] : undefined;
        if (validSize(size)) {
            const width = Math.min(size.width, area.width), height = Math.min(size.height, area.height);
            return {
                x: area.x + Math.floor((area.width - width) / 2),
                y: area.y + Math.floor((area.height - height) / 2),
                width, height,
            };
        }
        return p.fillWorkArea === true ? area : null;
    }

    _workAreas() {
        return Main.layoutManager.monitors.map(m => frameOf(Main.layoutManager.getWorkAreaForMonitor(m.index)));
    }

    _enqueueActive() {
        const w = global.display.focus_window;
        const t = w ? this._tracked.get(w) : null;
        this._enqueue({ event: 'active', id: t && t.reported ? t.id : '' });
    }

    _grabBegan(w, op) {
        const kind = grabKind(op);
        const t = w ? this._tracked.get(w) : null;
        // The user's hand comes first: a window still settling at its opening frame is reported now.
        if (kind && t && !t.reported) for (const finish of [...t.settling]) finish();
        if (!kind || !t || !t.reported) return;
        this._grabbed = w;
        this._enqueue({ event: 'moveResizeStarted', id: t.id, op: kind });
    }

    _grabEnded(w, _op) {
        if (!this._grabbed || this._grabbed !== w) return;
        this._grabbed = null;
        const t = this._tracked.get(w);
        if (t) {
            // The frame the user left the window at goes before the end of the grab.
            this._enqueueWindow(w);
            this._enqueue({ event: 'moveResizeFinished', id: t.id });
        }
    }

    // ---- outputs ----

    // Reads the monitors' make, model and serial from the display configuration (stable ids),
    // then reports every output; `then` runs once the ids are known (or known to be missing).
    _refreshOutputs(then) {
        const generation = this._generation;
        Gio.DBus.session.call('org.gnome.Mutter.DisplayConfig', '/org/gnome/Mutter/DisplayConfig',
            'org.gnome.Mutter.DisplayConfig', 'GetCurrentState', null, null, Gio.DBusCallFlags.NONE,
            CALL_TIMEOUT_MS, null, (conn, res) => {
                let logical = [];
                try {
                    const state = conn.call_finish(res).deep_unpack();
                    logical = state[2].map(l => ({ x: l[0], y: l[1], monitors: l[5] }));
                } catch (e) {
                    log(`ostrel: no display configuration: ${e.message}`);
                }
                if (!this._enabled || generation !== this._generation) return;
                this._reportOutputs(logical);
                if (then) then();
            });
    }

    _reportOutputs(logical) {
        const layout = Main.layoutManager;
        const outputs = layout.monitors.map(m => {
            const match = logical.find(l => l.x === m.x && l.y === m.y);
            const spec = match && match.monitors.length > 0 ? match.monitors[0] : null;
            const connector = spec ? spec[0] : `monitor-${m.index}`;
            const known = spec ? spec.slice(1).every(part => part && part !== 'unknown') : false;
            return {
                id: known ? spec.slice(1).join(' ') : connector,
                name: connector,
                geometry: { x: m.x, y: m.y, width: m.width, height: m.height },
                workArea: frameOf(layout.getWorkAreaForMonitor(m.index)),
                scale: m.geometry_scale,
                primary: m.index === layout.primaryIndex,
            };
        });
        this._outputIds = outputs.map(o => o.id);
        this._enqueue({ event: 'outputs', outputs });
    }

    // ---- reporting ----

    _enqueue(event) {
        if (!this._owner) return;
        this._queue.push(event);
        this._scheduleFlush();
    }

    // A window's facts are read when the report goes out, so one entry per window is enough.
    _enqueueWindow(w) {
        if (!this._owner || this._queuedWindows.has(w)) return;
        this._queuedWindows.add(w);
        this._queue.push({ window: w });
        this._scheduleFlush();
    }

    _scheduleFlush() {
        if (this._flushSource) return;
        this._flushSource = GLib.idle_add(GLib.PRIORITY_DEFAULT_IDLE, () => {
            this._flushSource = 0;
            this._flush();
            return GLib.SOURCE_REMOVE;
        });
    }

    _flush() {
        const events = [];
        for (const entry of this._queue) {
            if (!entry.window) { events.push(entry); continue; }
            const t = this._tracked.get(entry.window);
            if (t) events.push({ event: 'window', window: this._facts(entry.window, t.id) });
        }
        this._queue = [];
        this._queuedWindows.clear();
        if (events.length > 0)
            this._call('Report', new GLib.Variant('(s)', [JSON.stringify(events)]), '(b)', CALL_TIMEOUT_MS);
    }

    // ---- the program's menu in the top bar ----

    _showMenu(menu) {
        if (!menu || typeof menu !== 'object' || !Array.isArray(menu.rows)) return;
        if (!this._button) {
            this._button = new PanelMenu.Button(0.0, 'Ostrel', false);
            this._icon = new St.Icon({ style_class: 'system-status-icon' });
            this._button.add_child(this._icon);
            this._button.menu.connect('open-state-changed', (_m, open) =>
                this._enqueue({ event: open ? 'menuOpened' : 'menuClosed' }));
            Main.panel.addToStatusArea(STATUS_AREA_ROLE, this._button);
        }
        // The program sends its menu again as it opens; rows that did not change are kept, so
        // that nothing under the pointer is rebuilt while the menu is in use.
        const text = JSON.stringify(menu);
        if (text === this._menuText) return;
        this._menuText = text;
        const icon = typeof menu.icon === 'string' && GLib.path_is_absolute(menu.icon)
            ? Gio.icon_new_for_string(menu.icon) : new Gio.ThemedIcon({ name: 'preferences-system-windows-symbolic' });
        this._icon.gicon = icon;
        this._button.accessible_name = typeof menu.tooltip === 'string' ? menu.tooltip : 'Ostrel';
        this._button.menu.removeAll();
        this._addRows(this._button.menu, menu.rows);
    }

    _addRows(target, rows) {
        for (const row of rows) {
            if (!row || typeof row !== 'object') continue;
            const label = typeof row.label === 'string' ? row.label : '';
            let item;
            switch (row.kind) {
            case 'separator':
                item = new PopupMenu.PopupSeparatorMenuItem();
                break;
            case 'text':
                item = new PopupMenu.PopupMenuItem(label, { reactive: false });
                break;
            case 'submenu':
                item = new PopupMenu.PopupSubMenuMenuItem(label);
                if (Array.isArray(row.rows)) this._addRows(item.menu, row.rows);
                break;
            case 'check':
            case 'action': {
                item = new PopupMenu.PopupMenuItem(label);
                if (row.kind === 'check')
                    item.setOrnament(row.checked === true ? PopupMenu.Ornament.CHECK : PopupMenu.Ornament.NONE);
                const id = String(row.id);
                item.connect('activate', () =>
                    this._call('MenuActivated', new GLib.Variant('(s)', [id]), '(b)', CALL_TIMEOUT_MS));
                break;
            }
            default:
                continue;
            }
            if (row.enabled === false) item.setSensitive(false);
            target.addMenuItem(item);
        }
    }
}

function init() {
    return new Agent();
}
