#!/usr/bin/python3
"""The program on a headless KWin with two outputs (0,0 and 1920,0, 1920x1080 each, no panels):
new Wayland, GTK and Xwayland windows fill their output, a dialog and a window the user dropped
are left where they are, the dropped one opens there again, and pause stops it. Frames are
read back from KWin.

    kwin_windows.py --ostrel build/ostrel --clients build/tests/wayland --work DIR
"""
import sys

from kwin_session import HEIGHT, WIDTH, Failure, eventually, run_tests

FIRST = (0, 0, WIDTH, HEIGHT)
SECOND = (WIDTH, 0, WIDTH, HEIGHT)
OWN_SIZE_WIDTH = 640  # the test window's own width


def expect(what, got, wanted):
    if got != wanted:
        raise Failure("%s: %s, expected %s" % (what, got, wanted))


def point_at(session, x, y):
    # New windows open on the output under the pointer.
    session.pointer("abs", x, y, "wait", 20)


def outputs_are_named_by_connector(s):
    # KWin 5.27 shows its scripts outputs by index only; the program names them from KWin's own
    # listing, so that remembered placements survive a change of KWin's output order.
    wanted = "agent: outputs [Virtual-0 (Virtual-0) 1920x1080+0+0] [Virtual-1 (Virtual-1) 1920x1080+1920+0]"
    if wanted not in s.log():
        lines = [line for line in s.log().splitlines() if "agent: outputs" in line]
        raise Failure("outputs as reported: %s" % (lines,))


def new_windows_fill_the_work_area(s):
    point_at(s, WIDTH / 2, HEIGHT / 2)
    for kind in ("qt", "gtk", "xterm"):
        window, process = s.open(kind, "fill-" + kind)
        s.sync()
        x, y, width, height = s.frame(window)
        if kind == "xterm":  # whole character cells: within one cell of the work area
            if (x, y) != (0, 0) or not (WIDTH - 20 <= width <= WIDTH and HEIGHT - 30 <= height <= HEIGHT):
                raise Failure("xterm at %s" % ((x, y, width, height),))
        else:
            expect(kind + " frame", (x, y, width, height), FIRST)
        s.close(process)


def a_dialog_is_left_alone(s):
    point_at(s, WIDTH / 2, HEIGHT / 2)
    dialog, process = s.open("qt-dialog", "dialog")
    before = s.frame(dialog)
    parent = s.window_id("dialog")
    s.sync()
    expect("parent frame", s.frame(parent), FIRST)
    expect("dialog frame", s.frame(dialog), before)
    if before[2] >= WIDTH:
        raise Failure("the dialog opened full width: %s" % (before,))
    s.close(process)


def frame_writes(session):
    # Every frame the program wrote, restores included, as its status counts them.
    for line in session.control("status").splitlines():
        if line.startswith("windows maximized: "):
            return int(line.split(": ")[1])
    raise Failure("no count of written frames in the status")


def inside(frame, area):
    return (area[0] <= frame[0] and area[1] <= frame[1] and frame[0] + frame[2] <= area[0] + area[2]
            and frame[1] + frame[3] <= area[1] + area[3])


def a_dropped_window_stays_where_the_user_dropped_it_and_opens_there_again(s):
    point_at(s, WIDTH / 2, HEIGHT / 2)
    window, process = s.open("qt", "dragged")
    s.sync()
    expect("before the drag", s.frame(window), FIRST)
    # The user narrows the window by its right edge (KWin's resize border lies just beyond the
    # frame, over the second output) and drags it by its title bar. A remembered frame comes
    # back within its output, so only a drop that lies within the output can come back as it
    # was dropped; the width is no snap zone's.
    s.drag((WIDTH + 2, HEIGHT // 2), (-420, 0))
    s.drag((WIDTH // 2, 12), (200, 0))
    dropped = s.frame(window)
    if dropped[:2] == (0, 0) or dropped[2] == WIDTH or not inside(dropped, FIRST):
        raise Failure("the resize and drag did not bring the window to a frame within its output: %s" % (dropped,))
    s.sync()
    s.sync()
    expect("after the drop", s.frame(window), dropped)
    s.close(process)
    # Gone for the program too: while it still counts the window, the next one would be the
    # application's second, whose placement is its title's.
    eventually("the dragged window gone", lambda: "dragged" not in s.control("windows"))
    # The application opens its window again at a size of its own, neither the fill nor the drop.
    if OWN_SIZE_WIDTH in (WIDTH, dropped[2]):
        raise Failure("the test window's own width is the drop's or the fill's: the case proves nothing")
    # Remembered, and the frame published to KWin's agent before the window opens (a sync's
    # pass publishes the policy, its round trip carries it to the agent).
    eventually("the drop remembered", lambda: "remember(custom)" in s.log())
    s.sync()
    writes = frame_writes(s)
    window, process = s.open("qt", "dragged")
    s.sync()
    expect("after the reopen", s.frame(window), dropped)
    # KWin placed it as it opened: the program's first sight found it there and wrote nothing.
    eventually("the reopened window known", lambda: "dragged" in s.control("windows"))
    s.sync()
    expect("frames the program wrote for the reopened window", frame_writes(s) - writes, 0)
    s.close(process)


def a_window_on_the_second_output_fills_that_output(s):
    point_at(s, WIDTH + WIDTH / 2, HEIGHT / 2)
    # The window asks for a size of its own, far from the output's; the compositor's agent may
    # already have placed it by the opening policy when it is first seen, which is the point.
    if OWN_SIZE_WIDTH == SECOND[2]:
        raise Failure("the test window's own size is the target's: the case proves nothing")
    window, process = s.open("qt", "second")
    s.sync()
    expect("frame", s.frame(window), SECOND)
    s.close(process)
    point_at(s, WIDTH / 2, HEIGHT / 2)


def pause_stops_it(s):
    point_at(s, WIDTH / 2, HEIGHT / 2)
    s.control("pause")
    s.sync()
    try:
        window, process = s.open("qt", "paused")
        s.sync()
        frame = s.frame(window)
        if frame[2] != OWN_SIZE_WIDTH:
            raise Failure("a window opened while paused was resized: %s" % (frame,))
        s.close(process)
    finally:
        s.control("resume")
        s.sync()


if __name__ == "__main__":
    sys.exit(run_tests([outputs_are_named_by_connector, new_windows_fill_the_work_area, a_dialog_is_left_alone,
                        a_dropped_window_stays_where_the_user_dropped_it_and_opens_there_again,
                        a_window_on_the_second_output_fills_that_output, pause_stops_it], outputs=2))
