// Files dragged onto the window: documents are imported as new maps; images dropped on a topic
// become its image, images dropped between topics become new image topics at the slot that topic
// dragging would use. In the desktop application the window's native drag-and-drop reports the
// files' paths and the pointer (the shell lets the dropped files into the file scope first); in a
// plain browser the page's own drag events do, with the files themselves. Which files, which target
// and what happens are decided by small pure functions, so that both sources share them.
import { createStore } from 'zustand/vanilla';
import type { DocumentStore } from '../editor/model';
import { translate } from '../editor/messages/messages';
import { alertDialog } from '../editor/overlays';
import { indicatorBar, mapDropTarget, type DropLine } from '../editor/map/dropTargets';
import type { MapRenderer } from '../editor/map/renderer';
import type { ViewStore } from '../editor/map/viewStore';
import { IDENTITY } from '../editor/map/zoomMath';
import { activeOutline, outlineDropAt, showOutlineFileDrop, type OutlineDropPlace } from '../editor/outline';
import { errorText } from './documentController';
import { importKind } from './importFile';
import { baseName } from '../platform/paths';
import { isDesktop, onNativeEvent, readFileBytes } from '../platform/desktop';
import { insertImageTopics, isImageName, setTopicImage, type ImagePlace, type NamedBytes } from './topicImages';

/** The topic highlighted as the target of an image drag. */
export const fileDropTarget = createStore<{ targetId: string | null }>()(() => ({ targetId: null }));

/** Where the drop indicator is drawn for a slot: the map's line, or the outline's place. */
export type DropMark = { readonly view: 'map'; readonly line: DropLine } | { readonly view: 'outline'; readonly place: OutlineDropPlace };

export type DropTarget =
  | { readonly kind: 'topic'; readonly id: string }
  | { readonly kind: 'space'; readonly place: ImagePlace; readonly mark: DropMark | null };

export type DropPlan =
  | { readonly kind: 'import'; readonly names: readonly string[] }
  | { readonly kind: 'image'; readonly name: string; readonly topicId: string }
  | { readonly kind: 'topics'; readonly names: readonly string[]; readonly place: ImagePlace };

/** What a drop does: documents win over images; images need a target, looked for only then. */
export function classifyDrop(names: readonly string[], targetAt: () => DropTarget | null): DropPlan | null {
  const imports = names.filter((n) => importKind(n) !== null);
  if (imports.length > 0) return { kind: 'import', names: imports };
  const images = names.filter(isImageName);
  if (images.length === 0) return null;
  const target = targetAt();
  if (target === null) return null;
  if (target.kind === 'topic') return { kind: 'image', name: images[0]!, topicId: target.id };
  return { kind: 'topics', names: images, place: target.place };
}

/** The parts of the page a drop looks at. */
export interface FileDropEnv {
  readonly store: DocumentStore;
  readonly view: ViewStore;
  readonly renderer: MapRenderer;
}

function mapElementOf(renderer: MapRenderer): HTMLElement | null {
  return renderer.overlayLayer?.closest<HTMLElement>('.qv-map') ?? null;
}

function inside(el: Element, x: number, y: number): boolean {
  const box = el.getBoundingClientRect();
  return x >= box.left && x < box.right && y >= box.top && y < box.bottom;
}

/** The target under a point of the window (CSS pixels), or null where nothing can be dropped. */
export function dropTargetAt(env: FileDropEnv, x: number, y: number): DropTarget | null {
  const { store, view, renderer } = env;
  const v = view.getState();
  if (v.presenting || !v.docOpen || v.page !== 'doc') return null;
  const doc = store.doc;
  const focus = v.focusRootId !== null && doc.nodes.has(v.focusRootId) ? v.focusRootId : doc.rootId;
  const fallback: ImagePlace = { parentId: focus, beforeId: null };
  if (v.mode === 'outline') {
    const binding = activeOutline();
    const hit = binding ? outlineDropAt(binding, doc, x, y) : null;
    if (hit === null) return null;
    if (hit.kind === 'topic') return hit;
    return { kind: 'space', place: { parentId: hit.place.parentId, beforeId: hit.place.beforeId }, mark: { view: 'outline', place: hit.place } };
  }
  const map = mapElementOf(renderer);
  if (!map || !inside(map, x, y)) return null;
  const node = document.elementFromPoint(x, y)?.closest<HTMLElement>('.qv-node[data-id]');
  const id = node && map.contains(node) && !node.classList.contains('qv-drag-ghost') ? node.getAttribute('data-id') : null;
  if (id !== null && doc.nodes.has(id)) return { kind: 'topic', id };
  const layout = renderer.layout;
  const slot = layout ? mapDropTarget(doc, layout, new Set(), renderer.toWorld(x, y, map)) : null;
  if (slot === null) return { kind: 'space', place: fallback, mark: null };
  return { kind: 'space', place: { parentId: slot.parentId, beforeId: slot.beforeId }, mark: { view: 'map', line: slot.line } };
}

