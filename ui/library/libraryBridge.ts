// The page's view of the native library: one method per library command. Rejections pass through
// unchanged, so callers show the native error text.
import { invoke, invokeWithBody } from '../platform/ipc';
import { parseListing, type LibraryListing } from './libraryIndex';
import { utf8TextInSlices } from '../platform/slices';

/**
 * A map file's content: its text, or its UTF-8 bytes whole or in parts (in order, made on demand
 * as `invokeWithBody` takes them: a part is read only until the part after the next is asked for).
 */
export type MapContent = string | Uint8Array | Iterable<Uint8Array>;

/** A map file's content as text; a character may be split between two parts. */
export function mapContentText(content: MapContent): string {
  if (typeof content === 'string') return content;
  if (content instanceof Uint8Array) return new TextDecoder().decode(content);
  const decoder = new TextDecoder();
  let text = '';
  for (const part of content) text += decoder.decode(part, { stream: true });
  return text + decoder.decode();
}

/** What a map file's write did: its new modification time, and another program's version kept beside it. */
export interface WriteResult {
  /** The file's new modification time in milliseconds. */
  readonly at: number;
  /**
   * The identifier of a new map in the same folder that holds what another program had written to
   * the file since the page last read or wrote it; the write never replaces that version.
   */
  readonly kept?: string;
}

export interface LibraryBridge {
  open(): Promise<LibraryListing>;
  read(id: string, dir: string): Promise<string>;
  /**
   * A map file's UTF-8 bytes as they are stored, when this library can answer them undecoded; in
   * the buffer `into` when it is lent and holds them. The page builds its copy of the map on them:
   * a later write keeps whatever another program writes to the file meanwhile.
   */
  readBytes?(id: string, dir: string, into?: ArrayBuffer): Promise<Uint8Array>;
  /** Writes a map file. */
  write(id: string, dir: string, content: MapContent, create: boolean): Promise<WriteResult>;
  writeIndex(text: string): Promise<void>;
  trash(id: string, dir: string): Promise<void>;
  restore(id: string, dir: string): Promise<void>;
  discard(id: string, dir: string, expected: string): Promise<void>;
  move(id: string, from: string, to: string): Promise<void>;
  createFolder(dir: string, name: string): Promise<string>;
  renameFolder(path: string, name: string): Promise<string>;
  moveFolder(path: string, to: string): Promise<string>;
  trashFolder(path: string): Promise<string>;
  restoreFolder(token: string, path: string): Promise<string>;
  purge(id: string): Promise<void>;
  purgeFolder(token: string): Promise<void>;
  emptyTrash(): Promise<void>;
}

/** A command's rejection as an Error carrying the native text. */
async function call<T>(p: Promise<T>): Promise<T> {
  try {
    return await p;
  } catch (e) {
    throw e instanceof Error ? e : new Error(typeof e === 'string' ? e : JSON.stringify(e));
  }
}

const none = async (p: Promise<unknown>): Promise<void> => {
  await call(p);
};

/**
 * A map file as the native side answers it: its bytes, asked for undecoded (as one JSON string, a
 * large map would be unescaped in one long task of the page), or text from a side that gives none.
 */
const readStored = (id: string, dir: string, into?: ArrayBuffer, base = false): Promise<string | ArrayBuffer | Uint8Array> =>
  call(invoke<string | ArrayBuffer | Uint8Array>('library_read', { id, dir }, base ? { answer: 'bytes', base: '1' } : { answer: 'bytes' }, into));

/** The answer of a write that asked for the whole answer: {"modified", "kept"}, or the bare time of an older side. */
function writeResult(answer: unknown): WriteResult {
  const record = typeof answer === 'object' && answer !== null ? (answer as Record<string, unknown>) : null;
  const modified = record ? record.modified : answer;
  const at = typeof modified === 'number' && Number.isFinite(modified) ? modified : Date.now();
  const kept = record?.kept;
  return typeof kept === 'string' && /^[A-Za-z0-9_-]{1,64}$/.test(kept) ? { at, kept } : { at };
}

/** A raw answer's bytes without a copy: a new buffer, or a view on the buffer that was lent. */
const bytesOf = (answer: ArrayBuffer | Uint8Array): Uint8Array => (answer instanceof Uint8Array ? answer : new Uint8Array(answer));

export const nativeLibraryBridge: LibraryBridge = {
  open: async () => parseListing(await call(invoke<unknown>('library_open'))),
  read: async (id, dir) => {
    // Bytes are decoded a piece at a time.
    const answer = await readStored(id, dir);
    return typeof answer === 'string' ? answer : utf8TextInSlices(bytesOf(answer));
  },
  readBytes: async (id, dir, into) => {
    const answer = await readStored(id, dir, into, true);
    return typeof answer === 'string' ? new TextEncoder().encode(answer) : bytesOf(answer);
  },
  write: async (id, dir, content, create) => {
    const bytes = typeof content === 'string' ? new TextEncoder().encode(content) : content;
    const answer = await call(
      invokeWithBody<unknown>('library_write', bytes, {
        id,
        dir: encodeURIComponent(dir),
        create: create ? '1' : '0',
        answer: 'object',
      }),
    );
    return writeResult(answer);
  },
  writeIndex: (text) => none(invoke('library_write_index', { text })),
  trash: (id, dir) => none(invoke('library_trash', { id, dir })),
  restore: (id, dir) => none(invoke('library_restore', { id, dir })),
  discard: (id, dir, expected) => none(invoke('library_discard', { id, dir, expected })),
  move: (id, from, to) => none(invoke('library_move', { id, from, to })),
  createFolder: (dir, name) => call(invoke<string>('library_folder_create', { dir, name })),
  renameFolder: (path, name) => call(invoke<string>('library_folder_rename', { path, name })),
  moveFolder: (path, to) => call(invoke<string>('library_folder_move', { path, to })),
  trashFolder: (path) => call(invoke<string>('library_folder_trash', { path })),
  restoreFolder: (token, path) => call(invoke<string>('library_folder_restore', { token, path })),
  purge: (id) => none(invoke('library_purge', { id })),
  purgeFolder: (token) => none(invoke('library_folder_purge', { token })),
  emptyTrash: () => none(invoke('library_empty_trash')),
};
