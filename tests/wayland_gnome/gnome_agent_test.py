#!/usr/bin/python3
"""End-to-end tests of the GNOME Shell agent under a private headless GNOME Shell 43.

One shell serves every case; each case opens windows of its own title and leaves the program's
policy as it found it, so the cases stay independent. The program side is the stand-in
(standin_program.py) unless OSTREL_GNOME_PROGRAM names a program that serves the protocol.

Usage: gnome_agent_test.py [--program=OSTREL] [unittest arguments]"""
import json
import os
import subprocess
import sys
import unittest

from gnome_session import AGENT_UUID, HERE, TEST_UUID, GnomeSession, private_buses, private_environment, wait_for

PROGRAM = None
AGENT_SOURCE = os.path.join(HERE, "..", "..", "agents", "gnome", AGENT_UUID)
KEY_ENTER = 28


class GnomeAgentTest(unittest.TestCase):
    session = None

    @classmethod
    def setUpClass(cls):
        cls.session = GnomeSession(PROGRAM, AGENT_SOURCE)
        try:
            cls.session.start()
        except BaseException:
            shell_log = os.path.join(cls.session.root, "shell.log")
            if os.path.exists(shell_log):
                print(open(shell_log).read()[-4000:], file=sys.stderr)
            cls.session.stop()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.session.stop()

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
        outputs = s.events("outputs")[-1]["outputs"]
        self.assertEqual(len(outputs), 1)
        output = outputs[0]
        self.assertEqual(output["geometry"], {"x": 0, "y": 0, "width": 1920, "height": 1080})
        # The top bar is outside the work area, which comes from the shell.
        self.assertEqual(output["workArea"], s.work_area())
        self.assertLess(output["workArea"]["height"], 1080)
        self.assertTrue(output["primary"])
        self.assertEqual(output["name"], "Meta-0")
        self.assertTrue(output["id"])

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
        hand = s.remote_input()
        try:
            s.eval("""global.get_window_actors().map(a => a.meta_window).find(w => w.get_id() == %s)
                      .begin_grab_op(imports.gi.Meta.GrabOp.KEYBOARD_MOVING, true, global.get_current_time())"""
                   % window_id)
            wait_for(lambda: [e for e in s.events("moveResizeStarted") if e["id"] == window_id], 30, "move start")
            hand.key(KEY_ENTER)
            wait_for(lambda: [e for e in s.events("moveResizeFinished") if e["id"] == window_id], 30, "move end")
        finally:
            hand.stop()
        self.assertEqual([e["op"] for e in s.events("moveResizeStarted") if e["id"] == window_id], ["move"])

    def menu_rows(self):
        return self.session.eval("""(() => { const b = Main.panel.statusArea['ostrel'];
            return b ? b.menu._getMenuItems().map(i =>
                i instanceof imports.ui.popupMenu.PopupSeparatorMenuItem ? '-' : i.label.text) : null; })()""")

    def choose(self, label):
        """Opens the top-bar menu with the pointer and clicks the row labelled `label`."""
        s = self.session
        hand = s.remote_input()
        try:
            where = """(() => { const a = %s; const [x, y] = a.get_transformed_position();
                return [Math.round(x + a.width / 2), Math.round(y + a.height / 2)]; })()"""
            hand.move_to(*s.eval(where % "Main.panel.statusArea['ostrel']"))
            hand.click()
            wait_for(lambda: s.eval("Main.panel.statusArea['ostrel'].menu.isOpen"), 30, "the menu to open")
            row = "Main.panel.statusArea['ostrel'].menu._getMenuItems().find(i => i.label && i.label.text === %s)"
            hand.move_to(*s.eval(where % (row % json.dumps(label))))
            hand.click()
        finally:
            hand.stop()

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
    unittest.main(verbosity=2)