// ---------------------------------------------------------------------------------------------
// Feedback while dragging

function showMapIndicator(renderer: MapRenderer, line: DropLine | null): void {
  const overlay = renderer.overlayLayer;
  let ind = overlay?.querySelector<HTMLElement>(':scope > .qv-drop-indicator[data-file-drop]') ?? null;
  if (line === null || !overlay) {
    ind?.remove();
    return;
  }
  if (!ind) {
    ind = document.createElement('div');
    ind.className = 'qv-drop-indicator';
    ind.dataset.fileDrop = '';
    overlay.append(ind);
  }
  const bar = indicatorBar(line, renderer.zoom?.get() ?? IDENTITY);
  ind.style.transform = `translate(${bar.left}px, ${bar.top}px)`;
  ind.style.width = `${bar.width}px`;
  ind.style.height = `${bar.height}px`;
}

function showMark(env: FileDropEnv, mark: DropMark | null): void {
  showMapIndicator(env.renderer, mark?.view === 'map' ? mark.line : null);
  const outline = activeOutline();
  if (outline) showOutlineFileDrop(outline, mark?.view === 'outline' ? mark.place : null);
}

function setHighlight(env: FileDropEnv, id: string | null): void {
  const before = fileDropTarget.getState().targetId;
  const els = (t: string): (HTMLElement | undefined)[] => [env.renderer.elements.get(t), activeOutline()?.rowElement(t)];
  if (before !== null && before !== id) for (const el of els(before)) el?.classList.remove('is-drop-target');
  // Added again on every move: a topic element made while the drag went on starts without it.
  if (id !== null) for (const el of els(id)) el?.classList.add('is-drop-target');
  if (before !== id) fileDropTarget.setState({ targetId: id });
}

/** Clears the highlighted topic and the drop indicator. */
export function clearDropFeedback(env: FileDropEnv): void {
  setHighlight(env, null);
  showMark(env, null);
}

/** Shows what dropping these files at the point would hit: only for images, never with documents. */
export function showDropFeedback(env: FileDropEnv, names: readonly string[], x: number, y: number): void {
  const wanted = !names.some((n) => importKind(n) !== null) && names.some(isImageName);
  const target = wanted ? dropTargetAt(env, x, y) : null;
  setHighlight(env, target?.kind === 'topic' ? target.id : null);
  showMark(env, target?.kind === 'space' ? target.mark : null);
}

// ---------------------------------------------------------------------------------------------
// The drop

/** A dropped file: its name, how to read it and how to import it. */
export interface DroppedFile {
  readonly name: string;
  read(): Promise<Uint8Array>;
  import(): Promise<unknown>;
}

async function readAll(files: readonly DroppedFile[]): Promise<NamedBytes[]> {
  const out: NamedBytes[] = [];
  for (const f of files) {
    try {
      out.push({ name: f.name, bytes: await f.read() });
    } catch (e) {
      await alertDialog(translate('io.imageFailed'), errorText(e));
    }
  }
  return out;
}

