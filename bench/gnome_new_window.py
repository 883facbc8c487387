#!/usr/bin/python3
"""New window to work area under a private headless GNOME Shell 43 with the program and its
agent, for a GTK and a Qt 6 (Wayland) window and an Xwayland xterm, and the program's idle CPU
there.
Writes (or replaces) the GNOME section at the end of docs/performance.md.

    bench/gnome_new_window.py BUILD/ostrel [docs/performance.md] [--count 20] [--qt-window CLIENT]

The Qt window is the end-to-end tests' client, by default BUILD/tests/wayland/ostrel-test-window.

Times come from the shell itself: a probe installed through Eval stamps each window's
creation and the first frame at which it fills the work area (a terminal: within one
character cell), on the same monotonic clock as the launch stamp taken here."""
import argparse
import json
import os
import re
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "wayland_gnome"))
from gnome_session import GnomeSession, wait_for  # noqa: E402

PROBE = """(() => {
  if (global._ostrelBench) return true;
  const { GLib, Meta } = imports.gi;
  const seen = {};
  global._ostrelBench = seen;
  global.display.connect('window-created', (d, w) => {
    const entry = { created: GLib.get_monotonic_time(), filled: 0 };
    const check = () => {
      if (entry.filled || !w.get_title()) return;
      const a = w.get_work_area_current_monitor(), f = w.get_frame_rect();
      if (f.x === a.x && f.y === a.y && a.width - f.width >= 0 && a.width - f.width < 30 &&
          a.height - f.height >= 0 && a.height - f.height < 30) {
        entry.filled = GLib.get_monotonic_time();
        seen[w.get_title()] = entry;
      }
    };
    w.connect('size-changed', check);
    w.connect('position-changed', check);
    w.connect('notify::title', check);
  });
  return true;
})()"""

KINDS = ("gtk", "qt", "xterm")


def percentile(values, p):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, max(0, int(round(p / 100.0 * len(ordered) + 0.5)) - 1))]


def measure(session, kind, count, side):
    launch_to_filled, created_to_filled = [], []
    for i in range(count):
        title = "bench-%s-%s-%d" % (side, kind, i)
        launched = time.monotonic_ns() // 1000
        child = {"gtk": session.gtk_window, "qt": session.qt_window, "xterm": session.xterm}[kind](title)
        entry = wait_for(lambda: session.eval("global._ostrelBench[%s] || null" % json.dumps(title)), 60,
                         title + " filling the work area")
        launch_to_filled.append((entry["filled"] - launched) / 1000.0)
        created_to_filled.append((entry["filled"] - entry["created"]) / 1000.0)
        child.terminate()
        child.wait()
        session.children.remove(child)
    return launch_to_filled, created_to_filled


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("report", nargs="?", default=os.path.join(os.path.dirname(__file__), "..", "docs",
                                                                  "performance.md"))
    parser.add_argument("--count", type=int, default=20)
    parser.add_argument("--idle-seconds", type=int, default=60)
    parser.add_argument("--qt-window")
    args = parser.parse_args()
    program = os.path.abspath(args.program)
    qt_client = os.path.abspath(args.qt_window or os.path.join(os.path.dirname(program), "tests", "wayland",
                                                               "ostrel-test-window"))
    if not os.access(qt_client, os.X_OK):
        parser.error("no Qt test window at %s (build it, or give --qt-window)" % qt_client)

    session = GnomeSession(program, None, qt_client)
    results = {}
    try:
        session.start()
        session.eval(PROBE)
        # First the agent alone: the protocol stand-in's opening policy fills the work area, so
        # every placement is the agent's, at the window's arrival.
        for kind in KINDS:
            results[("stand-in", kind)] = measure(session, kind, args.count, "stand-in")
        session.kill_standin()
        session.start_program()
        for kind in KINDS:
            results[("program", kind)] = measure(session, kind, args.count, "program")
        policy = session.eval("Main.extensionManager.lookup('ostrel@kelvane.com').stateObj._policy")
        # Idle: five windows open and settled, then nothing happens.
        for i in range(5):
            session.gtk_window("bench-idle-%d" % i)
        wait_for(lambda: all(session.eval("global._ostrelBench[%s] || null" % json.dumps("bench-idle-%d" % i))
                             for i in range(5)), 60, "the idle windows settled")
        session.control("sync")
        before = cpu_seconds(session.ostrel.pid)
        time.sleep(args.idle_seconds)
        idle = cpu_seconds(session.ostrel.pid) - before
    finally:
        session.stop()

    load = open("/proc/loadavg").read().split()[:3]
    rows = []
    for (side, kind), (launch, created) in results.items():
        label = {"gtk": "GTK 3 window (Wayland)", "qt": "Qt 6 window (Wayland)", "xterm": "xterm (Xwayland)"}[kind]
        who = {"stand-in": "the agent by a filling policy (stand-in)", "program": "the program"}[side]
        rows.append("| %s | %s | %d | %.0f ms | %.0f ms | %.0f ms | %.0f ms |" % (
            label, who, len(launch), statistics.median(created), percentile(created, 95),
            statistics.median(launch), percentile(launch, 95)))
    section = """<!-- gnome-bench: written by bench/gnome_new_window.py -->
## New windows and idle cost under GNOME Shell (headless)

GNOME Shell 43 `--headless --wayland` (software rendering) with the program and its agent,
{count} windows of each kind opened one after the other and closed again. First under the
protocol stand-in, whose opening policy fills the work area: the agent places each window at
its `shown` signal (Wayland) or at once (X11), without a round trip. Then under the program,
whose policy was {policy}: where the policy does not fill, the program's engine
places the window (agent report, engine tick, applyFrame). Times from the shell's own clock: the window's creation (or the
launch of its process) to the first frame at which it fills the work area (a terminal: within
one character cell). Launch times include the client's own start-up (Python and GTK, Qt, xterm).
Measured {date}, load average at start {load}.

| Window | Placed by | Windows | Created → work area, median | p95 | Launch → work area, median | p95 |
|---|---|---|---|---|---|---|
{rows}

Idle: the program's CPU time (user + system, /proc/<pid>/stat) over {idle_s} s with five
windows open and settled under the agent: {idle:.2f} s ({percent:.2f} % of one core).
<!-- /gnome-bench -->
""".format(count=args.count, date=time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime()), load=" ".join(load),
           rows="\n".join(rows), policy="fillWorkArea %s, active %s" % (
               str(policy.get("fillWorkArea")).lower(), str(policy.get("active")).lower()), idle_s=args.idle_seconds, idle=idle, percent=100.0 * idle / args.idle_seconds)
    text = open(args.report).read() if os.path.exists(args.report) else ""
    text = re.sub(r"\n?<!-- gnome-bench.*?<!-- /gnome-bench -->\n", "", text, flags=re.S)
    with open(args.report, "w") as report:
        report.write(text.rstrip("\n") + "\n\n" + section)
    print(section)


if __name__ == "__main__":
    main()
