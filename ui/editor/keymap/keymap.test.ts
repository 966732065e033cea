import { afterEach, describe, expect, test } from 'vitest';
import { ActionRegistry, ServiceRegistry, editorActions } from '../actions';
import { testViewService } from '../testing/viewService';
import { resetEditingState, setTitleElement, takeCaretRequest, typedStartId } from '../commands';
import { DocumentStore, documentFromTree } from '../model';
import { handleKeyInLayers, pushKeyLayer } from '../overlays/keyLayers';
import {
  KEY_BINDINGS,
  bindingApplies,
  bindingFor,
  chordOf,
  installKeyDispatch,
  isFieldSensitive,
  isMacText,
  menuAccelerator,
  shortcutText,
  type ChordEvent,
  type KeyContext,
} from './index';

const CONTEXTS: readonly KeyContext[] = ['map', 'outline', 'edit-map', 'edit-outline'];

interface Press {
  key: string;
  code: string;
  cmd?: boolean;
  ctrl?: boolean;
  alt?: boolean;
  shift?: boolean;
}
const ev = (p: Press, mac: boolean): ChordEvent => ({
  key: p.key,
  code: p.code,
  metaKey: mac ? (p.cmd ?? false) : false,
  ctrlKey: mac ? (p.ctrl ?? false) : (p.cmd ?? false) || (p.ctrl ?? false),
  altKey: p.alt ?? false,
  shiftKey: p.shift ?? false,
});

