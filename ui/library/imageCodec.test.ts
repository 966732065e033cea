import { describe, expect, test } from 'vitest';
import { imageMimeOf } from '../platform/paths';
import { displaySize, storedSize, storedTypeOf } from './imageCodec';

describe('image sizes and types', () => {
  test.each([
    // natural size → stored pixels, display size
    [4000, 3000, { width: 1600, height: 1200 }, { w: 240, h: 180 }],
    [3000, 4000, { width: 1200, height: 1600 }, { w: 240, h: 320 }],
    [100, 50, { width: 100, height: 50 }, { w: 100, h: 50 }],
    [1600, 1600, { width: 1600, height: 1600 }, { w: 240, h: 240 }],
    [240, 900, { width: 240, height: 900 }, { w: 240, h: 900 }],
    [241, 100, { width: 241, height: 100 }, { w: 240, h: 100 }],
    // A sliver keeps at least one pixel each way, stored and shown.
    [10000, 1, { width: 1600, height: 1 }, { w: 240, h: 1 }],
  ])('%i × %i', (w, h, stored, shown) => {
    expect(storedSize(w, h)).toEqual(stored);
    expect(displaySize(w, h)).toEqual(shown);
  });

  test.each([
    ['photo.jpg', 'image/jpeg', 'image/jpeg'],
    ['photo.JPEG', 'image/jpeg', 'image/jpeg'],
    ['phone.heic', 'image/heic', 'image/jpeg'],
    ['icon.png', 'image/png', 'image/png'],
    ['anim.gif', 'image/gif', 'image/png'],
    ['pic.webp', 'image/webp', 'image/png'],
    ['old.bmp', 'image/bmp', 'image/png'],
    ['no-extension', 'image/png', 'image/png'],
    ['dir.d/pasted', 'image/png', 'image/png'],
  ])('%s is read as %s and stored as %s', (name, mime, stored) => {
    expect(imageMimeOf(name)).toBe(mime);
    expect(storedTypeOf(mime)).toBe(stored);
  });
});
