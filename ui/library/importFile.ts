// Files from outside the library become new library maps: a map file is checked and copied
// unchanged, any other format is converted through the interchange tree (off the main thread when
// the page can start a worker); the user's own file is never edited.
import { translate, type MessageKey, type MessageParams } from '../editor/messages/messages';
import { baseName, extOf } from '../platform/paths';
import { FileTooLargeError, isDesktop, pickFileBytes, pickOpenPath, readFileBytes } from '../platform/desktop';
import type { DocumentController, EncodedMapText } from './documentController';
import { errorText } from './documentController';
import { FOREIGN_EXTENSIONS } from './interchange/formats';
import { MAX_IMPORT_BYTES, tooLarge, tooManyTopics } from './interchange/importBytes';
import { ImportError } from './interchange/importError';
import type { ImportAnswer, ImportRequest } from './interchange/importWorker';
import { foreignMapText } from './interchange/importWorker';
import { MapFileError, TopicCapError, readMapFile } from './mapFile';
import { topicCap } from '../editor/model';

export { extOf };

export type ImportKind = 'trellune' | 'foreign';

export function importKind(name: string): ImportKind | null {
  const ext = extOf(name);
  if (ext === 'trellune') return 'trellune';
  return (FOREIGN_EXTENSIONS as readonly string[]).includes(ext) ? 'foreign' : null;
}

/** The map file text for an imported file, or a `MapFileError` telling why there is none. */
export function mapTextOf(name: string, bytes: Uint8Array): string {
  const kind = importKind(name);
  if (kind === null) throw new MapFileError(translate('doc.unsupported'));
  if (bytes.length > MAX_IMPORT_BYTES) throw tooLarge();
  if (kind === 'foreign') return foreignMapText(name, bytes);
  let text: string;
  try {
    text = new TextDecoder('utf-8', { fatal: true }).decode(bytes);
  } catch {
    throw new MapFileError('The file is not valid JSON.');
  }
  readMapFile(text);
  return text;
}

/**
 * `mapTextOf` in a worker for a foreign file, answered as UTF-8 bytes with the map's title so that
 * the page never holds, parses or encodes a large text; on the main thread when no worker can be
 * started (a plain test environment), with the same map and the same errors.
 */
export function mapTextOfAsync(name: string, bytes: Uint8Array): Promise<string | EncodedMapText> {
  if (importKind(name) !== 'foreign' || bytes.length > MAX_IMPORT_BYTES || typeof Worker === 'undefined') {
    return Promise.resolve().then(() => mapTextOf(name, bytes));
  }
  let worker: Worker;
  try {
    worker = new Worker(new URL('./interchange/importWorker.ts', import.meta.url), { type: 'module' });
  } catch {
    return Promise.resolve().then(() => mapTextOf(name, bytes));
  }
  return new Promise<string | EncodedMapText>((resolve, reject) => {
    worker.onmessage = (e: MessageEvent<ImportAnswer>) => {
      worker.terminate();
      const a = e.data;
      if (a.ok) resolve({ bytes: a.bytes, title: a.title });
      else if (a.key !== undefined) reject(new ImportError(a.key, a.params));
      else reject(a.mapFileError ? new MapFileError(a.message) : new Error(a.message));
    };
    worker.onerror = (e) => {
      // The worker could not start or crashed: the import runs here instead.
      e.preventDefault();
      worker.terminate();
      try {
        resolve(mapTextOf(name, bytes));
      } catch (err) {
        reject(err instanceof Error ? err : new Error(String(err)));
      }
    };
    const request: ImportRequest = { name, bytes, cap: topicCap() };
    worker.postMessage(request);
  });
}

/** What the import dialog says of a failure: a keyed refusal in the user's language, a map file's as it stands. */
export function importErrorText(e: unknown): string {
  // A map file of more topics than a map may hold is worded as a foreign file is.
  const keyed = e instanceof TopicCapError ? tooManyTopics(e.cap) : e;
  if (keyed instanceof ImportError) return translate(keyed.key, keyed.params as MessageParams<MessageKey>);
  return e instanceof MapFileError ? e.message : errorText(e);
}

export class Importer {
  constructor(
    private readonly controller: DocumentController,
    private readonly alert: (title: string, message: string) => Promise<void>,
  ) {}

  /** Adds the file to the library beside the open map and opens it; answers its identifier. */
  async importFile(name: string, bytes: Uint8Array): Promise<string | null> {
    try {
      const text = await mapTextOfAsync(name, bytes);
      const folder = this.controller.targetFolder(this.controller.open.getState().id);
      return await this.controller.addAndOpen(text, folder);
    } catch (e) {
      void this.alert(translate('io.importFailed', { name }), importErrorText(e));
      return null;
    }
  }

  async importPath(path: string): Promise<string | null> {
    const name = baseName(path);
    if (importKind(name) === null) {
      void this.alert(translate('io.importFailed', { name }), translate('doc.unsupported'));
      return null;
    }
    let bytes: Uint8Array;
    try {
      bytes = await readFileBytes(path, MAX_IMPORT_BYTES);
    } catch (e) {
      const detail = e instanceof FileTooLargeError ? importErrorText(tooLarge()) : translate('doc.readFailed', { detail: errorText(e) });
      void this.alert(translate('io.importFailed', { name }), detail);
      return null;
    }
    return this.importFile(name, bytes);
  }

  /** The open panel, one file of any type; in a plain browser the picked file is imported as it is. */
  async importWithDialog(): Promise<string | null> {
    if (!isDesktop) {
      const picked = await pickFileBytes([]);
      return picked ? this.importFile(picked.name, picked.bytes) : null;
    }
    const path = await pickOpenPath();
    return path === null ? null : this.importPath(path);
  }
}
