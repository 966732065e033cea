// Which pop-up menus are open: at most one context menu and one row menu at a time. Closing hands
// the focus back to the element that opened the menu while that element is still in the page.

import { createStore } from 'zustand/vanilla';
import type { ContextMenuItem, RowMenuItem } from './menuItems';

export interface ContextMenuState {
  readonly open: boolean;
  readonly x: number;
  readonly y: number;
  readonly items: readonly ContextMenuItem[];
  readonly owner: HTMLElement | null;
}

export interface RowMenuState {
  readonly open: {
    readonly x: number;
    readonly y: number;
    readonly items: readonly RowMenuItem[];
    /** The accessible name. */
    readonly label: string;
    /** Gets the focus back on close. */
    readonly back: HTMLElement | null;
  } | null;
}

/** The gap between a button and the menu it opens below itself. */
export const BELOW_GAP = 4;

export const contextMenuStore = createStore<ContextMenuState>()(() => ({ open: false, x: 0, y: 0, items: [], owner: null }));
export const rowMenuStore = createStore<RowMenuState>()(() => ({ open: null }));

export function openContextMenu(x: number, y: number, items: readonly ContextMenuItem[], owner?: HTMLElement | null): void {
  contextMenuStore.setState({ open: true, x, y, items, owner: owner ?? null });
}

export function closeContextMenu(): void {
  const { open, owner } = contextMenuStore.getState();
  if (!open) return;
  contextMenuStore.setState({ open: false, items: [], owner: null });
  if (owner?.isConnected) owner.focus();
}

export function openRowMenu(x: number, y: number, items: readonly RowMenuItem[], label: string, back?: HTMLElement | null): void {
  rowMenuStore.setState({ open: { x, y, items, label, back: back ?? null } });
}

/** Opens the row menu at the element's left edge, just below it, with the focus coming back to it. */
export function openRowMenuBelow(element: HTMLElement, items: readonly RowMenuItem[], label: string): void {
  const rect = element.getBoundingClientRect();
  openRowMenu(rect.left, rect.bottom + BELOW_GAP, items, label, element);
}

/** Replaces the open row menu's list in place (drill-in). */
export function showRowMenuItems(items: readonly RowMenuItem[]): void {
  const { open } = rowMenuStore.getState();
  if (open) rowMenuStore.setState({ open: { ...open, items } });
}

export function closeRowMenu(): void {
  const { open } = rowMenuStore.getState();
  if (!open) return;
  rowMenuStore.setState({ open: null });
  if (open.back?.isConnected) open.back.focus();
}
