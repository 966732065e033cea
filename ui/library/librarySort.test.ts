import { describe, expect, test } from 'vitest';
import type { IndexedMap, IndexedTrashFolder, IndexedTrashMap } from './libraryIndex';
import { codePointCompare, folderView, mapComparator, searchFold, searchMaps, titleCompare, trashItems } from './librarySort';

const map = (id: string, title: string, more: Partial<IndexedMap> = {}): IndexedMap => ({ id, title, createdAt: 1, editedAt: 1, ...more });
const titleOf = (m: IndexedMap) => m.name ?? m.title;
const ids = (maps: readonly IndexedMap[]) => maps.map((m) => m.id);

describe('comparing texts', () => {
  test.each([
    // A character above U+FFFF is one code point, larger than any in the basic plane.
    ['\u{1F600}', '\uFF5E', 1],
    ['ab', 'abc', -1],
    ['b', 'a', 1],
    ['same', 'same', 0],
  ])('codePointCompare(%j, %j) has the sign %i', (a, b, sign) => {
    expect(Math.sign(codePointCompare(a, b))).toBe(sign);
  });

  test.each([
    ['Map 2', 'Map 10', -1],
    ['Apple', 'apple', -1], // equal for the collator, so upper case first by code point
    ['apple', 'Apple', 1],
    ['éclair', 'ecrire', -1],
    ['北京', '上海', -1], // bei before shang in pinyin
  ])('titleCompare(%j, %j) has the sign %i', (a, b, sign) => {
    expect(Math.sign(titleCompare(a, b))).toBe(sign);
  });
});

describe('sorting maps', () => {
  const maps = [
    map('m1', 'Beta', { editedAt: 30 }),
    map('m2', 'alpha', { editedAt: 10, pinned: true }),
    map('m3', 'Zulu', { editedAt: 20, pinned: true }),
    map('m4', 'Delta', { editedAt: 40 }),
    map('m0', 'Beta', { editedAt: 5 }),
  ];
  test.each([
    ['edited', ['m3', 'm2', 'm4', 'm1', 'm0']],
    ['titleAsc', ['m2', 'm3', 'm0', 'm1', 'm4']],
    ['titleDesc', ['m3', 'm2', 'm4', 'm0', 'm1']],
  ] as const)('pinned maps first, then %s, ties by identifier ascending', (order, want) => {
    expect(ids([...maps].sort(mapComparator(order, titleOf)))).toEqual(want);
  });

  test('the displayed title decides, not the stored one', () => {
    const named = [map('m1', 'Zebra', { name: 'Aardvark' }), map('m2', 'Mole')];
    expect(ids([...named].sort(mapComparator('titleAsc', titleOf)))).toEqual(['m1', 'm2']);
  });
});

describe('a folder as shown', () => {
  const state = {
    maps: [map('m1', 'B', { dir: 'a' }), map('m2', 'A', { dir: 'a' }), map('m3', 'Top'), map('m4', 'Deep', { dir: 'a/x' })],
    folders: ['a', 'a/x', 'a/Folder 10', 'a/folder 2', 'b'],
    trash: [],
    trashFolders: [],
  };
  test.each([
    ['', 'titleAsc', ['a', 'b'], ['m3']],
    ['a', 'titleAsc', ['a/folder 2', 'a/Folder 10', 'a/x'], ['m2', 'm1']],
    ['a', 'edited', ['a/folder 2', 'a/Folder 10', 'a/x'], ['m1', 'm2']],
    ['a', 'titleDesc', ['a/x', 'a/Folder 10', 'a/folder 2'], ['m1', 'm2']],
    ['a/x', 'edited', [], ['m4']],
  ] as const)('folder %j sorted %s', (folder, order, folders, maps) => {
    const view = folderView(state, folder, order, titleOf);
    expect(view.folders).toEqual(folders);
    expect(ids(view.maps)).toEqual(maps);
  });
});

test('the Trash lists maps and folders together, latest first, ties by identifier or token', () => {
  const trashed = (id: string, deletedAt: number): IndexedTrashMap => ({ ...map(id, id), deletedAt });
  const folder = (token: string, deletedAt: number): IndexedTrashFolder => ({ token, path: token, deletedAt, maps: [] });
  const items = trashItems({ maps: [], folders: [], trash: [trashed('m1', 5), trashed('m2', 9)], trashFolders: [folder('f', 7), folder('a', 9)] });
  expect(items.map((i) => [i.kind, i.key])).toEqual([['folder', 'a'], ['map', 'm2'], ['folder', 'f'], ['map', 'm1']]);
});

describe('search', () => {
  test.each([
    ['Hello World', 'hello world'],
    ['ＡＢｃ１２', 'abc12'],
    ['ÀÉÎ Ωμέγα ПРИВЕТ', 'àéî ωμέγα привет'],
    // U+0130 lower-cases to two code points, so it stays; CJK and other scripts stay as they are.
    ['\u0130 中文 Ⅻ', '\u0130 中文 Ⅻ'],
  ])('searchFold(%j) is %j', (text, folded) => {
    expect(searchFold(text)).toBe(folded);
  });

  const maps = [map('m1', 'Trip to Paris', { editedAt: 1 }), map('m2', 'paris notes', { editedAt: 2 }), map('m3', 'Cafe\u0301 list')];
  test.each([
    ['ＰＡＲＩＳ', ['m2', 'm1']],
    ['  paris ', ['m2', 'm1']],
    ['café', ['m3']], // the query and the titles are compared in NFC
    ['', ['m2', 'm1', 'm3']],
    ['london', []],
  ])('the query %j finds %j', (query, want) => {
    expect(ids(searchMaps(maps, query, 'edited', titleOf))).toEqual(want);
  });
});
