// Turns the map's picture into pixels: the scale that keeps a raster within the canvas limits, the
// browser engine's own drawing of the SVG, and the HTML-to-image renderer as the fallback when that
// drawing fails or comes out blank. A raster that is still blank, or that the canvas cannot hold, is
// an error: an image file is written only when it shows the map.
//
// Both draw the map a band of rows at a time, each band an image of the few hundred topics that
// reach it: the engine lays out and draws one image in a single task, and an image of a whole large
// map would hold the page for seconds (and is more than the fallback's copy of every style can load).
// Each band is drawn a strip of rows at a time on one small canvas, and each strip goes straight to
// the encoder: the raster is never held whole (see encode.ts), and the page answers between strips.
import { nextTask, pngFile, rowEncoder, type RowEncoder, type RowFormat } from './encode';
import { EXPORT_FRAME, type MapPicture } from './mapSvg';

export const MAX_SIDE = 16_000;
export const MAX_AREA = 16_000_000;
export const MIN_SCALE = 0.1;
/** The pause after the first drawing, in which what the image loads late (its fonts) arrives. */
const REDRAW_MS = 60;
/** The size of the first drawing, and of one strip of the real one, in pixels. */
const FIRST_DRAW_PIXELS = 1 << 16;
const STRIP_PIXELS = 1 << 20;
/** About this many topics go into one band of the engine's drawing. */
const BAND_TOPICS = 300;
// And of the fallback's, which are small: each is copied, styled and pictured in one task of the page, and
// its copy's teardown must fit between the page's other work.
const FALLBACK_BAND_TOPICS = 50;
/** Where the fallback lays the map out: far left of the screen, never seen. */
const OFFSCREEN_LEFT = -100_000;

