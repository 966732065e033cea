// Turns the map's SVG into pixels: the scale that keeps a raster within the canvas limits, the
// browser engine's own drawing of the SVG, and the HTML-to-image renderer as the fallback when that
// drawing fails or comes out blank. A raster that is still blank, or that the canvas cannot hold, is
// an error: an image file is written only when it shows the map.
import { canvasStrips, deflateChunks, nextTask, pngFile, pngRows } from './encode';
import type { MapSvg } from './mapSvg';

export const MAX_SIDE = 16_000;
export const MAX_AREA = 16_000_000;
export const MIN_SCALE = 0.1;
/** The pause after the first drawing, in which what the image loads late (its fonts) arrives. */
const REDRAW_MS = 60;
/** The size of the first drawing, and of one strip of the real one, in pixels. */
const FIRST_DRAW_PIXELS = 1 << 16;
const STRIP_PIXELS = 1 << 20;
/** Where the fallback lays the map out: far left of the screen, never seen. */
const OFFSCREEN_LEFT = -100_000;

export interface Raster {
  readonly canvas: HTMLCanvasElement;
  /** The scale the raster was drawn at. */
  readonly scale: number;
}

/** The asked-for scale, lowered so that neither side nor the area passes the canvas limits, but never below 0.1. */
export function rasterScale(w: number, h: number, s: number): number {
  return Math.max(MIN_SCALE, Math.min(s, Math.sqrt(MAX_AREA / (w * h)), MAX_SIDE / w, MAX_SIDE / h));
}

/**
 * The raster's size in pixels, or an error for a map that even the smallest scale cannot bring
 * within the limits (more than 160,000 px on a side or 1.6 × 10⁹ px² in all): a canvas that large
 * fails to allocate, or draws nothing, depending on the engine.
 */
export function rasterSize(w: number, h: number, s: number): { scale: number; width: number; height: number } {
  if (w * MIN_SCALE > MAX_SIDE || h * MIN_SCALE > MAX_SIDE || w * h * MIN_SCALE * MIN_SCALE > MAX_AREA) throw new Error(tooLarge(w, h));
  const scale = rasterScale(w, h, s);
  return { scale, width: Math.max(1, Math.round(w * scale)), height: Math.max(1, Math.round(h * scale)) };
}

export function tooLarge(w: number, h: number): string {
  const n = (v: number) => v.toLocaleString('en-US');
  return `The map is too large for an image: ${n(w)} × ${n(h)} pixels, where an image can be at most ${n(MAX_SIDE / MIN_SCALE)} pixels on a side and ${n(MAX_AREA / (MIN_SCALE * MIN_SCALE))} pixels in all.`;
}

export const BLANK = 'blank rasterization';
export const BLANK_IMAGE = 'The image of the map came out blank.';
export const NOT_DRAWN = 'The image of the map could not be drawn.';
export const PNG_FAILED = 'PNG encoding failed';

/**
 * The browser engine's drawing of the SVG; fails on a blank result. A first small drawing starts
 * whatever the image loads late (its fonts), and after a pause the real one is drawn a strip of
 * rows at a time, each made to happen in a task of its own, so the page keeps answering.
 */
export async function svgToCanvas(result: MapSvg, scale: number): Promise<Raster> {
  const size = rasterSize(result.width, result.height, scale);
  const image = new Image();
  image.decoding = 'sync';
  image.src = `data:image/svg+xml;charset=utf-8,${encodeURIComponent(result.svg)}`;
  await image.decode();
  const first = Math.min(1, Math.sqrt(FIRST_DRAW_PIXELS / (size.width * size.height)));
  const early = context(makeCanvas(Math.max(1, Math.round(size.width * first)), Math.max(1, Math.round(size.height * first))));
  early.drawImage(image, 0, 0, early.canvas.width, early.canvas.height);
  early.getImageData(0, 0, 1, 1);
  await new Promise((r) => setTimeout(r, REDRAW_MS));

  const canvas = makeCanvas(size.width, size.height);
  const g = context(canvas);
  const k = size.width / result.width;
  const ky = size.height / result.height;
  const step = Math.max(1, Math.floor(STRIP_PIXELS / size.width));
  for (let y = 0; y < size.height; y += step) {
    const rows = Math.min(step, size.height - y);
    g.drawImage(image, 0, y / ky, result.width, rows / ky, 0, y, size.width, rows);
    // Reading a pixel makes the engine draw the strip now rather than all at once at the end.
    g.getImageData(0, y, 1, 1);
    await nextTask();
  }
  if (probeAlpha(g, result, k) === 0) throw new Error(BLANK);
  return { canvas, scale: size.scale };
}

