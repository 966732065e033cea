// The items of the page's pop-up menus: context menus built from action ids, and row menus.
// Turning action items into shown rows and moving the active row live here; the components only draw.

/** The action registry as the menus see it; the registry itself lives elsewhere. */
export interface MenuActions {
  isRegistered(id: string): boolean;
  label(id: string): string;
  shortcut(id: string): string | undefined;
  enabled(id: string): boolean;
  /** Undefined for actions that are not check items. */
  checked(id: string): boolean | undefined;
  /** Runs the action with the source "ui". */
  run(id: string): void;
}

export type ContextMenuItem =
  | { readonly action: string; readonly label?: string; readonly disabled?: boolean; readonly checked?: boolean }
  | { readonly separator: true }
  | { readonly heading: true; readonly label: string }
  | { readonly label: string; readonly submenu: readonly ContextMenuItem[] }
  | { readonly label: string; readonly run: () => void; readonly disabled?: boolean; readonly checked?: boolean };

/** A row as shown. */
export type MenuRow =
  | { readonly kind: 'separator' }
  | { readonly kind: 'heading'; readonly label: string }
  | { readonly kind: 'submenu'; readonly label: string; readonly items: readonly ContextMenuItem[] }
  | {
      readonly kind: 'item';
      readonly label: string;
      readonly shortcut?: string;
      readonly disabled: boolean;
      readonly checked?: boolean;
      readonly run: () => void;
    };

export interface RowMenuItem {
  readonly label: string;
  readonly disabled?: boolean;
  /** When defined the item is a radio item. */
  readonly checked?: boolean;
  /** Shown in place of the menu's list when the item is chosen. */
  readonly items?: readonly RowMenuItem[];
  readonly run?: () => void;
  /** Indent level. */
  readonly depth?: number;
}

/**
 * Drops actions that are not registered and separators that would come first, last or twice in a
 * row; action items take their label, shortcut, enabled and checked states from the registry unless
 * the item gives them.
 */
export function prepareMenuRows(items: readonly ContextMenuItem[], actions: MenuActions): MenuRow[] {
  const rows: MenuRow[] = [];
  for (const item of items) {
    if ('separator' in item) {
      if (rows.length > 0 && rows[rows.length - 1]?.kind !== 'separator') rows.push({ kind: 'separator' });
    } else if ('heading' in item) {
      rows.push({ kind: 'heading', label: item.label });
    } else if ('submenu' in item) {
      rows.push({ kind: 'submenu', label: item.label, items: item.submenu });
    } else if ('action' in item) {
      const id = item.action;
      if (!actions.isRegistered(id)) continue;
      const checked = item.checked ?? actions.checked(id);
      const shortcut = actions.shortcut(id);
      rows.push({
        kind: 'item',
        label: item.label ?? actions.label(id),
        disabled: item.disabled ?? !actions.enabled(id),
        ...(checked === undefined ? {} : { checked }),
        ...(shortcut === undefined ? {} : { shortcut }),
        run: () => actions.run(id),
      });
    } else {
      rows.push({
        kind: 'item',
        label: item.label,
        disabled: item.disabled ?? false,
        ...(item.checked === undefined ? {} : { checked: item.checked }),
        run: item.run,
      });
    }
  }
  if (rows[rows.length - 1]?.kind === 'separator') rows.pop();
  return rows;
}

/** Rows the keys and the pointer can make active: enabled items and submenus. */
export function isActivatable(row: MenuRow): boolean {
  return row.kind === 'submenu' || (row.kind === 'item' && !row.disabled);
}

/**
 * The next active index among the candidates, moving by `step` (+1 down, -1 up) and wrapping
 * around; with none active, down goes to the first candidate and up to the last. -1 when none.
 */
export function moveActive(count: number, active: number, step: 1 | -1, candidate: (index: number) => boolean): number {
  for (let n = 1; n <= count; n++) {
    const start = active < 0 ? (step > 0 ? -1 : count) : active;
    const index = (((start + step * n) % count) + count) % count;
    if (candidate(index)) return index;
  }
  return -1;
}