/** A drawn raster, as the compressed rows of the format it was asked in. */
export interface Raster {
  readonly width: number;
  readonly height: number;
  /** The scale the raster was drawn at. */
  readonly scale: number;
  /** The rows, top to bottom, zlib-compressed. */
  readonly compressed: Uint8Array;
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
export const PDF_FAILED = 'PDF encoding failed';

/** The drawing was fine but its encoding failed: the fallback would draw it again for nothing. */
class EncodingFailed extends Error {}

/**
 * The browser engine's drawing of the picture, band by band; fails on a blank result. A first small
 * drawing starts whatever the image loads late (its fonts), and after a pause the real one is drawn.
 */
export async function svgToCanvas(picture: MapPicture, scale: number, format: RowFormat): Promise<Raster> {
  const size = rasterSize(picture.width, picture.height, scale);
  const strips = new StripWriter(size, picture, format);
  try {
    // Pixels of the picture per row of the raster.
    const rowHeight = picture.height / size.height;
    const bands = bandRows(picture, size.height, BAND_TOPICS);
    // One row more than the band is drawn: the image's own last row may be cut through and partly transparent.
    const load = ([top, bottom]: [number, number]): Promise<HTMLImageElement> =>
      svgImage(picture.drawingBand(top * rowHeight, Math.min(size.height, bottom + 1) * rowHeight));
    let next = load(bands[0]!);
    let first = true;
    for (let i = 0; i < bands.length; i++) {
      const [top, bottom] = bands[i]!;
      const image = await next;
      // The next band loads while this one is drawn: part of an image's loading waits on other tasks.
      // Building it is a task of its own, apart from the decoding that has just ended.
      if (i + 1 < bands.length) {
        await nextTask();
        next = load(bands[i + 1]!);
        next.catch(() => undefined);
        await nextTask();
      }
      if (first) {
        const k = Math.min(1, Math.sqrt(FIRST_DRAW_PIXELS / (size.width * (bottom - top))));
        const early = context(makeCanvas(Math.max(1, Math.round(size.width * k)), Math.max(1, Math.round((bottom - top) * k))));
        early.drawImage(image, 0, 0, early.canvas.width, early.canvas.height);
        early.getImageData(0, 0, 1, 1);
        await new Promise((r) => setTimeout(r, REDRAW_MS));
        first = false;
      }
      await strips.draw(image, picture.width, rowHeight, top, bottom);
      release(image);
    }
    if (strips.probeAlpha === 0) throw new Error(BLANK);
    return await strips.finish();
  } finally {
    strips.cancel();
  }
}

/**
 * The HTML-to-image renderer's drawing of the picture: each band's page part laid out in this page in
 * turn, its picture drawn straight into the strips as the engine's bands are.
 */
export async function fallbackCanvas(picture: MapPicture, scale: number, fontFaces: string, format: RowFormat): Promise<Raster> {
  const size = rasterSize(picture.width, picture.height, scale);
  const copier = await fallbackCopier();
  const strips = new StripWriter(size, picture, format);
  const rowHeight = picture.height / size.height;
  const holder = document.createElement('div');
  // The export's appearance is always the light one, whatever the page shows.
  holder.setAttribute('data-theme', 'light');
  holder.setAttribute('aria-hidden', 'true');
  holder.style.cssText = `position:fixed;left:${OFFSCREEN_LEFT}px;top:0;width:${picture.width}px;height:${picture.height}px;pointer-events:none`;
  document.body.append(holder);
  try {
    for (const [top, bottom] of bandRows(picture, size.height, FALLBACK_BAND_TOPICS)) {
      const svg = picture.band(top * rowHeight, bottom * rowHeight);
      holder.innerHTML = svg.slice(svg.indexOf('>', svg.indexOf('<foreignObject')) + 1, svg.lastIndexOf('</foreignObject>'));
      const target = holder.firstElementChild;
      if (!(target instanceof HTMLElement)) throw new Error(BLANK_IMAGE);
      target.setAttribute('style', EXPORT_FRAME + (target.getAttribute('style') ?? ''));
      inlineSvgPaint(target);
      const height = (bottom - top) * rowHeight;
      let image: HTMLImageElement;
      try {
        image = await svgImage(await copier(target, { width: picture.width, height, fontEmbedCSS: fontFaces }));
      } catch {
        // The engine could not load the renderer's picture.
        throw new Error(NOT_DRAWN);
      }
      await takeApart(target);
      try {
        await strips.draw(image, picture.width, rowHeight, top, bottom);
      } catch {
        // A canvas the page may not read back is as good as blank.
        throw new Error(BLANK_IMAGE);
      } finally {
        release(image);
      }
    }
    if (strips.probeAlpha === 0) throw new Error(BLANK_IMAGE);
    return await strips.finish();
  } finally {
    holder.remove();
    strips.cancel();
  }
}

/** What the renderer is told about a band: its size and the font faces to embed. */
interface CopyOptions {
  readonly width: number;
  readonly height: number;
  readonly fontEmbedCSS: string;
}

/**
 * The renderer's picture of an element as an SVG data URL, made by its own steps. Its copy of the
 * element carries every computed style inline; once the picture is written, the copy is taken apart
 * a slice at a time, with pauses for the page, so that its teardown happens here, band by band,
 * rather than all at once when the page's collector next finds every band's copy (inside whatever
 * the person does next, such as another export).
 */
async function fallbackCopier(): Promise<(target: HTMLElement, options: CopyOptions) => Promise<string>> {
  const [{ cloneNode }, { embedWebFonts }, { embedImages }, { applyStyle }, { nodeToDataURL }] = await Promise.all([
    import('html-to-image/es/clone-node'),
    import('html-to-image/es/embed-webfonts'),
    import('html-to-image/es/embed-images'),
    import('html-to-image/es/apply-style'),
    import('html-to-image/es/util'),
  ]);
  return async (target, options) => {
    const copy = await cloneNode(target, options, true);
    if (!copy) throw new Error(NOT_DRAWN);
    await embedWebFonts(copy, options);
    await embedImages(copy, options);
    applyStyle(copy, options);
    const url = await nodeToDataURL(copy, options.width, options.height);
    await takeApart(copy);
    return url;
  };
}

/** How many elements of a band's copy lose their styles between two pauses. */
const TEARDOWN_SLICE = 500;

/**
 * Takes a copy apart a slice at a time: each element loses its inline style and leaves its parent,
 * so that none is left holding a whole tree that the collector would tear down in one piece.
 */
async function takeApart(root: Element): Promise<void> {
  root.remove();
  root.removeAttribute('style');
  const elements = [...root.querySelectorAll('*')];
  for (let i = 0; i < elements.length; i += TEARDOWN_SLICE) {
    for (const el of elements.slice(i, i + TEARDOWN_SLICE)) {
      el.removeAttribute('style');
      el.remove();
    }
    await nextTask();
  }
}

/**
 * Takes a raster's rows top to bottom: each strip drawn on one small canvas, read back and handed
 * to the encoder, with a pause for the page after each. Notes the alpha of the probe's pixel as it passes.
 */
class StripWriter {
  /** The alpha of the raster at the probe point: 0 where nothing was drawn. */
  probeAlpha = 0;
  private readonly g: CanvasRenderingContext2D;
  private readonly step: number;
  private readonly probe: { readonly x: number; readonly y: number };
  private done = false;

  constructor(
    private readonly size: { readonly width: number; readonly height: number; readonly scale: number },
    picture: Pick<MapPicture, 'width' | 'probe'>,
    private readonly format: RowFormat,
    private readonly encoder: RowEncoder = rowEncoder(format, size.width),
  ) {
    this.step = Math.max(1, Math.floor(STRIP_PIXELS / size.width));
    this.g = context(makeCanvas(size.width, Math.min(this.step, size.height)));
    const k = size.width / picture.width;
    this.probe = {
      x: Math.min(size.width - 1, Math.max(0, Math.round(picture.probe.x * k))),
      y: Math.min(size.height - 1, Math.max(0, Math.round(picture.probe.y * k))),
    };
  }

