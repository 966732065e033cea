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

const tick = (): Promise<void> => new Promise((r) => setTimeout(r, 0));

test.each([
  // The browser puts the caret at the start of a field given the focus back, where typed words
  // would land in front of the title.
  { was: 'edited', editing: true, selected: 'Central Topic' },
  { was: 'armed', editing: false, selected: '' },
])('a title $was when a dialog takes the focus is so again when the dialog hands it back', async (c) => {
  const store = new DocumentStore(newDocument('Central Topic'));
  const id = store.doc.rootId;
  const span = document.body.appendChild(document.createElement('span'));
  const editor = new TitleEditor(span, store);
  if (c.editing) startEditing(store, id, 'all');
  editor.show(id, !c.editing);
  expect(document.activeElement).toBe(span);

  const dialog = document.body.appendChild(document.createElement('div'));
  const close = openModalScope(dialog, { initial: dialog.appendChild(document.createElement('button')) });
  await tick();
  // The dialog holds the keys, so the title is no longer edited meanwhile.
  expect(store.selection.editingId).toBeNull();
  editor.show(id, true);

  close();
  expect(document.activeElement).toBe(span);
  editor.show(id, store.selection.editingId !== id);
  expect(store.selection.editingId).toBe(c.editing ? id : null);
  const sel = document.getSelection();
  expect(sel?.toString()).toBe(c.selected);
  const beforeCaret = document.createRange();
  beforeCaret.setStart(span, 0);
  if (sel?.focusNode) beforeCaret.setEnd(sel.focusNode, sel.focusOffset);
  expect(beforeCaret.toString()).toBe('Central Topic');
  editor.dispose();
});