describe('the binding table', () => {
  test('holds 86 bindings and no chord twice in overlapping contexts', () => {
    expect(KEY_BINDINGS).toHaveLength(86);
    for (const ctx of CONTEXTS) {
      const chords = KEY_BINDINGS.filter((b) => bindingApplies(b, ctx)).map((b) => b.keys);
      expect(new Set(chords).size).toBe(chords.length);
    }
  });

  // Each press is made as on the platform: `cmd` is Command on the Mac and Control elsewhere.
  // Columns: map, outline, edit-map, edit-outline ("-" for no binding).
  test.each<[string, Press, [string, string, string, string]]>([
    ['Mod+Z', { key: 'z', code: 'KeyZ', cmd: true }, ['edit.undo', 'edit.undo', 'edit.undo', 'edit.undo']],
    ['Mod+Shift+Z', { key: 'Z', code: 'KeyZ', cmd: true, shift: true }, ['edit.redo', 'edit.redo', 'edit.redo', 'edit.redo']],
    ['Mod+C', { key: 'c', code: 'KeyC', cmd: true }, ['edit.copy', 'edit.copy', '-', '-']],
    ['Tab', { key: 'Tab', code: 'Tab' }, ['node.addChild', 'node.indent', 'edit.commitAddChild', 'outline.indent']],
    ['Shift+Tab', { key: 'Tab', code: 'Tab', shift: true }, ['-', 'node.outdent', '-', 'outline.outdent']],
    ['Enter', { key: 'Enter', code: 'Enter' }, ['node.addSibling', 'outline.editEnd', 'edit.commit', 'outline.return']],
    ['Shift+Enter', { key: 'Enter', code: 'Enter', shift: true }, ['node.addSiblingBefore', '-', '-', '-']],
    ['Mod+Enter', { key: 'Enter', code: 'Enter', cmd: true }, ['node.addParent', '-', '-', '-']],
    ['Mod+Shift+Enter', { key: 'Enter', code: 'Enter', cmd: true, shift: true }, ['view.present', 'view.present', 'view.present', 'view.present']],
    ['Escape', { key: 'Escape', code: 'Escape' }, ['select.clear', 'select.clear', 'edit.cancel', 'edit.cancel']],
    ['Space', { key: ' ', code: 'Space' }, ['node.edit', 'outline.editEnd', '-', '-']],
    ['Backspace', { key: 'Backspace', code: 'Backspace' }, ['node.delete', 'node.delete', '-', 'outline.backspace']],
    ['Alt+Backspace', { key: 'Backspace', code: 'Backspace', alt: true }, ['node.deleteKeepChildren', 'node.deleteKeepChildren', '-', 'outline.deleteRowKeepChildren']],
    ['ArrowUp', { key: 'ArrowUp', code: 'ArrowUp' }, ['nav.up', 'nav.prev', '-', 'outline.up']],
    ['Shift+ArrowDown', { key: 'ArrowDown', code: 'ArrowDown', shift: true }, ['nav.extendDown', 'nav.extendNext', '-', '-']],
    ['ArrowLeft', { key: 'ArrowLeft', code: 'ArrowLeft' }, ['nav.left', 'outline.left', '-', '-']],
    ['Alt+ArrowRight', { key: 'ArrowRight', code: 'ArrowRight', alt: true }, ['-', '-', '-', 'node.expand']],
    ['Mod+ArrowUp', { key: 'ArrowUp', code: 'ArrowUp', cmd: true }, ['node.moveUp', 'node.moveUp', '-', 'outline.moveUp']],
    ['Alt+. (Option makes "≥")', { key: '≥', code: 'Period', alt: true }, ['node.toggleCollapse', 'node.toggleCollapse', 'node.toggleCollapse', 'node.toggleCollapse']],
    ['Alt+Shift+.', { key: '˘', code: 'Period', alt: true, shift: true }, ['node.expandAll', 'node.expandAll', '-', '-']],
    ['Mod+Alt+.', { key: '≥', code: 'Period', cmd: true, alt: true }, ['node.collapseAll', 'node.collapseAll', '-', '-']],
    ['Mod+Shift+= (the "+" key)', { key: '+', code: 'Equal', cmd: true, shift: true }, ['zoom.in', 'zoom.in', 'zoom.in', 'zoom.in']],
    ['Mod+-', { key: '-', code: 'Minus', cmd: true }, ['zoom.out', 'zoom.out', 'zoom.out', 'zoom.out']],
    ['Mod+]', { key: ']', code: 'BracketRight', cmd: true }, ['extra.summary', 'extra.summary', '-', '-']],
    ['Mod+1', { key: '1', code: 'Digit1', cmd: true }, ['view.map', 'view.map', 'view.map', 'view.map']],
    ['Alt+2 (Option makes "™")', { key: '™', code: 'Digit2', alt: true }, ['node.priority2', 'node.priority2', '-', '-']],
    ['F2', { key: 'F2', code: 'F2' }, ['node.edit', 'node.edit', '-', '-']],
    ['a plain letter', { key: 'a', code: 'KeyA' }, ['-', '-', '-', '-']],
  ])('%s', (_name, press, actions) => {
    for (const mac of [true, false]) {
      const chord = chordOf(ev(press, mac), mac);
      expect(CONTEXTS.map((c) => bindingFor(chord, c)?.action ?? '-')).toEqual(actions);
    }
  });

  test.each<[string, Partial<ChordEvent>, boolean, string]>([
    ['Command on the Mac is Mod', { metaKey: true }, true, 'Mod+Z'],
    ['Control on the Mac is Ctrl', { ctrlKey: true }, true, 'Ctrl+Z'],
    ['Control elsewhere is Mod', { ctrlKey: true }, false, 'Mod+Z'],
    ['the Windows key elsewhere is ignored', { metaKey: true }, false, 'Z'],
    ['all modifiers in their order', { metaKey: true, ctrlKey: true, altKey: true, shiftKey: true }, true, 'Mod+Ctrl+Alt+Shift+Z'],
  ])('%s', (_name, mods, mac, chord) => {
    const base: ChordEvent = { key: 'z', code: 'KeyZ', metaKey: false, ctrlKey: false, altKey: false, shiftKey: false };
    expect(chordOf({ ...base, ...mods }, mac)).toBe(chord);
  });

  test('Mac detection', () => {
    expect(['MacIntel', 'iPhone', 'iPad', 'Linux x86_64', 'Win32'].map(isMacText)).toEqual([true, true, true, false, false]);
  });
});

describe('shortcut texts and menu accelerators', () => {
  test.each<[string, string | null, string | null]>([
    ['edit.redo', '⌘⇧Z', 'Ctrl+Shift+Z'],
    ['node.addChild', '⇥', '⇥'],
    ['node.addSibling', '↩', '↩'],
    ['node.delete', '⌫', '⌫'],
    ['node.toggleCollapse', '⌥.', 'Alt+.'],
    ['node.moveUp', '⌘↑', 'Ctrl+↑'],
    ['select.clear', 'Esc', 'Esc'],
    ['zoom.in', '⌘=', 'Ctrl+='],
    ['view.present', '⌘⇧↩', 'Ctrl+Shift+↩'],
    ['app.quit', null, null],
  ])('%s shows %j on the Mac and %j elsewhere', (action, mac, other) => {
    expect(shortcutText(action, true)).toBe(mac);
    expect(shortcutText(action, false)).toBe(other);
  });

  test.each<[string, string | null, boolean]>([
    ['zoom.in', 'CmdOrCtrl+Plus', false],
    ['node.moveUp', 'CmdOrCtrl+Up', true],
    ['node.moveDown', 'CmdOrCtrl+Down', true],
    ['edit.redo', 'CmdOrCtrl+Shift+Z', false],
    ['node.duplicate', 'CmdOrCtrl+D', true],
    ['edit.selectAll', 'CmdOrCtrl+A', true],
    ['view.present', 'CmdOrCtrl+Shift+Enter', false],
    ['node.addChild', null, false],
    ['node.toggleCollapse', null, false],
    ['outline.moveUp', null, false],
    ['app.quit', null, false],
  ])('%s: accelerator %j, field-sensitive %s', (action, accel, sensitive) => {
    expect(menuAccelerator(action)).toBe(accel);
    expect(isFieldSensitive(action)).toBe(sensitive);
  });
});

