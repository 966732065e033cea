// The in-place title editor: makes a topic's title span a plain-text field. Armed (the topic is the
// only selected one) it takes nothing but typed text, which starts editing at once, input methods
// included; editing, every change of the text is dispatched at once as the topic's new title and
// merged into one undo step per run of typing.
import {
  beginTypedEditing,
  clearTypedStart,
  currentTitleElement,
  isNeutralFocus,
  isTitleComposing,
  keepEditingCount,
  placeCaret,
  setTitleComposing,
  setTitleElement,
  startEditing,
  stopEditing,
  takeCaretRequest,
  typedStartId,
  type Caret,
} from '../commands';
import { pasteImageWhileEditing } from '../clipboard/clipboard';
import type { TopicSize } from '../layout';
import { translate } from '../messages/messages';
import type { DocumentStore } from '../model';
import { modalCount, modalCountStore } from '../overlays/modalScope';
import { titleText, titleTextOf } from './topicElement';

export interface TitleEditorOptions {
  /** Told the topic element's size while the title is edited, and null when editing ends. */
  readonly onSize?: (id: string, size: TopicSize | null) => void;
  /**
   * A field that opens for editing without the focus takes it once the frame that shows it is
   * painted, or sooner when a key or a press comes first. Focusing lays the page out on the spot:
   * a key that makes a new row would otherwise lay it out once for the focus and again for its frame.
   */
  readonly caretAfterFrame?: boolean;
}

/** Whether this web view edits plain text natively (then no formatting can get in). */
export const PLAIN_TEXT_EDITING = ((): boolean => {
  if (typeof document === 'undefined') return false;
  const probe = document.createElement('span');
  try {
    probe.contentEditable = 'plaintext-only';
  } catch {
    return false;
  }
  return probe.contentEditable === 'plaintext-only';
})();

const ATTRIBUTES = ['contenteditable', 'spellcheck', 'autocorrect', 'autocapitalize', 'role', 'aria-label', 'aria-multiline'];

export class TitleEditor {
  private topicId: string | null = null;
  private mode: 'armed' | 'editing' | null = null;
  private observer: ResizeObserver | null = null;
  private sized = false;
  private disposed = false;
  private released = false;
  /** A caret placement waiting for the frame, and what waits for it. */
  private pendingCaret: (() => void) | null = null;
  private afterCaret: (() => void)[] = [];
  /** What this field was when a dialog took its focus: so it is again when the dialog hands it back. */
  private beforeDialog: 'editing' | 'armed' | null = null;

  constructor(
    readonly element: HTMLElement,
    private readonly store: DocumentStore,
    private readonly options: TitleEditorOptions = {},
  ) {
    const el = element;
    el.classList.add('qv-editable');
    el.setAttribute('contenteditable', PLAIN_TEXT_EDITING ? 'plaintext-only' : 'true');
    el.setAttribute('spellcheck', 'false');
    el.setAttribute('autocorrect', 'off');
    el.setAttribute('autocapitalize', 'off');
    el.setAttribute('role', 'textbox');
    el.setAttribute('aria-label', translate('node.titleField'));
    el.setAttribute('aria-multiline', 'true');
    el.addEventListener('beforeinput', this.onBeforeInput);
    el.addEventListener('input', this.onInput);
    el.addEventListener('compositionstart', this.onCompositionStart);
    el.addEventListener('compositionend', this.onCompositionEnd);
    el.addEventListener('paste', this.onPaste);
    el.addEventListener('blur', this.onBlur);
    el.ownerDocument.addEventListener('focusin', this.onFocusIn);
  }

  get id(): string | null {
    return this.topicId;
  }

