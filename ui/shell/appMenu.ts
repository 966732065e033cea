// The application menu of the desktop window: built by the page from a fixed model of menus whose
// items are the system's standard items or actions of the registry, with labels in the current
// language, accelerators from the keymap, and enabled states, check marks and the undo text from
// the page's stores. The native side shows it as the window's menu bar and reports each choice back
// by action id, which runs through `runAction` with the source "menu" like a key or a button would.
//
// Shaped as pure builders (`buildAppMenu`, `menuRefresh`) under a small controller that owns the
// timing: full rebuilds queued one after another, refreshes at most once per 100 ms burst, both only
// while the window has the focus.
import { actionLabel, getAction, isAllowedNow, runAction, type Action, type RunSource } from '../editor/actions';
import { focusKeepsChords, textUndoField } from '../editor/commands';
import { isFieldSensitive, menuAccelerator } from '../editor/keymap';
import { viewStore } from '../editor/map/viewStore';
import { subscribeLocale } from '../editor/messages/locale';
import { historyLabelText, messageText, translate, type MessageKey } from '../editor/messages/messages';
import type { DocumentStore } from '../editor/model';
import { SerialQueue } from '../platform/serialQueue';
import { listen, shellOp } from '../platform/ipc';
import { isMacPlatform } from '../platform/desktop';

/** The system's standard items, named by kind. */
export type PredefinedKind =
  | 'About'
  | 'Services'
  | 'Hide'
  | 'HideOthers'
  | 'ShowAll'
  | 'CloseWindow'
  | 'Cut'
  | 'Copy'
  | 'Paste'
  | 'Fullscreen'
  | 'Minimize'
  | 'Maximize'
  | 'BringAllToFront';

/** One entry of the menu model. */
export type AppMenuEntry =
  | '-'
  | string
  | { readonly action: string; readonly extraAccel: string }
  | { readonly predefined: PredefinedKind; readonly text: MessageKey }
  | { readonly submenu: MessageKey; readonly items: readonly AppMenuEntry[]; readonly role?: 'window' | 'help' };

/** A menu of the model: its title's message key, its entries and its role. */
export type AppMenuSubmenu = Extract<AppMenuEntry, { submenu: MessageKey }>;
type Submenu = AppMenuSubmenu;

const sub = (title: MessageKey, items: readonly AppMenuEntry[], role?: 'window' | 'help'): Submenu =>
  role ? { submenu: title, items, role } : { submenu: title, items };
const pre = (kind: PredefinedKind, text: MessageKey): AppMenuEntry => ({ predefined: kind, text });

/** The menus, in order. */
export const APP_MENU_MODEL: readonly Submenu[] = [
  sub('app.name', [
    pre('About', 'menu.about'),
    '-',
    'app.settings',
    '-',
    pre('Services', 'menu.services'),
    '-',
    pre('Hide', 'menu.hide'),
    pre('HideOthers', 'menu.hideOthers'),
    pre('ShowAll', 'menu.showAll'),
    '-',
    { action: 'app.quit', extraAccel: 'CmdOrCtrl+Q' },
  ]),
  sub('menu.file', ['file.new', 'file.import', '-', 'file.export', 'file.exportPdf', '-', pre('CloseWindow', 'menu.closeWindow')]),
  sub('menu.edit', [
    'edit.undo',
    'edit.redo',
    '-',
    pre('Cut', 'menu.cut'),
    pre('Copy', 'menu.copy'),
    pre('Paste', 'menu.paste'),
    'node.duplicate',
    'edit.selectAll',
    '-',
    'search.open',
    'search.next',
    'search.prev',
  ]),
  sub('menu.view', [
    'view.map',
    'view.outline',
    '-',
    'zoom.in',
    'zoom.out',
    'zoom.fit',
    'zoom.actual',
    '-',
    'view.library',
    'view.inspector',
    'view.chat',
    '-',
    'view.focus',
    'view.present',
    '-',
    pre('Fullscreen', 'menu.fullscreen'),
  ]),
  sub('menu.topic', [
    'node.addChild',
    'node.addSibling',
    'node.addParent',
    'node.edit',
    'node.delete',
    '-',
    'node.moveUp',
    'node.moveDown',
    '-',
    'node.toggleCollapse',
    'node.expandAll',
    'node.collapseAll',
    '-',
    'node.toggleTask',
    sub('menu.priority', ['node.priority1', 'node.priority2', 'node.priority3', '-', 'node.priority0']),
    'node.tags',
    'node.notes',
    'node.link',
    'node.openLink',
    'node.insertImage',
    '-',
    'extra.summary',
    'extra.boundary',
    'extra.relationship',
    '-',
    sub('menu.layout', ['layout.logic-right', 'layout.logic-left', 'layout.balanced', 'layout.org', 'layout.directory']),
  ]),
  sub('menu.window', [pre('Minimize', 'menu.minimize'), pre('Maximize', 'menu.zoom'), '-', pre('BringAllToFront', 'menu.bringAll')], 'window'),
  sub('menu.help', ['help.notices'], 'help'),
];

