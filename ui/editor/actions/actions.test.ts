import { describe, expect, test } from 'vitest';
import { DocumentStore, documentFromTree, type Selection } from '../model';
import { resetEditingState } from '../commands';
import {
  ACTIONS_WITHOUT_DOCUMENT,
  ActionRegistry,
  ServiceRegistry,
  editorActions,
  type EditorServices,
  type RunSource,
  type ViewService,
} from './index';

// p0 R: p1 A [p2 A1], p3 B (priority 2, link), p4 C (priority 2)
function world(selected: string[] = ['p1'], href = 'https://example.com') {
  resetEditingState();
  const store = new DocumentStore(
    documentFromTree(
      { title: 'R', children: [{ title: 'A', children: [{ title: 'A1' }] }, { title: 'B', priority: 2, href }, { title: 'C', priority: 2 }] },
      'balanced',
      'p',
    ),
  );
  store.select(selected);
  const calls: string[] = [];
  const page = { docOpen: true, settings: false, mode: 'map' as 'map' | 'outline', focus: null as string | null, panels: new Set<string>() };
  const view: ViewService = {
    docOpen: () => page.docOpen,
    settingsShowing: () => page.settings,
    mode: () => page.mode,
    setMode: (m) => void (page.mode = m),
    switching: () => false,
    focusRootId: () => page.focus,
    setFocusRoot: (id) => void (page.focus = id),
    panelOpen: (p) => page.panels.has(p),
    togglePanel: (p) => void (page.panels.has(p) ? page.panels.delete(p) : page.panels.add(p)),
  };
  const services = new ServiceRegistry();
  services.provide('store', store);
  services.provide('view', view);
  let time = 1000;
  const registry = new ActionRegistry({
    now: () => time,
    page: () => ({ docOpen: page.docOpen, settingsShowing: page.settings }),
  });
  registry.register(editorActions(services));
  const record = <K extends keyof EditorServices>(name: K, service: EditorServices[K]) => services.provide(name, service);
  const note = (what: string) => () => void calls.push(what);
  return { store, page, services, registry, calls, note, record, tick: (ms: number) => (time += ms) };
}

describe('the editor actions', () => {
  test('all 96 ids are registered, each with a label message', () => {
    const { registry } = world();
    const ids = registry.ids();
    expect(ids).toHaveLength(96);
    expect(new Set(ids).size).toBe(96);
    for (const id of ids) expect(registry.label(id)).not.toBe(id);
    expect(registry.label('layout.balanced')).toBe('Mind Map');
    expect(registry.label('node.deleteKeepChildren')).toBe('Delete Topic Only');
    expect(registry.label('no.such')).toBe('no.such');
  });

  test.each<[string, string[], boolean, boolean | undefined]>([
    ['node.addChild', [], true, undefined],
    ['node.addParent', ['p0'], false, undefined],
    ['node.addParent', ['p0', 'p1'], true, undefined],
    ['node.duplicate', ['p0'], false, undefined],
    ['node.edit', [], false, undefined],
    ['node.edit', ['p0'], true, undefined],
    ['node.priority2', ['p3'], true, true],
    ['node.priority2', ['p1', 'p3'], true, false],
    ['edit.copy', [], false, undefined],
    ['edit.cut', ['p0'], false, undefined],
    ['edit.undo', ['p1'], false, undefined],
    ['layout.balanced', [], true, true],
    ['layout.org', [], true, false],
    ['view.unfocus', [], false, undefined],
    ['view.focus', [], true, false],
    ['view.map', [], true, true],
    ['view.outline', [], true, false],
    ['view.inspector', [], true, false],
    ['file.export', [], false, undefined], // no file service yet
    ['zoom.in', [], false, undefined], // no zoom service yet
  ])('%s with %j selected: enabled %s, checked %s', (id, selected, enabled, checked) => {
    const { registry, store } = world();
    store.select(selected);
    expect(registry.isEnabled(id)).toBe(enabled);
    expect(registry.isChecked(id)).toBe(checked);
  });

  test('an action whose service is missing is disabled until the service is provided', () => {
    const { registry, record, note, calls } = world();
    expect(registry.run('zoom.in')).toBe(false);
    const withdraw = record('zoom', { zoomBy: (f) => void calls.push(`zoom ${f}`), fit: note('fit'), actualSize: note('actual'), showTopic: () => false });
    expect(registry.run('zoom.in')).toBe(true);
    expect(registry.run('zoom.out')).toBe(true);
    withdraw();
    expect(registry.isEnabled('zoom.fit')).toBe(false);
    expect(calls).toEqual(['zoom 1.25', 'zoom 0.8']);
  });

  test('node.priority2 on an anchor that has priority 2 removes it from every target', () => {
    const { registry, store } = world();
    store.select(['p3', 'p4', 'p1']);
    registry.run('node.priority2');
    expect(['p1', 'p3', 'p4'].map((id) => store.doc.nodes.get(id)!.priority)).toEqual([undefined, undefined, undefined]);
    expect(store.undoLabel).toBe('Remove Priority');
    store.select(['p1', 'p3']);
    registry.run('node.priority2');
    expect(store.doc.nodes.get('p3')!.priority).toBe(2);
    expect(store.undoLabel).toBe('Priority 2');
  });

  test.each<[string, string | null]>([
    ['https://example.com', 'https://example.com'],
    ['MAILTO:me@example.com', 'MAILTO:me@example.com'],
    ['javascript:alert(1)', null],
    ['data:text/html,x', null],
  ])('node.openLink of %j opens %j', (href, opened) => {
    const { registry, store, record, calls, note } = world(['p3'], href);
    record('links', { openLink: (url) => void calls.push(url) });
    store.select(['p1']);
    expect(registry.isEnabled('node.openLink')).toBe(false);
    store.select(['p3']);
    expect(registry.isEnabled('node.openLink')).toBe(true);
    expect(registry.run('node.openLink')).toBe(opened !== null);
    expect(calls).toEqual(opened === null ? [] : [opened]);
  });

  test('with an extra selected, node.delete and node.edit act on it', () => {
    const { registry, store, record, note, calls } = world();
    store.dispatch({ type: 'boundary.set', boundary: { id: 'b1', nodeId: 'p1' } });
    record('extras', {
      toggleBoundary: note('boundary'),
      addSummary: note('summary'),
      startRelationship: note('relationship'),
      deleteSelected: note('delete'),
      editLabel: note('label'),
    });
    store.selectExtra('b1');
    expect(registry.isEnabled('node.delete')).toBe(true);
    registry.run('node.delete');
    registry.run('node.edit');
    registry.run('node.addSibling');
    expect(calls).toEqual(['delete', 'label', 'label']);
    expect(store.doc.nodes.size).toBe(5);
  });

  test('select.clear closes an open search instead of selecting the root', () => {
    const { registry, store, record, calls } = world(['p2']);
    let open = true;
    record('search', { isOpen: () => open, open: () => void 0, toggle: () => void 0, step: () => void 0, close: () => void ((open = false), calls.push('close')) });
    registry.run('select.clear');
    expect(calls).toEqual(['close']);
    expect(store.selection.ids).toEqual(['p2']);
    registry.run('select.clear');
    expect(store.selection.ids).toEqual(['p0']);
  });

  test('view.focus focuses the anchor and, on the focus root, leaves focus', () => {
    const { registry, page } = world(['p1']);
    registry.run('view.focus');
    expect(page.focus).toBe('p1');
    expect(registry.isChecked('view.focus')).toBe(true);
    registry.run('view.focus');
    expect(page.focus).toBeNull();
  });

  test('edit.undo ends editing and undoes in the document', () => {
    const { registry, store } = world(['p1']);
    registry.run('node.addChild');
    expect(store.selection.editingId).not.toBeNull();
    expect(registry.run('edit.undo')).toBe(true);
    expect(store.doc.nodes.size).toBe(5);
    expect(store.selection.editingId).toBeNull();
  });
});

