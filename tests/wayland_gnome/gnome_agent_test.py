#!/usr/bin/python3
"""End-to-end tests of the GNOME Shell agent under a private headless GNOME Shell 43.

One shell serves every case: two monitors of 1920x1080 side by side, the top bar on the first.
Each case opens windows of its own title and leaves the program's policy, and the pointer on the
first monitor, as it found them, so the cases stay independent. The program side is the stand-in
(standin_program.py) unless OSTREL_GNOME_PROGRAM names a program that serves the protocol.

Usage: gnome_agent_test.py [--program=OSTREL] [--qt-window=OSTREL_TEST_WINDOW] [unittest arguments]"""
import json
import os
import subprocess
import sys
import unittest

import dbus

from gnome_session import AGENT_UUID, HERE, TEST_UUID, GnomeSession, private_buses, private_environment, wait_for

PROGRAM = None
QT_WINDOW = None
AGENT_SOURCE = os.path.join(HERE, "..", "..", "agents", "gnome", AGENT_UUID)
KEY_ENTER = 28
AGENT = ("com.kelvane.ostrel", "/com/kelvane/ostrel/Agent", "com.kelvane.ostrel.Agent1")
QT_OWN_WIDTH = 640  # the Qt test window's own width, without this shell's decoration around it


def menu_rows(s):
    """The labels of the program's menu in the top bar ('-' for a separator), or None."""
    return s.eval("""(() => { const b = Main.panel.statusArea['ostrel'];
        return b ? b.menu._getMenuItems().map(i =>
            i instanceof imports.ui.popupMenu.PopupSeparatorMenuItem ? '-' : i.label.text) : null; })()""")


def settled_centre(s, actor):
    """The centre of `actor` once it stopped moving (the menu slides and fades in as it opens)."""
    where = """(() => { const a = %s; const [x, y] = a.get_transformed_position();
        return [Math.round(x + a.width / 2), Math.round(y + a.height / 2)]; })()""" % actor
    seen = []

    def still():
        seen.append(s.eval(where))
        return len(seen) > 1 and seen[-1] == seen[-2] and seen[-1]
    return wait_for(still, 30, "a settled place of " + actor)


def choose(s, label):
    """Opens the top-bar menu with the pointer and clicks the row labelled `label`."""
    hand = s.remote_input()
    button = "Main.panel.statusArea['ostrel']"
    hand.move_to(*settled_centre(s, button))
    hand.click()
    wait_for(lambda: s.eval(button + ".menu.isOpen && " + button + ".menu.actor.opacity === 255"), 30,
             "the menu to open")
    row = button + ".menu._getMenuItems().find(i => i.label && i.label.text === %s)" % json.dumps(label)
    hand.move_to(*settled_centre(s, row))
    hand.click()


SESSION = None


def shared_session():
    """The one shell every case of this file shares, started on first use."""
    global SESSION
    if SESSION is None:
        SESSION = GnomeSession(PROGRAM, AGENT_SOURCE, QT_WINDOW, monitors=2)
        try:
            SESSION.start()
        except BaseException:
            shell_log = os.path.join(SESSION.root, "shell.log")
            if os.path.exists(shell_log):
                print(open(shell_log).read()[-4000:], file=sys.stderr)
            SESSION.stop()
            raise
    return SESSION