  /**
   * Shows the title of a topic, armed or being edited; called after every change of the store. An
   * armed title takes the keyboard focus unless `focus` is false (`focusArmed` gives it later).
   */
  show(id: string, armed: boolean, focus = true): void {
    const el = this.element;
    const title = this.store.doc.nodes.get(id)?.title ?? '';
    if (id !== this.topicId) {
      this.topicId = id;
      this.mode = null;
      this.beforeDialog = null;
      if (!isTitleComposing() && titleTextOf(el) !== title) el.textContent = titleText(title);
      setTitleElement({ id, element: el });
    }
    const mode = armed ? 'armed' : 'editing';
    if (mode !== this.mode) {
      const was = this.mode;
      this.mode = mode;
      el.classList.toggle('is-armed', armed);
      if (armed) {
        this.stopTracking();
        if (!isTitleComposing() && titleTextOf(el) !== title) el.textContent = titleText(title);
        if (focus) this.focusArmed();
      } else {
        this.enterEditing(id, title, was);
      }
      return;
    }
    // The title changed from elsewhere (undo, the assistant): the field follows.
    if (!isTitleComposing() && titleTextOf(el) !== title) {
      el.textContent = titleText(title);
      if (el.ownerDocument.activeElement === el) placeCaret(el, 'end');
    }
  }

  /** Gives an armed title the keyboard focus when nothing else holds it. */
  focusArmed(): void {
    const el = this.element;
    if (this.mode === 'armed' && !this.released && isNeutralFocus(el.ownerDocument.activeElement)) placeCaret(el, 'end');
  }

  /**
   * Lets go of the topic: its size no longer drives the layout and a composition in it is over.
   * The span stays a field until `dispose`.
   */
  release(): void {
    if (this.released) return;
    this.released = true;
    this.settleCaret(true);
    this.stopTracking();
    if (currentTitleElement()?.element === this.element) setTitleElement(null);
    setTitleComposing(false);
  }

  /**
   * Runs `fn` once this field holds the focus it was opened with: at once, unless its caret is
   * still waiting for the frame (then `fn` also runs if the wait is given up).
   */
  whenCaretPlaced(fn: () => void): void {
    if (this.pendingCaret === null) fn();
    else this.afterCaret.push(fn);
  }

  /** Makes the span a plain title again. */
  dispose(): void {
    if (this.disposed) return;
    this.release();
    this.disposed = true;
    const el = this.element;
    el.removeEventListener('beforeinput', this.onBeforeInput);
    el.removeEventListener('input', this.onInput);
    el.removeEventListener('compositionstart', this.onCompositionStart);
    el.removeEventListener('compositionend', this.onCompositionEnd);
    el.removeEventListener('paste', this.onPaste);
    el.removeEventListener('blur', this.onBlur);
    el.ownerDocument.removeEventListener('focusin', this.onFocusIn);
    el.classList.remove('qv-editable', 'is-armed');
    for (const a of ATTRIBUTES) el.removeAttribute(a);
  }

  private get editing(): boolean {
    return this.topicId !== null && this.store.selection.editingId === this.topicId;
  }

  private enterEditing(id: string, title: string, was: 'armed' | 'editing' | null): void {
    const el = this.element;
    this.startTracking(id);
    if (typedStartId() === id || isTitleComposing()) {
      // The user's typing started it: what was typed stays as it is.
      clearTypedStart();
      takeCaretRequest();
      return;
    }
    const request = takeCaretRequest();
    if (request.text !== undefined) {
      el.textContent = titleText(request.text);
      if (request.text !== title) this.dispatchTitle(id, request.text);
    } else if (was === null && titleTextOf(el) !== title) {
      el.textContent = titleText(title);
    }
    this.placeCaret(request.caret);
  }

  private placeCaret(caret: Caret): void {
    this.settleCaret(false);
    const el = this.element;
    const win = el.ownerDocument.defaultView;
    if (!this.options.caretAfterFrame || win === null || el.ownerDocument.activeElement === el) {
      setCaret(el, caret);
      this.settleCaret(true);
      return;
    }
    let frame = 0;
    let timer: ReturnType<typeof setTimeout> | undefined;
    let unwatch: (() => void) | undefined;
    const place = (): void => {
      if (modalCount() > 0 && !this.released && this.editing) {
        // A dialog that opened meanwhile (the tour on a first start) keeps the keys: the caret comes
        // once the last dialog has closed and handed its focus back.
        stopWaiting();
        unwatch ??= modalCountStore.subscribe((s) => {
          if (s.count === 0) timer = setTimeout(place, 0);
        });
        return;
      }
      this.settleCaret(false);
      if (!this.released && this.editing) setCaret(el, caret);
      this.settleCaret(true);
    };
    const stopWaiting = (): void => {
      win.cancelAnimationFrame(frame);
      clearTimeout(timer);
      win.removeEventListener('keydown', place, true);
      win.removeEventListener('pointerdown', place, true);
    };
    const cancel = (): void => {
      stopWaiting();
      unwatch?.();
    };
    // A key or a press meanwhile must reach the new field, not the one that had the focus.
    win.addEventListener('keydown', place, true);
    win.addEventListener('pointerdown', place, true);
    // A task queued from the frame's callback runs once that frame is painted.
    frame = win.requestAnimationFrame(() => {
      timer = setTimeout(place, 0);
    });
    this.pendingCaret = cancel;
  }

