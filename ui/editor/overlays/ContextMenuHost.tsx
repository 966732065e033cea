// The context menu: rows from action ids or functions, a check column, shortcuts, submenus, and
// keyboard navigation through a key layer in front of the keymap.

import { ChevronDown, ChevronRight } from 'lucide-react';
import { useEffect, useMemo, useRef, useState, type MouseEvent, type ReactNode } from 'react';
import { useStore } from 'zustand';
import { pushKeyLayer } from './keyLayers';
import { useDismiss, useWindowPlacement } from './menuHooks';
import { isActivatable, moveActive, prepareMenuRows, type ContextMenuItem, type MenuActions, type MenuRow } from './menuItems';
import { BELOW_GAP, closeContextMenu, contextMenuStore, openContextMenu, type ContextMenuState } from './menuStores';
import './overlays.css';

/** Where a submenu opens relative to its row: just right of it, a little higher. */
const SUBMENU_GAP_X = 2;
const SUBMENU_LIFT_Y = 4;

export function ContextMenuHost({ actions }: { readonly actions: MenuActions }) {
  const state = useStore(contextMenuStore);
  return state.open ? <OpenContextMenu state={state} actions={actions} /> : null;
}

function OpenContextMenu({ state, actions }: { readonly state: ContextMenuState; readonly actions: MenuActions }) {
  const rootRef = useRef<HTMLDivElement>(null);
  useDismiss(rootRef, state.owner, closeContextMenu, { wheel: true });
  return (
    <div ref={rootRef} className="qv-menu-layer qv-ui" onContextMenu={(event) => event.preventDefault()}>
      <MenuPanel items={state.items} actions={actions} x={state.x} y={state.y} top />
    </div>
  );
}

interface PanelProps {
  readonly items: readonly ContextMenuItem[];
  readonly actions: MenuActions;
  readonly x: number;
  readonly y: number;
  /** The top-level menu takes the focus and the keys; submenus follow the pointer only. */
  readonly top?: boolean;
}

function MenuPanel({ items, actions, x, y, top = false }: PanelProps) {
  const rows = useMemo(() => prepareMenuRows(items, actions), [items, actions]);
  const [active, setActive] = useState(-1);
  const [submenu, setSubmenu] = useState<{ readonly index: number; readonly x: number; readonly y: number } | null>(null);
  const panelRef = useRef<HTMLDivElement>(null);
  const activeRef = useRef(active);
  activeRef.current = active;
  useWindowPlacement(panelRef, x, y, rows);

  useEffect(() => {
    if (!top) return undefined;
    panelRef.current?.focus({ preventScroll: true });
    return pushKeyLayer((event) => {
      const step = event.key === 'ArrowDown' ? 1 : event.key === 'ArrowUp' ? -1 : 0;
      if (event.key === 'Escape') {
        closeContextMenu();
      } else if (step !== 0) {
        setActive(moveActive(rows.length, activeRef.current, step, (i) => isRowActivatable(rows[i])));
      } else if (event.key === 'Enter') {
        const row = rows[activeRef.current];
        if (row?.kind === 'item' && !row.disabled) choose(row);
      } else {
        return false;
      }
      event.preventDefault();
      return true;
    });
  }, [rows, top]);

  const enter = (index: number, row: MenuRow, element: HTMLElement): void => {
    setActive(isActivatable(row) ? index : -1);
    if (row.kind === 'submenu') openSubmenu(index, element);
    else setSubmenu(null);
  };
  const openSubmenu = (index: number, element: HTMLElement): void => {
    const rect = element.getBoundingClientRect();
    setSubmenu({ index, x: rect.right + SUBMENU_GAP_X, y: rect.top - SUBMENU_LIFT_Y });
  };
  const click = (index: number, row: MenuRow, event: MouseEvent<HTMLElement>): void => {
    if (row.kind === 'submenu') openSubmenu(index, event.currentTarget);
    else if (row.kind === 'item' && !row.disabled) choose(row);
  };
  const open = submenu ? rows[submenu.index] : undefined;
  const hasChecks = rows.some((row) => row.kind === 'item' && row.checked !== undefined);

  return (
    <>
      <div
        ref={panelRef}
        className="qv-menu qv-menu--floating qv-enter"
        role="menu"
        tabIndex={-1}
        aria-orientation="vertical"
      >
        {rows.map((row, index) => (
          <MenuRowView
            key={index}
            row={row}
            active={index === active || (row.kind === 'submenu' && submenu?.index === index)}
            checkColumn={hasChecks}
            onEnter={(element) => enter(index, row, element)}
            onClick={(event) => click(index, row, event)}
          />
        ))}
      </div>
      {open?.kind === 'submenu' && submenu ? (
        <MenuPanel key={submenu.index} items={open.items} actions={actions} x={submenu.x} y={submenu.y} />
      ) : null}
    </>
  );
}

