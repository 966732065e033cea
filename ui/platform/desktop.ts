// Files, panels and windows as the page reaches them: through the native shell in the desktop
// application, through browser means in a plain browser, so the editor stays usable there.
import { safeLinkTarget } from './links';
import { IMAGE_EXTENSIONS, baseName, baseStem, extOf, imageMimeOf } from './paths';
import { FileTooLargeError, isDesktop, invoke, invokeWithBody, listen, nativeWindowLabel, shellOp, shellReadBytes } from './ipc';

export { FileTooLargeError, isDesktop };

export interface FileFilter {
  readonly name: string;
  readonly extensions: readonly string[];
}

export interface PickedFile {
  readonly name: string;
  readonly bytes: Uint8Array;
}

const nav: { platform?: string; userAgent?: string } | undefined = typeof navigator === 'undefined' ? undefined : navigator;

export const isMacPlatform: boolean = /Mac|iPhone|iPad/.test(nav?.platform || nav?.userAgent || '');

export const pageParams: URLSearchParams = new URLSearchParams(
  typeof location === 'undefined' ? '' : location.search,
);

// ---------------------------------------------------------------------------------------------
// Plain-browser stand-ins

const FS_PREFIX = 'qv:fs:';

export const browserFiles = {
  read(path: string): string | null {
    return localStorage.getItem(FS_PREFIX + path);
  },
  write(path: string, text: string): void {
    localStorage.setItem(FS_PREFIX + path, text);
  },
  exists(path: string): boolean {
    return localStorage.getItem(FS_PREFIX + path) !== null;
  },
  remove(path: string): void {
    localStorage.removeItem(FS_PREFIX + path);
  },
};

export function browserPickFile(accept: readonly string[]): Promise<{ name: string; text: string; bytes: Uint8Array } | null> {
  return new Promise((resolve) => {
    const input = document.createElement('input');
    input.type = 'file';
    input.accept = accept.map((e) => `.${e}`).join(',');
    input.style.display = 'none';
    let settled = false;
    const finish = (v: { name: string; text: string; bytes: Uint8Array } | null): void => {
      if (settled) return;
      settled = true;
      input.remove();
      resolve(v);
    };
    input.addEventListener('change', () => {
      const file = input.files?.[0];
      if (!file) return finish(null);
      void file.arrayBuffer().then((buf) => {
        const bytes = new Uint8Array(buf);
        finish({ name: file.name, text: new TextDecoder().decode(bytes), bytes });
      });
    });
    input.addEventListener('cancel', () => finish(null));
    document.body.appendChild(input);
    input.click();
  });
}

export function browserDownload(name: string, bytes: Uint8Array, mediaType: string): void {
  const url = URL.createObjectURL(new Blob([bytes.slice().buffer as ArrayBuffer], { type: mediaType }));
  const a = document.createElement('a');
  a.href = url;
  a.download = name;
  document.body.appendChild(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 1000);
}

// ---------------------------------------------------------------------------------------------
// The platform functions

export async function readFileBytes(path: string, limit?: number): Promise<Uint8Array> {
  if (isDesktop) return shellReadBytes(path, limit);
  const text = browserFiles.read(path);
  if (text === null) throw new Error(`No such file: ${path}`);
  return new TextEncoder().encode(text);
}

export async function writeFileBytes(path: string, bytes: Uint8Array, mediaType = 'application/octet-stream'): Promise<void> {
  if (isDesktop) {
    await invokeWithBody('write_document', bytes, { path: encodeURIComponent(path) });
    return;
  }
  browserDownload(baseName(path), bytes, mediaType);
}

/** The most a pasted file may hold before it is left out (a film copied by mistake is not read whole). */
const PASTED_FILE_LIMIT = 256 * 1024 * 1024;

/**
 * The files of the system clipboard that a paste event leaves out on the desktop: the files copied
 * in a file manager when there are any (unreadable ones left out), else a copied image as
 * "image.png". In a browser the paste events carry their own files, so there are none here.
 */
