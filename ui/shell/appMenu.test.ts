import { afterEach, describe, expect, test, vi } from 'vitest';
import { ActionRegistry, ServiceRegistry, editorActions, type EditorServices } from '../editor/actions';
import { testViewService } from '../editor/testing/viewService';
import { addChild, resetEditingState } from '../editor/commands';
import { setLocale } from '../editor/messages/locale';
import { DocumentStore, documentFromTree } from '../editor/model';
import { KEY_BINDINGS } from '../editor/keymap';
import {
  AppMenuController,
  MENU_REFRESH_MS,
  buildAppMenu,
  menuRefresh,
  type AppMenuSubmenu,
  type MenuActions,
  type MenuFacts,
  type NativeItemChange,
  type NativeMenu,
  type NativeMenuItem,
  type NativeSubmenu,
} from './appMenu';

// p0 R: p1 A, p2 B
function world() {
  resetEditingState();
  const store = new DocumentStore(documentFromTree({ title: 'R', children: [{ title: 'A' }, { title: 'B' }] }, 'balanced', 'p'));
  store.select(['p1']);
  const page = { docOpen: true, settings: false, field: false, textUndo: false };
  const view = testViewService({ docOpen: () => page.docOpen, settingsShowing: () => page.settings });
  const services = new ServiceRegistry();
  services.provide('store', store);
  services.provide('view', view);
  const provided: Partial<EditorServices> = {
    files: { newMap: () => undefined, save: () => undefined, closeWindow: () => undefined, quit: () => undefined },
    transfer: { importFile: () => undefined, exportFile: () => undefined, exportPdf: () => undefined },
    settingsPage: { toggle: () => undefined },
    help: { revealNotices: () => undefined },
  };
  for (const [name, service] of Object.entries(provided)) services.provide(name as keyof EditorServices, service as never);
  const registry = new ActionRegistry({ page: () => ({ docOpen: page.docOpen, settingsShowing: page.settings }) });
  registry.register(editorActions(services));
  const ran: string[] = [];
  const actions: MenuActions = {
    get: (id) => registry.get(id),
    label: (id) => registry.label(id),
    isAllowedNow: (id) => registry.isAllowedNow(id),
    run: (id, source) => {
      ran.push(`${id} ${source}`);
      return registry.run(id, source);
    },
  };
  const facts: MenuFacts = {
    textFieldFocused: () => page.field,
    textUndo: () => page.textUndo,
    docShown: () => page.docOpen && !page.settings,
    history: store,
  };
  return { store, page, registry, actions, facts, ran };
}

function titles(items: readonly NativeMenuItem[]): string[] {
  return items.map((i) => (i.type === 'separator' ? '-' : i.type === 'action' || i.type === 'check' ? i.id : i.type === 'system' ? i.kind : `[${i.text}]`));
}

function items(menus: readonly NativeSubmenu[]): NativeMenuItem[] {
  const out: NativeMenuItem[] = [];
  const walk = (list: readonly NativeMenuItem[]) => {
    for (const i of list) {
      out.push(i);
      if (i.type === 'submenu') walk(i.items);
    }
  };
  walk(menus);
  return out;
}

function change(list: readonly NativeItemChange[], id: string): NativeItemChange | undefined {
  return list.find((c) => c.id === id);
}

afterEach(() => setLocale('en'));

