// Copy, cut and paste of branches. The page's copy, cut and paste events carry the payload and its
// text outline when the map owns the event; anything else (a text field, a text selection, the
// settings page) is left to the system. The three actions drive the same events through the system's
// commands, with the asynchronous clipboard as the fallback, and a paste from text that this page
// copied itself still brings the whole payload back.
import { provideService } from '../actions';
import { anchorOf, deleteTopics, isTextTarget, type CommandEnv } from '../commands';
import { LimitError, ModelError, runOpSteps, topicCap, type DocumentStore, type EditOp, type MapDocument, type Recorded } from '../model';
import { nextTask, runInSlices } from '../../platform/slices';
import {
  copyPayload,
  payloadJson,
  payloadSteps,
  payloadText,
  renewIds,
  renewIdsSteps,
  textToPayloadSteps,
  type SubtreePayload,
} from './payload';

export const PAYLOAD_TYPE = 'application/x-trellune-subtree';
export const WEB_PAYLOAD_TYPE = `web ${PAYLOAD_TYPE}`;
/** How long a paste command waits for the system's own paste before reading the clipboard itself. */
const READ_DELAY_MS = 80;

export interface ClipboardHost {
  store(): DocumentStore | undefined;
  /** A document is open and shown (not the settings page). */
  docShown(): boolean;
  focusRootId(): string | null;
  /**
   * The Markdown reader for pasted text, refusing more topics than `room` with a `LimitError`; may
   * fail to load, then the plain outline rule reads it.
   */
  readText?: (text: string, room: number) => Promise<SubtreePayload | null>;
  /**
   * Makes the view ready, in tasks of its own, for the document a large paste is about to give
   * (measures its titles and lays it out), so that showing it is not one long task.
   */
  prepareView?: (doc: MapDocument) => Promise<void>;
  /** Puts an image file onto the topic (topic images). */
  insertImageBlob?: (topicId: string, file: File) => void;
}

let lastCopied: { payload: SubtreePayload; text: string } | null = null;

/** Forgets the last copied payload (tests). */
export function forgetLastCopied(): void {
  lastCopied = null;
}

function env(host: ClipboardHost): CommandEnv | null {
  const store = host.store();
  return store ? { store, focusRootId: host.focusRootId() } : null;
}

/** The selected topics (or the root) as the text outline and payload JSON; remembered for text-only pastes. */
export function copySelection(store: DocumentStore): { text: string; json: string } {
  const doc = store.doc;
  const ids = store.selection.ids.length > 0 ? store.selection.ids : [doc.rootId];
  const payload = copyPayload(doc, ids);
  // The JSON first: the outline, made as a string of many small strings, is not yet there to be
  // carried along by the collections that writing a large JSON text brings about.
  const json = payloadJson(payload);
  const text = payloadText(payload);
  lastCopied = { payload, text };
  return { text, json };
}

/** Inserts the payload's branches under the anchor, after its children, as one "Paste" step. */
export function pastePayload(store: DocumentStore, payload: SubtreePayload): boolean {
  return insertForest(store, renewIds(payload), anchorOf(store.doc, store.selection));
}

function insertForest(store: DocumentStore, { rootIds, nodes }: ReturnType<typeof renewIds>, parentId: string): boolean {
  if (rootIds.length === 0) return false;
  return store.dispatch({ type: 'subtree.insert', parentId, rootIds, nodes }, { label: 'Paste', select: rootIds });
}

/** Pastes of more topics than this are inserted in slices, and the view made ready before it shows them. */
const LARGE_PASTE = 2000;

/**
 * `insertForest` for a paste of any size: a large one is checked, copied and recorded in slices on
 * the document as it is, the view is made ready for the result, and the result is taken as one
 * "Paste" step. When the map changed meanwhile, the paste is made again on the map as it is now.
 */
async function insertForestInSlices(store: DocumentStore, forest: ReturnType<typeof renewIds>, size: number, parentId: string, host: Pick<ClipboardHost, 'prepareView'>): Promise<boolean> {
  const { rootIds, nodes } = forest;
  if (size < LARGE_PASTE || rootIds.length === 0) return insertForest(store, forest, parentId);
  const op: EditOp = { type: 'subtree.insert', parentId, rootIds, nodes };
  const options = { label: 'Paste', select: rootIds };
  const base = store.doc;
  let rec: Recorded;
  try {
    rec = await runInSlices(runOpSteps(base, op));
  } catch (e) {
    if (e instanceof LimitError || !(e instanceof ModelError)) throw e;
    return false;
  }
  if (store.doc === base) await host.prepareView?.(rec.doc);
  // The view's last step of work and showing the result are a task's work each.
  await nextTask();
  return store.commit(base, rec, op, options) || store.dispatch(op, options);
}

/**
 * The payload a paste brings: its own JSON, else the last copy when the text is that copy's, else the
 * text read as topics; inserted under the anchor the paste began with (the current one when that
 * went meanwhile). A large payload is read and made ready in short tasks, so the page goes on
 * answering. A paste that would pass a limit of the map is refused as soon as that shows, most
 * often while its topics are counted, before they are read; the store tells its listeners.
 */
