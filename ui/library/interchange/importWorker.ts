// Runs an import off the page's main thread: a large file is parsed and written as a map file text
// here, so the page keeps answering while it happens.
import { setTopicCap } from '../../editor/model';
import { MapFileError, firstLine, writeMapFile } from '../mapFile';
import type { MessageKey } from '../../editor/messages/en';
import { importBytes } from './importBytes';
import { ImportError, type ImportParams } from './importError';

export interface ImportRequest {
  readonly name: string;
  readonly bytes: Uint8Array;
  /** The most topics a map may hold, as the page has it (`TOPIC_CAP` when absent). */
  readonly cap?: number;
}
export type ImportAnswer =
  | { readonly ok: true; readonly bytes: Uint8Array; readonly title: string }
  | { readonly ok: false; readonly message: string; readonly mapFileError: boolean; readonly key?: MessageKey; readonly params?: ImportParams };

/** The map file text of a foreign file; fails as the importers do. */
export function foreignMapText(name: string, bytes: Uint8Array): string {
  return writeMapFile(importBytes(name, bytes));
}

/** The map file as bytes with its title, ready for the library without parsing it again. */
function answer(request: ImportRequest): ImportAnswer {
  setTopicCap(request.cap ?? null);
  try {
    const doc = importBytes(request.name, request.bytes);
    const bytes = new TextEncoder().encode(writeMapFile(doc));
    return { ok: true, bytes, title: firstLine(doc.nodes.get(doc.rootId)?.title ?? '') };
  } catch (e) {
    if (e instanceof ImportError) return { ok: false, message: e.message, mapFileError: true, key: e.key, params: e.params };
    return { ok: false, message: e instanceof Error ? e.message : String(e), mapFileError: e instanceof MapFileError };
  }
}

const scope = globalThis as unknown as {
  onmessage: ((e: MessageEvent<ImportRequest>) => void) | null;
  postMessage(a: ImportAnswer, transfer: Transferable[]): void;
  document?: unknown;
};
if (scope.document === undefined && typeof scope.postMessage === 'function') {
  scope.onmessage = (e) => {
    const a = answer(e.data);
    scope.postMessage(a, a.ok ? [a.bytes.buffer] : []);
  };
}
