#!/usr/bin/env python3
"""Asks the application's window titled ARGV[1] to close, as a window manager's close button does:
a WM_DELETE_WINDOW message to the window on the virtual screen. Exits 1 when no such window exists."""
import ctypes
import re
import subprocess
import sys

title = sys.argv[1]
tree = subprocess.run(['xwininfo', '-root', '-children'], capture_output=True, text=True, check=True).stdout
ids = [int(m.group(1), 16) for m in re.finditer(r'(0x[0-9a-f]+) "([^"]*)": \("trellune" ', tree) if m.group(2) == title]
if not ids:
    sys.exit(1)

x = ctypes.cdll.LoadLibrary('libX11.so.6')
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
x.XFlush.argtypes = [ctypes.c_void_p]
x.XCloseDisplay.argtypes = [ctypes.c_void_p]


class ClientMessage(ctypes.Structure):
    _fields_ = [('type', ctypes.c_int), ('serial', ctypes.c_ulong), ('send_event', ctypes.c_int),
                ('display', ctypes.c_void_p), ('window', ctypes.c_ulong), ('message_type', ctypes.c_ulong),
                ('format', ctypes.c_int), ('l', ctypes.c_long * 5)]


class Event(ctypes.Union):
    _fields_ = [('xclient', ClientMessage), ('pad', ctypes.c_long * 24)]


display = x.XOpenDisplay(None)
if not display:
    sys.exit('no display')
event = Event()
event.xclient.type = 33  # ClientMessage
event.xclient.window = ids[0]
event.xclient.message_type = x.XInternAtom(display, b'WM_PROTOCOLS', 0)
event.xclient.format = 32
event.xclient.l[0] = x.XInternAtom(display, b'WM_DELETE_WINDOW', 0)
x.XSendEvent(display, ids[0], 0, 0, ctypes.byref(event))
x.XFlush(display)
x.XCloseDisplay(display)