export async function pasteFrom(store: DocumentStore, json: string | null, text: string, host: Pick<ClipboardHost, 'readText' | 'prepareView'> = {}): Promise<boolean> {
  const anchor = anchorOf(store.doc, store.selection);
  const room = Math.max(0, topicCap() - store.doc.nodes.size);
  try {
    let payload = json ? await runInSlices(payloadSteps(json, room)) : null;
    if (!payload && lastCopied && (text === '' || text === lastCopied.text)) payload = lastCopied.payload;
    if (!payload && text !== '') payload = (await runInSlices(payloadSteps(text, room))) ?? (await readPastedText(text, room, host));
    if (!payload) return false;
    const forest = await runInSlices(renewIdsSteps(payload));
    const size = Object.keys(forest.nodes).length;
    return await insertForestInSlices(store, forest, size, store.doc.nodes.has(anchor) ? anchor : anchorOf(store.doc, store.selection), host);
  } catch (e) {
    if (!(e instanceof LimitError)) throw e;
    store.tellRefusal(e);
    return false;
  }
}

/** The page's Markdown reader for pasted text, loaded when first needed; a long text is read in slices. */
export async function readPastedMarkdown(text: string, room: number): Promise<SubtreePayload | null> {
  return runInSlices((await import('../../library/interchange/markdown')).markdownToPayloadSteps(text, room));
}

/** Pasted text as topics through the Markdown reader, or the plain outline rule when that cannot be loaded. */
async function readPastedText(text: string, room: number, host: Pick<ClipboardHost, 'readText'>): Promise<SubtreePayload | null> {
  const byOutline = () => runInSlices(textToPayloadSteps(text, room));
  if (!host.readText) return byOutline();
  let read: Promise<SubtreePayload | null>;
  try {
    read = host.readText(text, room);
  } catch {
    return byOutline();
  }
  return read.catch((e: unknown) => {
    if (e instanceof LimitError) throw e;
    return byOutline();
  });
}

function isEligible(host: ClipboardHost, event: Event): boolean {
  const store = host.store();
  if (!store || !host.docShown()) return false;
  if (store.selection.editingId !== null || store.selection.ids.length === 0) return false;
  if (isTextTarget(event.target) || isTextTarget(document.activeElement)) return false;
  const selected = document.getSelection()?.toString() ?? '';
  return selected.trim() === '';
}

/** What a paste brings, read from its event while the event lasts. */
export interface PasteContent {
  readonly files: readonly File[];
  readonly text: string;
  readonly payload: string | null;
}

/** Where the desktop finds the files and images of the system clipboard; none in a browser. */
let systemFiles: (() => Promise<File[]>) | null = null;

/** Sets how the page reads the system clipboard's files (the desktop shell). */
export function setSystemClipboardFiles(read: (() => Promise<File[]>) | null): void {
  systemFiles = read;
}

/**
 * The paste's content. The desktop web view hands a paste neither a copied image nor the files
 * copied in a file manager — no data at all, or only their addresses — so then the files come from
 * the system clipboard (later: the caller must decide at once whether it takes the paste), and
 * their names stand in for a missing text, as they would elsewhere.
 */
export function pasteContent(data: DataTransfer): PasteContent | Promise<PasteContent> {
  const files = Array.from(data.files ?? []);
  const content = { files, text: data.getData('text/plain') || '', payload: data.getData(PAYLOAD_TYPE) || null };
  return withSystemFiles(content, files.length === 0 && (data.types.length === 0 || data.types.includes('text/uri-list')));
}

function withSystemFiles(content: PasteContent, lacksFiles: boolean): PasteContent | Promise<PasteContent> {
  const read = systemFiles;
  if (read === null || !lacksFiles) return content;
  return read().then(
    (found) => ({ files: found, text: content.text || found.map((f) => f.name).join('\n'), payload: content.payload }),
    () => content,
  );
}

/** The first image file of the paste when its text is only that file's name (a file copied in a file manager). */
export function imageFromPaste(content: Pick<PasteContent, 'files' | 'text'>): File | null {
  const files = content.files;
  const image = files.find((f) => f.type.startsWith('image/'));
  if (!image) return null;
  const names = new Set<string>();
  for (const f of files) {
    names.add(f.name);
    const dot = f.name.lastIndexOf('.');
    if (dot > 0) names.add(f.name.slice(0, dot));
  }
  const lines = content.text.split(/\r\n|\r|\n/).map((l) => l.trim()).filter((l) => l !== '');
  const lastSegment = (line: string): string => {
    const seg = line.replace(/[\\/]+$/, '');
    const cut = seg.slice(Math.max(seg.lastIndexOf('/'), seg.lastIndexOf('\\')) + 1);
    try {
      return decodeURIComponent(cut);
    } catch {
      return cut;
    }
  };
  return lines.every((l) => names.has(l) || names.has(lastSegment(l))) ? image : null;
}

/** Puts a pasted image onto the topic, when the page can (set while the clipboard is installed). */
let insertImage: ((topicId: string, file: File) => void) | null = null;

