// The image export's pure parts: the raster scale and its limits, the PDF file byte by byte, the
// colours of a PDF raster, and the SVG built from a map view whose screen shows only part of the map.
import { unzlibSync } from 'fflate';
import { afterEach, describe, expect, test } from 'vitest';
import { laidOut, mapOf } from '../../editor/map/testMaps';
import { buildMapSvg, mapPicture, NOT_IN_MAP_VIEW, selectorClasses, SVG_DATA_URL, svgFile, type MapSvgSource } from './mapSvg';
import { crc32, deflateChunks, pngFile, StripDeflater } from './encode';
import { pdfNumber, pdfTitle, rasterPdf, rgbaToRgb } from './pdf';
import { bandRows, rasterScale, rasterSize } from './raster';
import { RowIndex } from './rowIndex';

describe('raster scale', () => {
  test.each([
    // width, height, asked, scale, raster width, raster height
    [1000, 500, 2, 2, 2000, 1000],
    [1000, 500, 3, 3, 3000, 1500],
    // The area caps a wide map at about 0.73 for PNG and PDF alike.
    [10_000, 3_000, 2, Math.sqrt(16e6 / 3e7), 7303, 2191],
    [10_000, 3_000, 3, Math.sqrt(16e6 / 3e7), 7303, 2191],
    // The side caps a long thin map.
    [30_000, 100, 2, 16_000 / 30_000, 16_000, 53],
    [100, 30_000, 3, 16_000 / 30_000, 53, 16_000],
    // The floor holds even where the limits would ask for less, up to where no raster can hold the map.
    [160_000, 100, 2, 0.1, 16_000, 10],
    [40_000, 40_000, 2, 0.1, 4_000, 4_000],
  ])('%i × %i at %i', (w, h, s, scale, pw, ph) => {
    expect(rasterScale(w, h, s)).toBeCloseTo(scale, 9);
    expect(rasterSize(w, h, s)).toEqual({ scale: rasterScale(w, h, s), width: pw, height: ph });
  });

  test.each([
    [160_001, 100],
    [100, 170_000],
    [40_001, 40_000],
  ])('a map of %i × %i is too large for any raster', (w, h) => {
    expect(() => rasterSize(w, h, 2)).toThrow(/too large for an image: [\d,]+ × [\d,]+ pixels, .*160,000 pixels on a side and 1,600,000,000 pixels/);
  });
});

describe('raster bands', () => {
  test.each([
    // picture height, topic tops, raster rows, topics a band, bands
    ['one band for few topics', 100, [10, 50], 200, 2, [[0, 200]]],
    ['a cut where every second topic starts', 100, [10, 20, 30, 40, 50], 100, 2, [[0, 30], [30, 50], [50, 100]]],
    ['cuts follow the scale', 1000, [0, 100, 200, 300], 50, 1, [[0, 5], [5, 10], [10, 15], [15, 50]]],
    // Topics on the same rows never make an empty band, nor one past the last row.
    ['no empty or trailing band', 100, [10, 10, 10, 99.9, 100], 10, 1, [[0, 1], [1, 9], [9, 10]]],
  ])('%s', (_name, height, topicTops, rows, topics, bands) => {
    expect(bandRows({ height, topicTops }, rows, topics)).toEqual(bands);
  });
});

describe('row index', () => {
  // Buckets of 10 rows; "long" spans many of them, "edge" ends where the asked rows begin.
  const index = new RowIndex(
    [
      { item: 'a', from: 0, to: 5 },
      { item: 'long', from: 3, to: 95 },
      { item: 'b', from: 12, to: 18 },
      { item: 'edge', from: 20, to: 30 },
      { item: 'c', from: 29, to: 41 },
    ],
    10,
  );
  test.each([
    ['rows of one bucket', 12, 14, ['long', 'b']],
    ['an end that only touches the rows does not count', 30, 35, ['long', 'c']],
    ['an item over several buckets comes once, in its order', 0, 100, ['a', 'long', 'b', 'edge', 'c']],
    ['rows past every bucket', 200, 300, []],
    ['rows before the first', -50, -1, []],
  ])('%s', (_name, from, to, items) => {
    expect(index.reaching(from, to)).toEqual(items);
  });
});

