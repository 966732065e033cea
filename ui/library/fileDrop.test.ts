import { describe, expect, test } from 'vitest';
import { classifyDrop, type DropTarget } from './fileDrop';

describe('classifyDrop', () => {
  const onTopic: DropTarget = { kind: 'topic', id: 't1' };
  const inGap: DropTarget = { kind: 'space', place: { parentId: 'p', beforeId: 'b' }, mark: null };
  test.each([
    ['documents win, images ignored', ['notes.md', 'a.png', 'b.jpg'], onTopic, { kind: 'import', names: ['notes.md'] }],
    ['every importable kind', ['a.trellune', 'b.opml', 'c.mm', 'd.xmind', 'e.txt'], null, { kind: 'import', names: ['a.trellune', 'b.opml', 'c.mm', 'd.xmind', 'e.txt'] }],
    ['the first image onto a topic', ['x.pdf', 'a.PNG', 'b.heic'], onTopic, { kind: 'image', name: 'a.PNG', topicId: 't1' }],
    ['all images into a gap', ['a.gif', 'b.webp', 'c.bmp'], inGap, { kind: 'topics', names: ['a.gif', 'b.webp', 'c.bmp'], place: { parentId: 'p', beforeId: 'b' } }],
    ['images with no target', ['a.png'], null, null],
    ['nothing usable', ['a.pdf', 'folder'], onTopic, null],
  ])('%s', (_, names, target, want) => {
    let asked = 0;
    const plan = classifyDrop(names, () => {
      asked++;
      return target;
    });
    expect(plan).toEqual(want);
    // The target is looked for only when images decide.
    expect(asked).toBe(want?.kind === 'import' || names.every((n) => !/\.(png|jpe?g|gif|webp|heic|bmp)$/i.test(n)) ? 0 : 1);
  });
});