class GnomeAgentTest(unittest.TestCase):
    """The agent against the protocol stand-in: every event and command seen from the bus."""
    session = None

    @classmethod
    def setUpClass(cls):
        cls.session = shared_session()

    def placed(self, window_id):
        return [e for e in self.session.events("placedOnOpen") if e["id"] == window_id]

    def open_window(self, title, opener):
        s = self.session
        opener(title)
        shown = wait_for(lambda: s.window(title), 30, "window " + title)
        wait_for(lambda: s.window_events(shown["id"]), 30, "the agent's report of " + title)
        return shown["id"]

    def assert_fills_work_area(self, title, opener):
        s = self.session
        area = s.work_area()
        # The clients ask for a size of their own (400x300, 80x24 cells), which the paused and
        # the program-less cases see them keep.
        window_id = self.open_window(title, opener)
        self.assertEqual(self.placed(window_id)[0]["frame"], area)
        wait_for(lambda: s.window(title) and {k: s.window(title)[k] for k in area} == area, 30,
                 title + " at the work area")

    def test_hello_and_outputs(self):
        s = self.session
        hello = s.calls("Hello")[0]["payload"]
        self.assertEqual((hello["compositor"], hello["protocol"]), ("gnome-shell", 1))
        s.sync()
        first, second = s.events("outputs")[-1]["outputs"]
        self.assertEqual(first["geometry"], {"x": 0, "y": 0, "width": 1920, "height": 1080})
        self.assertEqual(second["geometry"], {"x": 1920, "y": 0, "width": 1920, "height": 1080})
        # The top bar is outside the first one's work area; both come from the shell.
        self.assertEqual(first["workArea"], s.work_area(0))
        self.assertLess(first["workArea"]["height"], 1080)
        self.assertEqual(second["workArea"], second["geometry"])
        self.assertEqual((first["primary"], second["primary"]), (True, False))
        self.assertEqual((first["name"], second["name"]), ("Meta-0", "Meta-1"))
        self.assertNotEqual(first["id"], second["id"])

    def test_new_wayland_window_fills_the_work_area(self):
        self.assert_fills_work_area("gtk-opens", self.session.gtk_window)
        window_id = self.session.window("gtk-opens")["id"]
        facts = self.session.window_events(window_id)[-1]
        self.assertEqual((facts["type"], facts["xwayland"], facts["transient"]), ("normal", False, False))
        self.assertGreater(facts["pid"], 0)

    def test_new_xwayland_window_fills_the_work_area(self):
        self.assert_fills_work_area("xterm-opens", self.session.xterm)
        facts = self.session.window_events(self.session.window("xterm-opens")["id"])[-1]
        self.assertTrue(facts["xwayland"])
        self.assertEqual(facts["resourceClass"], "XTerm")

    def test_dialog_is_left_alone(self):
        s = self.session
        s.gtk_window("with-dialog", dialog=True)
        dialog = wait_for(lambda: s.window("with-dialog-dialog"), 30, "the dialog")
        wait_for(lambda: s.window_events(dialog["id"]), 30, "the dialog's report")
        s.sync()
        self.assertTrue(s.window_events(dialog["id"])[-1]["transient"])
        self.assertEqual(self.placed(dialog["id"]), [])
        self.assertNotEqual({k: s.window("with-dialog-dialog")[k] for k in ("width", "height")},
                            {k: s.work_area()[k] for k in ("width", "height")})

    def test_an_applications_frame_goes_to_its_first_window_only(self):
        s = self.session
        if not QT_WINDOW:
            self.skipTest("no Qt test window given")
        app = "org.ostrel.test.framed"
        area = s.work_area()
        frame = {"x": area["x"] + 100, "y": area["y"] + 50, "width": 900, "height": 600}
        policy = {"active": True, "leaveAlone": [], "frames": {}, "sizes": {}, "fillWorkArea": True}
        s.send({"op": "openingPolicy", "policy": dict(policy, frames={app: frame})})
        s.sync()  # the agent has the policy before the window opens
        try:
            first = self.open_window("framed", s.qt_window)
            facts = s.window_events(first)[0]
            self.assertEqual(facts["appId"], app)
            # Reported first where it was put, so that the program's first sight finds it there.
            self.assertEqual(facts["frame"], frame)
            self.assertEqual(self.placed(first)[0]["frame"], frame)
            # A second window of the application, opened while the first is, is left alone.
            s.spawn([QT_WINDOW, "framed-again", app], {"QT_QPA_PLATFORM": "wayland"})
            second = wait_for(lambda: s.window("framed-again"), 30, "window framed-again")["id"]
            wait_for(lambda: s.window_events(second), 30, "the agent's report of framed-again")
            s.sync()
            self.assertEqual(self.placed(second), [])
            self.assertNotIn({k: s.window("framed-again")[k] for k in frame}, (frame, area))
        finally:
            s.send({"op": "openingPolicy", "policy": policy})
            s.sync()

    def test_apply_frame_answers_with_the_frame_taken(self):
        s = self.session
        window_id = self.open_window("gtk-moved", s.gtk_window)
        target = {"x": 130, "y": 140, "width": 900, "height": 620}
        self.assertNotEqual({k: s.window("gtk-moved")[k] for k in target}, target)
        s.send({"op": "applyFrame", "request": 7001, "id": window_id, "frame": target})
        applied = wait_for(lambda: [e for e in s.events("applied") if e["request"] == 7001], 30, "applied")[0]
        self.assertEqual(applied["frame"], target)
        self.assertEqual({k: s.window("gtk-moved")[k] for k in target}, target)
        s.send({"op": "applyFrame", "request": 7002, "id": "no-such-window", "frame": target})
        gone = wait_for(lambda: [e for e in s.events("applied") if e["request"] == 7002], 30, "applied")[0]
        self.assertIsNone(gone["frame"])

    def test_keyboard_move_is_reported_as_the_users(self):
        s = self.session
        window_id = self.open_window("gtk-dragged", s.gtk_window)
        s.eval("""global.get_window_actors().map(a => a.meta_window).find(w => w.get_id() == %s)
                  .begin_grab_op(imports.gi.Meta.GrabOp.KEYBOARD_MOVING, true, global.get_current_time())"""
               % window_id)
        wait_for(lambda: [e for e in s.events("moveResizeStarted") if e["id"] == window_id], 30, "move start")
        s.remote_input().key(KEY_ENTER)
        wait_for(lambda: [e for e in s.events("moveResizeFinished") if e["id"] == window_id], 30, "move end")
        self.assertEqual([e["op"] for e in s.events("moveResizeStarted") if e["id"] == window_id], ["move"])

    def menu_rows(self):
        return menu_rows(self.session)

    def choose(self, label):
        choose(self.session, label)

    def test_top_bar_menu_pause_stops_placing_new_windows(self):
        s = self.session
        rows = wait_for(self.menu_rows, 30, "the program's menu in the top bar")
        self.assertEqual(rows, ["Keeping windows maximized", "-", "Pause", "Delay", "Quit Ostrel"])
        self.choose("Pause")
        wait_for(lambda: "pause" in [c["payload"] for c in s.calls("MenuActivated")], 30, "MenuActivated pause")
        wait_for(lambda: (self.menu_rows() or [None])[0] == "Paused", 30, "the menu to show the pause")
        try:
            window_id = self.open_window("gtk-paused", s.gtk_window)
            s.sync()
            self.assertEqual(self.placed(window_id), [])
            self.assertNotEqual(s.window("gtk-paused")["height"], s.work_area()["height"])
        finally:
            s.eval("Main.panel.statusArea['ostrel'].menu._getMenuItems()"
                   ".find(i => i.label && i.label.text === 'Pause').activate(imports.gi.Clutter.get_current_event())")
            wait_for(lambda: (self.menu_rows() or [None])[0] != "Paused", 30, "resume")

    def test_zz_program_death_leaves_windows_alone(self):
        # Last: it restarts the program side.
        s = self.session
        self.open_window("gtk-before-death", s.gtk_window)
        s.kill_standin()
        wait_for(lambda: self.menu_rows() is None, 30, "the menu to leave the top bar")
        s.gtk_window("gtk-after-death")
        s.xterm("xterm-after-death")
        gtk = wait_for(lambda: s.window("gtk-after-death"), 30, "a window opened while the program is gone")
        wait_for(lambda: s.window("xterm-after-death"), 30, "an X11 window opened while the program is gone")
        hellos = len(s.calls("Hello"))
        s.start_standin()
        # The agent says Hello again and reports what it sees; by then any placement would show.
        wait_for(lambda: len(s.calls("Hello")) > hellos, 30, "Hello again")
        s.sync()
        area = s.work_area()
        for title in ("gtk-after-death", "xterm-after-death"):
            window = s.window(title)
            self.assertNotEqual((window["width"], window["height"]), (area["width"], area["height"]), title)
            self.assertEqual(self.placed(window["id"]), [])
        self.assertTrue(s.window_events(gtk["id"]))
        wait_for(self.menu_rows, 30, "the menu back in the top bar")


