// Demonstration data for a plain browser, chosen with the page parameter "fixture": a short map that
// tours the features, large generated maps (about 1,000, 10,000 and 100,000 topics) and a small
// library with folders.
import { documentFromTree, type MapDocument, type OutlineNode } from '../editor/model';
import { BrowserLibrary } from './browserLibrary';
import { writeMapFile } from './mapFile';

const FIXTURES = ['sample', 'big1000', 'big10000', 'big100000', 'library'] as const;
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

/** An in-memory library; for "library" it holds six maps in four folders. */
export async function fixtureLibrary(name: FixtureName): Promise<BrowserLibrary> {
  const lib = new BrowserLibrary(null);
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
