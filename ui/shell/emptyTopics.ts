// Removes a topic that was left empty when its title editing ended, with the step that created it.
import { keepEditingCount } from '../editor/commands';
import type { DocumentStore } from '../editor/model';

/** Turns of the event loop waited for commands that keep title editing alive, at most. */
export const KEEP_EDIT_WAITS = 20;

/**
 * Follows the store: when a change ends title editing without changing the document, the edited
 * topic is removed one turn later if it is empty and unreferenced, unless editing resumed on it
 * or it is the focus root. Returns the unsubscribe function.
 */
export function installEmptyTopicCleanup(
  store: DocumentStore,
  focusRootId: () => string | null,
  defer: (fn: () => void) => void = (fn) => void setTimeout(fn, 0),
): () => void {
  return store.subscribe((state, prev) => {
    const id = prev.selection.editingId;
    if (id === null || state.selection.editingId !== null || state.doc !== prev.doc) return;
    let waits = 0;
    const attempt = (): void => {
      if (keepEditingCount() > 0 && waits < KEEP_EDIT_WAITS) {
        waits++;
        defer(attempt);
        return;
      }
      if (store.selection.editingId === id || focusRootId() === id) return;
      store.removeEmptyTopic(id);
    };
    defer(attempt);
  });
}
