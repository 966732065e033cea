#!/usr/bin/env python3
"""Saves a PNG of the whole application window titled ARGV[1] (menu bar and web view, as the virtual
screen shows it) to ARGV[2]. Reads the window's pixels from the X server and writes the PNG with
the standard library only. Exits 1 when no such window exists."""
import ctypes
import re
import struct
import subprocess
import sys
import zlib

title, out = sys.argv[1], sys.argv[2]
tree = subprocess.run(['xwininfo', '-root', '-children'], capture_output=True, text=True, check=True).stdout
ids = [int(m.group(1), 16) for m in re.finditer(r'(0x[0-9a-f]+) "([^"]*)": \("trellune" ', tree) if m.group(2) == title]
if not ids:
    sys.exit(1)


class XImage(ctypes.Structure):
    # The leading fields of Xlib's XImage, as far as the pixel layout goes.
    _fields_ = [('width', ctypes.c_int), ('height', ctypes.c_int), ('xoffset', ctypes.c_int), ('format', ctypes.c_int),
                ('data', ctypes.POINTER(ctypes.c_ubyte)), ('byte_order', ctypes.c_int), ('bitmap_unit', ctypes.c_int),
                ('bitmap_bit_order', ctypes.c_int), ('bitmap_pad', ctypes.c_int), ('depth', ctypes.c_int),
                ('bytes_per_line', ctypes.c_int), ('bits_per_pixel', ctypes.c_int),
                ('red_mask', ctypes.c_ulong), ('green_mask', ctypes.c_ulong), ('blue_mask', ctypes.c_ulong)]


x = ctypes.cdll.LoadLibrary('libX11.so.6')
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_void_p]
x.XGetImage.restype = ctypes.POINTER(XImage)
x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                        ctypes.c_ulong, ctypes.c_int]
x.XCloseDisplay.argtypes = [ctypes.c_void_p]

display = x.XOpenDisplay(None)
if not display:
    sys.exit('no X display')
attributes = (ctypes.c_int * 64)()
x.XGetWindowAttributes(display, ids[0], attributes)
width, height = attributes[2], attributes[3]
Z_PIXMAP = 2
image = x.XGetImage(display, ids[0], 0, 0, width, height, 0xFFFFFFFF, Z_PIXMAP)
if not image:
    sys.exit('the window has no image')
img = image.contents
if img.bits_per_pixel != 32:
    sys.exit(f'unsupported pixel size {img.bits_per_pixel}')
raw = ctypes.string_at(img.data, img.bytes_per_line * img.height)
big_endian = img.byte_order == 1


def shift(mask):
    return (mask & -mask).bit_length() - 1


shifts = [shift(img.red_mask), shift(img.green_mask), shift(img.blue_mask)]
rows = bytearray()
for y in range(img.height):
    rows.append(0)
    line = raw[y * img.bytes_per_line:y * img.bytes_per_line + 4 * img.width]
    for (pixel,) in struct.iter_unpack('>I' if big_endian else '<I', line):
        rows += bytes((pixel >> s) & 0xFF for s in shifts)
x.XCloseDisplay(display)


def chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xFFFFFFFF)


with open(out, 'wb') as f:
    f.write(b'\x89PNG\r\n\x1a\n')
    f.write(chunk(b'IHDR', struct.pack('>IIBBBBB', img.width, img.height, 8, 2, 0, 0, 0)))
    f.write(chunk(b'IDAT', zlib.compress(bytes(rows), 6)))
    f.write(chunk(b'IEND', b''))
