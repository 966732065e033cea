// Puts the title editor into the right topic element of the map: the topic being edited, else the
// only selected topic (armed), and lets a title being edited push its neighbours and stay in view
// as it grows.
import type { DocumentStore, Selection } from '../model';
import type { MapBinding } from './mapBinding';
import type { MapRenderer } from './renderer';
import { TitleEditor } from './titleEditor';

/** The topic whose title is a live field: the edited one, else the only selected one. */
export function liveTitleTopic(sel: Selection): string | null {
  if (sel.editingId !== null) return sel.editingId;
  return sel.ids.length === 1 && sel.extraId === null ? sel.ids[0]! : null;
}

/** Keeps one title editor in step with the store; the returned function removes it. */
export function installMapTitles(store: DocumentStore, binding: MapBinding, renderer: MapRenderer): () => void {
  let editor: TitleEditor | null = null;
  let queued = false;
  let alive = true;

  const onSize = (id: string, size: { w: number; h: number } | null): void => {
    const had = renderer.overrides.has(id);
    if (size === null) renderer.overrides.delete(id);
    else {
      const old = renderer.overrides.get(id);
      if (old && old.w === size.w && old.h === size.h) return;
      renderer.overrides.set(id, size);
    }
    if (size !== null || had) renderer.requestRelayout();
    // A title that grows as it is typed stays inside the view, as the new topic was brought there,
    // also when its editing ends (Enter right after the last keys) before the grown title is laid out.
    if (size !== null) {
      renderer.afterFrames(1, () => {
        const sel = store.selection;
        if (sel.editingId === id || (sel.editingId === null && sel.anchorId === id)) renderer.ensureVisible(id);
      });
    }
  };

  const sync = (): void => {
    queued = false;
    if (!alive) return;
    // The topic elements must show the current document before a title is looked for.
    binding.flush();
    const sel = store.selection;
    const id = liveTitleTopic(sel);
    const span = id === null ? null : (binding.topics.elementOf(id)?.querySelector<HTMLElement>(':scope > .qv-node__row > .qv-node__title') ?? null);
    let previous: TitleEditor | null = null;
    if (editor && editor.element !== span) {
      previous = editor;
      previous.release();
      editor = null;
    }
    if (span !== null && id !== null) {
      // A field opened for editing (Tab, Enter) takes the focus once its frame is painted: focusing
      // lays the page out on the spot, and the frame would lay it out again.
      editor ??= new TitleEditor(span, store, { onSize, caretAfterFrame: true });
      // Focusing makes the page lay itself out at once: while a newly shown map's first view waits
      // for its frame, the armed title takes the focus once that frame is painted.
      const later = renderer.showingFirstView;
      editor.show(id, sel.editingId !== id, !later);
      if (later) {
        const armed = editor;
        renderer.afterFrames(2, () => {
          if (alive && editor === armed) armed.focusArmed();
        });
      }
    }
    // Made plain only once the new field holds the focus: a field that loses its editability while
    // focused makes the page lay itself out on the spot.
    if (previous !== null) {
      const old = previous;
      if (editor !== null) editor.whenCaretPlaced(() => old.dispose());
      else old.dispose();
    }
  };
  const schedule = (): void => {
    if (queued) return;
    queued = true;
    // After the map binding's own update of this change, which is queued before this one.
    queueMicrotask(sync);
  };

  const unsubscribe = store.subscribe(schedule);
  // A title that becomes a field can change its topic's size: the relayout of the same change
  // then measures it with the field in place, rather than laying the map out a second time.
  const unhook = binding.beforeLayout(sync);
  sync();
  return () => {
    alive = false;
    unsubscribe();
    unhook();
    editor?.dispose();
    editor = null;
  };
}
