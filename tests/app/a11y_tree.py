#!/usr/bin/python3
"""Prints, as one JSON list, what the accessibility tree of the application with process id ARGV[1]
holds: [role, name, text] for every element that has a name or text. Reads what a screen reader
reads, so a test can see the window's page without a WebDriver session (which ends with a page that
crashed). Prints [] when the application is not (yet) in the tree."""
import json
import sys
import warnings

import gi

gi.require_version('Atspi', '2.0')
from gi.repository import Atspi  # noqa: E402

warnings.simplefilter('ignore', DeprecationWarning)
pid = int(sys.argv[1])
out = []


def visit(node, depth):
    if node is None or depth > 80:
        return
    try:
        role, name = node.get_role_name(), node.get_name() or ''
        text_iface = node.get_text_iface()
        text = Atspi.Text.get_text(node, 0, min(Atspi.Text.get_character_count(node), 2000)) if text_iface else ''
        count = node.get_child_count()
    except Exception:  # an element gone while it was read
        return
    text = text.replace('\ufffc', '').strip()
    if name or text:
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
print(json.dumps(out, ensure_ascii=False))