/** Standard items that exist only on the Mac; elsewhere they give no item. */
const MAC_ONLY = new Set<PredefinedKind>(['Services', 'Hide', 'HideOthers', 'ShowAll', 'BringAllToFront']);

/** The menu as the native side builds it. */
export type NativeMenuItem =
  | { readonly type: 'separator' }
  | { readonly type: 'action'; readonly id: string; readonly text: string; readonly accel?: string; readonly enabled: boolean }
  | { readonly type: 'check'; readonly id: string; readonly text: string; readonly accel?: string; readonly checked: boolean }
  | { readonly type: 'system'; readonly kind: PredefinedKind; readonly text: string; readonly credits?: string }
  | NativeSubmenu;
export interface NativeSubmenu {
  readonly type: 'submenu';
  readonly text: string;
  /** Top-level menus: the letter of their mnemonic, taken from the English title. */
  readonly mnemonic?: string;
  readonly role?: 'window' | 'help';
  readonly items: readonly NativeMenuItem[];
}

/** A change of one item in place. */
export interface NativeItemChange {
  readonly id: string;
  readonly enabled?: boolean;
  readonly checked?: boolean;
  readonly text?: string;
}

/** What the menu reads of the registry. */
export interface MenuActions {
  get(id: string): Action | undefined;
  label(id: string): string;
  isAllowedNow(id: string): boolean;
  run(id: string, source: RunSource): boolean;
}

/** What the menu reads of the page at the moment it builds or refreshes. */
export interface MenuFacts {
  /** A text field, or anything inside the update banner or a notice, has the focus. */
  textFieldFocused(): boolean;
  /** A focused text field keeps its own text history (not one recorded in the document's). */
  textUndo(): boolean;
  /** The page shows the document (not the settings page) and a map is open. */
  docShown(): boolean;
  readonly history: { readonly canUndo: boolean; readonly canRedo: boolean; readonly undoLabel: string | null } | undefined;
}

/** The built menu with the item lists its refresh walks. */
export interface BuiltMenu {
  readonly menus: readonly NativeSubmenu[];
  readonly checks: readonly string[];
  readonly fieldSensitive: ReadonlySet<string>;
  readonly others: readonly string[];
  readonly undo: boolean;
  readonly redo: boolean;
}

/** What the keymap gives an action's item: its accelerator and whether a focused field owns its chord. */
interface KeyFacts {
  readonly accel: string | null;
  readonly fieldSensitive: boolean;
}
const keyFacts = new Map<string, KeyFacts>();

/** The keymap is fixed, so each action's facts are looked up once. */
function keyFactsOf(id: string): KeyFacts {
  let facts = keyFacts.get(id);
  if (!facts) {
    // `edit.selectAll` works in a field too, so it stays out of the field-sensitive items.
    facts = { accel: menuAccelerator(id), fieldSensitive: id !== 'edit.selectAll' && isFieldSensitive(id) };
    keyFacts.set(id, facts);
  }
  return facts;
}