describe('building the application menu', () => {
  test('off the Mac the Mac-only items leave no trace, separators included', () => {
    const { actions, facts } = world();
    const { menus } = buildAppMenu(undefined, actions, facts, false);
    expect(menus.map((m) => [m.text, m.mnemonic])).toEqual([
      ['Trellune', 'T'],
      ['File', 'F'],
      ['Edit', 'E'],
      ['View', 'V'],
      ['Topic', 'O'],
      ['Window', 'W'],
      ['Help', 'H'],
    ]);
    expect(titles(menus[0]!.items)).toEqual(['About', '-', 'app.settings', '-', 'app.quit']);
    expect(titles(menus[5]!.items)).toEqual(['Minimize', 'Maximize']);
    expect(menus[0]!.items[0]).toMatchObject({ text: 'About Trellune', credits: 'Mind maps and outlines, kept on your own computer.' });
    const onMac = buildAppMenu(undefined, actions, facts, true).menus;
    expect(titles(onMac[0]!.items)).toContain('Services');
    expect(titles(onMac[5]!.items)).toEqual(['Minimize', 'Maximize', '-', 'BringAllToFront']);
  });

  test('an action the registry does not know leaves no item and no doubled separator', () => {
    const { actions, facts } = world();
    const model: AppMenuSubmenu[] = [
      { submenu: 'menu.file', items: ['-', 'no.such', '-', 'file.new', '-', 'no.such', '-', 'no.other', '-'] },
    ];
    expect(titles(buildAppMenu(model, actions, facts, false).menus[0]!.items)).toEqual(['file.new']);
  });

  test('accelerators come from the keymap, Quit has its own, check items follow their actions', () => {
    const { actions, facts, store } = world();
    store.select(['p1']);
    const all = items(buildAppMenu(undefined, actions, facts, false).menus);
    const byId = new Map(all.flatMap((i) => (i.type === 'action' || i.type === 'check' ? [[i.id, i] as const] : [])));
    expect(byId.get('node.duplicate')).toMatchObject({ type: 'action', text: 'Duplicate', accel: 'CmdOrCtrl+D', enabled: true });
    expect(byId.get('zoom.in')).toMatchObject({ accel: 'CmdOrCtrl+Plus' });
    expect(byId.get('node.moveUp')).toMatchObject({ accel: 'CmdOrCtrl+Up' });
    expect(byId.get('app.quit')).toMatchObject({ accel: 'CmdOrCtrl+Q' });
    expect(byId.get('node.addChild')).not.toHaveProperty('accel');
    expect(byId.get('layout.balanced')).toMatchObject({ type: 'check', checked: true });
    expect(byId.get('layout.org')).toMatchObject({ type: 'check', checked: false });
    // Every accelerator is the chord of the action's first map binding.
    for (const [id, item] of byId) {
      if (!('accel' in item) || id === 'app.quit') continue;
      const binding = KEY_BINDINGS.find((b) => b.action === id && (b.ctx === 'any' || b.ctx.includes('map')));
      const chord = item.accel!.replace('CmdOrCtrl', 'Mod').replace('Plus', '=').replace(/\bUp$/, 'ArrowUp').replace(/\bDown$/, 'ArrowDown');
      expect([id, binding?.keys]).toEqual([id, chord]);
    }
  });

  test('titles and labels follow the language; the mnemonics stay', () => {
    const { actions, facts } = world();
    setLocale('zh-Hans');
    const { menus } = buildAppMenu(undefined, actions, facts, false);
    expect(menus.map((m) => [m.text, m.mnemonic]).slice(1, 3)).toEqual([
      ['文件', 'F'],
      ['编辑', 'E'],
    ]);
    expect(items(menus).find((i) => i.type === 'action' && i.id === 'node.duplicate')).toMatchObject({ text: '复制主题' });
  });
});

describe('refreshing the application menu', () => {
  test('a focused text field disables the field-sensitive items, not Select All', () => {
    const { actions, facts, page } = world();
    page.field = true;
    const built = buildAppMenu(undefined, actions, facts, false);
    expect(built.fieldSensitive.has('node.duplicate')).toBe(true);
    expect(built.fieldSensitive.has('edit.selectAll')).toBe(false);
    const dup = items(built.menus).find((i) => i.type === 'action' && i.id === 'node.duplicate');
    expect(dup).toMatchObject({ enabled: false });
    const changes = menuRefresh(built, actions, facts);
    expect(change(changes, 'node.duplicate')).toEqual({ id: 'node.duplicate', enabled: false });
    expect(change(changes, 'edit.selectAll')).toEqual({ id: 'edit.selectAll', enabled: true });
    page.field = false;
    expect(change(menuRefresh(built, actions, facts), 'node.duplicate')).toEqual({ id: 'node.duplicate', enabled: true });
  });

  test('Undo shows the last step in the current language; a field with its own history shows the plain label', () => {
    const { actions, facts, page, store } = world();
    const built = buildAppMenu(undefined, actions, facts, false);
    expect(change(menuRefresh(built, actions, facts), 'edit.undo')).toEqual({ id: 'edit.undo', enabled: false, text: 'Undo' });
    addChild({ store, focusRootId: null });
    expect(change(menuRefresh(built, actions, facts), 'edit.undo')).toEqual({ id: 'edit.undo', enabled: true, text: 'Undo Add Child' });
    setLocale('zh-Hans');
    expect(change(menuRefresh(built, actions, facts), 'edit.undo')?.text).toBe('撤销新建子主题');
    setLocale('en');
    page.textUndo = true;
    page.field = true;
    const changes = menuRefresh(built, actions, facts);
    expect(change(changes, 'edit.undo')).toEqual({ id: 'edit.undo', enabled: true, text: 'Undo' });
    expect(change(changes, 'edit.redo')).toEqual({ id: 'edit.redo', enabled: true });
  });

  test('with the settings page showing, the items that work without a document stay enabled', () => {
    const { actions, facts, page } = world();
    page.settings = true;
    const built = buildAppMenu(undefined, actions, facts, false);
    const enabled = new Map(menuRefresh(built, actions, facts).flatMap((c) => (c.enabled === undefined ? [] : [[c.id, c.enabled] as const])));
    for (const id of ['file.new', 'file.import', 'app.settings', 'app.quit', 'help.notices']) expect([id, enabled.get(id)]).toEqual([id, true]);
    for (const id of ['node.duplicate', 'node.addChild', 'file.export', 'edit.undo']) expect([id, enabled.get(id)]).toEqual([id, false]);
  });
});

