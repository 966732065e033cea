// The editor's actions: all 96 ids with what they run, when they are enabled and checked.
// Each reaches its collaborators through the action context; missing services disable it.
import {
  addChild,
  addParent,
  addSibling,
  anchorOf,
  deleteTopics,
  duplicateTopics,
  indentTopics,
  moveAmongSiblings,
  moveSelectionRow,
  moveSelectionSpatial,
  outdentTopics,
  safeLinkTarget,
  selectAllVisible,
  selectRoot,
  setCollapsed,
  setCollapsedDeep,
  setPriority,
  startEditing,
  stopEditing,
  focusedTextField,
  targetsOf,
  textUndoField,
  toggleCollapse,
  toggleTask,
  LABELS,
  type CommandEnv,
  type Direction,
} from '../commands';
import { isMessageKey, type MessageKey } from '../messages/messages';
import { LAYOUT_KINDS, type LayoutKind, type Priority } from '../model';
import type { Action } from './registry';
import {
  commandEnv,
  OUTLINE_COMMANDS,
  type ActionContext,
  type InspectorField,
  type OutlineCommand,
  type PanelName,
  type ServiceName,
  type ViewMode,
} from './context';

interface ActionDef {
  /** Services the action cannot work without. */
  readonly needs: readonly ServiceName[];
  readonly run: () => boolean | void;
  readonly enabled?: () => boolean;
  readonly checked?: () => boolean;
  readonly label?: MessageKey;
}

function action(ctx: ActionContext, id: string, def: ActionDef): Action {
  const label = def.label ?? `act.${id}`;
  if (!isMessageKey(label)) throw new Error(`no label message for ${id}`);
  const ready = () => def.needs.every((n) => ctx.has(n));
  const own = def.enabled;
  const checked = def.checked;
  return {
    id,
    label,
    missing: () => def.needs.filter((n) => !ctx.has(n)),
    run: () => def.run(),
    enabled: own ? () => ready() && own() : ready,
    ...(checked ? { checked: () => ready() && checked() } : {}),
  };
}