/** Builds every menu of the model; entries that give nothing and surplus separators are dropped. */
export function buildAppMenu(
  model: readonly Submenu[] = APP_MENU_MODEL,
  actions: MenuActions,
  facts: MenuFacts,
  mac: boolean,
): BuiltMenu {
  const checks: string[] = [];
  const sensitive = new Set<string>();
  const others: string[] = [];
  let undo = false;
  let redo = false;
  const fieldFocused = facts.textFieldFocused();

  const entry = (e: AppMenuEntry): NativeMenuItem | null => {
    if (e === '-') return { type: 'separator' };
    if (typeof e === 'object' && 'submenu' in e) return submenu(e);
    if (typeof e === 'object' && 'predefined' in e) {
      if (!mac && MAC_ONLY.has(e.predefined)) return null;
      const text = translate(e.text);
      return e.predefined === 'About' ? { type: 'system', kind: 'About', text, credits: translate('menu.credits') } : { type: 'system', kind: e.predefined, text };
    }
    const id = typeof e === 'string' ? e : e.action;
    const action = actions.get(id);
    if (!action) return null;
    const keys = keyFactsOf(id);
    const accel = keys.accel ?? (typeof e === 'string' ? null : e.extraAccel);
    const base = { id, text: actions.label(id), ...(accel ? { accel } : {}) };
    if (action.checked) {
      checks.push(id);
      return { type: 'check', ...base, checked: action.checked() };
    }
    const isSensitive = keys.fieldSensitive;
    if (isSensitive) sensitive.add(id);
    else if (id === 'edit.undo') undo = true;
    else if (id === 'edit.redo') redo = true;
    else others.push(id);
    const enabled = (action.enabled?.() ?? true) && !(isSensitive && fieldFocused) && actions.isAllowedNow(id);
    return { type: 'action', ...base, enabled };
  };

  const submenu = (s: Submenu): NativeSubmenu => ({
    type: 'submenu',
    text: translate(s.submenu),
    ...(s.role ? { role: s.role } : {}),
    items: cleaned(s.items.map(entry)),
  });

  const used = new Set<string>();
  const menus = model.map((s) => {
    const built = submenu(s);
    const mnemonic = mnemonicOf(messageText('en', s.submenu), used);
    return mnemonic ? { ...built, mnemonic } : built;
  });
  return { menus, checks, fieldSensitive: sensitive, others, undo, redo };
}

/** No separator first, after another separator or last; entries that gave nothing are gone. */
function cleaned(items: readonly (NativeMenuItem | null)[]): NativeMenuItem[] {
  const out: NativeMenuItem[] = [];
  for (const item of items) {
    if (item === null) continue;
    if (item.type === 'separator' && (out.length === 0 || out[out.length - 1]!.type === 'separator')) continue;
    out.push(item);
  }
  while (out.length > 0 && out[out.length - 1]!.type === 'separator') out.pop();
  return out;
}

/** The first letter of the English title that no earlier menu took. */
function mnemonicOf(title: string, used: Set<string>): string | undefined {
  for (const c of title.toLowerCase()) {
    if (c >= 'a' && c <= 'z' && !used.has(c)) {
      used.add(c);
      return c.toUpperCase();
    }
  }
  return undefined;
}

