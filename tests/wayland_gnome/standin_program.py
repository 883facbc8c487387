#!/usr/bin/python3
"""A stand-in for the program's side of the compositor agent protocol, for the GNOME Shell
agent's tests: it owns com.kelvane.ostrel, serves com.kelvane.ostrel.Agent1 to the shell's own
connection only, writes every call it gets as one JSON line to LOG, and sends the commands a
test hands it through com.kelvane.ostrel.Test.Enqueue at /Test.

Like the program, it answers Hello with an opening policy that fills the work area and with its
menu; choosing the menu's "pause" row switches the policy off and checks the row.

Usage: standin_program.py LOG ICON"""
import json
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

NAME = "com.kelvane.ostrel"
AGENT_INTERFACE = "com.kelvane.ostrel.Agent1"
TEST_INTERFACE = "com.kelvane.ostrel.Test"
POLL_MS = 20000


class AccessDenied(dbus.DBusException):
    _dbus_error_name = "com.kelvane.ostrel.Error.AccessDenied"


class StandIn(dbus.service.Object):
    def __init__(self, bus, log_path, icon):
        super().__init__(bus, "/com/kelvane/ostrel/Agent")
        self.bus = bus
        self.log = open(log_path, "a", buffering=1)
        self.icon = icon
        self.pending = []
        self.poll = None  # (reply, error, timeout source)
        self.paused = False

    def write(self, kind, payload):
        self.log.write(json.dumps({"call": kind, "payload": payload}) + "\n")

    def check_caller(self, sender):
        try:
            shell = self.bus.get_name_owner("org.gnome.Shell")
        except dbus.DBusException:
            shell = None
        if sender != shell:
            self.write("refused", sender)
            raise AccessDenied("only the compositor may call")

    def policy(self):
        return {"op": "openingPolicy", "policy": {"active": not self.paused, "leaveAlone": [],
                                                   "frames": {}, "sizes": {}, "fillWorkArea": True}}

    def menu(self):
        return {"op": "menu", "menu": {"icon": self.icon, "tooltip": "Ostrel", "rows": [
            {"id": "status", "label": "Paused" if self.paused else "Keeping windows maximized", "kind": "text"},
            {"kind": "separator"},
            {"id": "pause", "label": "Pause", "kind": "check", "checked": self.paused, "enabled": True},
            {"kind": "submenu", "label": "Delay", "rows": [
                {"id": "delay-0", "label": "None", "kind": "check", "checked": True, "enabled": True}]},
            {"id": "quit", "label": "Quit Ostrel", "kind": "action", "enabled": True}]}}

    def send(self, commands):
        self.pending.extend(commands)
        if self.poll is not None:
            reply, _error, source = self.poll
            self.poll = None
            GLib.source_remove(source)
            batch, self.pending = self.pending, []
            reply(json.dumps(batch))

    @dbus.service.method(AGENT_INTERFACE, in_signature="s", out_signature="s", sender_keyword="sender")
    def Hello(self, agent, sender=None):
        self.check_caller(sender)
        self.write("Hello", json.loads(agent))
        self.pending = []
        self.send([self.policy(), self.menu()])
        return json.dumps({"protocol": 1})

    @dbus.service.method(AGENT_INTERFACE, in_signature="s", out_signature="b", sender_keyword="sender")
    def Report(self, events, sender=None):
        self.check_caller(sender)
        for event in json.loads(events):
            self.write("event", event)
        return True

    @dbus.service.method(AGENT_INTERFACE, in_signature="", out_signature="s", sender_keyword="sender",
                         async_callbacks=("reply", "error"))
    def NextCommands(self, sender=None, reply=None, error=None):
        self.check_caller(sender)
        if self.poll is not None:
            old_reply, _old_error, source = self.poll
            GLib.source_remove(source)
            old_reply("[]")
        if self.pending:
            batch, self.pending = self.pending, []
            self.poll = None
            reply(json.dumps(batch))
            return

        def expire():
            if self.poll is not None and self.poll[0] is reply:
                self.poll = None
                reply("[]")
            return False
        self.poll = (reply, error, GLib.timeout_add(POLL_MS, expire))

    @dbus.service.method(AGENT_INTERFACE, in_signature="s", out_signature="b", sender_keyword="sender")
    def MenuActivated(self, row, sender=None):
        self.check_caller(sender)
        self.write("MenuActivated", row)
        if row == "pause":
            self.paused = not self.paused
            self.send([self.policy(), self.menu()])
        return True


class TestControl(dbus.service.Object):
    def __init__(self, bus, standin):
        super().__init__(bus, "/Test")
        self.standin = standin

    @dbus.service.method(TEST_INTERFACE, in_signature="s", out_signature="b")
    def Enqueue(self, commands):
        self.standin.send(json.loads(commands))
        return True


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    standin = StandIn(bus, sys.argv[1], sys.argv[2])
    control = TestControl(bus, standin)
    name = dbus.service.BusName(NAME, bus, do_not_queue=True)
    standin.write("ready", bus.get_unique_name())
    GLib.MainLoop().run()
    del name, control


if __name__ == "__main__":
    main()
