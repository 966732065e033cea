// What a file dropped on the outline would hit, found from the row order and the rows' positions
// (the row under the pointer may have no element while a drag scrolls): the topic of the row under
// the point, else a place between rows; and the drop line the file drop shows for such a place.
import type { MapDocument } from '../model';
import type { OutlineBinding } from './binding';
import { dropIndicatorAt, outlineDropTarget, type OutlineDropPlace } from './dropTarget';

export type OutlineDropHit = { readonly kind: 'topic'; readonly id: string } | { readonly kind: 'space'; readonly place: OutlineDropPlace };

/** The drop hit at a point of the window, or null when the point is outside the outline. */
export function outlineDropAt(binding: OutlineBinding, doc: MapDocument, clientX: number, clientY: number): OutlineDropHit | null {
  const { outline, column } = binding.elements;
  const box = outline.getBoundingClientRect();
  if (clientX < box.left || clientX >= box.right || clientY < box.top || clientY >= box.bottom) return null;
  const rows = binding.rows();
  const g = binding.geometry;
  const col = column.getBoundingClientRect();
  const x = clientX - col.left;
  const y = clientY - col.top;
  if (x >= 0 && x < col.width && y >= 0 && y < g.total) {
    const id = rows.ids[g.rowAt(y)]!;
    if (doc.nodes.has(id)) return { kind: 'topic', id };
  }
  const place = outlineDropTarget(doc, rows, g, [], x, y) ?? { parentId: rows.rootId, beforeId: null, slot: rows.length, depth: 1 };
  return { kind: 'space', place };
}

/** Shows the file drop's line at a place (marked "data-file-drop"), or removes it. */
export function showOutlineFileDrop(binding: OutlineBinding, place: OutlineDropPlace | null): void {
  const { column } = binding.elements;
  let line = column.querySelector<HTMLElement>(':scope > .qv-outline__drop[data-file-drop]');
  if (place === null) {
    line?.remove();
    return;
  }
  if (!line) {
    line = document.createElement('div');
    line.className = 'qv-outline__drop';
    line.dataset.fileDrop = '';
    column.append(line);
  }
  const at = dropIndicatorAt(place, binding.rows(), binding.geometry, []);
  line.style.left = `${at.x}px`;
  line.style.top = `${at.y}px`;
}
