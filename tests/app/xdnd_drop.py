#!/usr/bin/python3
"""Drags files onto the virtual screen the way a user drags them from the file manager.

  xdnd_drop.py move X Y            moves the pointer to (X, Y) of the screen
  xdnd_drop.py drop X Y FILE...    drags the files from a small window of its own to (X, Y) and drops them

The files leave from a real GTK drag source, so the X drag-and-drop protocol is spoken with whatever
window lies under (X, Y), exactly as between two applications; the pointer itself (press, moves,
release) is driven through the XTest extension. Exits 0 when the drop was accepted, 1 when it was
refused, 2 when nothing happened within the time limit.
With XDND_RELEASE_WHEN set to a path, the button is released only once that file exists: the caller
creates it when the page shows the pointer's target, so that the drop cannot land where the pointer
was a few position messages earlier on a busy machine."""
import ctypes
import os
import sys

import gi

gi.require_version('Gdk', '3.0')
gi.require_version('Gtk', '3.0')
from gi.repository import Gdk, GLib, Gtk  # noqa: E402

x11 = ctypes.cdll.LoadLibrary('libX11.so.6')
xtst = ctypes.cdll.LoadLibrary('libXtst.so.6')
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XFlush.argtypes = [ctypes.c_void_p]
x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]

display = x11.XOpenDisplay(None)
if not display:
    sys.exit('no X display')


def move(x, y):
    xtst.XTestFakeMotionEvent(display, -1, int(x), int(y), 0)
    x11.XFlush(display)


def button(down):
    xtst.XTestFakeButtonEvent(display, 1, 1 if down else 0, 0)
    x11.XFlush(display)


if sys.argv[1] == 'move':
    move(sys.argv[2], sys.argv[3])
    x11.XCloseDisplay(display)
    sys.exit(0)

tx, ty = int(sys.argv[2]), int(sys.argv[3])
uris = [GLib.filename_to_uri(p, None) for p in sys.argv[4:]]
screen = Gdk.Screen.get_default()
SIZE = 60
# The source sits in the corner farthest from the target, so that it never covers the drop point.
sx = 0 if tx > screen.get_width() / 2 else screen.get_width() - SIZE
sy = 0 if ty > screen.get_height() / 2 else screen.get_height() - SIZE

win = Gtk.Window(type=Gtk.WindowType.POPUP)
win.move(sx, sy)
win.set_default_size(SIZE, SIZE)
source = Gtk.EventBox()
source.add(Gtk.Label(label='files'))
win.add(source)
source.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [], Gdk.DragAction.COPY)
source.drag_source_add_uri_targets()
source.connect('drag-data-get', lambda _w, _ctx, data, _info, _time: data.set_uris(uris))

outcome = {'code': 2, 'context': None}


def finish(code):
    outcome['code'] = code
    Gtk.main_quit()


source.connect('drag-begin', lambda _w, ctx: outcome.update(context=ctx))
source.connect('drag-failed', lambda *_: finish(1) or True)
source.connect('drag-end', lambda *_: GLib.idle_add(lambda: finish(0 if outcome['code'] != 1 else 1)))

# The pointer's path: press on the source, go past GTK's drag threshold, then walk to the target.
start = (sx + SIZE // 2, sy + SIZE // 2)
path = [start, (start[0] + 12, start[1] + 12)]
steps = 24
for i in range(1, steps + 1):
    path.append((start[0] + (tx - start[0]) * i / steps, start[1] + (ty - start[1]) * i / steps))
state = {'i': 0, 'waits': 0}
release_when = os.environ.get('XDND_RELEASE_WHEN')


def step():
    i = state['i']
    if i == 0:
        move(*path[0])
        button(True)
    elif i < len(path):
        move(*path[i])
    else:
        ctx = outcome['context']
        # Released only once the window under the pointer has answered that it takes the files.
        accepted = ctx is not None and ctx.get_dest_window() is not None and ctx.get_selected_action() != 0
        if release_when is not None:
            accepted = accepted and os.path.exists(release_when)
        if accepted or (release_when is None and state['waits'] > 400):
            button(False)
            return False
        state['waits'] += 1
        # Small moves keep the position messages going until the target answers.
        move(tx + (state['waits'] % 2), ty)
        return True
    state['i'] = i + 1
    return True


def started():
    GLib.timeout_add(15, step)
    return False


win.connect('map-event', lambda *_: GLib.timeout_add(50, started) and False)
GLib.timeout_add_seconds(30, lambda: finish(2))
win.show_all()
Gtk.main()
x11.XCloseDisplay(display)
sys.exit(outcome['code'])
