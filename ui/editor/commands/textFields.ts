// Which focused elements are text fields of their own (their keys, undo and select-all stay
// theirs), and which focus counts as neutral for typing into a title.

/** Topic titles (in the map and the outline): never text targets, even while edited. */
const TITLE = '.qv-node__title, .qv-row__title, [data-title]';
/** The update banner and the notices: every element inside counts as a text target. */
const NOTICES = '.qv-notices, .qv-support';
/** The dialogs that hold the keys while open: the dialog, the tour and the assistant's dialogs. */
const MODAL = '[aria-modal="true"]';
const FIELD = 'input, textarea, select, [contenteditable]:not([contenteditable="false"]), .qv-field__input';
const TEXT_INPUT_TYPES = new Set(['text', 'search', 'url', 'email', 'password', 'tel', 'number', '']);

function asElement(target: EventTarget | null): Element | null {
  return target !== null && typeof (target as Element).closest === 'function' ? (target as Element) : null;
}

/** An element whose keys belong to itself rather than to the map. */
export function isTextTarget(target: EventTarget | null): boolean {
  const el = asElement(target);
  if (!el) return false;
  if (el.closest(NOTICES)) return true;
  return el.closest(TITLE) === null && el.closest(FIELD) !== null;
}

/** The focused element when it is a text area, a text-like input or an editable element that is a text target. */
export function focusedTextField(doc: Document = document): HTMLElement | null {
  const el = doc.activeElement;
  if (!(el instanceof HTMLElement) || !isTextTarget(el)) return null;
  if (el instanceof HTMLTextAreaElement) return el;
  if (el instanceof HTMLInputElement) return TEXT_INPUT_TYPES.has((el.getAttribute('type') ?? '').toLowerCase()) ? el : null;
  return el.isContentEditable || el.closest('[contenteditable]:not([contenteditable="false"])') !== null ? el : null;
}

/** A focused text field, or the focus anywhere in the update banner or a notice: chords belong there. */
export function focusKeepsChords(doc: Document = document): boolean {
  return focusedTextField(doc) !== null || doc.activeElement?.closest(NOTICES) != null;
}

/** A field inside a container marked "data-history": its undo and redo belong to the document. */
export function isRecordedField(target: EventTarget | null): boolean {
  return asElement(target)?.closest('[data-history]') != null;
}

/** A focused text field with its own text history (undo and redo stay in the field). */
export function textUndoField(doc: Document = document): HTMLElement | null {
  const field = focusedTextField(doc);
  return field && !isRecordedField(field) ? field : null;
}

/**
 * Nothing, the page body or root, the map, the outline column, a topic title or a button has the
 * focus. Nothing inside a modal dialog is neutral: its focus stays where the dialog put it.
 */
export function isNeutralFocus(element: Element | null): boolean {
  if (element === null) return true;
  if (element.closest(MODAL) !== null) return false;
  const doc = element.ownerDocument;
  if (element === doc.body || element === doc.documentElement || element.id === 'root') return true;
  if (element.classList.contains('qv-map') || element.classList.contains('qv-outline__col')) return true;
  if (element.closest(TITLE) !== null) return true;
  return element.tagName === 'BUTTON';
}