const latin1 = (bytes: Uint8Array): string => Array.from(bytes, (b) => String.fromCharCode(b)).join('');

describe('PDF file', () => {
  test('header, objects, offsets, cross-reference table and trailer', () => {
    const compressed = new Uint8Array([0x78, 0x9c, 0, 10, 255]);
    const bytes = rasterPdf({ width: 101, height: 40, pixelWidth: 303, pixelHeight: 120, compressed }, 'Plan (v2)');
    expect([...bytes.subarray(0, 15)]).toEqual([37, 80, 68, 70, 45, 49, 46, 52, 10, 37, 226, 227, 207, 211, 10]);
    const text = latin1(bytes);
    const content = 'q 75.75 0 0 30 0 0 cm /Im0 Do Q';
    const objects = [
      '<< /Type /Catalog /Pages 2 0 R >>',
      '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
      '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 75.75 30] /Resources << /XObject << /Im0 5 0 R >> >> /Contents 4 0 R >>',
      `<< /Length ${content.length} >>\nstream\n${content}\nendstream`,
      `<< /Type /XObject /Subtype /Image /Width 303 /Height 120 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode /Length 5 >>\nstream\n${latin1(compressed)}\nendstream`,
      '<< /Title (Plan \\(v2\\)) /Producer (Trellune) >>',
    ];
    let body = text.slice(0, 15);
    const offsets: number[] = [];
    objects.forEach((o, i) => {
      offsets.push(body.length);
      body += `${i + 1} 0 obj\n${o}\nendobj\n`;
    });
    const xref = body.length;
    expect(offsets).toEqual([15, 64, 121, 252, 333, 505]);
    const table = `xref\n0 7\n0000000000 65535 f \n${offsets.map((o) => `${String(o).padStart(10, '0')} 00000 n \n`).join('')}`;
    expect(text).toBe(`${body}${table}trailer\n<< /Size 7 /Root 1 0 R /Info 6 0 R >>\nstartxref\n${xref}\n%%EOF\n`);
  });

  test.each([
    [7500, '5625'],
    [101, '75.75'],
    [1, '0.75'],
    [0.01, '0.01'],
    [1.0066, '0.75'],
    [2.002, '1.5'],
  ])('%f px is %s points', (px, pt) => {
    expect(pdfNumber(px * 0.75)).toBe(pt);
  });

  test.each([
    ['Plain', 'Plain'],
    ['a\\b (c)', 'a\\\\b \\(c\\)'],
    ['Café', 'Caf?'],
    ['地图', '??'],
    ['🌳 tree', '?? tree'],
    ['tab\there', 'tab?here'],
  ])('title %j is written %j', (title, written) => {
    expect(pdfTitle(title)).toBe(written);
  });

  test('pixels are composited over white', () => {
    const rgba = new Uint8Array([10, 20, 30, 255, 0, 0, 0, 0, 255, 0, 0, 128, 200, 100, 0, 1]);
    expect([...rgbaToRgb(rgba)]).toEqual([10, 20, 30, 255, 255, 255, 255, 127, 127, 255, 254, 254]);
  });

  test('strips compress as one zlib stream', async () => {
    const data = new Uint8Array(10_000).map((_, i) => i % 7);
    const out = await deflateChunks([data.subarray(0, 3000), data.subarray(3000)]);
    expect(out[0]).toBe(0x78);
    expect(unzlibSync(out)).toEqual(data);
  });

  test('strips handed to the encoder come out as RGB over white in one stream', async () => {
    const encoder = new StripDeflater('rgb', 1);
    encoder.push(new Uint8ClampedArray([10, 20, 30, 255]), 1);
    encoder.push(new Uint8ClampedArray([0, 0, 0, 0, 255, 0, 0, 128]), 2);
    expect([...unzlibSync(await encoder.finish())]).toEqual([10, 20, 30, 255, 255, 255, 255, 127, 127]);
  });
});

