// A drag armed by a pointer press, shared by the map's topic drag and the outline's row drag:
// nothing happens until the pointer has moved a few pixels, then the drag follows every move,
// drops on release, and Escape (caught on the window before the key dispatch) cancels it.
import { LABELS } from '../commands';
import type { DocumentStore, EditOp } from '../model';

export interface DragHandlers<D> {
  /** How far the pointer must move from the press before the drag starts, in pixels. */
  readonly threshold: number;
  /** Starts the drag; null ends the gesture at once. */
  start(): D | null;
  move(drag: D, event: PointerEvent): void;
  /** Removes what the drag put on the page; runs before a drop and on a cancel. */
  finish(drag: D): void;
  /** The release of a started drag. */
  drop(drag: D): void;
  /** A release before the drag started. */
  click?(event: PointerEvent): void;
}

/** Follows the pointer from a press; answers the function that ends the gesture without a drop. */
export function followDrag<D>(press: PointerEvent, handlers: DragHandlers<D>, onEnd: () => void): () => void {
  const startX = press.clientX;
  const startY = press.clientY;
  let drag: D | null = null;

  const onMove = (event: PointerEvent): void => {
    if (drag === null) {
      if (Math.hypot(event.clientX - startX, event.clientY - startY) < handlers.threshold) return;
      drag = handlers.start();
      if (drag === null) {
        end();
        return;
      }
    }
    handlers.move(drag, event);
  };
  const onUp = (event: PointerEvent): void => {
    const d = drag;
    end();
    if (d === null) handlers.click?.(event);
    else handlers.drop(d);
  };
  const onKey = (event: KeyboardEvent): void => {
    if (event.key !== 'Escape' || drag === null) return;
    event.preventDefault();
    event.stopImmediatePropagation();
    end();
  };
  const end = (): void => {
    window.removeEventListener('pointermove', onMove, true);
    window.removeEventListener('pointerup', onUp, true);
    window.removeEventListener('pointercancel', end, true);
    window.removeEventListener('keydown', onKey, true);
    if (drag !== null) handlers.finish(drag);
    drag = null;
    onEnd();
  };
  window.addEventListener('pointermove', onMove, true);
  window.addEventListener('pointerup', onUp, true);
  window.addEventListener('pointercancel', end, true);
  window.addEventListener('keydown', onKey, true);
  return end;
}

/** Moves dragged topics to their drop place as one "Move Topic" step, leaving them selected. */
export function moveDropped(store: DocumentStore, ids: readonly string[], parentId: string, beforeId: string | null): void {
  const op: EditOp =
    beforeId === null ? { type: 'node.moveMany', ids, parentId } : { type: 'node.moveMany', ids, parentId, beforeId };
  store.dispatch(op, { label: LABELS.moveTopic, select: ids });
}