/** The HTML-to-image renderer's drawing of the SVG's page part, laid out in this page. */
export async function fallbackCanvas(result: MapSvg, scale: number, fontFaces: string): Promise<Raster> {
  const size = rasterSize(result.width, result.height, scale);
  const start = result.svg.indexOf('>', result.svg.indexOf('<foreignObject')) + 1;
  const end = result.svg.lastIndexOf('</foreignObject>');
  const holder = document.createElement('div');
  // The export's appearance is always the light one, whatever the page shows.
  holder.setAttribute('data-theme', 'light');
  holder.setAttribute('aria-hidden', 'true');
  holder.style.cssText = `position:fixed;left:${OFFSCREEN_LEFT}px;top:0;width:${result.width}px;height:${result.height}px;pointer-events:none`;
  holder.innerHTML = result.svg.slice(start, end);
  document.body.append(holder);
  try {
    const target = holder.firstElementChild;
    if (!(target instanceof HTMLElement)) throw new Error(BLANK_IMAGE);
    const { toCanvas } = await import('html-to-image');
    let drawn: HTMLCanvasElement;
    try {
      drawn = await toCanvas(target, {
        pixelRatio: size.scale,
        width: result.width,
        height: result.height,
        canvasWidth: result.width,
        canvasHeight: result.height,
        fontEmbedCSS: fontFaces,
      });
    } catch {
      // The renderer fails with a bare load event when the engine cannot load its picture.
      throw new Error(NOT_DRAWN);
    }
    let alpha: number;
    try {
      alpha = probeAlpha(context(drawn), result, size.scale);
    } catch {
      alpha = 0;
    }
    if (alpha === 0) throw new Error(BLANK_IMAGE);
    return { canvas: drawn, scale: size.scale };
  } finally {
    holder.remove();
  }
}

/**
 * The engine's drawing, else the fallback's; a map too large for any raster fails at once.
 * `fallbackOnly` draws with the fallback alone (benchmarks compare the two).
 */
export async function rasterize(result: MapSvg, scale: number, fontFaces: string, fallbackOnly = false): Promise<Raster> {
  rasterSize(result.width, result.height, scale);
  if (fallbackOnly) return fallbackCanvas(result, scale, fontFaces);
  try {
    return await svgToCanvas(result, scale);
  } catch {
    return fallbackCanvas(result, scale, fontFaces);
  }
}

/** The canvas as a PNG file, encoded a strip at a time. */
export async function canvasToPng(canvas: HTMLCanvasElement): Promise<Uint8Array> {
  try {
    return pngFile(canvas.width, canvas.height, await deflateChunks(canvasStrips(canvas, pngRows(canvas.width))));
  } catch {
    throw new Error(PNG_FAILED);
  }
}

function makeCanvas(w: number, h: number): HTMLCanvasElement {
  const canvas = document.createElement('canvas');
  canvas.width = w;
  canvas.height = h;
  return canvas;
}

function context(canvas: HTMLCanvasElement): CanvasRenderingContext2D {
  const g = canvas.getContext('2d', { willReadFrequently: false });
  if (!g) throw new Error(BLANK_IMAGE);
  return g;
}

/** The alpha of the raster at the probe point: 0 where nothing was drawn. */
function probeAlpha(g: CanvasRenderingContext2D, result: MapSvg, k: number): number {
  const x = Math.min(g.canvas.width - 1, Math.max(0, Math.round(result.probe.x * k)));
  const y = Math.min(g.canvas.height - 1, Math.max(0, Math.round(result.probe.y * k)));
  return g.getImageData(x, y, 1, 1).data[3]!;
}
