#!/usr/bin/python3
"""The demo on a private headless KWin (Wayland, with Xwayland): opens a Qt and a GTK Wayland
window and an Xwayland xterm at their own sizes, starts the program, opens a new window, drags
the terminal to a frame of the user's own with KWin's virtual pointer, and prints each window's frame
before and after as KWin reports it, with what happened to it. Leaves a screenshot (taken through
KWin's own screenshot interface) and a copy of the program's diagnostic log in OUT.

    demo-kwin.py --ostrel build/ostrel --clients build/tests/wayland --out build/demo

Run by `OSTREL_DEMO_SESSION=kwin scripts/demo`, which builds what it needs first.
"""
import os
import shutil
import struct
import sys
import zlib

import dbus

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "wayland"))
from kwin_session import HEIGHT, WIDTH, Failure, Session, arguments  # noqa: E402

OUTPUT = (0, 0, WIDTH, HEIGHT)  # one virtual output without panels: its work area is all of it
OWN_FRAME_SHIFT = (260, 180)  # how far the user drags a window by its title bar


def near(got, wanted, cell=(0, 0)):
    """The frame is the wanted one, or short of it by less than one terminal cell."""
    return (got[0], got[1]) == wanted[:2] and all(0 <= w - g <= c for g, w, c in zip(got[2:], wanted[2:], cell))


def show(frame):
    if isinstance(frame, str):
        return frame
    return "(%d,%d %dx%d)" % frame if frame else "-"


class DemoSession(Session):
    """The tests' session, with KWin's screenshot interface open to the demo: KWin answers it
    only to callers it knows from their desktop files, unless told not to check."""

    def _start(self, bus_address, outputs):
        self.env["KWIN_SCREENSHOT_NO_PERMISSION_CHECKS"] = "1"
        try:
            super()._start(bus_address, outputs)
        finally:
            del self.env["KWIN_SCREENSHOT_NO_PERMISSION_CHECKS"]  # KWin's alone, not the clients'


def activate(session, title, window):
    """Raises and focuses a window as the task switcher would (KWin's window runner)."""
    for match in session.runner.Match(title, dbus_interface="org.kde.krunner1"):
        if str(match[0]).endswith(window):
            session.runner.Run(match[0], "", dbus_interface="org.kde.krunner1")
            return
    raise Failure("no window runner match for " + title)


# ---- the screenshot ----------------------------------------------------------------------------

def png(path, width, height, stride, pixels):
    """Writes 32-bit little-endian ARGB pixels (QImage's ARGB32 and RGB32 formats) as an RGB PNG."""
    rows = bytearray()
    for y in range(height):
        row = pixels[y * stride:y * stride + width * 4]
        rgb = bytearray(width * 3)
        rgb[0::3], rgb[1::3], rgb[2::3] = row[2::4], row[1::4], row[0::4]
        rows += b"\0" + rgb

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(bytes(rows), 6)) + chunk(b"IEND", b""))


def screenshot(session, path):
    """Captures the whole workspace through org.kde.KWin.ScreenShot2. Returns None, or why not."""
    read_end, write_end = os.pipe()
    try:
        shooter = session.bus.get_object("org.kde.KWin", "/org/kde/KWin/ScreenShot2")
        results = shooter.CaptureWorkspace({"native-resolution": dbus.Boolean(True)}, dbus.types.UnixFd(write_end),
                                           dbus_interface="org.kde.KWin.ScreenShot2", timeout=60)
    except dbus.DBusException as error:
        os.close(read_end)
        return "KWin's screenshot interface refused: %s" % error.get_dbus_message()
    finally:
        os.close(write_end)  # KWin holds its own copy; the pipe ends when KWin has written
    with os.fdopen(read_end, "rb") as f:
        data = f.read()
    if data.startswith(b"\x89PNG"):  # older KWin versions write a PNG
        open(path, "wb").write(data)
        return None
    if results.get("type") != "raw":
        return "KWin answered an image of type %s" % results.get("type")
    width, height, stride, fmt = (int(results[k]) for k in ("width", "height", "stride", "format"))
    if fmt not in (4, 5, 6) or len(data) < stride * height:  # QImage RGB32, ARGB32, ARGB32_Premultiplied
        return "KWin answered %d bytes in image format %d" % (len(data), fmt)
    png(path, width, height, stride, data)
    return None


# ---- the story ---------------------------------------------------------------------------------

def main():
    args = arguments("--out")
    os.makedirs(args.out, exist_ok=True)
    session = DemoSession(args.ostrel, args.clients, os.path.join(args.out, "kwin-work"), outputs=1)
    rows = []  # [name, KWin id, frame before, frame after]
    try:
        session.pointer("abs", WIDTH / 2, HEIGHT / 2, "wait", 20)  # new windows open on the output under it
        for name, kind, title in (("Qt window (Wayland)", "qt", "notes"), ("gtk3-demo (Wayland)", "gtk", ""),
                                  ("xterm (Xwayland)", "xterm", "terminal")):
            window, _ = session.open(kind, title)
            rows.append([name, window, session.frame(window), None])
        session.start_program()
        session.sync()
        print("demo: headless KWin %s, output %s, ostrel pid %d" % (
            session.env.get("WAYLAND_DISPLAY"), show(OUTPUT), session.program.pid))

        window, _ = session.open("qt", "new-window")
        # KWin may report it placed already: the program can act on it as it maps.
        asked = session.frame(window)
        session.sync()
        rows.append(["Qt window (opened later)", window, "(asked 640x400)" if asked == OUTPUT else asked, None])

        # The user brings the terminal to the front and drags it by its title bar to a frame
        # of their own.
        terminal = rows[2][1]
        activate(session, "terminal", terminal)
        session.sync()
        session.drag((WIDTH // 2, 12), OWN_FRAME_SHIFT)
        own = session.frame(terminal)
        if own[:2] == OUTPUT[:2]:
            print("demo: the title-bar drag did not move the terminal", file=sys.stderr)
        session.sync()
        session.sync()

        shot = os.path.join(args.out, "ostrel-kwin-demo.png")
        refusal = screenshot(session, shot)
        diag = session.log()
        session.stop_program()

        print("\n%-26s %-24s %-24s %s" % ("window", "before", "after", "disposition"))
        print("%-26s %-24s %-24s %s" % ("------", "------", "-----", "-----------"))
        for row in rows:
            row[3] = after = session.frame(row[1])
            if after == OUTPUT:
                what = "maximized to the work area"
            elif near(after, OUTPUT, (20, 30)):
                what = "maximized (terminal cell fit)"
            elif row[1] == terminal and after == own:
                what = "dragged to its own frame: left there" + (", remembered" if "remember(custom)" in diag else "")
            else:
                what = "other"
            print("%-26s %-24s %-24s %s" % (row[0], show(row[2]), show(after), what))
        print()
        log_copy = os.path.join(args.out, "ostrel-kwin-diag.log")
        if diag:
            open(log_copy, "w").write(diag)
            print("diagnostic log: %s (a copy of the program's /tmp/ostrel-diag.log)" % log_copy)
        else:
            print("diagnostic log: the program wrote none")
        if refusal is None:
            print("screenshot:     " + shot)
        else:
            print("screenshot:     none (%s)" % refusal)
    except Failure as error:
        print("demo: %s (session kept: %s)" % (error, session.dir), file=sys.stderr)
        session.close_all()
        return 1
    session.close_all()
    shutil.rmtree(session.dir, ignore_errors=True)
    try:
        os.rmdir(os.path.dirname(session.dir))  # the work folder, when no failed run is kept in it
    except OSError:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
