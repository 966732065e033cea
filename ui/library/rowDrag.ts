// Dragging map and folder rows of the library sidebar onto folders. A press becomes a drag only
// after the pointer moved 4 px; a ghost copy of the row follows the pointer, the folder under it
// becomes the target when the item may go there, a collapsed folder hovered for 600 ms opens, and
// the release moves the item. The target is found from the point, not from the row elements, so
// rows the sidebar does not draw never matter.
import { closeRowMenu } from '../editor/overlays';
import { under } from './folderPaths';
import { canDropInto } from './libraryActions';
import type { DragItem, SidebarState } from './sidebarState';

export const DRAG_THRESHOLD_PX = 4;
export const HOVER_OPEN_MS = 600;
export const CLICK_AFTER_DRAG_MS = 50;

/** Marks on the sidebar's elements that the drag reads back from the point under the pointer. */
export const ROW_ATTR = 'data-lib-row';
export const FOLDER_ATTR = 'data-lib-folder';
/** Areas where a drop means the top level: the head and the empty part of the scroll area. */
export const TOP_LEVEL_ATTR = 'data-lib-top';

export interface RowDragHost {
  readonly sidebar: SidebarState;
  /** Whether the folder is shown expanded. */
  isExpanded(path: string): boolean;
  drop(item: DragItem, folder: string): void;
}

/** The folder a drop at this element would go to: a folder row, the top level, or none (another row). */
export function dropFolderAt(element: Element | null): string | null {
  const row = element?.closest(`[${ROW_ATTR}]`);
  if (row) return row.getAttribute(FOLDER_ATTR);
  return element?.closest(`[${TOP_LEVEL_ATTR}]`) ? '' : null;
}

export class RowDragController {
  private press: { x: number; y: number; item: DragItem; row: HTMLElement; pointerId: number } | null = null;
  private ghost: HTMLElement | null = null;
  private grab = { x: 0, y: 0 };
  private hover: { folder: string; timer: ReturnType<typeof setTimeout> } | null = null;
  private endedAt = -Infinity;
  private readonly stops: (() => void)[] = [];

  constructor(private readonly host: RowDragHost) {}

  /** A press on a row; a drag starts only when the pointer then moves far enough. */
  pointerDown(event: PointerEvent, item: DragItem, row: HTMLElement): void {
    if (event.button !== 0 || event.shiftKey || event.ctrlKey || event.altKey || event.metaKey) return;
    this.cancel();
    this.press = { x: event.clientX, y: event.clientY, item, row, pointerId: event.pointerId };
    this.listen(window, 'pointermove', (e) => this.move(e as PointerEvent));
    this.listen(window, 'pointerup', (e) => this.release(e as PointerEvent));
    this.listen(window, 'pointercancel', () => this.cancel());
    this.listen(window, 'blur', () => this.cancel());
    this.listen(
      window,
      'keydown',
      (e) => {
        if ((e as KeyboardEvent).key !== 'Escape' || !this.dragging) return;
        e.preventDefault();
        e.stopImmediatePropagation();
        this.cancel();
      },
      true,
    );
  }

  get dragging(): boolean {
    return this.ghost !== null;
  }

  /** A click that a drag's release produced is not a click. */
  clickAllowed(): boolean {
    return performance.now() - this.endedAt > CLICK_AFTER_DRAG_MS;
  }

  private move(event: PointerEvent): void {
    const press = this.press;
    if (!press || event.pointerId !== press.pointerId) return;
    if (!this.ghost) {
      if (Math.hypot(event.clientX - press.x, event.clientY - press.y) < DRAG_THRESHOLD_PX) return;
      this.start(press);
    }
    event.preventDefault();
    this.place(event.clientX, event.clientY);
    this.aim(document.elementFromPoint(event.clientX, event.clientY));
  }

  private start(press: NonNullable<RowDragController['press']>): void {
    closeRowMenu();
    const rect = press.row.getBoundingClientRect();
    this.grab = { x: press.x - rect.left, y: press.y - rect.top };
    const ghost = press.row.cloneNode(true) as HTMLElement;
    ghost.classList.remove('is-selected', 'is-current', 'is-drop-target', 'is-dragging', 'qv-librow--map', 'qv-librow--folder');
    ghost.classList.add('qv-drag-ghost');
    for (const attr of [ROW_ATTR, FOLDER_ATTR, 'id', 'role', 'aria-selected', 'aria-level', 'aria-expanded']) ghost.removeAttribute(attr);
    ghost.setAttribute('aria-hidden', 'true');
    ghost.style.width = `${rect.width}px`;
    ghost.style.removeProperty('--qv-lib-depth');
    ghost.style.top = '0';
    ghost.style.left = '0';
    document.body.append(ghost);
    this.ghost = ghost;
    document.documentElement.dataset.qvRowDrag = '';
    this.host.sidebar.drag.setState({ drag: press.item, target: null });
  }

  private place(x: number, y: number): void {
    if (this.ghost) this.ghost.style.transform = `translate(${x - this.grab.x}px, ${y - this.grab.y}px)`;
  }

  private aim(element: Element | null): void {
    const item = this.press?.item;
    if (!item) return;
    const folder = dropFolderAt(element);
    const target = folder !== null && canDropInto(item, folder) ? folder : null;
    if (this.host.sidebar.drag.getState().target !== target) this.host.sidebar.drag.setState({ target });
    this.hoverOpen(folder, item);
  }

  /** Hovering a collapsed folder (not the dragged one, nor inside it) opens it after a while. */
  private hoverOpen(folder: string | null, item: DragItem): void {
    const wanted =
      folder !== null && folder !== '' && !this.host.isExpanded(folder) && !('folder' in item && under(folder, item.folder));
    if (this.hover && (!wanted || this.hover.folder !== folder)) {
      clearTimeout(this.hover.timer);
      this.hover = null;
    }
    if (!wanted || this.hover) return;
    const timer = setTimeout(() => {
      this.hover = null;
      if (this.dragging) this.host.sidebar.expand(folder);
    }, HOVER_OPEN_MS);
    this.hover = { folder, timer };
  }

  private release(event: PointerEvent): void {
    if (!this.press || event.pointerId !== this.press.pointerId) return;
    const item = this.press.item;
    const target = this.dragging ? this.host.sidebar.drag.getState().target : null;
    const dragged = this.dragging;
    this.cancel();
    if (dragged) this.endedAt = performance.now();
    if (target !== null && canDropInto(item, target)) this.host.drop(item, target);
  }

  /** Ends the press or drag without moving anything. */
  cancel(): void {
    if (this.ghost) this.endedAt = performance.now();
    this.press = null;
    this.ghost?.remove();
    this.ghost = null;
    if (this.hover) clearTimeout(this.hover.timer);
    this.hover = null;
    delete document.documentElement.dataset.qvRowDrag;
    for (const stop of this.stops.splice(0)) stop();
    const s = this.host.sidebar.drag.getState();
    if (s.drag !== null || s.target !== null) this.host.sidebar.drag.setState({ drag: null, target: null });
  }

  private listen(target: Window, type: string, fn: (event: Event) => void, capture = false): void {
    target.addEventListener(type, fn, capture);
    this.stops.push(() => target.removeEventListener(type, fn, capture));
  }
}
