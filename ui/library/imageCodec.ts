// Image files made into pictures a map can carry: decoded by the web view, scaled down so that the
// longest side is at most 1,600 px, and encoded again as a data address (photos as JPEG, everything
// else as PNG, keeping exact pixels and transparency), with a display size of at most 240 px wide
// kept apart from the stored pixels, so that a sharp picture is shown small. Topic images and the
// assistant's image attachments both go through here; what the web view cannot decode (HEIC on most
// systems) fails here and never becomes a broken picture.
import type { TopicImage } from '../editor/model';

/** The stored image's longest side, in pixels. */
export const STORED_MAX_SIDE = 1600;
/** The widest an image is shown, in CSS pixels. */
export const DISPLAY_MAX_WIDTH = 240;
export const JPEG_QUALITY = 0.85;


/** The stored pixel size for a natural size: the longest side at most `side`, never below 1. */
export function storedSize(width: number, height: number, side = STORED_MAX_SIDE): { width: number; height: number } {
  const scale = Math.min(1, side / Math.max(width, height));
  return { width: Math.max(1, Math.round(width * scale)), height: Math.max(1, Math.round(height * scale)) };
}

/**
 * The display size for a natural size: at most `DISPLAY_MAX_WIDTH` wide, the proportions kept, and
 * at least one pixel high, so that a very wide strip still shows (and can be clicked).
 */
export function displaySize(width: number, height: number): { w: number; h: number } {
  if (width <= DISPLAY_MAX_WIDTH) return { w: Math.round(width), h: Math.round(height) };
  return { w: DISPLAY_MAX_WIDTH, h: Math.max(1, Math.round((height * DISPLAY_MAX_WIDTH) / width)) };
}

/** Photos stay photos; everything else keeps its exact pixels (and transparency) as PNG. */
export function storedTypeOf(mime: string): 'image/jpeg' | 'image/png' {
  return mime === 'image/jpeg' || mime === 'image/heic' ? 'image/jpeg' : 'image/png';
}

/** An image decoded, drawn at most `side` pixels on its longest side and encoded as a data address. */
export interface EncodedImage {
  readonly src: string;
  /** The decoded image's own size. */
  readonly naturalWidth: number;
  readonly naturalHeight: number;
}

/** Decodes and re-encodes an image; fails when the web view cannot decode it. */
export async function encodeImage(blob: Blob, side: number, type: string, quality: number): Promise<EncodedImage> {
  const url = URL.createObjectURL(blob);
  try {
    const img = new Image();
    img.src = url;
    await img.decode();
    const naturalWidth = img.naturalWidth;
    const naturalHeight = img.naturalHeight;
    if (!(naturalWidth > 0 && naturalHeight > 0)) throw new Error('empty image');
    const size = storedSize(naturalWidth, naturalHeight, side);
    const canvas = document.createElement('canvas');
    canvas.width = size.width;
    canvas.height = size.height;
    const ctx = canvas.getContext('2d');
    if (!ctx) throw new Error('no canvas');
    ctx.imageSmoothingEnabled = true;
    ctx.imageSmoothingQuality = 'high';
    ctx.drawImage(img, 0, 0, size.width, size.height);
    const src = canvas.toDataURL(type, quality);
    // A canvas that could not be encoded answers "data:,": never a picture to keep.
    if (!src.startsWith('data:image/')) throw new Error('the image could not be encoded');
    return { src, naturalWidth, naturalHeight };
  } finally {
    URL.revokeObjectURL(url);
  }
}

/** A file made into a topic image; fails when the image cannot be decoded. */
export async function ingestImage(blob: Blob): Promise<TopicImage> {
  const encoded = await encodeImage(blob, STORED_MAX_SIDE, storedTypeOf(blob.type), JPEG_QUALITY);
  return { src: encoded.src, ...displaySize(encoded.naturalWidth, encoded.naturalHeight) };
}