describe('key dispatch', () => {
  // p0 R: p1 A [p2 A1], p3 B
  function setup(selected: string[] = ['p1'], layers: (e: KeyboardEvent) => boolean = () => false) {
    resetEditingState();
    const store = new DocumentStore(
      documentFromTree({ title: 'R', children: [{ title: 'A', children: [{ title: 'A1' }] }, { title: 'B' }] }, 'balanced', 'p'),
    );
    store.select(selected);
    const page = { mode: 'map' as 'map' | 'outline' };
    const view = testViewService({ mode: () => page.mode, setMode: (m) => void (page.mode = m) });
    const services = new ServiceRegistry();
    services.provide('store', store);
    services.provide('view', view);
    const calls: string[] = [];
    const outline = Object.fromEntries(
      ['return', 'backspace', 'indent', 'outdent', 'up', 'down', 'deleteRowKeepChildren', 'moveUp', 'moveDown', 'left', 'right', 'editEnd'].map(
        (name) => [name, () => void calls.push(`outline.${name}`)],
      ),
    ) as unknown as Parameters<typeof services.provide<'outline'>>[1];
    services.provide('outline', outline);
    services.provide('clipboard', { copy: () => void 0, cut: () => void 0, paste: () => false });
    let time = 0;
    const actions = new ActionRegistry({ now: () => (time += 1000), page: () => ({ docOpen: true, settingsShowing: false }) });
    actions.register(editorActions(services));
    const remove = installKeyDispatch(window, { actions, ctx: services, mac: true, layers });
    cleanups.push(remove);
    const press = (init: KeyboardEventInit & { keyCode?: number }, target: EventTarget = document.body) => {
      const event = new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init });
      target.dispatchEvent(event);
      return event;
    };
    const field = (html: string) => {
      document.body.innerHTML = html;
      const el = document.body.querySelector<HTMLElement>('[data-t]')!;
      el.focus();
      return el;
    };
    return { store, page, calls, actions, press, field };
  }
  const cleanups: (() => void)[] = [];
  afterEach(() => {
    while (cleanups.length > 0) cleanups.pop()!();
    document.body.innerHTML = '';
  });

  test.each<[string, KeyboardEventInit & { keyCode?: number }]>([
    ['Enter while composing', { key: 'Enter', code: 'Enter', isComposing: true }],
    ['Tab while composing', { key: 'Tab', code: 'Tab', isComposing: true }],
    ['Escape while composing', { key: 'Escape', code: 'Escape', isComposing: true }],
    ['Enter with key code 229', { key: 'Enter', code: 'Enter', keyCode: 229 }],
    ['Tab with key code 229', { key: 'Tab', code: 'Tab', keyCode: 229 }],
    ['Escape with key code 229', { key: 'Escape', code: 'Escape', keyCode: 229 }],
  ])('%s belongs to the input method: no action runs', (_name, init) => {
    const { store, press } = setup(['p1']);
    const event = press(init);
    expect(event.defaultPrevented).toBe(false);
    expect(store.doc.nodes.size).toBe(4);
    expect(store.selection.ids).toEqual(['p1']);
  });

  test('Tab adds a child on the map, indents in the outline, finishes and adds while editing', () => {
    const { store, page, calls, press } = setup(['p3']);
    expect(press({ key: 'Tab', code: 'Tab' }).defaultPrevented).toBe(true);
    const child = store.selection.editingId!;
    expect(store.doc.nodes.get(child)!.parentId).toBe('p3');
    press({ key: 'Tab', code: 'Tab' }); // editing on the map: finish, add a child of the new topic
    expect(store.doc.nodes.get(store.selection.editingId!)!.parentId).toBe(child);
    page.mode = 'outline';
    press({ key: 'Tab', code: 'Tab' }); // editing in the outline
    expect(calls).toEqual(['outline.indent']);
    store.setEditing(null);
    store.select(['p3']);
    press({ key: 'Tab', code: 'Tab' });
    expect(store.doc.nodes.get('p3')!.parentId).toBe('p1');
  });

  test('a disabled action swallows its key', () => {
    const { store, press } = setup(['p0']);
    const event = press({ key: 'd', code: 'KeyD', metaKey: true });
    expect(event.defaultPrevented).toBe(true);
    expect(store.doc.nodes.size).toBe(4);
  });

  test('an action that answers false (paste) leaves the key to the system', () => {
    const { press } = setup(['p1']);
    expect(press({ key: 'v', code: 'KeyV', metaKey: true }).defaultPrevented).toBe(false);
  });

  test.each<[string, string, KeyboardEventInit, boolean]>([
    ['Mod+Z in a plain field stays with the field', '<input data-t>', { key: 'z', code: 'KeyZ', metaKey: true }, false],
    ['Mod+Z in a field recorded in the history undoes the document', '<div data-history><textarea data-t></textarea></div>', { key: 'z', code: 'KeyZ', metaKey: true }, true],
    ['Alt+. in a field types a character', '<input data-t>', { key: '≥', code: 'Period', altKey: true }, false],
    ['Mod+C in a field copies text', '<input data-t>', { key: 'c', code: 'KeyC', metaKey: true }, false],
    ['Tab in a field moves the focus', '<input data-t>', { key: 'Tab', code: 'Tab' }, false],
  ])('%s', (_name, html, init, handled) => {
    const { store, press, field, actions } = setup(['p1']);
    actions.run('node.addChild'); // something to undo
    store.setEditing(null);
    const before = store.doc.nodes.size;
    const el = field(html);
    expect(press(init, el).defaultPrevented).toBe(handled);
    expect(store.doc.nodes.size).toBe(handled ? before - 1 : before);
  });

  test('Mod+1 in a text field switches to the map', () => {
    const { page, press, field } = setup(['p1']);
    page.mode = 'outline';
    const event = press({ key: '1', code: 'Digit1', metaKey: true }, field('<input data-t>'));
    expect(event.defaultPrevented).toBe(true);
    expect(page.mode).toBe('map');
  });

  test('a letter on the only selected topic starts editing with it appended', () => {
    const { store, press } = setup(['p3']);
    const event = press({ key: 'x', code: 'KeyX' });
    expect(event.defaultPrevented).toBe(true);
    expect(store.selection.editingId).toBe('p3');
    expect(takeCaretRequest()).toEqual({ caret: 'end', text: 'Bx' });
  });

  test('a letter on an armed title goes into it and begins editing by typing', () => {
    const { store, press } = setup(['p3']);
    document.body.innerHTML = '<span class="qv-node__title qv-editable is-armed" contenteditable="true">B</span>';
    const el = document.body.firstElementChild as HTMLElement;
    setTitleElement({ id: 'p3', element: el });
    const event = press({ key: 'x', code: 'KeyX' });
    expect(event.defaultPrevented).toBe(false);
    expect(document.activeElement).toBe(el);
    expect(typedStartId()).toBe('p3');
    expect(store.selection.editingId).toBe('p3');
  });

  test('a composition starting on neutral focus is steered into the anchor’s armed title', () => {
    const { store, press } = setup(['p3']);
    document.body.innerHTML = '<span class="qv-node__title qv-editable is-armed" contenteditable="true">B</span>';
    const el = document.body.firstElementChild as HTMLElement;
    setTitleElement({ id: 'p3', element: el });
    const event = press({ key: 'Process', code: 'KeyN', keyCode: 229 });
    expect(document.activeElement).toBe(el);
    expect(event.defaultPrevented).toBe(false);
    expect(store.selection.editingId).toBeNull();
  });

  test('a letter with two topics selected does nothing', () => {
    const { store, press } = setup(['p1', 'p3']);
    expect(press({ key: 'x', code: 'KeyX' }).defaultPrevented).toBe(false);
    expect(store.selection.editingId).toBeNull();
  });

  test('an open dialog takes every key before the keymap', () => {
    const { store, press } = setup(['p1'], handleKeyInLayers);
    const close = pushKeyLayer(() => true);
    press({ key: 'Tab', code: 'Tab' });
    press({ key: 'n', code: 'KeyN', metaKey: true });
    expect(store.doc.nodes.size).toBe(4);
    close();
    press({ key: 'Tab', code: 'Tab' });
    expect(store.doc.nodes.size).toBe(5);
  });

  test('held actions swallow every key', () => {
    const { store, press, actions } = setup(['p1']);
    const release = actions.hold();
    expect(press({ key: 'Tab', code: 'Tab' }).defaultPrevented).toBe(true);
    release();
    expect(store.doc.nodes.size).toBe(4);
  });
});
