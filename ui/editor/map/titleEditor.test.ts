import { afterEach, expect, test } from 'vitest';
import { startEditing } from '../commands';
import { DocumentStore, newDocument } from '../model';
import { openModalScope } from '../overlays/modalScope';
import { TitleEditor } from './titleEditor';

const frame = (): Promise<void> => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));

afterEach(() => {
  document.body.innerHTML = '';
});

test('a dialog opened while a new title waits for its frame keeps the focus; the caret comes once it closes', async () => {
  const store = new DocumentStore(newDocument('Central Topic'));
  const span = document.body.appendChild(document.createElement('span'));
  const editor = new TitleEditor(span, store, { caretAfterFrame: true });
  const outside = document.body.appendChild(document.createElement('button'));
  outside.focus();

  // The title is asked to be edited; its caret waits for the frame, and a dialog opens meanwhile.
  startEditing(store, store.doc.rootId, 'all');
  editor.show(store.doc.rootId, false);
  const dialog = document.body.appendChild(document.createElement('div'));
  const solid = dialog.appendChild(document.createElement('button'));
  const close = openModalScope(dialog, { initial: solid });
  expect(document.activeElement).toBe(solid);

  await frame();
  await frame();
  // A key pressed in the dialog stays there too.
  window.dispatchEvent(new KeyboardEvent('keydown', { key: ' ' }));
  expect(document.activeElement).toBe(solid);
  expect(store.selection.editingId).toBe(store.doc.rootId);

  close();
  await frame();
  expect(document.activeElement).toBe(span);
  expect(store.selection.editingId).toBe(store.doc.rootId);
  editor.dispose();
});
