// The key dispatch: for every key press in the window it decides whether an input method,
// an open surface, a text field, the keymap or type-to-edit gets it.
import {
  anchorOf,
  beginTypedEditing,
  currentTitleElement,
  isNeutralFocus,
  isRecordedField,
  isTextTarget,
  isTitleComposing,
  placeCaret,
  startEditing,
} from '../commands';
import { actionRegistry, editorServices, type ActionContext, type ActionRegistry } from '../actions';
import { handleKeyInLayers } from '../overlays/keyLayers';
import { bindingFor, type KeyContext } from './bindings';
import { chordOf, IS_MAC } from './chord';

export interface KeyDispatchDeps {
  readonly actions: ActionRegistry;
  readonly ctx: ActionContext;
  readonly mac: boolean;
  /** The surfaces' key handlers, asked in order; true when one consumed the key. */
  readonly layers: (event: KeyboardEvent) => boolean;
}

export function defaultKeyDispatchDeps(): KeyDispatchDeps {
  return { actions: actionRegistry, ctx: editorServices, mac: IS_MAC, layers: handleKeyInLayers };
}

/** Chords that a text field keeps even when bound in every context. */
const FIELD_KEEPS = new Set(['edit.undo', 'edit.redo', 'node.toggleCollapse', 'zoom.in', 'zoom.out']);
const SCROLL_KEYS = new Set(['ArrowUp', 'ArrowDown', 'ArrowLeft', 'ArrowRight', 'Home', 'End', 'PageUp', 'PageDown']);

/** An input method is composing: the key (Enter, Tab, Escape included) belongs to it. */
export function isComposingEvent(event: Pick<KeyboardEvent, 'isComposing' | 'keyCode'>): boolean {
  return event.isComposing || event.keyCode === 229;
}

/** `edit-map` / `edit-outline` while a title is edited, else the view mode. */
export function currentKeyContext(ctx: ActionContext): KeyContext {
  const mode = ctx.get('view')?.mode() ?? 'map';
  const editing = (ctx.get('store')?.selection.editingId ?? null) !== null;
  return editing ? (mode === 'map' ? 'edit-map' : 'edit-outline') : mode;
}

/** Handles one key-down event of the window. */
export function dispatchKey(event: KeyboardEvent, deps: KeyDispatchDeps = defaultKeyDispatchDeps()): void {
  if (event.defaultPrevented) return;
  const { ctx, actions } = deps;
  const store = ctx.get('store');
  const view = ctx.get('view');

  if (isComposingEvent(event) || isTitleComposing()) {
    steerCompositionIntoTitle(ctx);
    return;
  }
  if (deps.layers(event)) return;
  if (actions.held() || view?.switching() === true) {
    event.preventDefault();
    return;
  }

  const chord = chordOf(event, deps.mac);
  if (isTextTarget(event.target)) {
    const binding = bindingFor(chord, 'map');
    if (!binding) return;
    const historyKey = binding.action === 'edit.undo' || binding.action === 'edit.redo';
    const runs = historyKey
      ? isRecordedField(event.target)
      : binding.ctx === 'any' && !FIELD_KEEPS.has(binding.action);
    if (runs) {
      event.preventDefault();
      actions.run(binding.action, 'key');
    }
    return;
  }

  const binding = bindingFor(chord, currentKeyContext(ctx));
  if (binding) {
    if (!actions.get(binding.action)) return;
    if (!actions.isEnabled(binding.action)) {
      event.preventDefault();
      return;
    }
    if (actions.run(binding.action, 'key')) event.preventDefault();
    return;
  }

  const docShown = store !== undefined && view !== undefined && view.docOpen() && !view.settingsShowing();
  if (!docShown) return;
  const sel = store.selection;
  const only = sel.ids.length === 1 ? sel.ids[0]! : null;
  const typed = [...event.key].length === 1 && event.key !== ' ';
  if (typed && only !== null && sel.editingId === null && !event.metaKey && !event.ctrlKey && !event.altKey) {
    const title = currentTitleElement();
    if (title !== null && title.id === only && title.element.classList.contains('is-armed')) {
      // The armed field takes the character itself.
      if (title.element.ownerDocument.activeElement !== title.element) placeCaret(title.element, 'end');
      beginTypedEditing(store, only);
    } else {
      event.preventDefault();
      startEditing(store, only, 'end', (store.doc.nodes.get(only)?.title ?? '') + event.key);
    }
    return;
  }
  if (SCROLL_KEYS.has(event.key) && targetIsArmedTitle(event.target)) event.preventDefault();
}

/** When the anchor's armed title is not focused and the focus is neutral, the composition goes into it. */
function steerCompositionIntoTitle(ctx: ActionContext): void {
  const store = ctx.get('store');
  if (!store || isTitleComposing() || store.selection.editingId !== null) return;
  const title = currentTitleElement();
  if (title === null || title.id !== anchorOf(store.doc, store.selection)) return;
  const el = title.element;
  const active = el.ownerDocument.activeElement;
  if (!el.classList.contains('is-armed') || active === el || !isNeutralFocus(active)) return;
  placeCaret(el, 'end');
}

function targetIsArmedTitle(target: EventTarget | null): boolean {
  return target instanceof Element && target.closest('.is-armed') !== null;
}

/** Listens for key-down events on the window; the returned function stops listening. */
export function installKeyDispatch(target: Window = window, deps?: KeyDispatchDeps): () => void {
  const listener = (event: KeyboardEvent) => dispatchKey(event, deps ?? defaultKeyDispatchDeps());
  target.addEventListener('keydown', listener);
  return () => target.removeEventListener('keydown', listener);
}