/**
 * A paste into a title being edited: an image in it becomes the topic's image instead of text.
 * Answers whether it took the paste; when it did, the event's default is already prevented.
 */
export function pasteImageWhileEditing(event: ClipboardEvent, topicId: string): boolean {
  const data = event.clipboardData;
  const put = insertImage;
  if (!data || !put) return false;
  const content = pasteContent(data);
  if (!(content instanceof Promise)) {
    const image = imageFromPaste(content);
    if (!image) return false;
    event.preventDefault();
    put(topicId, image);
    return true;
  }
  // Nothing the title could take: only the system clipboard can say whether it holds an image.
  event.preventDefault();
  void content.then((c) => {
    const image = imageFromPaste(c);
    if (image) put(topicId, image);
  });
  return true;
}

/** Listens to the page's clipboard events and provides the clipboard service; returns the undo. */
export function installClipboard(host: ClipboardHost): () => void {
  let scheduled: ReturnType<typeof setTimeout> | null = null;
  const cancelRead = (): void => {
    if (scheduled !== null) clearTimeout(scheduled);
    scheduled = null;
  };
  const writeAsync = async (text: string, json: string): Promise<void> => {
    try {
      const item = new ClipboardItem({
        'text/plain': new Blob([text], { type: 'text/plain' }),
        [WEB_PAYLOAD_TYPE]: new Blob([json], { type: WEB_PAYLOAD_TYPE }),
      });
      await navigator.clipboard.write([item]);
    } catch {
      try {
        await navigator.clipboard.writeText(text);
      } catch {
        // The clipboard stays as the system left it.
      }
    }
  };
  const runCommand = (command: 'copy' | 'cut'): void => {
    const store = host.store();
    if (!store) return;
    let done = false;
    try {
      done = document.execCommand(command);
    } catch {
      done = false;
    }
    if (done) return;
    const { text, json } = copySelection(store);
    void writeAsync(text, json);
    if (command === 'cut') {
      const e = env(host);
      if (e) deleteTopics(e, false);
    }
  };
  /** An image file onto the one selected topic; anything else as branches. */
  const pasteNow = (store: DocumentStore, content: PasteContent): void => {
    const image = imageFromPaste(content);
    const ids = store.selection.ids;
    if (image && ids.length === 1 && host.insertImageBlob) {
      host.insertImageBlob(ids[0]!, image);
      return;
    }
    void pasteFrom(store, content.payload, content.text, host);
  };
  const readClipboard = async (): Promise<void> => {
    scheduled = null;
    const store = host.store();
    if (!store) return;
    let json: string | null = null;
    let text = '';
    try {
      if (typeof navigator.clipboard.read === 'function') {
        for (const item of await navigator.clipboard.read()) {
          if (item.types.includes(WEB_PAYLOAD_TYPE)) json = await (await item.getType(WEB_PAYLOAD_TYPE)).text();
          if (item.types.includes('text/plain')) text = await (await item.getType('text/plain')).text();
        }
      } else {
        text = await navigator.clipboard.readText();
      }
    } catch {
      return;
    }
    pasteNow(store, await withSystemFiles({ files: [], text, payload: json }, text === '' && json === null));
  };

  const onBefore = (e: Event): void => {
    if (isEligible(host, e)) e.preventDefault();
  };
  const onCopyOrCut = (e: ClipboardEvent): void => {
    const store = host.store();
    if (!store || !e.clipboardData || !isEligible(host, e)) return;
    e.preventDefault();
    const { text, json } = copySelection(store);
    e.clipboardData.setData('text/plain', text);
    try {
      e.clipboardData.setData(PAYLOAD_TYPE, json);
    } catch {
      // The plain text alone still pastes, and the last copied payload stands in for the rest.
    }
    if (e.type === 'cut') {
      const ce = env(host);
      if (ce) deleteTopics(ce, false);
    }
  };
  const onPaste = (e: ClipboardEvent): void => {
    const store = host.store();
    if (!store || !isEligible(host, e)) return;
    cancelRead();
    e.preventDefault();
    const data = e.clipboardData;
    if (!data) return;
    const content = pasteContent(data);
    if (content instanceof Promise) void content.then((c) => pasteNow(store, c));
    else pasteNow(store, content);
  };

  const listeners: [string, (e: Event) => void][] = [
    ['beforecopy', onBefore],
    ['beforecut', onBefore],
    ['beforepaste', onBefore],
    ['copy', onCopyOrCut as (e: Event) => void],
    ['cut', onCopyOrCut as (e: Event) => void],
    ['paste', onPaste as (e: Event) => void],
  ];
  for (const [type, fn] of listeners) document.addEventListener(type, fn);
  insertImage = host.insertImageBlob ?? null;
  const withdraw = provideService('clipboard', {
    copy: () => runCommand('copy'),
    cut: () => runCommand('cut'),
    paste: () => {
      cancelRead();
      scheduled = setTimeout(() => void readClipboard(), READ_DELAY_MS);
      return false;
    },
  });
  return () => {
    cancelRead();
    withdraw();
    insertImage = null;
    for (const [type, fn] of listeners) document.removeEventListener(type, fn);
  };
}
