// Demonstration data for a plain browser, chosen with the page parameter "fixture": a short map that
// tours the features, large generated maps (about 1,000, 10,000 and 100,000 topics), a small
// library with folders and a big library.
import { documentFromTree, type MapDocument, type OutlineNode } from '../editor/model';
import { BrowserLibrary } from './browserLibrary';
import { libraryIndexText, type IndexedMap } from './libraryIndex';
import { writeMapFile } from './mapFile';

const FIXTURES = ['sample', 'big1000', 'big10000', 'big100000', 'library', 'biglibrary'] as const;
export type FixtureName = (typeof FIXTURES)[number];

export function isFixtureName(v: string | null): v is FixtureName {
  return (FIXTURES as readonly (string | null)[]).includes(v);
}

export function sampleMap(): MapDocument {
  return documentFromTree({
    title: 'Trellune',
    children: [
      {
        title: 'Topics',
        notes: 'Press Tab to add a child topic and Enter to add a sibling.',
        children: [{ title: 'Titles can hold\nseveral lines' }, { title: 'Tags', tags: ['idea', 'later'] }],
      },
      {
        title: 'Tasks',
        children: [
          { title: 'Done', task: { checked: true } },
          { title: 'Half way', task: { checked: false, progress: 50 }, priority: 1 },
        ],
      },
      { title: 'Links', href: 'https://example.org/' },
      { title: 'Collapsed branch', collapsed: true, children: [{ title: 'Hidden child' }] },
    ],
  });
}

/** A balanced map of 1,011 topics: the root, ten branches and a hundred topics under each. */
export function bigMap(branches = 10, leaves = 100): MapDocument {
  const tree: OutlineNode = {
    title: 'Large map',
    children: Array.from({ length: branches }, (_, b) => ({
      title: `Branch ${b + 1}`,
      children: Array.from({ length: leaves }, (_, l) => ({ title: `Topic ${b + 1}.${l + 1}` })),
    })),
  };
  return documentFromTree(tree, 'balanced');
}

/** The map that the fixture opens, if it names one. */
export function fixtureMap(name: FixtureName): MapDocument | null {
  if (name === 'sample') return sampleMap();
  if (name === 'big1000') return bigMap();
  if (name === 'big10000') return bigMap(10, 1000);
  if (name === 'big100000') return bigMap(100, 1000);
  return null;
}

/** An in-memory library; "library" holds six maps in four folders, "biglibrary" 10,000 maps in 500 folders. */
export async function fixtureLibrary(name: FixtureName): Promise<BrowserLibrary> {
  const lib = new BrowserLibrary(null);
  if (name === 'biglibrary') return bigLibrary(lib);
  if (name !== 'library') return lib;
  const work = await lib.createFolder('', 'Work');
  const projects = await lib.createFolder(work, 'Projects');
  const personal = await lib.createFolder('', 'Personal');
  const reading = await lib.createFolder('', 'Reading');
  const maps: [string, string][] = [
    ['Quarterly plan', work],
    ['Team meeting', work],
    ['Website relaunch', projects],
    ['Holiday', personal],
    ['Garden', personal],
    ['Books to read', reading],
  ];
  let n = 0;
  for (const [title, dir] of maps) {
    const doc = documentFromTree({ title, children: [{ title: 'First idea' }, { title: 'Second idea' }] });
    await lib.write(`fixture${n++}`, dir, writeMapFile(doc), true);
  }
  return lib;
}

/**
 * 50 folders of 9 sub-folders each (500 folders) holding 20 maps each, with an index so that the
 * titles need not be read from the files.
 */
async function bigLibrary(lib: BrowserLibrary, folders = 50, subFolders = 9, perFolder = 20): Promise<BrowserLibrary> {
  const entries: IndexedMap[] = [];
  let n = 0;
  const fill = async (dir: string): Promise<void> => {
    for (let k = 0; k < perFolder; k++, n++) {
      const id = `big${n}`;
      const title = `Map ${n} ${WORDS[n % WORDS.length]}`;
      const { at } = await lib.write(id, dir, writeMapFile(documentFromTree({ title })), true);
      entries.push({ id, title, createdAt: at, editedAt: at, dir });
    }
  };
  for (let f = 0; f < folders; f++) {
    const top = await lib.createFolder('', `Folder ${f}`);
    await fill(top);
    for (let s = 0; s < subFolders; s++) await fill(await lib.createFolder(top, `Sub-folder ${s}`));
  }
  await lib.writeIndex(libraryIndexText({ maps: entries, trash: [], trashFolders: [] }));
  return lib;
}

const WORDS = ['plan', 'notes', 'ideas', 'review', 'roadmap', 'reading', 'garden', 'travel', 'budget', 'research'];
