// The small editing state that starts and stops title editing, and the links between the
// title editor and the key dispatch (composition, the shown title element, typed start).
import type { DocumentStore } from '../model';

/** Where the caret goes when the next title editor opens: the end, the whole title, or an offset. */
export type Caret = 'end' | 'all' | number;

export interface CaretRequest {
  readonly caret: Caret;
  /** When set, replaces the title as the editor opens. */
  readonly text?: string;
}

/** The title element currently shown for typing, with its topic. */
export interface TitleElementLink {
  readonly id: string;
  readonly element: HTMLElement;
}

const DEFAULT_CARET: CaretRequest = { caret: 'end' };

let generation = 0;
let caretRequest: CaretRequest = DEFAULT_CARET;
let keepEditing = 0;
let composing = false;
let titleElement: TitleElementLink | null = null;
let typedStart: string | null = null;

export function startEditing(store: DocumentStore, id: string, caret: Caret = 'end', text?: string): void {
  generation++;
  caretRequest = text === undefined ? { caret } : { caret, text };
  store.setEditing(id);
}

export function stopEditing(store: DocumentStore): void {
  generation++;
  store.setEditing(null);
}

/** The caret request for the editor that opens now; it returns to the default once taken. */
export function takeCaretRequest(): CaretRequest {
  const r = caretRequest;
  caretRequest = DEFAULT_CARET;
  return r;
}

/** Commands started by `runKeepingEdit` whose follow-up has not run yet. */
export function keepEditingCount(): number {
  return keepEditing;
}

/**
 * Runs a command that restructures the outline while a title is edited; one event-loop turn
 * later editing continues on the same topic with the same caret, unless something else
 * started or stopped editing in between.
 */
export function runKeepingEdit<R>(
  store: DocumentStore,
  id: string,
  caret: Caret,
  command: () => R,
  defer: (fn: () => void) => void = (fn) => void setTimeout(fn, 0),
): R {
  keepEditing++;
  const gen = generation;
  const before = titleElement?.element ?? null;
  let result: R;
  try {
    result = command();
  } finally {
    defer(() => {
      keepEditing--;
      if (generation !== gen || !store.doc.nodes.has(id)) return;
      if (store.selection.editingId !== id) startEditing(store, id, caret);
      else if (titleElement?.id === id && !keptFocus(titleElement.element, before)) placeCaret(titleElement.element, caret);
    });
  }
  return result;
}

/**
 * The title element stayed in place with the focus through a command: its caret is where the
 * browser left it, moved on by any key typed since, so putting it back would undo those keys.
 */
function keptFocus(element: HTMLElement, before: HTMLElement | null): boolean {
  return element === before && element.isConnected && element.ownerDocument.activeElement === element;
}

/** An input-method composition is running in a title. */
export function isTitleComposing(): boolean {
  return composing;
}
export function setTitleComposing(value: boolean): void {
  composing = value;
}

/** The title editor created last registers its element here, and clears it when it goes. */
export function setTitleElement(link: TitleElementLink | null): void {
  titleElement = link;
}
export function currentTitleElement(): TitleElementLink | null {
  return titleElement;
}

/** Beginning editing by typing into an armed title: remembers the topic and makes it the edited one. */
export function beginTypedEditing(store: DocumentStore, id: string): void {
  typedStart = id;
  startEditing(store, id, 'end');
}
/** The topic whose editing began by typing into its armed title, or null. */
export function typedStartId(): string | null {
  return typedStart;
}
export function clearTypedStart(): void {
  typedStart = null;
}

/** Puts the caret into an editable element: at the end, around the whole text, or at a character offset. */
export function placeCaret(element: HTMLElement, caret: Caret): void {
  const doc = element.ownerDocument;
  const sel = doc.getSelection();
  if (!sel) return;
  if (doc.activeElement !== element) element.focus({ preventScroll: true });
  const range = doc.createRange();
  if (caret === 'all') {
    range.selectNodeContents(element);
  } else if (caret === 'end') {
    range.selectNodeContents(element);
    range.collapse(false);
  } else {
    const at = textPosition(element, Math.max(0, caret));
    range.setStart(at.node, at.offset);
    range.collapse(true);
  }
  sel.removeAllRanges();
  sel.addRange(range);
}

/**
 * The text node and offset of a character offset of the title text, walking text nodes in order (end
 * when beyond). Zero-width spaces (the filler of an empty title) are not characters of the title, as
 * `caretOffset` does not count them either.
 */
function textPosition(root: Node, offset: number): { node: Node; offset: number } {
  const walker = root.ownerDocument!.createTreeWalker(root, 4 /* NodeFilter.SHOW_TEXT */);
  let left = offset;
  let last: Text | null = null;
  for (let n = walker.nextNode(); n !== null; n = walker.nextNode()) {
    const t = n as Text;
    const data = t.data;
    let raw = 0;
    while (raw < data.length && (left > 0 || data[raw] === '\u200b')) {
      if (data[raw] !== '\u200b') left--;
      raw++;
    }
    if (left === 0) return { node: t, offset: raw };
    last = t;
  }
  return last ? { node: last, offset: last.data.length } : { node: root, offset: root.childNodes.length };
}

/** Resets the page-wide editing state; for tests and for leaving a map. */
export function resetEditingState(): void {
  caretRequest = DEFAULT_CARET;
  composing = false;
  titleElement = null;
  typedStart = null;
}
