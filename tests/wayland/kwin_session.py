"""A private headless KWin session for end-to-end tests, with the Ostrel program inside it.

Each session has its own runtime folder, HOME, session bus and KWin (virtual outputs, Xwayland,
the virtual pointer allowed); the program runs with a private /tmp, so its log is the session's
own. Everything lives under one work folder outside /tmp. Waits are for the compositor or the
program to say something, each bounded so that a fault fails instead of hanging.
"""
import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import dbus

WIDTH, HEIGHT = 1920, 1080


class Failure(Exception):
    pass


def eventually(what, probe, limit=30.0):
    """Asks `probe` until it answers something true; fails after `limit` seconds."""
    end = time.monotonic() + limit
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() > end:
            raise Failure("never came: " + what)
        time.sleep(0.02)


class Session:
    def __init__(self, ostrel, clients, work, outputs=2):
        os.makedirs(work, exist_ok=True)
        self.ostrel, self.clients = ostrel, clients
        self.dir = tempfile.mkdtemp(prefix="kwin-", dir=work)
        self.run_dir = os.path.join(self.dir, "run")
        self.home = os.path.join(self.dir, "home")
        self.tmp = os.path.join(self.dir, "tmp")
        for d in (self.run_dir, self.home, self.tmp):
            os.makedirs(d)
        os.chmod(self.run_dir, 0o700)
        self.children = []
        self.program = None
        bus_address = "unix:path=" + os.path.join(self.dir, "bus")
        self.env = {
            "PATH": "/usr/bin:/bin", "HOME": self.home, "XDG_RUNTIME_DIR": self.run_dir,
            "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
            "XDG_DATA_HOME": os.path.join(self.home, ".local/share"),
            "XDG_CACHE_HOME": os.path.join(self.home, ".cache"),
            "DBUS_SESSION_BUS_ADDRESS": bus_address, "LANG": "C.UTF-8",
        }
        if "OSTREL_AGENT_TRACE" in os.environ:
            self.env["OSTREL_AGENT_TRACE"] = "1"
        self.bus_pid = None
        self.kwin = None
        try:
            self._start(bus_address, outputs)
        except BaseException:
            self.close_all()
            raise

    def _start(self, bus_address, outputs):
        bus = subprocess.run(["dbus-daemon", "--session", "--address=" + bus_address, "--fork", "--print-pid=1"],
                             env=self.env, capture_output=True, text=True, check=True)
        self.bus_pid = int(bus.stdout.split()[0])
        # /usr/bin/kwin_wayland carries a file capability a sandbox may not grant; a copy has none.
        kwin = os.path.join(self.dir, "kwin_wayland")
        shutil.copy("/usr/bin/kwin_wayland", kwin)
        session_env = os.path.join(self.dir, "session.env")
        kwin_env = dict(self.env, KWIN_WAYLAND_NO_PERMISSION_CHECKS="1")
        if "OSTREL_AGENT_TRACE" in os.environ:
            kwin_env["QT_LOGGING_RULES"] = "kwin_scripting=true"
        self.kwin = subprocess.Popen(
            [kwin, "--virtual", "--width", str(WIDTH), "--height", str(HEIGHT), "--output-count", str(outputs),
             "--xwayland", "--socket", "wayland-e2e", "--no-lockscreen", "--no-global-shortcuts",
             "--no-kactivities", "--exit-with-session",
             "sh -c 'env > %s.part && mv %s.part %s && exec sleep 100000'" % ((session_env,) * 3)],
            env=kwin_env, stdout=open(os.path.join(self.dir, "kwin.log"), "w"), stderr=subprocess.STDOUT,
            start_new_session=True)
        eventually("the KWin session", lambda: os.path.exists(session_env) or self.kwin.poll() is not None, 90)
        if self.kwin.poll() is not None:
            raise Failure("KWin ended at start; see " + self.dir + "/kwin.log")
        inside = dict(line.rstrip("\n").split("=", 1) for line in open(session_env) if "=" in line)
        for key in ("WAYLAND_DISPLAY", "DISPLAY", "XAUTHORITY"):
            if key in inside:
                self.env[key] = inside[key]
        self.env["XDG_SESSION_TYPE"] = "wayland"
        self.bus = dbus.bus.BusConnection(bus_address)
        eventually("org.kde.KWin on the bus", lambda: self.bus.name_has_owner("org.kde.KWin"))
        self.kwin_object = self.bus.get_object("org.kde.KWin", "/KWin")
        self.runner = self.bus.get_object("org.kde.KWin", "/WindowsRunner")

    # ---- the compositor's side --------------------------------------------------------------

    def window_id(self, title):
        """KWin's id of the window with exactly this title, or None."""
        for match in self.runner.Match(title, dbus_interface="org.kde.krunner1"):
            if str(match[1]) == title:
                return str(match[0]).split("_", 1)[1]
        return None

    def frame(self, window):
        info = self.kwin_object.getWindowInfo(window, dbus_interface="org.kde.KWin")
        if "x" not in info:
            return None
        return (int(info["x"]), int(info["y"]), int(info["width"]), int(info["height"]))

    def script_loaded(self, name):
        scripting = self.bus.get_object("org.kde.KWin", "/Scripting")
        return bool(scripting.isScriptLoaded(name, dbus_interface="org.kde.kwin.Scripting"))

    def open(self, kind, title):
        """Starts a test client and waits until KWin shows its window; returns (KWin id, process)."""
        env = dict(self.env)
        if kind.startswith("qt"):
            # Qt 6.4 counts a window as hidden once a frame callback is 100 ms late, as a loaded
            # compositor's often is, and then never draws a size it is given meanwhile: without
            # that deadline it waits for the callback.
            env["QT_WAYLAND_FRAME_CALLBACK_TIMEOUT"] = "0"
        if kind == "qt":
            argv, env["QT_QPA_PLATFORM"] = [os.path.join(self.clients, "ostrel-test-window"), title,
                                            "org.ostrel.test." + title], "wayland"
        elif kind == "qt-dialog":
            argv, env["QT_QPA_PLATFORM"] = [os.path.join(self.clients, "ostrel-test-window"), title,
                                            "org.ostrel.test." + title, "--dialog"], "wayland"
            title += "-dialog"
        elif kind == "gtk":
            argv, env["GDK_BACKEND"] = ["gtk3-demo"], "wayland"
            title = "Application Class"
        elif kind == "xterm":
            argv = ["xterm", "-title", title]
        else:
            raise ValueError(kind)
        log = open(os.path.join(self.dir, "client-%s.log" % title), "w")
        process = subprocess.Popen(argv, env=env, stdout=log, stderr=subprocess.STDOUT)
        self.children.append(process)
        window = eventually("the window " + title, lambda: self.window_id(title))
        eventually("a frame of " + title, lambda: self.frame(window))
        return window, process

    def close(self, process):
        process.terminate()
        process.wait(10)

    def pointer(self, *commands):
        subprocess.run([os.path.join(self.clients, "ostrel-fake-pointer")] + [str(c) for c in commands],
                       env=self.env, check=True, timeout=30)

    def drag(self, start, by):
        """The user's drag with the virtual pointer: the left button pressed at `start`, a first
        short step past KWin's drag threshold, the rest of the way `by`, and the release."""
        (x, y), (dx, dy) = start, by
        self.pointer("abs", x, y, "wait", 50, "down", "wait", 50, "abs", x + dx // 5, y + dy // 5, "wait", 30,
                     "abs", x + dx, y + dy, "wait", 50, "up", "wait", 50)

    # ---- the program ------------------------------------------------------------------------

    def start_program(self):
        log = os.path.join(self.dir, "program.out")
        # A private /tmp: the program's log and anything else it puts there stay in the session.
        script = 'mount --rbind "$0" /tmp && exec "$1"'
        self.program = subprocess.Popen(["unshare", "-m", "--propagation", "private", "sh", "-c", script,
                                         self.tmp, self.ostrel], env=self.env, stdout=open(log, "a"),
                                        stderr=subprocess.STDOUT)
        eventually("the program trusted", lambda: self.program.poll() is not None or
                   "trusted: yes" in self.control("status", check=False), 60)
        if self.program.poll() is not None:
            raise Failure("the program ended at start; see " + log)
        # The agent's first outputs are a display change to the engine: it only watches until
        # they have settled, and says so.
        eventually("the displays settled", lambda: "display reconfigure" not in self.log() or
                   "config settled" in self.log())

    def control(self, *words, check=True):
        run = subprocess.run([self.ostrel] + list(words), env=self.env, capture_output=True, text=True, timeout=60)
        if check and run.returncode != 0:
            raise Failure("ostrel %s: %s%s" % (" ".join(words), run.stdout, run.stderr))
        return run.stdout

    def sync(self):
        if self.control("sync") != "synced\n":
            raise Failure("ostrel sync did not answer synced")

    def log(self):
        path = os.path.join(self.tmp, "ostrel-diag.log")
        return open(path, errors="replace").read() if os.path.exists(path) else ""

    def stop_program(self, sig=signal.SIGTERM):
        if self.program and self.program.poll() is None:
            self.program.send_signal(sig)
            self.program.wait(30)
        self.program = None

    def close_all(self):
        self.stop_program()
        for child in self.children:
            if child.poll() is None:
                child.kill()
                child.wait()
        if self.kwin is not None and self.kwin.poll() is None:
            os.killpg(self.kwin.pid, signal.SIGTERM)
            try:
                self.kwin.wait(20)
            except subprocess.TimeoutExpired:
                os.killpg(self.kwin.pid, signal.SIGKILL)
                self.kwin.wait()
        if self.bus_pid is not None:
            try:
                os.kill(self.bus_pid, signal.SIGTERM)
            except ProcessLookupError:
                pass


def arguments(*more):
    """The command line every KWin script here takes: --ostrel and --clients, and `more`."""
    parser = argparse.ArgumentParser()
    for name in ("--ostrel", "--clients") + more:
        parser.add_argument(name, required=True)
    return parser.parse_args()


def run_tests(cases, outputs):
    """A script's whole run: its command line, one session of `outputs` outputs with the program
    started in it, and the cases in order on that session. Returns the exit status."""
    args = arguments("--work")
    session = Session(args.ostrel, args.clients, args.work, outputs=outputs)
    session.start_program()
    return run_cases(cases, session)


def run_cases(cases, session):
    """Runs each case against the shared session; prints one line per case; exit status 1 on any failure."""
    failed = 0
    try:
        for case in cases:
            try:
                case(session)
                print("ok   %s" % case.__name__)
            except Exception as error:  # a case's failure must not hide the others'
                failed += 1
                print("FAIL %s: %s" % (case.__name__, error))
            sys.stdout.flush()
    finally:
        if failed:
            print("session kept for inspection: " + session.dir)
        session.close_all()
    if not failed:
        shutil.rmtree(session.dir, ignore_errors=True)
    print("%d passed, %d failed" % (len(cases) - failed, failed))
    return 1 if failed else 0