class GnomeProgramTest(unittest.TestCase):
    """The real program with the agent: it takes over from the stand-in in the same shell (the
    agent says Hello to whoever owns the program's name) and keeps windows maximized."""
    session = None

    @classmethod
    def setUpClass(cls):
        if not PROGRAM:
            raise unittest.SkipTest("no program given")
        cls.session = shared_session()
        if cls.session.standin.poll() is None:
            cls.session.kill_standin()
        cls.session.start_program()

    def filled(self, title, cell=(0, 0)):
        """At the work area; a terminal may stay short of it by less than one character cell."""
        s = self.session
        area = s.work_area()
        w = s.window(title)
        return (w is not None and (w["x"], w["y"]) == (area["x"], area["y"]) and
                0 <= area["width"] - w["width"] <= cell[0] and 0 <= area["height"] - w["height"] <= cell[1])

    def open_and_sync(self, title, opener):
        s = self.session
        process = opener(title)
        wait_for(lambda: s.window(title), 30, "window " + title)
        wait_for(lambda: title in s.control("windows"), 30, "the program to know " + title)
        s.control("sync")
        return process

    def close(self, process, title):
        process.terminate()
        process.wait()
        # Gone for the program too: while it still counts the window, the application's next one
        # would be its second, whose placement is its title's.
        wait_for(lambda: title not in self.session.control("windows"), 30, "the program to forget " + title)

    def test_a_wayland_and_an_xwayland_window_are_maximized(self):
        s = self.session
        for title, opener, cell in (("prog-gtk", s.gtk_window, (0, 0)), ("prog-xterm", s.xterm, (30, 30))):
            self.open_and_sync(title, opener)
            wait_for(lambda: self.filled(title, cell), 30, "%s at the work area: %s" % (title, s.window(title)))

    def test_a_wayland_qt_window_is_maximized(self):
        # Qt draws its own decoration under this shell; the frame the shell reports includes it.
        s = self.session
        if not QT_WINDOW:
            self.skipTest("no Qt test window given")
        self.open_and_sync("prog-qt", s.qt_window)
        wait_for(lambda: self.filled("prog-qt"), 30, "prog-qt at the work area: %s" % s.window("prog-qt"))

    def test_a_dialog_is_left_alone(self):
        s = self.session
        self.open_and_sync("prog-with-dialog", lambda t: s.gtk_window(t, dialog=True))
        wait_for(lambda: "prog-with-dialog-dialog" in s.control("windows"), 30, "the program to know the dialog")
        s.control("sync")
        dialog = s.window("prog-with-dialog-dialog")
        self.assertLess(dialog["width"], s.work_area()["width"])
        wait_for(lambda: self.filled("prog-with-dialog"), 30, "the dialog's parent at the work area")

    def test_a_title_bar_drag_is_left_where_dropped_and_the_window_reopens_there(self):
        s = self.session
        if not QT_WINDOW:
            self.skipTest("no Qt test window given")
        hand = s.remote_input()
        area = s.work_area()
        process = self.open_and_sync("prog-dragged", s.qt_window)
        wait_for(lambda: self.filled("prog-dragged"), 30, "prog-dragged at the work area")
        s.activate("prog-dragged")
        # The user narrows the window by its bottom-right corner (Qt's decoration takes a resize
        # within its frame's edge) and drags it by its title bar. A remembered frame comes back
        # within its output, so only a drop inside the work area can come back as it was dropped;
        # the size is no snap zone's.
        hand.drag((area["x"] + area["width"] - 2, area["y"] + area["height"] - 2), (-420, -200))

        def narrower():
            w = s.window("prog-dragged")
            return w if w["width"] < area["width"] and w["height"] < area["height"] else None
        # The client takes the size the resize ended at a frame after the shell ended it.
        narrowed = wait_for(narrower, 30, lambda: "the narrowed frame: %s" % s.window("prog-dragged"))
        hand.drag((narrowed["x"] + narrowed["width"] // 2, narrowed["y"] + 12), (200, 100))
        dropped = s.window("prog-dragged")
        self.assertTrue(area["x"] < dropped["x"] and area["y"] < dropped["y"] and
                        dropped["x"] + dropped["width"] <= area["x"] + area["width"] and
                        dropped["y"] + dropped["height"] <= area["y"] + area["height"],
                        "the resize and drag did not bring the window to a frame within the work area: %s" % dropped)
        s.control("sync")
        s.control("sync")
        self.assertEqual(s.window("prog-dragged"), dropped)
        self.close(process, "prog-dragged")
        # The application opens its window again at a size of its own, neither the fill nor the drop.
        self.assertGreater(abs(dropped["width"] - QT_OWN_WIDTH), 20, "the drop is the window's own size")
        process = self.open_and_sync("prog-dragged", s.qt_window)
        frame = {k: dropped[k] for k in ("x", "y", "width", "height")}
        wait_for(lambda: {k: s.window("prog-dragged")[k] for k in frame} == frame, 30,
                 lambda: "the reopened window at the drop %s: %s" % (frame, s.window("prog-dragged")))
        s.control("sync")
        self.assertEqual({k: s.window("prog-dragged")[k] for k in frame}, frame)
        self.close(process, "prog-dragged")

    def test_a_window_on_the_second_output_fills_that_output(self):
        s = self.session
        hand = s.remote_input()
        first, second = s.work_area(0), s.work_area(1)
        self.assertNotEqual(first, second)
        # A new window opens on the monitor under the pointer, at its own size (400x300).
        hand.move_to(second["x"] + second["width"] // 2, second["y"] + second["height"] // 2)
        try:
            process = self.open_and_sync("prog-second", s.gtk_window)
            wait_for(lambda: {k: s.window("prog-second")[k] for k in second} == second, 30,
                     lambda: "prog-second at the second output's work area %s: %s" % (second, s.window("prog-second")))
            self.close(process, "prog-second")
        finally:
            hand.move_to(first["x"] + first["width"] // 2, first["y"] + first["height"] // 2)

    def test_another_client_calling_the_agent_interface_is_refused(self):
        # Only the shell's own connection, the unique name owning org.gnome.Shell, may call.
        s = self.session
        self.open_and_sync("prog-forged", s.gtk_window)
        wait_for(lambda: self.filled("prog-forged"), 30, "prog-forged at the work area")
        window_id = s.window("prog-forged")["id"]
        self.assertNotEqual(s.bus.get_unique_name(), s.bus.get_name_owner("org.gnome.Shell"))
        agent = dbus.Interface(s.bus.get_object(AGENT[0], AGENT[1]), AGENT[2])
        forged = '[{"event":"closed","id":"%s"}]' % window_id
        calls = [("Hello", '{"compositor":"gnome-shell","version":"43.9","protocol":1}'), ("Report", forged),
                 ("NextCommands", None), ("MenuActivated", "quit")]
        for method, argument in calls:
            with self.assertRaises(dbus.DBusException, msg=method + " from another client was answered") as caught:
                getattr(agent, method)(*([argument] if argument is not None else []))
            self.assertEqual(caught.exception.get_dbus_name(), "com.kelvane.ostrel.Error.AccessDenied", method)
        # Nothing of it took effect: still running and trusted, the window still known.
        s.control("sync")
        self.assertIsNone(s.ostrel.poll())
        self.assertIn("trusted: yes", s.control("status"))
        self.assertIn("prog-forged", s.control("windows"))
        self.assertEqual(s.program_log().count("refused a call from"), 1)
        # And the shell's agent still reaches it: a window opened now is maximized.
        self.open_and_sync("prog-after-forgery", s.gtk_window)
        wait_for(lambda: self.filled("prog-after-forgery"), 30, "prog-after-forgery at the work area")

    def test_pause_stops_it(self):
        s = self.session
        s.control("pause")
        # The program sends the agent its changed policy at the next round trip at the latest.
        s.control("sync")
        try:
            self.open_and_sync("prog-paused", s.gtk_window)
            self.assertFalse(self.filled("prog-paused"))
        finally:
            s.control("resume")
        s.control("sync")
        wait_for(lambda: self.filled("prog-paused"), 30, "the paused window maximized after resume")

    def test_the_top_bar_menu_is_the_programs_and_pause_works_from_it(self):
        s = self.session
        rows = wait_for(lambda: menu_rows(s), 30, "the program's menu in the top bar")
        self.assertIn("Pause", rows)
        self.assertIn("Quit Ostrel", rows)
        choose(s, "Pause")
        wait_for(lambda: "paused: yes" in s.control("status"), 30, "paused from the top-bar menu")
        try:
            wait_for(lambda: "Resume" in (menu_rows(s) or []), 30, "the menu to offer Resume")
        finally:
            s.control("resume")

    def test_z_the_programs_death_leaves_windows_alone(self):
        s = self.session
        self.open_and_sync("prog-kept", s.gtk_window)
        wait_for(lambda: self.filled("prog-kept"), 30, "prog-kept at the work area")
        s.ostrel.send_signal(9)
        s.ostrel.wait()
        wait_for(lambda: not s.bus.name_has_owner("com.kelvane.ostrel"), 30, "the program's name to go")
        s.gtk_window("prog-orphan")
        s.xterm("prog-orphan-x")
        for title in ("prog-orphan", "prog-orphan-x"):
            wait_for(lambda: s.window(title), 30, title)
        # A round trip with the agent by the one client left: the test extension's Eval runs in
        # the shell after everything the agent did on those windows' arrival.
        s.eval("true")
        self.assertTrue(self.filled("prog-kept"))
        self.assertFalse(self.filled("prog-orphan-x"))
        self.assertLess(s.window("prog-orphan")["width"], s.work_area()["width"])


class ExtensionInstallTest(unittest.TestCase):
    """`ostrel gnome-extension install` into a private data folder and settings."""

    def test_install_writes_the_extension_and_appends_it_to_the_enabled_ones(self):
        if not PROGRAM:
            self.skipTest("no program given")
        import tempfile
        import shutil
        root = tempfile.mkdtemp(prefix="ostrel-install-")
        env = private_environment(root)
        daemons = private_buses(env)
        try:
            def setting():
                return subprocess.check_output(["gsettings", "get", "org.gnome.shell", "enabled-extensions"],
                                               env=env, text=True).strip()
            subprocess.run(["gsettings", "set", "org.gnome.shell", "enabled-extensions", "['other@example.org']"],
                           env=env, check=True)
            for _ in range(2):  # a second install changes nothing
                done = subprocess.run([PROGRAM, "gnome-extension", "install"], env=env, text=True,
                                      capture_output=True)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(setting(), "['other@example.org', '%s']" % AGENT_UUID)
            target = os.path.join(env["XDG_DATA_HOME"], "gnome-shell", "extensions", AGENT_UUID)
            for name in ("metadata.json", "extension.js"):
                with open(os.path.join(target, name)) as got, open(os.path.join(AGENT_SOURCE, name)) as want:
                    self.assertEqual(got.read(), want.read())
            self.assertIn("log out", done.stdout)
        finally:
            for pid in daemons:
                os.kill(pid, 15)
            shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    for argument in list(sys.argv[1:]):
        if argument.startswith("--program="):
            PROGRAM = os.path.abspath(argument.split("=", 1)[1])
            sys.argv.remove(argument)
        elif argument.startswith("--qt-window="):
            QT_WINDOW = os.path.abspath(argument.split("=", 1)[1])
            sys.argv.remove(argument)
    # The stand-in's cases first, then the program takes over the same shell.
    loader = unittest.TestLoader()
    names = sys.argv[1:]
    suite = unittest.TestSuite(
        [loader.loadTestsFromNames(names, sys.modules[__name__])] if names else
        [loader.loadTestsFromTestCase(c) for c in (GnomeAgentTest, GnomeProgramTest, ExtensionInstallTest)])
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    if SESSION is not None:
        SESSION.stop()
    sys.exit(0 if result.wasSuccessful() else 1)
