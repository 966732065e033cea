// Runs an import off the page's main thread: a large file is parsed and written as a map file text
// here, so the page keeps answering while it happens.
import { MapFileError, writeMapFile } from '../mapFile';
import { importBytes } from './importBytes';

export interface ImportRequest {
  readonly name: string;
  readonly bytes: Uint8Array;
}
export type ImportAnswer = { readonly ok: true; readonly text: string } | { readonly ok: false; readonly message: string; readonly mapFileError: boolean };

/** The map file text of a foreign file; fails as the importers do. */
export function foreignMapText(name: string, bytes: Uint8Array): string {
  return writeMapFile(importBytes(name, bytes));
}

function answer(request: ImportRequest): ImportAnswer {
  try {
    return { ok: true, text: foreignMapText(request.name, request.bytes) };
  } catch (e) {
    return { ok: false, message: e instanceof Error ? e.message : String(e), mapFileError: e instanceof MapFileError };
  }
}

const scope = globalThis as unknown as { onmessage: ((e: MessageEvent<ImportRequest>) => void) | null; postMessage(a: ImportAnswer): void; document?: unknown };
if (scope.document === undefined && typeof scope.postMessage === 'function') {
  scope.onmessage = (e) => scope.postMessage(answer(e.data));
}