describe('runAction rules', () => {
  function counting() {
    const w = world();
    let runs = 0;
    w.registry.register([{ id: 'test.count', label: 'act.file.new', run: () => void runs++ }]);
    return { ...w, runs: () => runs };
  }

  test.each<[string, [RunSource, number][], number]>([
    ['"key" then "menu" within 50 ms runs once', [['key', 0], ['menu', 30]], 1],
    ['"menu" then "key" within 50 ms runs once', [['menu', 0], ['key', 49]], 1],
    ['"ui" twice in a row runs twice', [['ui', 0], ['ui', 0]], 2],
    ['"key" twice in a row runs twice (key repeat)', [['key', 0], ['key', 10]], 2],
    ['"key" 60 ms after "menu" runs again', [['menu', 0], ['key', 60]], 2],
    ['"ui" then "menu" runs twice', [['ui', 0], ['menu', 10]], 2],
  ])('%s', (_name, sequence, expected) => {
    const w = counting();
    for (const [source, dt] of sequence) {
      w.tick(dt);
      expect(w.registry.run('test.count', source)).toBe(true);
    }
    expect(w.runs()).toBe(expected);
  });

  test('while held nothing runs; a release counts once however often it is called', () => {
    const w = counting();
    const a = w.registry.hold();
    const b = w.registry.hold();
    expect(w.registry.run('test.count')).toBe(true);
    a();
    a();
    expect(w.registry.held()).toBe(true);
    b();
    w.registry.run('test.count');
    expect(w.runs()).toBe(1);
  });

  test('unknown and disabled actions answer false', () => {
    const { registry, store } = world();
    expect(registry.run('no.such.action', 'key')).toBe(false);
    store.select(['p0']);
    expect(registry.run('node.duplicate', 'key')).toBe(false);
    expect(store.doc.nodes.size).toBe(5);
  });

  test('with the settings page showing only the actions allowed without a document run', () => {
    const w = world(['p1']);
    let made = 0;
    w.record('files', {
      newMap: () => void made++,
      save: w.note('save'),
      closeWindow: w.note('close'),
      quit: w.note('quit'),
    });
    w.page.settings = true;
    expect(w.registry.run('node.addChild', 'key')).toBe(true);
    expect(w.registry.run('node.addChild', 'menu')).toBe(true);
    expect(w.store.doc.nodes.size).toBe(5);
    expect(w.registry.run('file.new', 'key')).toBe(true);
    expect(made).toBe(1);
  });

  test.each(['app.settings', 'app.quit', 'file.new', 'file.import', 'file.save', 'file.close', 'view.library', 'help.notices'])(
    '%s is allowed without a document',
    (id) => {
      const w = world();
      w.page.docOpen = false;
      expect(w.registry.isAllowedNow(id)).toBe(true);
    },
  );

  test('nothing else is allowed without a document', () => {
    const w = world();
    w.page.docOpen = false;
    const allowed = w.registry.ids().filter((id) => w.registry.isAllowedNow(id));
    expect(allowed.sort()).toEqual([...ACTIONS_WITHOUT_DOCUMENT].sort());
  });
});
