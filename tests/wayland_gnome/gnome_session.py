"""A private headless GNOME Shell for the agent's end-to-end tests: its own runtime folder, home,
session bus and system bus (the shell insists on a system bus where systemd seats exist), the
agent installed and enabled before the shell starts (the shell reads extensions only then), and
the test extension that lets org.gnome.Shell.Eval read the shell's own view of windows."""
import glob
import json
import os
import shutil
import signal
import subprocess
import tempfile
import time

import dbus

HERE = os.path.dirname(os.path.abspath(__file__))
AGENT_UUID = "ostrel@kelvane.com"
TEST_UUID = "ostrel-test@kelvane.com"
PYTHON = "/usr/bin/python3"


def wait_for(condition, timeout=30.0, what="condition"):
    """Polls `condition` until it returns something true; fails the test after `timeout` s. A
    bound on a wait for an outcome, never a statement about speed. `what` may be a function, to
    describe the state at the failure."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for " + (what() if callable(what) else what))
        time.sleep(0.05)


def private_buses(env):
    """Starts a session bus and a second bus handed to the shell as its system bus; returns pids."""
    pids = []
    for variable in ("DBUS_SESSION_BUS_ADDRESS", "DBUS_SYSTEM_BUS_ADDRESS"):
        # Sockets in the runtime folder, not /tmp: the program runs with a /tmp of its own.
        out = subprocess.check_output(["dbus-daemon", "--session", "--fork", "--print-address=1", "--print-pid=1",
                                       "--address=unix:dir=" + env["XDG_RUNTIME_DIR"]], env=env, text=True).split()
        env[variable] = out[0]
        pids.append(int(out[1]))
    return pids


def private_environment(root):
    """An environment whose every user folder lies under `root`."""
    env = {k: v for k, v in os.environ.items() if not k.startswith(("XDG_", "DBUS_", "WAYLAND_", "GNOME_"))}
    env.pop("DISPLAY", None)
    env.pop("XAUTHORITY", None)
    home = os.path.join(root, "home")
    runtime = os.path.join(root, "run")
    os.makedirs(home)
    os.makedirs(runtime, mode=0o700)
    env.update(HOME=home, XDG_RUNTIME_DIR=runtime, XDG_CONFIG_HOME=os.path.join(home, ".config"),
               XDG_DATA_HOME=os.path.join(home, ".local", "share"), XDG_CACHE_HOME=os.path.join(home, ".cache"))
    return env


class GnomeSession:
    def __init__(self, program=None, agent_source=None, qt_client=None, monitors=1):
        """`program`: the built ostrel, whose `gnome-extension install` installs the agent; without
        it the agent is copied from `agent_source`. `qt_client`: the built Qt test window
        (ostrel-test-window), needed only by qt_window. `monitors`: how many virtual monitors of
        1920x1080 the shell has, side by side."""
        # Outside /tmp: the program gets a private /tmp, and must still see the runtime folder.
        self.root = tempfile.mkdtemp(prefix="ostrel-gnome-", dir="/var/tmp")
        self.env = private_environment(self.root)
        self.program = program
        self.agent_source = agent_source
        self.qt_client = qt_client
        self.monitors = monitors
        self.daemons = []
        self.children = []
        self.shell = None
        self.standin = None
        self.log_path = os.path.join(self.root, "program.log")
        self.token = 0
        self.hand = None

    # ---- lifetime ----

    def start(self):
        self.daemons = private_buses(self.env)
        extensions = os.path.join(self.env["XDG_DATA_HOME"], "gnome-shell", "extensions")
        os.makedirs(extensions)
        shutil.copytree(os.path.join(HERE, TEST_UUID), os.path.join(extensions, TEST_UUID))
        self.gsettings("set", "org.gnome.shell", "enabled-extensions", "['%s']" % TEST_UUID)
        if self.program:
            subprocess.run([self.program, "gnome-extension", "install"], env=self.env, check=True,
                           stdout=subprocess.DEVNULL)
        else:
            shutil.copytree(self.agent_source, os.path.join(extensions, AGENT_UUID))
            self.gsettings("set", "org.gnome.shell", "enabled-extensions", "['%s', '%s']" % (TEST_UUID, AGENT_UUID))
        self.start_standin()
        self.env["WAYLAND_DISPLAY"] = "wayland-ostrel"
        self.shell_log = open(os.path.join(self.root, "shell.log"), "w")
        self.shell = subprocess.Popen(
            ["gnome-shell", "--headless", "--wayland", "--wayland-display", "wayland-ostrel"] +
            ["--virtual-monitor", "1920x1080"] * self.monitors,
            env=dict(self.env, XDG_SESSION_TYPE="wayland", XDG_CURRENT_DESKTOP="GNOME"),
            stdout=self.shell_log, stderr=subprocess.STDOUT)
        self.bus = dbus.bus.BusConnection(self.env["DBUS_SESSION_BUS_ADDRESS"])
        wait_for(lambda: self.calls("Hello") or self.shell.poll() is not None, 90, "the agent's Hello")
        if self.shell.poll() is not None:
            raise AssertionError("gnome-shell ended with status %d" % self.shell.returncode)
        wait_for(lambda: self.eval_raw("true")[0], 30, "Eval in unsafe mode")
        # The shell opens the overview at the end of its start animation; windows sit under it.
        wait_for(lambda: self.eval("Main.layoutManager._startingUp") is False, 60, "the end of the shell's start")
        self.eval("Main.overview.hide()")
        wait_for(lambda: self.eval("Main.overview.visible || Main.overview.animationInProgress") is False,
                 30, "the overview to close")
        # The pointer is moved by relative steps, which may pass the top-left hot corner: the
        # overview it opens would take the presses meant for windows.
        self.eval("Main.layoutManager.hotCorners.forEach(c => c && c.destroy()), Main.layoutManager.hotCorners = []")
        # The shell shows banners at the top centre, over windows' title bars, and keeps one up
        # while the user is idle (it greets a session of root with one); blocked banners are hidden.
        if self.eval("(Main.messageTray.bannerBlocked = true, Main.messageTray.visible)") is not False:
            raise AssertionError("the shell's banners still show")
        # The virtual pointer, moved before any client starts: the seat gains its pointer at the
        # first motion, a client binds one only after that news, and a press sent meanwhile is
        # lost to it. It rests at the middle of the first monitor, where new windows open.
        self.remote_input().move_to(960, 540)

    def start_standin(self):
        icon = os.path.join(HERE, "..", "..", "resources", "icons", "elephant.svg")
        self.standin = subprocess.Popen([PYTHON, os.path.join(HERE, "standin_program.py"), self.log_path,
                                         os.path.abspath(icon)], env=self.env)
        seen = len(self.calls("ready"))
        wait_for(lambda: len(self.calls("ready")) > seen, 30, "the stand-in program")

    # ---- the real program ----

    def start_program(self):
        """Starts the program in the session (private /tmp, so that its log is the session's own)
        and returns once it is trusted: the agent said Hello to it."""
        self.tmp = os.path.join(self.root, "tmp")
        os.makedirs(self.tmp, exist_ok=True)
        script = 'mount --rbind "$0" /tmp && exec "$1"'
        self.program_out = open(os.path.join(self.root, "program.out"), "a")
        self.ostrel = subprocess.Popen(
            ["unshare", "-m", "--propagation", "private", "sh", "-c", script, self.tmp, self.program],
            env=dict(self.env, XDG_SESSION_TYPE="wayland", QT_QPA_PLATFORM="wayland"),
            stdout=self.program_out, stderr=subprocess.STDOUT)
        self.children.append(self.ostrel)
        wait_for(lambda: self.ostrel.poll() is not None or "trusted: yes" in self.control("status", check=False),
                 60, "the program trusted")
        if self.ostrel.poll() is not None:
            self.program_out.flush()
            raise AssertionError("the program ended at start: " + open(self.program_out.name).read()[-2000:])

    def control(self, *words, check=True):
        run = subprocess.run([self.program] + list(words), env=self.env, capture_output=True, text=True,
                             timeout=60)
        if check and run.returncode != 0:
            raise AssertionError("ostrel %s: %s%s" % (" ".join(words), run.stdout, run.stderr))
        return run.stdout

    def program_log(self):
        path = os.path.join(self.tmp, "ostrel-diag.log")
        return open(path, errors="replace").read() if os.path.exists(path) else ""

    def kill_standin(self):
        self.standin.send_signal(signal.SIGKILL)
        self.standin.wait()

    def stop(self):
        if self.hand is not None:
            try:
                self.hand.stop()
            except dbus.DBusException:
                pass
        for child in self.children + [self.standin, self.shell]:
            if child and child.poll() is None:
                child.terminate()
                try:
                    child.wait(10)
                except subprocess.TimeoutExpired:
                    child.kill()
        for pid in self.daemons:
            try:
                os.kill(pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
        if getattr(self, 'shell_log', None):
            self.shell_log.close()
        if not os.environ.get("OSTREL_KEEP_WORK"):
            shutil.rmtree(self.root, ignore_errors=True)

    # ---- the shell's side ----

    def gsettings(self, *args):
        return subprocess.check_output(["gsettings", *args], env=self.env, text=True).strip()

    def eval_raw(self, script):
        try:
            shell = self.bus.get_object("org.gnome.Shell", "/org/gnome/Shell")
            ok, value = shell.Eval(script, dbus_interface="org.gnome.Shell", timeout=10)
            return bool(ok), str(value)
        except dbus.DBusException:
            return False, ""

    def eval(self, script):
        # The shell answers with the result as JSON text, or nothing for undefined.
        ok, value = self.eval_raw("(() => { return %s; })()" % script)
        if not ok:
            raise AssertionError("Eval failed: " + value)
        return json.loads(value) if value not in ("", "undefined") else None

    def window(self, title):
        """The shell's own view of the window of this title, or None."""
        return self.eval("""(global.get_window_actors().map(a => a.meta_window)
            .filter(w => w.get_title() === %s)
            .map(w => { const r = w.get_frame_rect();
                        return {id: String(w.get_id()), x: r.x, y: r.y, width: r.width, height: r.height}; })[0]
            || null)""" % json.dumps(title))

    def activate(self, title):
        """Raises and focuses the window of this title, as the user choosing it: the shell may
        open a new window behind the focused one."""
        self.eval("""global.get_window_actors().map(a => a.meta_window).find(w => w.get_title() === %s)
                     .activate(global.get_current_time())""" % json.dumps(title))
        wait_for(lambda: self.eval("global.display.focus_window && global.display.focus_window.get_title()") == title,
                 30, "the focus on " + title)

    def work_area(self, monitor=0):
        return self.eval("(() => { const a = Main.layoutManager.getWorkAreaForMonitor(%d); "
                         "return {x: a.x, y: a.y, width: a.width, height: a.height}; })()" % monitor)

    def spawn(self, argv, extra_env=None):
        child = subprocess.Popen(argv, env=dict(self.env, **(extra_env or {})), stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
        self.children.append(child)
        return child

    def gtk_window(self, title, dialog=False):
        return self.spawn([PYTHON, os.path.join(HERE, "gtk_window.py"), title] + (["--dialog"] if dialog else []),
                          {"GDK_BACKEND": "wayland"})

    def qt_window(self, title):
        if not self.qt_client:
            raise AssertionError("no Qt test window given")
        # Qt counts a window as hidden once the shell's frame callback for its last commit is
        # 100 ms late, which a loaded shell often is. A configure that comes meanwhile (the
        # agent's frame, the user's resize) is acknowledged but never drawn: Qt 6.4 keeps
        # committing the buffer of the old size, also after the late callback came, and the
        # window keeps its old frame. Without that deadline Qt waits for the callback and
        # draws every size it was given.
        return self.spawn([self.qt_client, title, "org.ostrel.test." + title],
                          {"QT_QPA_PLATFORM": "wayland", "QT_WAYLAND_FRAME_CALLBACK_TIMEOUT": "0"})

    def xterm(self, title):
        display = wait_for(lambda: self.eval("imports.gi.GLib.getenv('DISPLAY')"), 30, "Xwayland's display")
        auth = wait_for(lambda: glob.glob(os.path.join(self.env["XDG_RUNTIME_DIR"], ".mutter-Xwaylandauth.*")),
                        30, "Xwayland's authority file")
        return self.spawn(["xterm", "-title", title], {"DISPLAY": display, "XAUTHORITY": auth[0],
                                                       "GDK_BACKEND": "x11"})

    def remote_input(self):
        """The one virtual pointer and keyboard of the session (created once, as the shell
        starts: sessions created and stopped one after another were seen to end a newer one
        early)."""
        if self.hand is None:
            self.hand = RemoteInput(self)
        return self.hand

    # ---- the program's side ----

    def calls(self, kind=None):
        try:
            with open(self.log_path) as log:
                lines = [json.loads(line) for line in log if line.strip()]
        except FileNotFoundError:
            return []
        return [entry for entry in lines if kind is None or entry["call"] == kind]

    def events(self, name=None):
        return [c["payload"] for c in self.calls("event") if name is None or c["payload"].get("event") == name]

    def send(self, *commands):
        control = self.bus.get_object("com.kelvane.ostrel", "/Test")
        control.Enqueue(json.dumps(list(commands)), dbus_interface="com.kelvane.ostrel.Test")

    def sync(self):
        """Returns once the agent has reported everything it had queued before now."""
        self.token += 1
        token = self.token
        self.send({"op": "sync", "token": token})
        wait_for(lambda: any(e.get("token") == token for e in self.events("synced")), 30, "synced %d" % token)

    def window_events(self, window_id):
        return [e["window"] for e in self.events("window") if e["window"]["id"] == window_id]


class RemoteInput:
    """The user's hand: a virtual pointer and keyboard through org.gnome.Mutter.RemoteDesktop."""

    def __init__(self, session):
        self.session = session
        bus = session.bus
        desktop = bus.get_object("org.gnome.Mutter.RemoteDesktop", "/org/gnome/Mutter/RemoteDesktop")
        path = desktop.CreateSession(dbus_interface="org.gnome.Mutter.RemoteDesktop")
        self.rd = dbus.Interface(bus.get_object("org.gnome.Mutter.RemoteDesktop", path),
                                 "org.gnome.Mutter.RemoteDesktop.Session")
        self.rd.Start()

    def pointer(self):
        x, y = self.session.eval("global.get_pointer().slice(0, 2)")
        return x, y

    def move_to(self, x, y):
        # Without a screen-cast stream only relative motion is possible, and the shell answers
        # the call before it moved the pointer: a loaded shell shows the old place for many
        # round trips. Each step is awaited until the pointer left the place it was measured
        # from, so that the next step is measured from where this one ended; a step measured
        # from a stale place overshoots, and steps still on their way once the pointer showed
        # at the target carry it off before the click. A step may still land short at an edge
        # or at the top bar's barrier between the monitors, so the remainder is stepped again.
        for _ in range(10):
            start = self.pointer()
            if abs(start[0] - x) < 1 and abs(start[1] - y) < 1:
                return
            self.rd.NotifyPointerMotionRelative(float(x - start[0]), float(y - start[1]))
            wait_for(lambda: self.pointer() != start, 30,
                     "the shell to move the pointer from %s,%s towards %s,%s" % (start + (x, y)))
        raise AssertionError("the pointer did not reach %s,%s but %s,%s" % ((x, y) + self.pointer()))

    def under_pointer(self):
        """What the pointer is over: the actor the shell picks there, and the window it belongs to."""
        return self.session.eval("""(() => { const [x, y] = global.get_pointer();
            const a = global.stage.get_actor_at_pos(imports.gi.Clutter.PickMode.REACTIVE, x, y);
            let w = a; while (w && !(w instanceof imports.gi.Meta.WindowActor)) w = w.get_parent();
            return [x, y, String(a), w ? w.meta_window.get_title() : null]; })()""")

    def drag(self, start, by):
        """The user's drag: the left button pressed at `start` and held until the shell's move or
        resize began (the client asks for it on the press), moved `by` and released; returns once
        the shell ended it."""
        self.move_to(*start)
        self.rd.NotifyPointerButton(272, True)
        grab = "global.display.get_grab_op() !== imports.gi.Meta.GrabOp.NONE"
        try:
            wait_for(lambda: self.session.eval(grab), 30,
                     lambda: "the shell's grab at %s,%s, over %s" % (start + (self.under_pointer(),)))
            self.rd.NotifyPointerMotionRelative(float(by[0]), float(by[1]))
        finally:
            self.rd.NotifyPointerButton(272, False)
        wait_for(lambda: not self.session.eval(grab), 30, "the end of the grab")

    def click(self):
        self.rd.NotifyPointerButton(272, True)
        self.rd.NotifyPointerButton(272, False)

    def key(self, code):
        self.rd.NotifyKeyboardKeycode(dbus.UInt32(code), True)
        self.rd.NotifyKeyboardKeycode(dbus.UInt32(code), False)

    def stop(self):
        self.rd.Stop()