export async function systemClipboardFiles(): Promise<File[]> {
  if (!isDesktop) return [];
  const paths = await shellOp<unknown>('clipboard|read_files');
  if (Array.isArray(paths) && paths.length > 0) {
    const files = await Promise.all(
      paths.filter((p): p is string => typeof p === 'string').map(async (path) => {
        const name = baseName(path);
        const type = (IMAGE_EXTENSIONS as readonly string[]).includes(extOf(name)) ? imageMimeOf(name) : '';
        return readFileBytes(path, PASTED_FILE_LIMIT).then((bytes) => new File([bytes as BlobPart], name, { type }), () => null);
      }),
    );
    return files.filter((f): f is File => f !== null);
  }
  const image = await shellOp<unknown>('clipboard|read_image');
  return image instanceof ArrayBuffer ? [new File([image], 'image.png', { type: 'image/png' })] : [];
}

export async function pickOpenPath(filters: readonly FileFilter[] = []): Promise<string | null> {
  if (isDesktop) {
    const answer = await shellOp<unknown>('dialog|open', { filters, multiple: false, directory: false });
    return typeof answer === 'string' ? answer : null;
  }
  const picked = await browserPickFile(filters.flatMap((f) => f.extensions));
  if (!picked) return null;
  const path = `/browser/${picked.name}`;
  browserFiles.write(path, picked.text);
  return path;
}

export async function pickFileBytes(filters: readonly FileFilter[]): Promise<PickedFile | null> {
  if (isDesktop) {
    const path = await pickOpenPath(filters);
    return path === null ? null : { name: baseName(path), bytes: await readFileBytes(path) };
  }
  const picked = await browserPickFile(filters.flatMap((f) => f.extensions));
  return picked ? { name: picked.name, bytes: picked.bytes } : null;
}

/** The name the save panel proposes: the name with the filter's first extension. */
export function proposedName(name: string, filter: FileFilter): string {
  const ext = filter.extensions[0];
  return ext === undefined || name.endsWith(`.${ext}`) ? name : `${name}.${ext}`;
}

export async function pickSavePath(name: string, filter: FileFilter): Promise<string | null> {
  const ext = filter.extensions[0];
  const proposed = proposedName(name, filter);
  if (isDesktop) {
    const answer = await invoke<string | null>('save_panel', { name: proposed, filter: filter.name, ext: ext ?? '' });
    return typeof answer === 'string' ? answer : null;
  }
  return `/browser/${baseStem(proposed)}${ext === undefined ? '' : `.${ext}`}`;
}

export function windowLabel(): string {
  return isDesktop ? nativeWindowLabel() : 'browser';
}

/**
 * Asks every window of the application to close, one after the other. Each page runs its own close
 * handling on "qv:quit" (it saves first) and then closes its window.
 */
export async function closeAllWindows(): Promise<void> {
  if (!isDesktop) return;
  const labels = await shellOp<unknown>('window|list');
  for (const label of Array.isArray(labels) ? labels : []) {
    if (typeof label === 'string') await closeWindow(label);
  }
}

/** Asks one window (this page's unless named) to close through its page's close handling. */
export async function closeWindow(label: string = windowLabel()): Promise<void> {
  if (isDesktop) await shellOp('event|emit_to', { target: label, event: 'qv:quit' });
}

/**
 * Opens a web or mail address with the system's handler, or in a new tab of a plain browser.
 * Anything but http, https and mailto is refused here too: answers whether it was opened.
 */
export async function openLink(url: string): Promise<boolean> {
  const target = safeLinkTarget(url);
  if (target === null) return false;
  if (isDesktop) {
    await invoke('open_link', { url: target });
    return true;
  }
  return window.open(target, '_blank', 'noopener,noreferrer') !== null;
}

/** Subscribes to a native event; nothing happens in a plain browser. */
export function onNativeEvent<T>(event: string, handler: (payload: T) => void): () => void {
  return isDesktop ? listen<T>(event, handler) : () => undefined;
}