/** Does what dropping the files at the point means. */
export async function dropFiles(env: FileDropEnv, files: readonly DroppedFile[], x: number, y: number): Promise<void> {
  clearDropFeedback(env);
  const plan = classifyDrop(
    files.map((f) => f.name),
    () => dropTargetAt(env, x, y),
  );
  if (plan === null) return;
  const named = (names: readonly string[]): DroppedFile[] => {
    // Names can repeat (one name from two folders): each file is taken once, in order.
    const left = [...files];
    return names.map((n) => left.splice(left.findIndex((f) => f.name === n), 1)[0]!);
  };
  switch (plan.kind) {
    case 'import':
      for (const f of named(plan.names)) await f.import();
      return;
    case 'image': {
      const [file] = await readAll(named([plan.name]));
      if (file) await setTopicImage(env.store, file, plan.topicId);
      return;
    }
    case 'topics': {
      const read = await readAll(named(plan.names));
      if (read.length > 0) await insertImageTopics(env.store, read, plan.place);
      return;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// The listeners

/** What the shell reports of a drag over the window: physical pixels of the view. */
interface NativeDrag {
  readonly type: 'over' | 'drop' | 'leave';
  readonly paths: readonly string[];
  readonly x: number;
  readonly y: number;
}

function nativeDragOf(v: unknown): NativeDrag | null {
  if (typeof v !== 'object' || v === null) return null;
  const r = v as Record<string, unknown>;
  const type = r.type;
  if (type !== 'over' && type !== 'drop' && type !== 'leave') return null;
  const paths = Array.isArray(r.paths) ? r.paths.filter((p): p is string => typeof p === 'string') : [];
  const pos = typeof r.position === 'object' && r.position !== null ? (r.position as Record<string, unknown>) : {};
  const x = typeof pos.x === 'number' && Number.isFinite(pos.x) ? pos.x : 0;
  const y = typeof pos.y === 'number' && Number.isFinite(pos.y) ? pos.y : 0;
  return { type, paths, x, y };
}

export interface FileDropHost extends FileDropEnv {
  importPath(path: string): Promise<unknown>;
  importFile(name: string, bytes: Uint8Array): Promise<unknown>;
}

/** The name a browser drag's item would have, from its media type (names are unknown until the drop). */
function guessedName(item: DataTransferItem): string {
  if (item.kind !== 'file' || !item.type.startsWith('image/')) return '';
  const sub = item.type.slice('image/'.length);
  return `dragged.${sub === 'jpeg' ? 'jpg' : sub}`;
}

/** Installs the drop handling of the window; the returned function removes it. */
export function installFileDrop(host: FileDropHost): () => void {
  const stops: (() => void)[] = [];
  const on = <K extends keyof DocumentEventMap>(type: K, fn: (e: DocumentEventMap[K]) => void): void => {
    document.addEventListener(type, fn);
    stops.push(() => document.removeEventListener(type, fn));
  };
  const hasFiles = (e: DragEvent): boolean => e.dataTransfer?.types.includes('Files') ?? false;
  if (isDesktop) {
    // The web view's own handling would navigate to a dropped file: the shell's events do the work.
    on('dragover', (e) => e.preventDefault());
    on('drop', (e) => e.preventDefault());
    stops.push(
      onNativeEvent<unknown>('drag-drop', (payload) => {
        const d = nativeDragOf(payload);
        if (d === null) return;
        // The shell reports device pixels, the page works in CSS pixels.
        const ratio = window.devicePixelRatio || 1;
        const x = d.x / ratio;
        const y = d.y / ratio;
        if (d.type === 'leave') clearDropFeedback(host);
        else if (d.type === 'over') showDropFeedback(host, d.paths.map(baseName), x, y);
        else {
          const files = d.paths.map<DroppedFile>((path) => ({
            name: baseName(path),
            read: () => readFileBytes(path),
            import: () => host.importPath(path),
          }));
          void dropFiles(host, files, x, y).catch((e) => console.error('file drop', e));
        }
      }),
    );
  } else {
    on('dragover', (e) => {
      if (!hasFiles(e)) return;
      e.preventDefault();
      showDropFeedback(host, [...(e.dataTransfer?.items ?? [])].map(guessedName), e.clientX, e.clientY);
    });
    on('dragleave', (e) => {
      if (e.relatedTarget === null) clearDropFeedback(host);
    });
    on('drop', (e) => {
      if (!hasFiles(e)) return;
      e.preventDefault();
      const files = [...(e.dataTransfer?.files ?? [])].map<DroppedFile>((file) => ({
        name: file.name,
        read: async () => new Uint8Array(await file.arrayBuffer()),
        import: async () => host.importFile(file.name, new Uint8Array(await file.arrayBuffer())),
      }));
      void dropFiles(host, files, e.clientX, e.clientY).catch((err) => console.error('file drop', err));
    });
  }
  return () => {
    for (const stop of stops) stop();
    clearDropFeedback(host);
  };
}
