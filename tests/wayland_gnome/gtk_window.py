#!/usr/bin/python3
"""A GTK 3 test window of a known title and size; with --dialog also a dialog transient for it.
Usage: gtk_window.py TITLE [--dialog]"""
import sys

import gi
gi.require_version("Gtk", "3.0")
from gi.repository import Gtk  # noqa: E402

title = sys.argv[1]
window = Gtk.Window(title=title)
window.set_default_size(400, 300)
window.connect("destroy", Gtk.main_quit)
window.show_all()
if "--dialog" in sys.argv[2:]:
    dialog = Gtk.Dialog(title=title + "-dialog", transient_for=window)
    dialog.set_default_size(300, 200)
    dialog.show_all()
Gtk.main()
