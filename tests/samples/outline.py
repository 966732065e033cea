"""Reads outline files with Python's own libraries and prints its topics as JSON, in document
order: [depth, title, notes or null, link or null, tags, priority or null, task or null]. An independent
reader for the import tests; for OPML and XMind it follows the files' own structure, for Markdown it
counts headings and list items outside code fences, and a first line of plain text."""
import json, re, sys, zipfile
import xml.etree.ElementTree as ET

def opml(path):
    body = ET.parse(path).getroot().find('body')
    out = []
    def walk(el, depth):
        for o in el.findall('outline'):
            title = o.get('text') if o.get('text') is not None else (o.get('title') or '')
            out.append([depth, title, o.get('_note') or None, o.get('url') or o.get('htmlUrl') or None, [], None, None])
            walk(o, depth + 1)
    if body is not None:
        walk(body, 0)
    return out

def xmind(path):
    sheet = json.loads(zipfile.ZipFile(path).read('content.json'))[0]
    out = []
    def walk(t, depth):
        notes = (((t.get('notes') or {}).get('plain') or {}).get('content') or '').strip() or None
        marks = [m.get('markerId') for m in t.get('markers') or []]
        prio = next((int(m[9:]) for m in marks if re.fullmatch(r'priority-\d', m)), None)
        task = next((m for m in marks if m.startswith('task-')), None)
        out.append([depth, t.get('title') or '', notes, t.get('href'), t.get('labels') or [], prio, task])
        for c in (t.get('children') or {}).get('attached') or []:
            walk(c, depth + 1)
    walk(sheet['rootTopic'], 0)
    return out

def markdown(path):
    out, fence = [], None
    lines = open(path, encoding='utf-8', errors='replace').read().replace('\t', '    ').splitlines()
    if lines and lines[0].strip() == '---' and '---' in lines[1:]:
        lines = lines[lines.index('---', 1) + 1:]
    for line in lines:
        m = re.match(r'\s*(```|~~~)', line)
        if fence:
            if m and line.strip().startswith(fence):
                fence = None
            continue
        if m:
            fence = m.group(1)
            continue
        if re.match(r'#{1,6}\s', line) or re.match(r'\s*([-*+]|\d+[.)])\s', line):
            out.append([None, None, None, None, [], None, None])
        elif not out and line.strip():
            # Text before any heading or item starts a topic of its own; later text is its notes.
            out.append([None, line.strip(), None, None, [], None, None])
    return out

def read(kind, path):
    try:
        return {'opml': opml, 'xmind': xmind, 'markdown': markdown}[kind](path)
    except Exception:
        return None  # not readable: the import must fail too

# outline.py KIND FILE...: one object from each file to its topics (null when it cannot be read).
print(json.dumps({path: read(sys.argv[1], path) for path in sys.argv[2:]}))