function isRowActivatable(row: MenuRow | undefined): boolean {
  return row !== undefined && isActivatable(row);
}

function choose(row: Extract<MenuRow, { kind: 'item' }>): void {
  closeContextMenu();
  row.run();
}

interface RowProps {
  readonly row: MenuRow;
  readonly active: boolean;
  readonly checkColumn: boolean;
  readonly onEnter: (element: HTMLElement) => void;
  readonly onClick: (event: MouseEvent<HTMLElement>) => void;
}

function MenuRowView({ row, active, checkColumn, onEnter, onClick }: RowProps) {
  if (row.kind === 'separator') return <div className="qv-menu__separator" role="separator" />;
  if (row.kind === 'heading') {
    return (
      <div className="qv-menu__heading qv-label" role="presentation" data-disabled="">
        {row.label}
      </div>
    );
  }
  const checked = row.kind === 'item' ? row.checked : undefined;
  const disabled = row.kind === 'item' && row.disabled;
  let trailing: ReactNode = null;
  if (row.kind === 'submenu') trailing = <ChevronRight className="qv-menu__chevron" aria-hidden="true" />;
  else if (row.shortcut) trailing = <span className="qv-menu__shortcut">{row.shortcut}</span>;
  return (
    <div
      className={`qv-menu__item${active ? ' is-active' : ''}`}
      role={checked === undefined ? 'menuitem' : 'menuitemcheckbox'}
      aria-checked={checked}
      aria-haspopup={row.kind === 'submenu' ? 'menu' : undefined}
      aria-disabled={disabled || undefined}
      data-disabled={disabled ? '' : undefined}
      onPointerEnter={(event) => onEnter(event.currentTarget)}
      onClick={onClick}
    >
      {checkColumn || checked !== undefined ? (
        <span className="qv-menu__check" aria-hidden="true">
          {checked ? '•' : ''}
        </span>
      ) : null}
      <span className="qv-menu__label">{row.label}</span>
      {trailing}
    </div>
  );
}

export interface MenuButtonProps {
  /** The accessible name. */
  readonly label: string;
  /** Called at each opening. */
  readonly items: () => readonly ContextMenuItem[];
  readonly disabled?: boolean;
  readonly chevron?: boolean;
  readonly className?: string;
  readonly children?: ReactNode;
}

/** A button that opens a context menu below itself, or closes the one it opened. */
export function MenuButton({ label, items, disabled = false, chevron = true, className, children }: MenuButtonProps) {
  const ref = useRef<HTMLButtonElement>(null);
  const expanded = useStore(contextMenuStore, (state) => state.open && state.owner !== null && state.owner === ref.current);
  const onClick = (): void => {
    const button = ref.current;
    if (!button) return;
    const { open, owner } = contextMenuStore.getState();
    if (open && owner === button) {
      closeContextMenu();
      return;
    }
    const rect = button.getBoundingClientRect();
    openContextMenu(rect.left, rect.bottom + BELOW_GAP, items(), button);
  };
  return (
    <button
      ref={ref}
      type="button"
      className={`qv-menubtn${className ? ` ${className}` : ''}`}
      aria-label={label}
      aria-haspopup="menu"
      aria-expanded={expanded}
      disabled={disabled}
      onClick={onClick}
    >
      {children}
      {chevron ? <ChevronDown className="qv-menubtn__chevron" aria-hidden="true" /> : null}
    </button>
  );
}