  /** Gives up a wait for the frame; `thenRun` runs what waited for the caret. */
  private settleCaret(thenRun: boolean): void {
    this.pendingCaret?.();
    this.pendingCaret = null;
    if (!thenRun) return;
    const waiting = this.afterCaret;
    this.afterCaret = [];
    for (const fn of waiting) fn();
  }

  private dispatchTitle(id: string, text: string): void {
    this.store.dispatch(
      { type: 'node.setTitle', id, title: text },
      { coalesceKey: `title:${id}`, select: { ids: [id], anchorId: id, editingId: id, extraId: null } },
    );
  }

  /** The text of the field becomes the title; typing into an armed field starts editing first. */
  private inputStep(): void {
    const id = this.topicId;
    if (id === null || isTitleComposing() || this.released) return;
    const text = titleTextOf(this.element);
    const title = this.store.doc.nodes.get(id)?.title;
    if (title === undefined) return;
    if (!this.editing) {
      if (text === title) return;
      beginTypedEditing(this.store, id);
    }
    if (text !== title) this.dispatchTitle(id, text);
  }

  private readonly onBeforeInput = (event: InputEvent): void => {
    const id = this.topicId;
    if (id === null) return;
    if (this.editing) {
      if (!PLAIN_TEXT_EDITING && event.inputType.startsWith('format')) event.preventDefault();
      return;
    }
    if (event.inputType === 'insertText' || event.inputType === 'insertCompositionText') {
      beginTypedEditing(this.store, id);
      return;
    }
    event.preventDefault();
  };

  private readonly onInput = (): void => this.inputStep();

  private readonly onCompositionStart = (): void => {
    setTitleComposing(true);
    if (this.topicId !== null && !this.editing) beginTypedEditing(this.store, this.topicId);
  };

  private readonly onCompositionEnd = (): void => {
    setTitleComposing(false);
    this.inputStep();
  };

  private readonly onPaste = (event: ClipboardEvent): void => {
    if (!this.editing) return;
    if (this.topicId !== null && pasteImageWhileEditing(event, this.topicId)) return;
    if (PLAIN_TEXT_EDITING) return;
    // A rich paste would bring markup into the title: only the plain text goes in.
    event.preventDefault();
    const text = event.clipboardData?.getData('text/plain') ?? '';
    insertPlainText(this.element, text);
    this.inputStep();
  };

  private readonly onBlur = (): void => {
    if (this.released) return;
    const wasEditing = this.editing;
    if (wasEditing) this.inputStep();
    const id = this.topicId;
    const el = this.element;
    setTimeout(() => {
      const doc = el.ownerDocument;
      // Switching to another application keeps the editing; a click elsewhere in the page ends it.
      if (keepEditingCount() > 0 || doc.activeElement === el || !doc.hasFocus()) return;
      const edited = wasEditing && this.store.selection.editingId === id;
      this.beforeDialog = modalCount() > 0 ? (edited ? 'editing' : 'armed') : null;
      if (edited) stopEditing(this.store);
    }, 0);
  };

  private readonly onFocusIn = (event: FocusEvent): void => {
    if (event.target === this.element) {
      this.focusReturned();
      return;
    }
    if (modalCount() === 0) this.beforeDialog = null;
    // The store may have ended the editing before this field has heard of it (a search closing
    // selects its hit and gives the map the focus in one step): the title is armed all the same.
    if (this.mode === null || this.editing) return;
    const target = event.target;
    if (target instanceof Element && (target.classList.contains('qv-map') || target.classList.contains('qv-outline__col'))) {
      placeCaret(this.element, 'end');
    }
  };