  /**
   * Draws the raster's rows from `top` to `bottom` from `source`: its rows from the top, `rowHeight`
   * of them per raster row, `sourceWidth` wide. No source leaves the rows transparent.
   */
  async draw(source: CanvasImageSource | null, sourceWidth: number, rowHeight: number, top: number, bottom: number): Promise<void> {
    const { g, step } = this;
    const width = this.size.width;
    for (let y = top; y < bottom; y += step) {
      const rows = Math.min(step, bottom - y);
      g.clearRect(0, 0, width, rows);
      if (source) g.drawImage(source, 0, (y - top) * rowHeight, sourceWidth, rows * rowHeight, 0, 0, width, rows);
      const rgba = g.getImageData(0, 0, width, rows).data;
      if (this.probe.y >= y && this.probe.y < y + rows) this.probeAlpha = rgba[((this.probe.y - y) * width + this.probe.x) * 4 + 3]!;
      this.encoder.push(rgba, rows);
      await nextTask();
    }
  }

  async finish(): Promise<Raster> {
    this.done = true;
    const { width, height, scale } = this.size;
    try {
      return { width, height, scale, compressed: await this.encoder.finish() };
    } catch {
      throw new EncodingFailed(this.format === 'png' ? PNG_FAILED : PDF_FAILED);
    }
  }

  /** Drops the encoding unless it was finished. */
  cancel(): void {
    if (!this.done) this.encoder.cancel();
  }
}

/** What the page's rules set on the lines and shapes of the map's SVG parts (branches, relationships, summaries, boundaries). */
const SVG_PAINT = [
  'fill',
  'fill-opacity',
  'stroke',
  'stroke-width',
  'stroke-opacity',
  'stroke-dasharray',
  'stroke-linecap',
  'stroke-linejoin',
  'opacity',
  'display',
  'visibility',
  'font-family',
  'font-size',
  'font-weight',
  'text-anchor',
  'dominant-baseline',
] as const;

/**
 * Writes the computed paint of every element inside an SVG part of `root` on the element itself:
 * the fallback copies an SVG element whole, as it stands, without the page's rules, and its branches
 * would come out as black shapes. All are read before any is written, so the page styles them once.
 */
export function inlineSvgPaint(root: Element): void {
  const parts = [...root.querySelectorAll('svg *')];
  const paints = parts.map((el) => {
    const style = getComputedStyle(el);
    return SVG_PAINT.map((name) => `${name}:${style.getPropertyValue(name)};`).join('');
  });
  parts.forEach((el, i) => el.setAttribute('style', paints[i]! + (el.getAttribute('style') ?? '')));
}

/**
 * The raster's rows cut into bands of about `topics` topics each (by where the topics' boxes start),
 * top to bottom, each at least one row.
 */
export function bandRows(picture: Pick<MapPicture, 'height' | 'topicTops'>, rows: number, topics: number): [number, number][] {
  const perRow = rows / picture.height;
  const cuts = [0];
  for (let i = topics; i < picture.topicTops.length; i += topics) {
    const cut = Math.floor(picture.topicTops[i]! * perRow);
    if (cut > cuts[cuts.length - 1]! && cut < rows) cuts.push(cut);
  }
  cuts.push(rows);
  return cuts.slice(1).map((bottom, i) => [cuts[i]!, bottom]);
}

/**
 * Lets the engine drop a drawn band's image at once. Kept until the page's collector finds it, every
 * band's image would be torn down together, in one long task in the middle of some later work.
 */
function release(image: HTMLImageElement): void {
  image.removeAttribute('src');
}

/** The image at a URL, decoded. */
async function svgImage(url: string): Promise<HTMLImageElement> {
  const image = new Image();
  image.decoding = 'sync';
  image.src = url;
  await image.decode();
  return image;
}

/**
 * The engine's drawing, else the fallback's, as rows of `format`; a map too large for any raster
 * fails at once. `fallbackOnly` draws with the fallback alone (benchmarks compare the two).
 */
export async function rasterize(picture: MapPicture, scale: number, fontFaces: string, format: RowFormat, fallbackOnly = false): Promise<Raster> {
  rasterSize(picture.width, picture.height, scale);
  if (fallbackOnly) return fallbackCanvas(picture, scale, fontFaces, format);
  try {
    return await svgToCanvas(picture, scale, format);
  } catch (e) {
    if (e instanceof EncodingFailed) throw e;
    return fallbackCanvas(picture, scale, fontFaces, format);
  }
}

/** The PNG file of a raster drawn as PNG rows. */
export function canvasToPng(raster: Raster): Uint8Array {
  return pngFile(raster.width, raster.height, raster.compressed);
}

function makeCanvas(w: number, h: number): HTMLCanvasElement {
  const canvas = document.createElement('canvas');
  canvas.width = w;
  canvas.height = h;
  return canvas;
}

function context(canvas: HTMLCanvasElement): CanvasRenderingContext2D {
  // Every strip is read back as soon as it is drawn: a canvas on the graphics card would be copied
  // back each time, and under software rendering draws far slower.
  const g = canvas.getContext('2d', { willReadFrequently: true });
  if (!g) throw new Error(BLANK_IMAGE);
  return g;
}
