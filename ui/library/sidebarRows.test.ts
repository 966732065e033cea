import { describe, expect, test } from 'vitest';
import type { IndexedMap } from './libraryIndex';
import { LibraryTree, searchRows, trashRows, treeRows, type SidebarRow } from './sidebarRows';

const map = (id: string, title: string, dir: string, editedAt: number, more: Partial<IndexedMap> = {}): IndexedMap => ({
  id,
  title,
  createdAt: 1,
  editedAt,
  ...(dir === '' ? {} : { dir }),
  ...more,
});

const state = {
  maps: [
    map('m1', 'Top old', '', 1),
    map('m2', 'Top new', '', 5),
    map('m3', 'In a', 'a', 2),
    map('m4', 'Deep', 'a/b', 3),
    map('m5', 'Pinned', 'a', 1, { pinned: true }),
    map('m6', 'In c', 'c', 9),
  ],
  folders: ['c', 'a', 'a/b', 'B2'],
  trash: [],
  trashFolders: [],
};
const titleOf = (m: IndexedMap) => m.title;
const shown = (rows: SidebarRow[]) =>
  rows.map((r) => (r.kind === 'folder' ? `${'  '.repeat(r.depth)}[${r.path}]` : r.kind === 'map' ? `${'  '.repeat(r.depth)}${r.entry.title}` : r.key));

describe('sidebar rows', () => {
  test('each level lists its folders, then its maps; only expanded folders show what they hold', () => {
    const tree = new LibraryTree(state);
    const rows = treeRows({ tree, order: 'edited', titleOf, sortKey: '', titleKey: '' }, new Set(['a', 'a/b', 'c/none']));
    expect(shown(rows)).toEqual(['[a]', '  [a/b]', '    Deep', '  Pinned', '  In a', '[B2]', '[c]', 'Top new', 'Top old']);
  });

  test('the search lists matches flat, in the order of the folder lists, pinned first', () => {
    const tree = new LibraryTree(state);
    const search = (query: string, order: 'edited' | 'titleDesc') => shown(searchRows({ tree, order, titleOf, sortKey: '', titleKey: '' }, query));
    expect(search(' IN ', 'edited')).toEqual(['Pinned', 'In c', 'In a']);
    expect(search('in', 'titleDesc')).toEqual(['Pinned', 'In c', 'In a']);
    expect(search('ｄｅｅｐ', 'edited')).toEqual(['Deep']);
  });

  test('a changed sort key re-sorts; the same key keeps the sorted lists', () => {
    const tree = new LibraryTree(state);
    let live = 'Zed';
    const liveTitle = (m: IndexedMap) => (m.id === 'm1' ? live : m.title);
    const top = (key: string) => shown(treeRows({ tree, order: 'titleAsc', titleOf: liveTitle, sortKey: key, titleKey: key }, new Set())).slice(3);
    expect(top('1')).toEqual(['Top new', 'Top old']);
    live = 'Aardvark';
    expect(top('1')).toEqual(['Top new', 'Top old']);
    expect(top('2')).toEqual(['Top old', 'Top new']);
  });

  test('the Trash lists maps and folders, the latest deleted first', () => {
    const rows = trashRows({
      ...state,
      trash: [{ ...map('t1', 'T', '', 1), deletedAt: 5 }],
      trashFolders: [{ token: 'Old', path: 'x/Old', deletedAt: 7, maps: [] }],
    });
    expect(rows.map((r) => r.key)).toEqual(['trash:folder:Old', 'trash:map:t1']);
  });
});