  /**
   * A dialog closing hands the focus back to this field, which the browser puts at the start of
   * the text: the editing the dialog interrupted goes on with the whole title selected, and an
   * armed title gets its caret at the end, where typing into it goes.
   */
  private focusReturned(): void {
    const id = this.topicId;
    const before = this.beforeDialog;
    this.beforeDialog = null;
    if (before === null || id === null || this.released || this.mode !== 'armed' || this.editing) return;
    if (before === 'editing' && this.store.doc.nodes.has(id)) startEditing(this.store, id, 'all');
    else placeCaret(this.element, 'end');
  }

  /** While the title is edited, the topic's box size drives the layout so the map makes room live. */
  private startTracking(id: string): void {
    const onSize = this.options.onSize;
    const box = this.element.closest<HTMLElement>('.qv-node');
    if (!onSize || !box || this.observer || typeof ResizeObserver !== 'function') return;
    this.observer = new ResizeObserver(() => {
      if (box.offsetWidth === 0 && box.offsetHeight === 0) return;
      this.sized = true;
      onSize(id, { w: box.offsetWidth, h: box.offsetHeight });
    });
    this.observer.observe(box);
  }

  private stopTracking(): void {
    this.observer?.disconnect();
    this.observer = null;
    if (this.sized && this.topicId !== null) this.options.onSize?.(this.topicId, null);
    this.sized = false;
  }
}

/** Focuses a field without scrolling and places the caret: at the end, the start, an offset, or around all. */
export function setCaret(element: HTMLElement, caret: Caret | 'start'): void {
  placeCaret(element, caret === 'start' ? 0 : caret);
}

/** The number of characters before the selection's start inside an element; 0 when it is elsewhere. */
export function caretOffset(element: HTMLElement): number {
  const sel = element.ownerDocument.getSelection();
  if (!sel || sel.rangeCount === 0) return 0;
  const range = sel.getRangeAt(0);
  if (!element.contains(range.startContainer)) return 0;
  const before = element.ownerDocument.createRange();
  before.selectNodeContents(element);
  before.setEnd(range.startContainer, range.startOffset);
  return before.toString().replace(/\u200b/g, '').length;
}

/** The length of the selected text. */
export function selectedLength(doc: Document = document): number {
  return doc.getSelection()?.toString().length ?? 0;
}

/** The caret is on the element's first line (true without a caret). */
export function caretOnFirstLine(element: HTMLElement): boolean {
  const caret = caretBox(element);
  if (!caret) return true;
  return caret.top - element.getBoundingClientRect().top < 0.8 * lineHeight(element);
}

/** The caret is on the element's last line (true without a caret). */
export function caretOnLastLine(element: HTMLElement): boolean {
  const caret = caretBox(element);
  if (!caret) return true;
  return element.getBoundingClientRect().bottom - caret.bottom < 0.8 * lineHeight(element);
}

function lineHeight(element: HTMLElement): number {
  const v = parseFloat(getComputedStyle(element).lineHeight);
  return Number.isFinite(v) && v > 0 ? v : 20;
}

/** The caret's box: from the collapsed selection, else from a zero-width space put there for a moment. */
function caretBox(element: HTMLElement): DOMRect | null {
  const sel = element.ownerDocument.getSelection();
  if (!sel || sel.rangeCount === 0) return null;
  const range = sel.getRangeAt(0).cloneRange();
  if (!element.contains(range.startContainer)) return null;
  range.collapse(true);
  const box = range.getBoundingClientRect();
  if (box.height > 0 || box.top !== 0) return box;
  const probe = element.ownerDocument.createTextNode('\u200b');
  range.insertNode(probe);
  const measured = document.createRange();
  measured.selectNodeContents(probe);
  const r = measured.getBoundingClientRect();
  const parent = probe.parentNode;
  probe.remove();
  parent?.normalize();
  return r;
}

function insertPlainText(element: HTMLElement, text: string): void {
  const sel = element.ownerDocument.getSelection();
  if (!sel || sel.rangeCount === 0) return;
  const range = sel.getRangeAt(0);
  if (!element.contains(range.startContainer)) return;
  range.deleteContents();
  const node = element.ownerDocument.createTextNode(text);
  range.insertNode(node);
  range.setStartAfter(node);
  range.collapse(true);
  sel.removeAllRanges();
  sel.addRange(range);
}