/** Enabled states, check marks and the undo text of a built menu as they should be now. */
export function menuRefresh(built: BuiltMenu, actions: MenuActions, facts: MenuFacts): NativeItemChange[] {
  const changes: NativeItemChange[] = [];
  const textUndo = facts.textUndo();
  const docShown = facts.docShown();
  const history = docShown ? facts.history : undefined;
  const ownEnabled = (id: string) => actions.get(id)?.enabled?.() ?? true;
  if (built.undo) {
    const label = !textUndo ? history?.undoLabel ?? null : null;
    changes.push({
      id: 'edit.undo',
      enabled: textUndo || history?.canUndo === true,
      text: label !== null ? translate('menu.undoLabel', { label: historyLabelText(label) }) : actions.label('edit.undo'),
    });
  }
  if (built.redo) changes.push({ id: 'edit.redo', enabled: textUndo || history?.canRedo === true });
  const fieldFocused = facts.textFieldFocused();
  for (const id of built.fieldSensitive) changes.push({ id, enabled: !fieldFocused && docShown && ownEnabled(id) });
  for (const id of built.others) changes.push({ id, enabled: actions.isAllowedNow(id) && ownEnabled(id) });
  for (const id of built.checks) changes.push({ id, checked: actions.get(id)?.checked?.() === true });
  return changes;
}

/** The native menu component. */
export interface NativeMenu {
  /** Replaces the whole menu. */
  set(menus: readonly NativeSubmenu[]): Promise<void>;
  /** Changes items in place. */
  update(items: readonly NativeItemChange[]): Promise<void>;
  /** Whether the window has the focus now. */
  isFocused(): Promise<boolean>;
  /** Calls back with the action id of each item the user chose; answers the undo. */
  onChoose(handler: (id: string) => void): () => void;
  /** Calls back on each change of the window's focus; answers the undo. */
  onFocus(handler: (focused: boolean) => void): () => void;
}

/** What makes the menu refresh or rebuild. */
export interface MenuTriggers {
  /** Changes of the document store and the view store, and focus moves inside the page. */
  onChange(handler: () => void): () => void;
  onLocale(handler: () => void): () => void;
}

export interface AppMenuDeps {
  readonly native: NativeMenu;
  readonly actions: MenuActions;
  readonly facts: () => MenuFacts;
  readonly triggers: MenuTriggers;
  readonly mac: boolean;
  readonly model?: readonly Submenu[];
}

/** Wait before a refresh, so that a burst of changes refreshes once. */
export const MENU_REFRESH_MS = 100;

/** The page's menu: its rebuilds, refreshes and choices. */
export class AppMenuController {
  private built: BuiltMenu | null = null;
  /** What the native items show now, so that a refresh sends only what changed. */
  private shown = new Map<string, { enabled?: boolean; checked?: boolean; text?: string }>();
  private focused = true;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private readonly builds = new SerialQueue();
  private readonly stops: (() => void)[] = [];

  constructor(private readonly deps: AppMenuDeps) {}

  /** Sets up the triggers and makes the first build. */
  async install(): Promise<void> {
    const { native, triggers } = this.deps;
    this.focused = await this.readFocus();
    this.stops.push(
      native.onFocus((focused) => {
        this.focused = focused;
        if (focused) void this.rebuild();
      }),
      native.onChoose((id) => this.choose(id)),
      triggers.onChange(() => this.scheduleRefresh()),
      triggers.onLocale(() => void this.rebuild()),
    );
    this.focused = true;
    const first = this.rebuild();
    this.focused = await this.readFocus();
    await first;
  }

  stop(): void {
    for (const s of this.stops.splice(0)) s();
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }

  /** Queues a full rebuild after the ones already queued; nothing while the window lacks the focus. */
  rebuild(): Promise<void> {
    if (!this.focused) return this.builds.settled();
    return this.builds.run(() => this.build()).catch((e: unknown) => console.error('menu build failed', e));
  }

  /** A refresh 100 ms from now, unless one is pending or the window lacks the focus. */
  scheduleRefresh(): void {
    if (!this.focused || this.timer !== null) return;
    this.timer = setTimeout(() => {
      this.timer = null;
      void this.refresh();
    }, MENU_REFRESH_MS);
  }

  /** Brings enabled states, checks and the undo text of the current menu up to date. */
  async refresh(): Promise<void> {
    const built = this.built;
    if (!built) return;
    try {
      const changes = menuRefresh(built, this.deps.actions, this.deps.facts()).filter((c) => this.differs(c));
      if (changes.length === 0) return;
      await this.deps.native.update(changes);
      if (this.built === built) for (const c of changes) this.remember(c);
    } catch {
      // The menu stays as it was; the next change refreshes it again.
    }
  }