describe('the menu controller', () => {
  function fakeNative(focused = true) {
    const calls: string[] = [];
    const updates: NativeItemChange[][] = [];
    let choose: (id: string) => void = () => undefined;
    let focus: (f: boolean) => void = () => undefined;
    let failNext = false;
    const native: NativeMenu = {
      set: async (menus) => {
        if (failNext) {
          failNext = false;
          throw new Error('no bar');
        }
        calls.push(`set ${menus.length}`);
      },
      update: async (list) => {
        updates.push([...list]);
        calls.push('update');
      },
      isFocused: async () => focused,
      onChoose: (h) => ((choose = h), () => undefined),
      onFocus: (h) => ((focus = h), () => undefined),
    };
    return { native, calls, updates, choose: (id: string) => choose(id), focus: (f: boolean) => focus(f), failNext: () => void (failNext = true) };
  }

  function controller(focused = true) {
    const w = world();
    const n = fakeNative(focused);
    let change: () => void = () => undefined;
    let locale: () => void = () => undefined;
    const c = new AppMenuController({
      native: n.native,
      actions: w.actions,
      facts: () => w.facts,
      triggers: { onChange: (h) => ((change = h), () => undefined), onLocale: (h) => ((locale = h), () => undefined) },
      mac: false,
    });
    return { ...w, ...n, c, change: () => change(), locale: () => locale() };
  }

  test('a burst of changes refreshes once, 100 ms later, sending only what changed', async () => {
    vi.useFakeTimers();
    try {
      const t = controller();
      await t.c.install();
      expect(t.calls[0]).toBe('set 7');
      t.updates.length = 0;
      t.store.select(['p0']);
      for (let i = 0; i < 5; i++) t.change();
      await vi.advanceTimersByTimeAsync(MENU_REFRESH_MS - 1);
      expect(t.updates).toEqual([]);
      await vi.advanceTimersByTimeAsync(1);
      expect(t.updates).toHaveLength(1);
      // The root alone: the structural items go grey; nothing else changed.
      expect(t.updates[0]!.map((c) => c.id).sort()).toEqual(['node.addParent', 'node.delete', 'node.duplicate', 'node.moveDown', 'node.moveUp']);
      t.change();
      await vi.advanceTimersByTimeAsync(MENU_REFRESH_MS);
      expect(t.updates).toHaveLength(1);
      t.c.stop();
    } finally {
      vi.useRealTimers();
    }
  });

  test('without the focus nothing rebuilds or refreshes; the focus coming back rebuilds', async () => {
    vi.useFakeTimers();
    try {
      const t = controller(false);
      await t.c.install();
      expect(t.calls).toEqual(['set 7']); // the first build happens regardless
      t.locale();
      t.change();
      await vi.advanceTimersByTimeAsync(MENU_REFRESH_MS * 2);
      expect(t.calls).toEqual(['set 7']);
      t.focus(true);
      await vi.advanceTimersByTimeAsync(0);
      expect(t.calls).toEqual(['set 7', 'set 7']);
      t.locale();
      await vi.advanceTimersByTimeAsync(0);
      expect(t.calls).toEqual(['set 7', 'set 7', 'set 7']);
    } finally {
      vi.useRealTimers();
    }
  });

  test('a failed build is logged, keeps the previous menu and does not stop the next', async () => {
    const t = controller();
    await t.c.install();
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    t.failNext();
    await t.c.rebuild();
    expect(error).toHaveBeenCalledWith('menu build failed', expect.any(Error));
    error.mockRestore();
    await t.c.rebuild();
    expect(t.calls.filter((c) => c.startsWith('set'))).toHaveLength(2);
  });

  test('a choice runs the action with the source "menu"; a field-sensitive one waits for the field to lose the focus', async () => {
    const t = controller();
    await t.c.install();
    t.page.field = true;
    t.choose('node.duplicate');
    t.choose('edit.selectAll');
    expect(t.ran).toEqual(['edit.selectAll menu']);
    t.page.field = false;
    t.store.select(['p1']);
    const before = t.store.doc.nodes.size;
    t.choose('node.duplicate');
    expect(t.store.doc.nodes.size).toBe(before + 1);
  });
});