/** Every action of the editor, bound to a context. */
export function editorActions(ctx: ActionContext): Action[] {
  const env = (): CommandEnv => commandEnv(ctx)!;
  const sel = () => ctx.get('store')?.selection;
  const doc = () => ctx.get('store')?.doc;
  const selectedIds = () => {
    const d = doc();
    return d ? (sel()?.ids.filter((id) => d.nodes.has(id)) ?? []) : [];
  };
  const hasTopic = () => selectedIds().length > 0;
  const hasNonRoot = () => selectedIds().some((id) => id !== doc()?.rootId);
  const atMostOne = () => selectedIds().length <= 1;
  const anchor = () => anchorOf(env().store.doc, env().store.selection);
  const anchorTopic = () => {
    const d = doc();
    const s = sel();
    return d && s ? d.nodes.get(anchorOf(d, s)) : undefined;
  };
  const extraSelected = () => (sel()?.extraId ?? null) !== null;
  const extrasReady = () => ctx.has('extras') && extraSelected();
  const mapShowing = () => ctx.get('view')?.mode() === 'map';
  const list: Action[] = [];
  const add = (id: string, def: ActionDef) => list.push(action(ctx, id, def));
  const store = ['store'] as const;

  // Structure. `node.delete`, `node.addSibling` and `node.edit` act on a selected summary,
  // boundary or relationship when there is one.
  add('node.addChild', { needs: store, run: () => void addChild(env()) });
  add('node.addSibling', {
    needs: store,
    run: () => (extrasReady() ? ctx.get('extras')!.editLabel() : void addSibling(env(), false)),
  });
  add('node.addSiblingBefore', { needs: store, run: () => void addSibling(env(), true) });
  const structural: [string, () => unknown][] = [
    ['node.addParent', () => addParent(env())],
    ['node.deleteKeepChildren', () => deleteTopics(env(), true)],
    ['node.moveUp', () => moveAmongSiblings(env(), -1)],
    ['node.moveDown', () => moveAmongSiblings(env(), 1)],
    ['node.indent', () => indentTopics(env())],
    ['node.outdent', () => outdentTopics(env())],
    ['node.duplicate', () => duplicateTopics(env())],
  ];
  for (const [id, run] of structural) add(id, { needs: store, enabled: hasNonRoot, run: () => void run() });
  add('node.delete', {
    needs: store,
    enabled: () => hasNonRoot() || extrasReady(),
    run: () => (extrasReady() ? ctx.get('extras')!.deleteSelected() : void deleteTopics(env(), false)),
  });
  add('node.edit', {
    needs: store,
    enabled: () => hasTopic() || extrasReady(),
    run: () => (extrasReady() ? ctx.get('extras')!.editLabel() : startEditing(env().store, anchor(), 'all')),
  });
  add('node.toggleCollapse', { needs: store, run: () => void toggleCollapse(env()) });
  add('node.collapse', { needs: store, run: () => void setCollapsed(env(), selectedIds(), true) });
  add('node.expand', { needs: store, run: () => void setCollapsed(env(), selectedIds(), false) });
  add('node.collapseAll', { needs: store, run: () => void setCollapsedDeep(env(), true) });
  add('node.expandAll', { needs: store, run: () => void setCollapsedDeep(env(), false) });

  // Topic properties.
  add('node.toggleTask', { needs: store, run: () => void toggleTask(env()) });
  const fields: [string, InspectorField][] = [
    ['node.link', 'link'],
    ['node.notes', 'notes'],
    ['node.tags', 'tags'],
  ];
  for (const [id, field] of fields) {
    add(id, {
      needs: ['inspector'],
      ...(field === 'tags' ? {} : { enabled: atMostOne }),
      run: () => ctx.get('inspector')!.open(field),
    });
  }
  add('node.insertImage', { needs: ['store', 'media'], enabled: atMostOne, run: () => ctx.get('media')!.pickImage(anchor()) });
  add('node.openLink', {
    needs: ['store', 'links'],
    enabled: () => anchorTopic()?.href !== undefined,
    run: () => {
      // Only http, https and mailto links ever reach the opener.
      const url = safeLinkTarget(anchorTopic()?.href);
      if (url === null) return false;
      ctx.get('links')!.openLink(url);
      return true;
    },
  });
  const priorities: [string, Priority][] = [
    ['node.priority1', 1],
    ['node.priority2', 2],
    ['node.priority3', 3],
  ];
  for (const [id, n] of priorities) {
    add(id, {
      needs: store,
      checked: () => anchorTopic()?.priority === n,
      run: () => {
        const e = env();
        const again = anchorTopic()?.priority === n;
        setPriority(e, targetsOf(e.store.doc, e.store.selection), again ? undefined : n);
      },
    });
  }
  add('node.priority0', {
    needs: store,
    run: () => void setPriority(env(), targetsOf(env().store.doc, env().store.selection), undefined),
  });

  // Clipboard, select all, undo and redo, editing.
  add('edit.copy', { needs: ['store', 'clipboard'], enabled: hasTopic, run: () => ctx.get('clipboard')!.copy() });
  add('edit.cut', { needs: ['store', 'clipboard'], enabled: hasNonRoot, run: () => ctx.get('clipboard')!.cut() });
  add('edit.paste', { needs: ['store', 'clipboard'], run: () => ctx.get('clipboard')!.paste() });
  add('edit.selectAll', { needs: [], run: () => selectAll(ctx) });
  const history: [string, 'undo' | 'redo'][] = [
    ['edit.undo', 'undo'],
    ['edit.redo', 'redo'],
  ];
  for (const [id, which] of history) {
    add(id, {
      needs: [],
      enabled: () => {
        const s = ctx.get('store');
        return textUndoField() !== null || (s !== undefined && (which === 'undo' ? s.canUndo : s.canRedo));
      },
      run: () => {
        if (textUndoField() !== null) return execEditCommand(which);
        const s = ctx.get('store');
        if (!s) return false;
        stopEditing(s);
        return which === 'undo' ? s.undo() : s.redo();
      },
    });
  }
  add('edit.commit', { needs: store, run: () => stopEditing(env().store) });
  add('edit.cancel', { needs: store, run: () => stopEditing(env().store) });
  add('edit.commitAddChild', {
    needs: store,
    run: () => {
      stopEditing(env().store);
      addChild(env());
    },
  });
  add('select.clear', {
    needs: store,
    run: () => {
      const search = ctx.get('search');
      if (search?.isOpen()) search.close();
      else selectRoot(env());
    },
  });

  // Navigation.
  const spatial: [string, Direction, boolean][] = [
    ['nav.up', 'up', false],
    ['nav.extendUp', 'up', true],
    ['nav.down', 'down', false],
    ['nav.extendDown', 'down', true],
    ['nav.left', 'left', false],
    ['nav.extendLeft', 'left', true],
    ['nav.right', 'right', false],
    ['nav.extendRight', 'right', true],
  ];
  for (const [id, dir, extend] of spatial) {
    add(id, {
      needs: ['store', 'spatial'],
      run: () => void moveSelectionSpatial(env(), dir, extend, (from, d) => ctx.get('spatial')!.target(from, d)),
    });
  }
  const rows: [string, -1 | 1, boolean][] = [
    ['nav.prev', -1, false],
    ['nav.next', 1, false],
    ['nav.extendPrev', -1, true],
    ['nav.extendNext', 1, true],
  ];
  for (const [id, step, extend] of rows) add(id, { needs: store, run: () => void moveSelectionRow(env(), step, extend) });

  // Zoom.
  add('zoom.in', { needs: ['zoom'], run: () => ctx.get('zoom')!.zoomBy(1.25) });
  add('zoom.out', { needs: ['zoom'], run: () => ctx.get('zoom')!.zoomBy(0.8) });
  add('zoom.fit', { needs: ['zoom'], run: () => ctx.get('zoom')!.fit() });
  add('zoom.actual', { needs: ['zoom', 'store'], run: () => ctx.get('zoom')!.actualSize(anchor()) });

  // View.
  const panels: [string, PanelName][] = [
    ['view.inspector', 'inspector'],
    ['view.chat', 'chat'],
    ['view.library', 'library'],
  ];
  for (const [id, panel] of panels) {
    add(id, {
      needs: ['view'],
      checked: () => ctx.get('view')!.panelOpen(panel),
      run: () => ctx.get('view')!.togglePanel(panel),
    });
  }
  add('view.focus', {
    needs: ['view'],
    checked: () => ctx.get('view')!.focusRootId() !== null,
    run: () => {
      const view = ctx.get('view')!;
      const s = sel();
      const d = doc();
      const a = s && d ? [s.anchorId, ...s.ids].find((id) => id !== null && d.nodes.has(id)) ?? null : null;
      const focus = view.focusRootId();
      view.setFocusRoot(a === null || (focus !== null && a === focus) ? null : a);
    },
  });
  add('view.unfocus', {
    needs: ['view'],
    enabled: () => ctx.get('view')!.focusRootId() !== null,
    run: () => ctx.get('view')!.setFocusRoot(null),
  });
  add('view.present', {
    needs: ['presentation'],
    checked: () => ctx.get('presentation')!.presenting(),
    run: () => ctx.get('presentation')!.toggle(),
  });
  const modes: [string, ViewMode][] = [
    ['view.map', 'map'],
    ['view.outline', 'outline'],
  ];
  for (const [id, mode] of modes) {
    add(id, {
      needs: ['view'],
      checked: () => ctx.get('view')!.mode() === mode,
      run: () => ctx.get('view')!.setMode(mode),
    });
  }

  // Layouts.
  // A layout's id is also its label's message key.
  const layouts: { readonly [K in LayoutKind]: MessageKey } = {
    'logic-right': 'layout.logic-right',
    'logic-left': 'layout.logic-left',
    balanced: 'layout.balanced',
    org: 'layout.org',
    directory: 'layout.directory',
  };
  for (const kind of LAYOUT_KINDS) {
    add(layouts[kind], {
      needs: store,
      label: layouts[kind],
      checked: () => doc()?.layout === kind,
      run: () => void setLayout(env(), kind),
    });
  }

  // Files, application, help.
  const files: [string, 'newMap' | 'save' | 'closeWindow' | 'quit'][] = [
    ['file.new', 'newMap'],
    ['file.save', 'save'],
    ['file.close', 'closeWindow'],
    ['app.quit', 'quit'],
  ];
  for (const [id, method] of files) add(id, { needs: ['files'], run: () => ctx.get('files')![method]() });
  const transfers: [string, 'importFile' | 'exportFile' | 'exportPdf'][] = [
    ['file.import', 'importFile'],
    ['file.export', 'exportFile'],
    ['file.exportPdf', 'exportPdf'],
  ];
  for (const [id, method] of transfers) {
    add(id, {
      needs: ['transfer'],
      ...(method === 'importFile' ? {} : { enabled: () => ctx.get('view')?.docOpen() === true }),
      run: () => ctx.get('transfer')![method](),
    });
  }
  add('app.settings', { needs: ['settingsPage'], run: () => ctx.get('settingsPage')!.toggle() });
  add('help.notices', { needs: ['help'], run: () => ctx.get('help')!.revealNotices() });

  // Summaries, boundaries, relationships.
  add('extra.boundary', { needs: ['extras', 'store'], enabled: hasTopic, run: () => ctx.get('extras')!.toggleBoundary() });
  add('extra.summary', { needs: ['extras', 'store'], enabled: hasNonRoot, run: () => ctx.get('extras')!.addSummary() });
  add('extra.relationship', {
    needs: ['extras', 'store'],
    enabled: () => hasTopic() && mapShowing(),
    run: () => ctx.get('extras')!.startRelationship(),
  });
  add('extra.delete', { needs: ['extras', 'store'], enabled: extraSelected, run: () => ctx.get('extras')!.deleteSelected() });
  add('extra.editLabel', {
    needs: ['extras', 'store'],
    enabled: () => extraSelected() && mapShowing(),
    run: () => ctx.get('extras')!.editLabel(),
  });

  // Outline editing.
  const outline: { readonly [K in OutlineCommand]: string } = {
    return: 'outline.return',
    backspace: 'outline.backspace',
    indent: 'outline.indent',
    outdent: 'outline.outdent',
    up: 'outline.up',
    down: 'outline.down',
    deleteRowKeepChildren: 'outline.deleteRowKeepChildren',
    moveUp: 'outline.moveUp',
    moveDown: 'outline.moveDown',
    left: 'outline.left',
    right: 'outline.right',
    editEnd: 'outline.editEnd',
  };
  for (const name of OUTLINE_COMMANDS) add(outline[name], { needs: ['outline'], run: () => ctx.get('outline')![name]() });

  // Search.
  add('search.open', { needs: ['search'], run: () => ctx.get('search')!.open() });
  add('search.toggle', { needs: ['search'], run: () => ctx.get('search')!.toggle() });
  add('search.next', { needs: ['search'], run: () => ctx.get('search')!.step(1) });
  add('search.prev', { needs: ['search'], run: () => ctx.get('search')!.step(-1) });

  return list;
}

function setLayout(env: CommandEnv, kind: LayoutKind): boolean {
  return env.store.dispatch({ type: 'doc.setLayout', layout: kind }, { label: LABELS.changeLayout });
}

/** An input or text area selects its text; another text field or an edited title gets the system's select-all. */
function selectAll(ctx: ActionContext): boolean {
  const active = document.activeElement;
  if (active instanceof HTMLInputElement || active instanceof HTMLTextAreaElement) {
    active.select();
    return true;
  }
  const store = ctx.get('store');
  if (focusedTextField() !== null || (store !== undefined && store.selection.editingId !== null)) {
    return execEditCommand('selectAll');
  }
  const env = commandEnv(ctx);
  if (!env) return false;
  selectAllVisible(env);
  return true;
}

/** The system's own text command in the focused field. */
function execEditCommand(command: 'undo' | 'redo' | 'selectAll'): boolean {
  // The web view still carries these out on the focused field with its own text history.
  if (typeof document.execCommand !== 'function') return false;
  document.execCommand(command);
  return true;
}
