#!/usr/bin/python3
"""The program's agent on a headless KWin across its life: another client calling the agent
interface is refused and changes nothing; quitting unloads the script; after the program's
death KWin's windows are left alone; a new start unloads the left-over script, loads it afresh
and takes the windows in hand again. The cases run in order on one session.

    kwin_lifecycle.py --ostrel build/ostrel --clients build/tests/wayland --work DIR
"""
import signal
import sys

import dbus

from kwin_session import HEIGHT, WIDTH, Failure, run_tests

FILLED = (0, 0, WIDTH, HEIGHT)
AGENT = ("com.kelvane.ostrel", "/com/kelvane/ostrel/Agent", "com.kelvane.ostrel.Agent1")
state = {}


def expect(what, got, wanted):
    if got != wanted:
        raise Failure("%s: %s, expected %s" % (what, got, wanted))


def another_caller_is_refused(s):
    s.pointer("abs", WIDTH / 2, HEIGHT / 2, "wait", 20)
    window, process = s.open("qt", "kept")
    s.sync()
    expect("frame", s.frame(window), FILLED)
    state["kept"] = window
    agent = dbus.Interface(s.bus.get_object(AGENT[0], AGENT[1]), AGENT[2])
    forged = '[{"event":"closed","id":"%s"}]' % window
    calls = [("Hello", '{"compositor":"kwin","version":"5.27","protocol":1}'), ("Report", forged),
             ("NextCommands", None), ("MenuActivated", "quit")]
    for method, argument in calls:
        try:
            getattr(agent, method)(*([argument] if argument is not None else []))
        except dbus.DBusException as error:
            expect(method + " error", error.get_dbus_name(), "com.kelvane.ostrel.Error.AccessDenied")
        else:
            raise Failure(method + " from another client was answered")
    # Nothing of it took effect: still trusted, the window still known and filled.
    s.sync()
    if "trusted: yes" not in s.control("status"):
        raise Failure("no longer trusted after a forged Hello")
    if "kept" not in s.control("windows"):
        raise Failure("a forged report made the program forget a window")
    if s.log().count("refused a call from") != 1:
        raise Failure("the refusal is not logged once per caller")


def quitting_unloads_the_script(s):
    if not s.script_loaded("ostrel"):
        raise Failure("the script is not loaded while the program runs")
    s.stop_program(signal.SIGTERM)
    if s.script_loaded("ostrel"):
        raise Failure("the script is still loaded after quit")
    s.start_program()


def the_programs_death_leaves_windows_alone(s):
    s.stop_program(signal.SIGKILL)
    # The name is gone before the next window opens, so the agent's check before placing it
    # can only find it gone.
    if s.bus.name_has_owner(AGENT[0]):
        raise Failure("the program's name outlived it")
    expect("the filled window", s.frame(state["kept"]), FILLED)
    window, process = s.open("qt", "orphan")
    frame = s.frame(window)
    if frame[2] >= WIDTH:
        raise Failure("a window opened after the program died was resized: %s" % (frame,))
    expect("the filled window afterwards", s.frame(state["kept"]), FILLED)
    state["orphan"] = window


def a_new_start_takes_over(s):
    s.start_program()
    s.sync()
    expect("the window opened meanwhile", s.frame(state["orphan"]), FILLED)
    # Trust came with the Hello of a script loaded afresh: the one left over from the killed
    # run could not say it again, and KWin refuses to load a second script of the same name.
    if not s.script_loaded("ostrel"):
        raise Failure("the script is not loaded after the new start")


if __name__ == "__main__":
    sys.exit(run_tests([another_caller_is_refused, quitting_unloads_the_script,
                        the_programs_death_leaves_windows_alone, a_new_start_takes_over], outputs=1))