describe('PNG file', () => {
  test('signature, header, scanlines and checksums', async () => {
    // Two rows of two pixels, encoded in two strips.
    const rgba = new Uint8ClampedArray([1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16]);
    const encoder = new StripDeflater('png', 2);
    encoder.push(rgba.slice(0, 8), 1);
    encoder.push(rgba.slice(8), 1);
    const png = pngFile(2, 2, await encoder.finish());
    expect([...png.subarray(0, 8)]).toEqual([137, 80, 78, 71, 13, 10, 26, 10]);
    const view = new DataView(png.buffer);
    const chunks: [string, Uint8Array][] = [];
    for (let at = 8; at < png.length; ) {
      const n = view.getUint32(at);
      const type = latin1(png.subarray(at + 4, at + 8));
      expect(view.getUint32(at + 8 + n)).toBe(crc32(png.subarray(at + 4, at + 8 + n)));
      chunks.push([type, png.subarray(at + 8, at + 8 + n)]);
      at += 12 + n;
    }
    expect(chunks.map((c) => c[0])).toEqual(['IHDR', 'IDAT', 'IEND']);
    expect([...chunks[0]![1]]).toEqual([0, 0, 0, 2, 0, 0, 0, 2, 8, 6, 0, 0, 0]);
    expect([...unzlibSync(chunks[1]![1])]).toEqual([0, 1, 2, 3, 4, 5, 6, 7, 8, 0, 9, 10, 11, 12, 13, 14, 15, 16]);
    // The check value of the standard's test text.
    expect(crc32(new TextEncoder().encode('123456789'))).toBe(0xcbf43926);
  });
});

const SVG_NS = 'http://www.w3.org/2000/svg';

