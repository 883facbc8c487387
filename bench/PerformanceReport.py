#!/usr/bin/env python3
"""Turns the raw results of scripts/bench into docs/performance.md.

Usage: PerformanceReport.py RESULTS_DIR OUTPUT_MD

RESULTS_DIR holds machine.txt and the JSON files the benchmarks wrote; a missing file leaves
its section saying that it was not run.
"""
import json
import os
import sys


def load_json(path):
    try:
        with open(path, encoding="utf-8") as f:
            return json.load(f)
    except (OSError, ValueError):
        return None


def load_machine(path):
    facts = {}
    try:
        with open(path, encoding="utf-8") as f:
            for line in f:
                key, _, value = line.rstrip("\n").partition("=")
                facts[key] = value
    except OSError:
        pass
    return facts


def verdict(ok):
    return "met" if ok else "**missed**"


def us(seconds):
    return f"{seconds * 1e6:.2f} µs"


def ms(seconds):
    return f"{seconds * 1e3:.2f} ms"


def to_seconds(value, unit):
    return value * {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[unit]


def medians(doc):
    """Benchmark run name -> its median aggregate (or its only run)."""
    found = {}
    if not doc:
        return found
    for b in doc.get("benchmarks", []):
        if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
            continue
        if b.get("error_occurred"):
            found[b["run_name"]] = {"error": b.get("error_message", "error")}
            continue
        found[b.get("run_name", b["name"])] = b
    return found


def machine_section(m):
    mem_gib = int(m.get("memory_kib", "0") or 0) / (1024 * 1024)
    return [
        "## Machine",
        "",
        "| | |",
        "|---|---|",
        f"| Date | {m.get('date', '?')} |",
        f"| CPU | {m.get('cpu', '?')} |",
        f"| Cores (nproc) | {m.get('cpus', '?')} |",
        f"| Memory | {mem_gib:.1f} GiB |",
        f"| Kernel | {m.get('kernel', '?')} |",
        f"| Load average at start (1, 5, 15 min) | {m.get('load', '?')} |",
        f"| Source | {m.get('commit', '?')} |",
        "",
    ]


def sim_section(doc):
    lines = ["## Tick on the simulated desktop", ""]
    runs = medians(doc)
    if not runs:
        return lines + ["Not run.", ""]
    lines += [
        "CPU time of one timer tick (median of 5 repetitions), the windows spread over applications",
        "of 5 windows each. At target: every window already at its maximize target, checked before",
        "measuring; the measured ticks wrote no frame and logged nothing (the benchmark fails",
        "otherwise). Drift: before every tick 10 of the 100 windows are moved off target (a",
        "different ten each time); each is put back at the second tick that sees it, so every tick",
        "writes 10 frames (three attribute writes and one read-back each).",
        "",
        "| Case | Windows | CPU per tick | CPU per window | Attribute reads per window | Target (per window) | |",
        "|---|---|---|---|---|---|---|",
    ]
    per_window = {}
    for name, b in runs.items():
        if "error" in b:
            lines.append(f"| {name} | | | | | | error: {b['error']} |")
            continue
        windows = int(b.get("windows", 0))
        tick = to_seconds(b["cpu_time"], b["time_unit"])
        pw = b.get("per_window", tick / max(windows, 1))
        per_window[name] = pw
        if name.startswith("tickAtTarget"):
            lines.append(
                f"| at target | {windows} | {us(tick)} | {us(pw)} | {b.get('reads_per_window', 0):.1f} | ≤ 2 µs | {verdict(pw <= 2e-6)} |"
            )
        else:
            lines.append(
                f"| 10 of them drift per tick | {windows} | {us(tick)} | {us(pw)} | {b.get('reads_per_window', 0):.1f} | (no target; for comparison) | |"
            )
    small = per_window.get("tickAtTarget/10")
    large = per_window.get("tickAtTarget/1000")
    if small and large:
        ratio = large / small
        lines += [
            "",
            f"Linearity: the cost per window with 1000 windows is {ratio:.2f} × the cost with 10 "
            f"(target: linear, taken as at most 1.5 ×): {verdict(ratio <= 1.5)}.",
        ]
    return lines + [""]


def x11_section(doc):
    lines = ["## Tick against Xvfb under openbox", ""]
    runs = medians(doc)
    if not runs:
        return lines + ["Not run (scripts/bench --sim-only, or the X benchmark was not built).", ""]
    lines += [
        "One tick of the real engine over the X11 realisation, with real managed windows at their",
        "target (median of 3 repetitions of back-to-back ticks); requests and round trips are the",
        "realisation's own counters on the engine's connection, per tick. The last row runs the",
        "ticks at the timer's pace, one every 0.75 s, as the running program does: caches have",
        "gone cold in between, so each tick costs more CPU than back to back (this is what the",
        "idle figure below pays).",
        "",
        "| Windows | Wall per tick | CPU per tick | Requests per tick | Round trips per tick | Target | |",
        "|---|---|---|---|---|---|---|",
    ]
    for name, b in runs.items():
        if "error" in b:
            lines.append(f"| {name} | | | | | | error: {b['error']} |")
            continue
        windows = int(b.get("windows", 0))
        wall = to_seconds(b["real_time"], b["time_unit"])
        cpu = to_seconds(b["cpu_time"], b["time_unit"])
        if "TimerPace" in name:
            lines.append(f"| {windows}, one tick every 0.75 s | {ms(wall)} | {ms(cpu)} | | | (for the idle cost) | |")
            continue
        trips = b.get("round_trips_per_tick", 0)
        reqs = b.get("requests_per_tick", 0)
        target = "≤ 2 round trips" + ("; < 2 ms wall" if windows >= 300 else "")
        ok = trips <= 2 and (windows < 300 or wall < 2e-3)
        lines.append(
            f"| {windows} | {ms(wall)} | {ms(cpu)} | {reqs:.1f} | {trips:.2f} | {target} | {verdict(ok)} |"
        )
    return lines + [""]


def idle_section(doc, churn_seconds):
    lines = ["## Idle cost of the running program", ""]
    if not doc:
        return lines + ["Not run (scripts/bench --sim-only, or the program was not built).", ""]
    cpu = doc.get("idle_cpu_seconds", 0)
    span = doc.get("idle_seconds", 60)
    precise = doc.get("idle_cpu_seconds_precise", cpu)
    share = precise / span * 100 if span else 0
    rss = doc.get("rss_kib_idle", 0) / 1024
    growth = doc.get("rss_growth_kib", 0) / 1024
    churn = doc.get("churn_seconds", churn_seconds)
    lines += [
        f"The program under openbox on Xvfb with {doc.get('windows', 50)} windows (half xterm, half xeyes) at target, after they",
        f"settled: CPU seconds over {span:.0f} s idle (the threads' run times from schedstat, which count in",
        "nanoseconds; /proc/<pid>/stat, which counts user + system time in 10 ms ticks, beside it), and",
        "resident memory (VmRSS). Then windows keep opening and closing",
        f"({doc.get('churn_windows', 0)} opened and closed over {churn:.0f} s); growth is VmRSS at the end minus",
        "VmRSS after the first minute of churn (the allocator's working set is warm by then).",
    ]
    if churn < 600:
        lines.append(
            f"This run used the short churn of {churn:.0f} s; `scripts/bench --long` runs the full 10 minutes."
        )
    lines += [
        "",
        "| Figure | Value | Target | |",
        "|---|---|---|---|",
        f"| CPU while idle | {precise:.4f} s in {span:.0f} s = {share:.4f} % of one core (/proc/<pid>/stat, in 10 ms ticks: {cpu:.2f} s) | < 0.1 % | {verdict(share < 0.1)} |",
        f"| Resident memory, idle | {rss:.1f} MiB | < 40 MiB | {verdict(rss < 40)} |",
        f"| Resident memory growth during churn | {growth:+.2f} MiB (samples: {doc.get('rss_samples_mib', '')}) | none | {verdict(growth <= 0.5)} |",
        "",
    ]
    threads = doc.get("idle_cpu_seconds_by_thread", {})
    busy = sorted(((v, k) for k, v in threads.items() if v >= 0.0005), reverse=True)
    if busy:
        lines += [
            "Where the idle CPU goes, by thread (name and id; run time from /proc/<pid>/task/<tid>/schedstat).",
            "The program's serial queues (engine, placement store, diagnostic log) are the threads named",
            "com.kelvane.ost (their labels cut to 15 characters; the busy one is the engine's); the main",
            "thread and the other helper threads are named ostrel, QXcbEventQueue is Qt's X reader.",
            "",
            "| Thread | CPU in the idle stretch | Share of one core |",
            "|---|---|---|",
        ]
        for seconds, name in busy:
            lines.append(f"| {name} | {seconds * 1e3:.1f} ms | {seconds / span * 100:.3f} % |")
        lines.append("")
    return lines


def latency_section(doc):
    lines = ["## New windows: from MapNotify to the work area", ""]
    if not doc:
        return lines + ["Not run (scripts/bench --sim-only, or the program was not built).", ""]
    wm = doc.get("wm", {})
    lines += [
        "With the program running, the time from the MapNotify of a new window's frame to the first",
        "ConfigureNotify that puts its outer frame at the work area (for a terminal, which sizes in",
        "character cells: at its origin and short of its size by less than a cell). Beside it, the",
        "window manager's own latency in the same run, on new windows of the same kinds: with the",
        "program paused, a _NET_MOVERESIZE_WINDOW request to the work area is sent the moment the",
        "window is mapped and timed to the ConfigureNotify that carries it out, which is what a",
        "tool that took no time at all would get. Each measured window is closed again, so every",
        f"measurement meets the same desktop: {doc.get('background_windows', 0)} windows (half",
        "terminals, half xeyes) at the work area. Times are taken on the measuring client as the",
        "events arrive.",
        "",
        "| Windows | Count | Median | p95 | Max | Not placed in 2 s |",
        "|---|---|---|---|---|---|",
    ]
    rows = (
        ("xterm", "xterm, with the program"),
        ("xeyes", "xeyes, with the program"),
        ("all", "all new windows, with the program"),
        ("wm_xterm", "xterm, window manager alone (request → ConfigureNotify)"),
        ("wm_xeyes", "xeyes, window manager alone"),
        ("wm", "both kinds, window manager alone"),
    )
    for key, label in rows:
        s = doc.get(key)
        if s and s.get("count"):
            lines.append(
                f"| {label} | {s['count']} | {ms(s['median'])} | {ms(s['p95'])} | {ms(s['max'])} | {s.get('missed', 0)} |"
            )
    listed = doc.get("listed_after_map")
    after = doc.get("placed_after_listed")
    if listed and after and listed.get("count"):
        lines += [
            "",
            "The program learns of a new window when the window manager adds it to _NET_CLIENT_LIST;",
            "the wait of each placed window splits there:",
            "",
            "| Part of the wait | Median | p95 | Max |",
            "|---|---|---|---|",
            f"| MapNotify → the manager lists the window (the manager's own doing) | {ms(listed['median'])} | {ms(listed['p95'])} | {ms(listed['max'])} |",
            f"| listed → outer frame at the work area (the program's tick, its writes and the manager's answers) | {ms(after['median'])} | {ms(after['p95'])} | {ms(after['max'])} |",
        ]
    allw = doc.get("all")
    if allw and wm and allw.get("count") and wm.get("count"):
        within3 = allw["p95"] <= 3 * wm["p95"]
        under100 = allw["max"] <= 0.1 and allw.get("missed", 0) == 0
        lines += [
            "",
            f"Target: p95 within 3 × the window manager's own p95 ({ms(3 * wm['p95'])}): p95 {ms(allw['p95'])}: "
            f"{verdict(within3)}. Never more than 100 ms: max {ms(allw['max'])}: {verdict(under100)}.",
        ]
    return lines + [""]


def flash_section(doc):
    lines = ["## New windows: seen only at their final frame", ""]
    if not doc:
        return lines + ["Not run (scripts/bench --sim-only, or the program was not built).", ""]
    lines += [
        "A new window flashes when, from the MapNotify of its frame until it settles (no change for",
        "0.5 s), its frame is ever at a size or place other than the one it ends at. With the",
        "program running, a new window that is to fill the work area is given the manager's",
        "maximize state before its map, so that the manager maps it at the work area. Beside it, in",
        "the same run and on the same desktop with the program paused, the manager's own way of",
        "opening a window maximized: openbox's per-application rule",
        "(`<application class=\"*\"><maximized>yes</maximized></application>`); xfwm4 has no such",
        "rule, so there the measuring client writes the maximize state on each new window as it is",
        "created (what an application asking to open maximized gets). Time to the final frame: from",
        "the MapNotify to the first event that puts the frame at its final place for good (0 when it",
        "is mapped there).",
        "",
        "| Manager | Windows | With | Count | Flashes | Median to final | p95 | Max | Not settled |",
        "|---|---|---|---|---|---|---|---|---|",
    ]
    verdicts = []
    for wm in ("openbox", "xfwm4"):
        d = doc.get(wm)
        if not d:
            lines.append(f"| {wm} | not run | | | | | | | |")
            continue
        for kind in ("xterm", "xeyes", "all"):
            for side, label in (("program", "the program"), ("manager", d.get("reference", "the manager"))):
                s = d.get(side, {}).get(kind)
                if not s or not s.get("windows"):
                    continue
                lines.append(
                    f"| {wm} | {kind} | {label} | {s['windows']} | {s['flashes']} | {ms(s['median_to_final'])} | "
                    f"{ms(s['p95_to_final'])} | {ms(s['max_to_final'])} | {s.get('missed', 0)} |"
                )
        p = d.get("program", {}).get("all", {})
        m = d.get("manager", {}).get("all", {})
        if p.get("windows") and m.get("windows"):
            share_ok = p["flashes"] * 20 <= p["windows"]
            median_ok = p["median_to_final"] <= m["median_to_final"] + 0.002
            verdicts.append(
                f"{wm}: flash at most 1 window in 20: {p['flashes']} of {p['windows']}: {verdict(share_ok)}; "
                f"median to the final frame within 2 ms of the manager's own "
                f"({ms(m['median_to_final'])}): {ms(p['median_to_final'])}: {verdict(median_ok)}."
            )
    lines += ["", "Targets: " + (" ".join(verdicts) if verdicts else "not judged (a side is missing)."), ""]
    lines += [
        "Under icewm and fluxbox nothing is written before the map: icewm maps a maximized window",
        "with its borders pushed off the screen (a frame that is not the work area, which the",
        "program would then fight), and fluxbox maps the window at its own size and maximizes it",
        "only afterwards. There new windows are placed at the program's first sight, as in the",
        "table above.",
        "",
    ]
    return lines


def unruly_section(silent, refusing):
    lines = ["## New windows beside windows that never answer, refuse or fight", ""]
    if not silent and not refusing:
        return lines + ["Not run (scripts/bench --sim-only, or the program was not built).", ""]
    lines += [
        "The same measurement as above (MapNotify to the work area, xterm and xeyes), with other",
        "windows open for the whole run that make every write of the program's cost something:",
        "the hostile-client test's windows (malformed and extreme properties; many of them give",
        "no answer to a write, which costs the request timeout of 0.25 s), or 50 windows of which",
        "half keep a fixed size and half put themselves back after every move or resize. The",
        "program's writes to different windows go out together and their answers are waited for",
        "together, so those windows cost a tick about one timeout, not one each.",
        "",
        "| Open beside them | Count | Median | p95 | Max | Not placed in 2 s | Target | |",
        "|---|---|---|---|---|---|---|---|",
    ]
    for doc, label in ((silent, "the hostile-client test's windows"), (refusing, "50 refusing or fighting windows")):
        s = doc.get("all") if doc else None
        if not s or not s.get("count"):
            lines.append(f"| {label} | not run | | | | | median ≤ 300 ms, max ≤ 1 s | |")
            continue
        ok = s["median"] <= 0.3 and s["max"] <= 1.0 and s.get("missed", 0) == 0
        lines.append(
            f"| {label} | {s['count']} | {ms(s['median'])} | {ms(s['p95'])} | {ms(s['max'])} | "
            f"{s.get('missed', 0)} | median ≤ 300 ms, max ≤ 1 s | {verdict(ok)} |"
        )
    return lines + [""]


WAYLAND_START = "<!-- written by bench/kwin_new_window.py -->"


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    results, output = sys.argv[1], sys.argv[2]
    machine = load_machine(os.path.join(results, "machine.txt"))
    churn_seconds = float(machine.get("churn_seconds", "120") or 120)
    out = [
        "# Performance",
        "",
        "Written by `scripts/bench` from one run; do not edit by hand. Each table gives the",
        "figure measured and its target side by side.",
        "",
    ]
    out += machine_section(machine)
    out += sim_section(load_json(os.path.join(results, "engine_tick.json")))
    out += x11_section(load_json(os.path.join(results, "x11_tick.json")))
    out += idle_section(load_json(os.path.join(results, "idle_cost.json")), churn_seconds)
    out += latency_section(load_json(os.path.join(results, "new_window_latency.json")))
    out += flash_section(load_json(os.path.join(results, "flash_on_open.json")))
    out += unruly_section(
        load_json(os.path.join(results, "new_window_latency_silent.json")),
        load_json(os.path.join(results, "new_window_latency_refusing.json")),
    )
    # The Wayland section comes from its own run (bench/kwin_new_window.py); it is kept as it is.
    kept = ""
    if os.path.exists(output):
        with open(output, encoding="utf-8") as f:
            previous = f.read()
        start = previous.find(WAYLAND_START)
        if start >= 0:
            kept = "\n" + previous[start:].rstrip("\n") + "\n"
    with open(output, "w", encoding="utf-8") as f:
        f.write("\n".join(out).rstrip("\n") + "\n" + kept)
    return 0


if __name__ == "__main__":
    sys.exit(main())
