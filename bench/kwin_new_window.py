#!/usr/bin/python3
"""New window to work area under a private headless KWin (1920x1080, no panel), and the
program's idle CPU there; writes its section at the end of docs/performance.md.

For each client (a Qt Wayland window, GTK's gtk3-demo on Wayland, xterm through Xwayland),
`--runs` windows are opened one after another, first with Ostrel running, then without it
beside a KWin window rule that maximizes every normal window initially (kwinrulesrc). Timed
from the launch of the client: the window is seen (KWin's /WindowsRunner lists it) and the
window fills the work area (KWin's getWindowInfo). Both are polled over D-Bus about every
millisecond, so each figure is late by up to one poll. Idle CPU: the program's user+system
time over `--idle` seconds with three windows open and nothing happening.

    bench/kwin_new_window.py --ostrel build/ostrel --clients build/tests/wayland [--runs 20]
"""
import argparse
import datetime
import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "wayland"))
from kwin_session import HEIGHT, WIDTH, Failure, Session, eventually  # noqa: E402

MARK = "<!-- written by bench/kwin_new_window.py -->"
FILLED = (0, 0, WIDTH, HEIGHT)
RULES = """[General]
count=1
rules=1

[1]
Description=maximize every window initially
maximizehoriz=true
maximizehorizrule=3
maximizevert=true
maximizevertrule=3
types=1
wmclassmatch=0
"""


def filled(kind, frame):
    if frame is None:
        return False
    if kind == "xterm":  # whole character cells (KWin centres the cells it leaves over)
        return frame[0] <= 10 and frame[1] <= 15 and frame[2] >= WIDTH - 20 and frame[3] >= HEIGHT - 30
    return frame == FILLED


def launch(session, kind, title, limit=30):
    env = dict(session.env)
    if kind == "qt":
        # As in the tests: Qt draws every size it is given only without its frame-callback deadline.
        env["QT_WAYLAND_FRAME_CALLBACK_TIMEOUT"] = "0"
        argv, env["QT_QPA_PLATFORM"] = [os.path.join(session.clients, "ostrel-test-window"), title,
                                        "org.ostrel.bench"], "wayland"
    elif kind == "gtk":
        argv, env["GDK_BACKEND"] = ["gtk3-demo"], "wayland"
        title = "Application Class"
    else:
        argv = ["xterm", "-title", title]
    started = time.monotonic()
    process = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    window = eventually("window " + title, lambda: session.window_id(title), 30)
    seen = time.monotonic()
    try:
        eventually("filled " + title, lambda: filled(kind, session.frame(window)), limit)
        done = time.monotonic()
    finally:
        process.terminate()
        process.wait(10)
        eventually("closed " + title, lambda: session.window_id(title) is None, 30)
    return (seen - started) * 1000, (done - started) * 1000


def p95(values):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(0.95 * (len(ordered) - 1))))]


def measure(session, runs):
    out = {}
    for kind in ("qt", "gtk", "xterm"):
        samples = [launch(session, kind, "bench-%s-%d" % (kind, i)) for i in range(runs)]
        out[kind] = samples
    return out


def cpu_seconds(pid):
    fields = open("/proc/%d/stat" % pid).read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--ostrel", required=True)
    parser.add_argument("--clients", required=True)
    parser.add_argument("--work", default=os.path.join(os.getcwd(), "kwin-bench-work"))
    parser.add_argument("--runs", type=int, default=20)
    parser.add_argument("--idle", type=float, default=30.0)
    parser.add_argument("--output", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "docs",
                                                         "performance.md"))
    args = parser.parse_args()
    load = open("/proc/loadavg").read().split()[:3]

    program = Session(args.ostrel, args.clients, args.work, outputs=1)
    try:
        program.start_program()
        with_program = measure(program, args.runs)
        # Idle: three windows filled, then nothing happens.
        for kind in ("qt", "gtk", "xterm"):
            program.open(kind, "idle-" + kind)
        program.sync()
        before = cpu_seconds(program.program.pid)
        time.sleep(args.idle)
        idle = (cpu_seconds(program.program.pid) - before) / args.idle * 100
    finally:
        program.close_all()

    rule = Session(args.ostrel, args.clients, args.work, outputs=1)
    try:
        config = os.path.join(rule.env["XDG_CONFIG_HOME"], "kwinrulesrc")
        os.makedirs(os.path.dirname(config), exist_ok=True)
        open(config, "w").write(RULES)
        rule.kwin_object.reconfigure(dbus_interface="org.kde.KWin")
        # KWin takes the rule up a moment after the call: warm-up windows until one opens filled.
        for attempt in range(50):
            try:
                launch(rule, "qt", "bench-warm-up-%d" % attempt, limit=2)
                break
            except Failure:
                continue
        with_rule = measure(rule, args.runs)
    finally:
        rule.close_all()

    names = {"qt": "Qt 6 window (Wayland)", "gtk": "gtk3-demo (Wayland)", "xterm": "xterm (Xwayland)"}
    lines = [MARK, "", "## New windows under KWin (Wayland)", "",
             "Written by `bench/kwin_new_window.py` (rerun: `bench/kwin_new_window.py --ostrel build/ostrel "
             "--clients build/tests/wayland`); %s, load average at start %s, %d windows of each kind, "
             "headless `kwin_wayland --virtual` 5.27 (llvmpipe), one 1920x1080 output without a panel."
             % (datetime.datetime.utcnow().strftime("%Y-%m-%d %H:%M UTC"), " ".join(load), args.runs), "",
             "Milliseconds from the client's launch. *Seen*: KWin lists the window. *Filled*: its frame is the "
             "work area (xterm: to the whole character cell). Ostrel places a new window by its opening policy "
             "when KWin adds it; the KWin rule maximizes it before it is shown.", "",
             "| Client | Ostrel: seen, median | Ostrel: filled, median | Ostrel: filled, p95 | "
             "KWin rule: seen, median | KWin rule: filled, median | KWin rule: filled, p95 |",
             "|---|---|---|---|---|---|---|"]
    for kind in ("qt", "gtk", "xterm"):
        a, b = with_program[kind], with_rule[kind]
        lines.append("| %s | %.0f | %.0f | %.0f | %.0f | %.0f | %.0f |" % (
            names[kind], statistics.median(s for s, _ in a), statistics.median(f for _, f in a),
            p95([f for _, f in a]), statistics.median(s for s, _ in b), statistics.median(f for _, f in b),
            p95([f for _, f in b])))
    lines += ["", "Filled minus seen, median (what placing costs after KWin shows the window): " + ", ".join(
        "%s %.0f ms with Ostrel, %.0f ms with the rule" % (
            names[k], statistics.median(f - s for s, f in with_program[k]),
            statistics.median(f - s for s, f in with_rule[k])) for k in ("qt", "gtk", "xterm")) + ".", "",
              "Idle: the program used %.2f %% of one core over %.0f s with three windows open and nothing "
              "happening (its tick, and the agent's long poll answered empty every 20 s)." % (idle, args.idle), ""]

    text = open(args.output, encoding="utf-8").read() if os.path.exists(args.output) else "# Performance\n"
    start = text.find(MARK)
    if start >= 0:
        text = text[:start]
    with open(args.output, "w", encoding="utf-8") as f:
        f.write(text.rstrip("\n") + "\n\n" + "\n".join(lines).rstrip("\n") + "\n")
    print("\n".join(lines))
    return 0


if __name__ == "__main__":
    sys.exit(main())