describe('map SVG', () => {
  afterEach(() => {
    document.body.replaceChildren();
    document.head.replaceChildren();
  });

  /** A map view whose screen shows no topic at all (every one culled) and one selected relationship. */
  function source(): MapSvgSource {
    const doc = mapOf(['Root', [['A', ['A1', 'A2']], 'B', ['C+', ['C1']]]]);
    const layout = laidOut(doc);
    const view = document.createElement('div');
    view.className = 'qv-map';
    view.setAttribute('data-layout', 'balanced');
    const world = document.createElement('div');
    world.className = 'qv-world';
    world.style.transform = 'translate(300px, 200px) scale(0.5)';
    world.style.willChange = 'transform';
    const edges = document.createElementNS(SVG_NS, 'svg');
    const [back, branches, front] = [0, 1, 2].map(() => document.createElementNS(SVG_NS, 'g'));
    front!.innerHTML =
      '<path class="qv-rel" data-selected="" d="M0,0L10,10"/><path class="qv-hit qv-hit--stroke" d="M0,0L10,10"/><circle class="qv-rel__handle qv-hit" r="5"/>';
    edges.append(back!, branches!, front!);
    const nodes = document.createElement('div');
    nodes.className = 'qv-nodes';
    const labels = document.createElement('div');
    labels.innerHTML = '<div class="qv-xlabel qv-hit is-editing" contenteditable="plaintext-only">Because</div><div data-export="skip">x</div>';
    world.append(edges, nodes, labels);
    view.append(world);
    document.body.append(view);
    const style = document.createElement('style');
    style.textContent = '.qv-node::after { content: "</STYLE>"; } @font-face { font-family: X; src: url(x.woff2); } .qv-node.is-selected { color: red; }';
    document.head.append(style);
    return { doc, layout, extrasBBox: { x: -500, y: -20, w: 10, h: 10 }, nodesLayer: nodes, branchLayer: branches! };
  }

  test('draws every laid-out topic and branch, without screen state, in the union of topics and extras', () => {
    const src = source();
    const result = buildMapSvg(src, "@font-face{font-family:'F';}");
    const { bbox } = src.layout!;
    const left = Math.min(bbox.x, -500);
    const top = Math.min(bbox.y, -20);
    const w = Math.ceil(Math.max(bbox.x + bbox.w, -490) - left + 80);
    const h = Math.ceil(Math.max(bbox.y + bbox.h, -10) - top + 80);
    expect([result.width, result.height]).toEqual([w, h]);
    const root = src.layout!.rects.get('Root')!;
    expect(result.probe).toEqual({ x: root.x + root.w / 2 + 40 - left, y: root.y + root.h / 2 + 40 - top });

    const svg = new DOMParser().parseFromString(result.svg, 'image/svg+xml');
    const div = svg.querySelector('foreignObject > div')!;
    expect(div.getAttribute('class')).toBe('qv-map qv-export');
    expect(div.getAttribute('data-layout')).toBe('balanced');
    expect(div.getAttribute('style')).toBe(`position:relative;inset:auto;width:${w}px;height:${h}px`);
    expect(result.svg.startsWith(`<svg xmlns="${SVG_NS}" width="${w}" height="${h}" viewBox="0 0 ${w} ${h}" data-theme="light"><style>`)).toBe(true);
    const world = div.firstElementChild as HTMLElement;
    expect(world.getAttribute('style')).toContain(`translate(${40 - left}px, ${40 - top}px)`);
    expect(world.getAttribute('style')).not.toContain('will-change: transform');

    // Every topic of the layout (the collapsed one's child is not laid out), with the collapsed one's fold button only.
    const titles = [...div.querySelectorAll('.qv-node')].map((e) => e.getAttribute('aria-label'));
    expect(titles).toEqual(['Root', 'A', 'A1', 'A2', 'B', 'C']);
    expect([...div.querySelectorAll('.qv-node__fold')].map((e) => e.closest('.qv-node')!.getAttribute('aria-label'))).toEqual(['C']);
    expect(div.querySelectorAll('path.qv-edge')).toHaveLength(5);

    expect(div.querySelector('.qv-hit--stroke, .qv-rel__handle, [data-export], [contenteditable], [data-selected], .is-editing')).toBeNull();
    expect(div.querySelector('.qv-rel')).not.toBeNull();
    expect(div.querySelector('.qv-xlabel')!.textContent).toBe('Because');
  });

  test('carries the fonts and the page rules but not their font faces, with "</style" escaped', () => {
    const result = buildMapSvg(source(), "@font-face{font-family:'F';}");
    const style = result.svg.slice(result.svg.indexOf('<style>') + 7, result.svg.indexOf('</style>'));
    expect(style.startsWith("@font-face{font-family:'F';}\n")).toBe(true);
    expect(style).not.toMatch(/<\/style/i);
    expect(style).toMatch(/&lt;\\\/style/i);
    expect(style).not.toContain('x.woff2');
    expect(style).toContain('.qv-node.is-selected');
    expect(style.endsWith('\n.qv-export{position:relative;overflow:hidden;background:var(--paper);font-family:var(--font-sans);color:var(--ink);-webkit-font-smoothing:antialiased;}')).toBe(true);
    expect(svgFile(result).startsWith('<?xml version="1.0" encoding="UTF-8"?>\n<svg ')).toBe(true);
  });

  test('a band holds the topics and branches that reach its rows, its view box cut to them', () => {
    const src = source();
    const picture = mapPicture(src, '');
    const whole = buildMapSvg(src, '');
    expect(picture.band(0, picture.height)).toBe(whole.svg);
    expect(picture.topicTops).toHaveLength(src.layout!.rects.size);
    const oy = picture.topicTops[0]! - Math.min(...[...src.layout!.rects.values()].map((r) => r.y));
    const box = (title: string) => src.layout!.rects.get(title)!;
    // A thin band through topic A2 alone, far from the others' boxes by more than a drawing reaches.
    const a2 = box('A2');
    const top = a2.y + oy + a2.h / 2;
    const svg = new DOMParser().parseFromString(picture.band(top, top + 1), 'image/svg+xml');
    expect(svg.documentElement.getAttribute('viewBox')).toBe(`0 0 ${picture.width} 1`);
    expect(svg.documentElement.getAttribute('height')).toBe('1');
    const world = whole.svg.match(/translate\(([-\d.]+)px, ([-\d.]+)px\)/)!;
    expect(svg.querySelector('.qv-world')!.getAttribute('style')).toContain(`translate(${world[1]}px, ${Number(world[2]) - top}px)`);
    const reaches = (from: number, to: number) => from + oy - 24 < top + 1 && to + oy + 24 > top;
    const rects = [...src.layout!.rects.entries()];
    const near = rects.filter(([, r]) => reaches(r.y, r.y + r.h)).map(([id]) => id);
    expect([...svg.querySelectorAll('.qv-node')].map((e) => e.getAttribute('aria-label'))).toEqual(near);
    expect(near).toContain('A2');
    expect(near.length).toBeLessThan(rects.length);
    // A branch runs between its parent's box and its topic's; the relationship is in every band.
    const branches = rects.filter(([, r]) => {
      const p = r.parentId === null ? undefined : src.layout!.rects.get(r.parentId);
      return p && reaches(Math.min(r.y, p.y), Math.max(r.y + r.h, p.y + p.h));
    });
    expect(svg.querySelectorAll('path.qv-edge')).toHaveLength(branches.length);
    expect(svg.querySelector('.qv-rel')).not.toBeNull();
  });

  test('a band for drawing carries only the rules that can match its elements, and the same elements', () => {
    const src = source();
    const style = document.createElement('style');
    style.textContent = '.qv-sidebar .qv-node { color: blue; } .qv-edge:not(.qv-sidebar) { stroke: green; } [data-x=".qv-sidebar"] .qv-node { color: teal; }';
    document.head.append(style);
    const picture = mapPicture(src, "@font-face{font-family:'F';}");
    const url = picture.drawingBand(0, picture.height);
    expect(url.startsWith(SVG_DATA_URL)).toBe(true);
    const [whole, lean] = [picture.band(0, picture.height), decodeURIComponent(url.slice(SVG_DATA_URL.length))];
    const styleOf = (svg: string) => svg.slice(0, svg.indexOf('</style>'));
    expect(lean.slice(lean.indexOf('</style>'))).toBe(whole.slice(whole.indexOf('</style>')));
    expect(styleOf(whole)).toContain('.qv-sidebar .qv-node');
    // Nothing carries a state class in the export, so the rules of the states go too.
    for (const gone of ['.qv-sidebar .qv-node', '.qv-node.is-selected']) expect(styleOf(lean)).not.toContain(gone);
    for (const kept of ["@font-face{font-family:'F';}", '.qv-node::after', 'stroke: green', 'color: teal', '.qv-export{']) expect(styleOf(lean)).toContain(kept);
  });

  test.each([
    ['.a .b', [['a', 'b']]],
    ['.a.b > .c::before', [['a', 'b', 'c']]],
    ['.a:not(.b), .c:hover', [['a'], ['c']]],
    [':is(.a, .b) .c', [['c']]],
    ['.a:has(:is(.b, .c)) .d', [['a', 'd']]],
    ['[href$=".pdf"] .x', [['x']]],
    [':root, [data-theme]', [[], []]],
    ['button', [[]]],
  ])('the classes selector %s needs', (selectors, needs) => {
    expect(selectorClasses(selectors)).toEqual(needs);
  });

  test('fails with the map-view message without a view or a layout', () => {
    const src = source();
    expect(() => buildMapSvg({ ...src, layout: null }, '')).toThrow(NOT_IN_MAP_VIEW);
    expect(() => buildMapSvg({ ...src, nodesLayer: null }, '')).toThrow(NOT_IN_MAP_VIEW);
  });
});
