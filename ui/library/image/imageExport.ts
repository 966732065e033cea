// The image formats of the export: PNG at twice the map's size, a one-page PDF of a raster at three
// times, and the SVG itself, each from the map view as it is shown (an export from the outline
// switches to the map first), plus the small PNG an XMind workbook carries. The fonts and the
// fallback renderer are loaded only when an image is made.
import type { MapRenderer } from '../../editor/map/renderer';
import type { ViewStore } from '../../editor/map/viewStore';
import type { DocumentStore } from '../../editor/model';
import type { ImageRenderer } from '../exportFile';
import { mapPicture, NOT_IN_MAP_VIEW, svgFile, type MapPicture } from './mapSvg';
import { nextTask } from './encode';
import { rasterPdf } from './pdf';
import { canvasToPng, rasterize, type Raster } from './raster';

export const PNG_SCALE = 2;
export const PDF_SCALE = 3;
export const THUMBNAIL_SIDE = 800;
/** How long an export waits for the map view to come back: mounting a big map takes a while. */
const SWITCH_WAIT_MS = 15_000;
const SWITCH_POLL_MS = 30;
const SETTLE_MS = 1_500;

export interface ImageExportDeps {
  readonly store: DocumentStore;
  readonly view: ViewStore;
  readonly renderer: MapRenderer;
  /** Runs an action by its identifier, as a button would. */
  readonly runAction: (id: string) => boolean;
}

export type ImageKey = 'png' | 'svg' | 'pdf';

/** The renderer the exporter uses for the image formats and the XMind thumbnail. */
export function imageRenderer(deps: ImageExportDeps): ImageRenderer {
  return {
    render: (key) => renderImage(deps, key),
    thumbnail: () => makeThumbnail(deps),
  };
}

/** Text for "svg", bytes for "png" and "pdf"; `fallbackOnly` rasterises with the fallback alone. */
export async function renderImage(deps: ImageExportDeps, key: ImageKey, fallbackOnly = false): Promise<string | Uint8Array> {
  await prepareImageExport(deps);
  const fonts = await fontFaces();
  const picture = pictureOf(deps, fonts);
  // Copying a large map's view is a task of its own; the first band is another.
  await nextTask();
  if (key === 'svg') return svgFile({ ...picture, svg: picture.band(0, picture.height) });
  if (key === 'png') return canvasToPng(await rasterize(picture, PNG_SCALE, fonts, 'png', fallbackOnly));
  return pdfOf(picture, await rasterize(picture, PDF_SCALE, fonts, 'rgb', fallbackOnly), rootTitle(deps));
}

/** A PNG of the map shown now, longest side at most 800 px; null when there is none to make. */
export async function makeThumbnail(deps: ImageExportDeps): Promise<Uint8Array | null> {
  if (deps.view.getState().mode !== 'map' || !deps.renderer.layout) return null;
  try {
    const fonts = await fontFaces();
    const picture = pictureOf(deps, fonts);
    return canvasToPng(await rasterize(picture, Math.min(1, THUMBNAIL_SIDE / Math.max(picture.width, picture.height)), fonts, 'png'));
  } catch {
    return null;
  }
}

/** The PDF of a raster drawn as RGB rows (its pixels over white, compressed), on a page of the map's size. */
export function pdfOf(result: Pick<MapPicture, 'width' | 'height'>, raster: Raster, title: string): Uint8Array {
  return rasterPdf({ width: result.width, height: result.height, pixelWidth: raster.width, pixelHeight: raster.height, compressed: raster.compressed }, title);
}

/**
 * Ends title editing and takes the focus from any field (a caret is not part of the map), shows
 * the map view when another is shown, and waits for the fonts and for any motion to end.
 */
export async function prepareImageExport(deps: ImageExportDeps): Promise<void> {
  const { store, view, renderer } = deps;
  store.setEditing(null);
  const active = document.activeElement;
  if (active instanceof HTMLElement && active !== document.body) active.blur();
  const end = performance.now() + SWITCH_WAIT_MS;
  for (;;) {
    const { mode, transitioning } = view.getState();
    if (!transitioning && mode === 'map' && renderer.layout && renderer.nodesLayer) break;
    if (performance.now() >= end) throw new Error(NOT_IN_MAP_VIEW);
    // A switch asked for while another plays is ignored: ask once that one has ended.
    if (!transitioning && mode !== 'map') deps.runAction('view.map');
    await new Promise((r) => setTimeout(r, SWITCH_POLL_MS));
  }
  await document.fonts.ready;
  await settle(renderer);
}

/** Waits one frame, then frame by frame while the map moves, for at most `limit` ms. */
export async function settle(renderer: MapRenderer, limit: number = SETTLE_MS): Promise<void> {
  const end = performance.now() + limit;
  await nextFrame();
  while (renderer.busy && performance.now() < end) await nextFrame();
}

/** The next animation frame, or 50 ms where frames do not come (a hidden page). */
function nextFrame(): Promise<void> {
  return new Promise((resolve) => {
    const timer = setTimeout(done, 50);
    const frame = requestAnimationFrame(done);
    function done(): void {
      clearTimeout(timer);
      cancelAnimationFrame(frame);
      resolve();
    }
  });
}

/** The picture of the map view, with the cross-branch elements far from the view drawn for it too. */
function pictureOf(deps: ImageExportDeps, fonts: string): MapPicture {
  const { renderer, store } = deps;
  return renderer.withEverythingPainted(() =>
    mapPicture(
      { doc: renderer.doc ?? store.doc, layout: renderer.layout, extrasBBox: renderer.extrasBBox, nodesLayer: renderer.nodesLayer, branchLayer: renderer.branchLayer },
      fonts,
    ),
  );
}

function rootTitle(deps: ImageExportDeps): string {
  const doc = deps.store.doc;
  return doc.nodes.get(doc.rootId)?.title ?? '';
}

async function fontFaces(): Promise<string> {
  return (await import('./fontFaces')).fontFaces;
}