  /** The menu's choice: a field-sensitive item does nothing while a text field has the focus. */
  choose(id: string): void {
    if (this.built?.fieldSensitive.has(id) && this.deps.facts().textFieldFocused()) return;
    this.deps.actions.run(id, 'menu');
  }

  private async build(): Promise<void> {
    const { actions, facts, native, mac } = this.deps;
    const built = buildAppMenu(this.deps.model ?? APP_MENU_MODEL, actions, facts(), mac);
    await native.set(built.menus);
    this.built = built;
    this.shown = new Map();
    for (const menu of built.menus) this.rememberBuilt(menu);
    await this.refresh();
  }

  private async readFocus(): Promise<boolean> {
    try {
      return await this.deps.native.isFocused();
    } catch {
      return true;
    }
  }

  private rememberBuilt(menu: NativeSubmenu): void {
    for (const item of menu.items) {
      if (item.type === 'submenu') this.rememberBuilt(item);
      else if (item.type === 'action') this.shown.set(item.id, { enabled: item.enabled, text: item.text });
      else if (item.type === 'check') this.shown.set(item.id, { checked: item.checked, text: item.text });
    }
  }

  private differs(c: NativeItemChange): boolean {
    const now = this.shown.get(c.id);
    if (!now) return true;
    return (
      (c.enabled !== undefined && c.enabled !== now.enabled) ||
      (c.checked !== undefined && c.checked !== now.checked) ||
      (c.text !== undefined && c.text !== now.text)
    );
  }

  private remember(c: NativeItemChange): void {
    const now = this.shown.get(c.id) ?? {};
    this.shown.set(c.id, {
      ...now,
      ...(c.enabled !== undefined ? { enabled: c.enabled } : {}),
      ...(c.checked !== undefined ? { checked: c.checked } : {}),
      ...(c.text !== undefined ? { text: c.text } : {}),
    });
  }
}

// ---- the page's one menu -------------------------------------------------------------------------

let installed: AppMenuController | null = null;

/** Builds the window's menu and keeps it current; once, by the boot, in the desktop shell only. */
export async function installAppMenu(store: DocumentStore): Promise<void> {
  if (installed) return;
  installed = new AppMenuController({
    native: nativeMenu,
    actions: { get: getAction, label: actionLabel, isAllowedNow, run: runAction },
    facts: () => ({
      textFieldFocused: () => focusKeepsChords(),
      textUndo: () => textUndoField() !== null,
      docShown: () => viewStore.getState().page === 'doc' && viewStore.getState().docOpen,
      history: store,
    }),
    triggers: {
      onChange: (handler) => {
        const stops = [store.subscribe(handler), viewStore.subscribe(handler)];
        document.addEventListener('focusin', handler);
        document.addEventListener('focusout', handler);
        return () => {
          for (const s of stops) s();
          document.removeEventListener('focusin', handler);
          document.removeEventListener('focusout', handler);
        };
      },
      onLocale: (handler) => subscribeLocale(handler),
    },
    mac: isMacPlatform,
  });
  await installed.install();
}

/** Queues a full rebuild; nothing while the window lacks the focus. */
export function rebuildAppMenu(): Promise<void> {
  return installed?.rebuild() ?? Promise.resolve();
}

const nativeMenu: NativeMenu = {
  set: async (menus) => {
    await shellOp('menu|set', { menus });
  },
  update: async (items) => {
    await shellOp('menu|update', { items });
  },
  isFocused: async () => (await shellOp<unknown>('window|is_focused')) !== false,
  onChoose: (handler) =>
    listen<unknown>('menu://activate', (payload) => {
      const id = typeof payload === 'object' && payload !== null ? (payload as { id?: unknown }).id : undefined;
      if (typeof id === 'string') handler(id);
    }),
  onFocus: (handler) => listen<unknown>('window://focus', (payload) => handler(payload !== false)),
};
