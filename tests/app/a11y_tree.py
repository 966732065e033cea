#!/usr/bin/python3
"""Prints, as one JSON list, what the accessibility tree of the application with process id ARGV[1]
holds: [role, name, text] for every element that has a name or text. Reads what a screen reader
reads, so a test can see the window's page without a WebDriver session (which ends with a page that
crashed). Prints [] when the application is not (yet) in the tree.

With a second argument, presses the first push button of that name instead, as a screen reader's user
would, and prints whether there was one to press."""
import json
import sys
import warnings

import gi

gi.require_version('Atspi', '2.0')
from gi.repository import Atspi  # noqa: E402

warnings.simplefilter('ignore', DeprecationWarning)
pid = int(sys.argv[1])
press = sys.argv[2] if len(sys.argv) > 2 else None
out = []
pressed = False


def visit(node, depth):
    global pressed
    if node is None or depth > 80 or pressed:
        return
    try:
        role, name = node.get_role_name(), node.get_name() or ''
        text_iface = node.get_text_iface()
        text = Atspi.Text.get_text(node, 0, min(Atspi.Text.get_character_count(node), 2000)) if text_iface else ''
        count = node.get_child_count()
    except Exception:  # an element gone while it was read
        return
    text = text.replace('\ufffc', '').strip()
    if press is not None:
        if role == 'push button' and name == press:
            try:
                pressed = Atspi.Action.do_action(node, 0)
            except Exception:  # the button went while it was pressed
                pass
    elif name or text:
        out.append([role, name, text])
    for i in range(count):
        visit(node.get_child_at_index(i), depth + 1)


desktop = Atspi.get_desktop(0)
for i in range(desktop.get_child_count()):
    app = desktop.get_child_at_index(i)
    try:
        if app is None or app.get_process_id() != pid:
            continue
    except Exception:
        continue
    visit(app, 0)
print(json.dumps(pressed if press is not None else out, ensure_ascii=False))
