import { describe, expect, test } from 'vitest';
import { documentFromTree, makeDocument, type MapDocument } from '../editor/model';
import { buildSnapshot, selectionBlock, snapshotHash, subtreeSnapshot, topicLine, undoNote } from './snapshot';

const sel = (ids: string[], extraId: string | null = null) => ({ ids, anchorId: ids[0] ?? null, editingId: null, extraId });

function sample(): MapDocument {
  const doc = documentFromTree(
    {
      title: 'Plan',
      children: [
        { title: '', tags: ['one', 'two words'], priority: 1 },
        { title: 'Line\nbreak', task: { checked: false, progress: 50 }, notes: '  first\nsecond  ' },
        { title: 'Done', task: { checked: true }, href: 'https://example.com', collapsed: true, children: [{ title: 'Hidden' }] },
        { title: 'Pic', image: { src: 'data:image/png;base64,AA==', w: 120.4, h: 79.6 } },
      ],
    },
    'org',
    't',
  );
  const base = { id: doc.id, rootId: doc.rootId, nodes: doc.nodes.values(), layout: doc.layout };
  return makeDocument({
    ...base,
    relationships: [{ id: 'r2', fromId: 't1', toId: 't2', bend: 0, label: 'a\nb' }, { id: 'r1', fromId: 't3', toId: 't5', bend: 0 }],
    summaries: [{ id: 's1', parentId: 't0', fromId: 't1', toId: 't2', title: 'Both' }],
    boundaries: [{ id: 'b1', nodeId: 't3' }],
  });
}

describe('the snapshot', () => {
  test('topic lines write every mark in order', () => {
    const d = sample();
    expect(topicLine(d.nodes.get('t1')!)).toBe('(untitled) [#t1] #one #"two words" P1');
    expect(topicLine(d.nodes.get('t2')!)).toBe('Line\\nbreak [#t2] [ ] 50%');
    expect(topicLine(d.nodes.get('t3')!)).toBe('Done [#t3] [x] (collapsed) [link https://example.com]');
    expect(topicLine(d.nodes.get('t5')!)).toBe('Pic [#t5] [image 120x80]');
  });

  test('the full form lists every topic, notes and the cross-branch items sorted by id', () => {
    expect(buildSnapshot(sample()).text).toBe(
      [
        '# Document  layout: org  topics: 6',
        '- Plan [#t0]',
        '  - (untitled) [#t1] #one #"two words" P1',
        '  - Line\\nbreak [#t2] [ ] 50%',
        '    > first',
        '    > second',
        '  - Done [#t3] [x] (collapsed) [link https://example.com]',
        '    - Hidden [#t4]',
        '  - Pic [#t5] [image 120x80]',
        '',
        '## Relationships',
        '- [#r1] [#t3] → [#t5]',
        '- [#r2] [#t1] → [#t2] "a\\nb"',
        '',
        '## Summaries',
        '- [#s1] under [#t0] spanning [#t1] … [#t2] "Both"',
        '',
        '## Boundaries',
        '- [#b1] around [#t3]',
      ].join('\n'),
    );
  });

  test('notes past 600 characters are elided, but whole in a subtree', () => {
    const notes = 'x'.repeat(601);
    const d = documentFromTree({ title: 'R', children: [{ title: 'N', notes }] }, 'balanced', 'n');
    expect(buildSnapshot(d).text).toContain(`> ${'x'.repeat(600)} … [notes elided, 601 chars — call get_subtree]`);
    expect(subtreeSnapshot(d, 'n1', 1)).toBe(`# Subtree of [#n1]  depth: 1\n- N [#n1]\n  > ${notes}`);
    expect(subtreeSnapshot(d, 'missing', 1)).toBeUndefined();
  });

  test('a map over the budget is sent as its first two levels with descendant counts, then cut', () => {
    const long = 'deep '.repeat(40);
    const grand = (i: number) => ({ title: `G${i}`, children: [{ title: long, children: [{ title: long }] }] });
    const d = documentFromTree({ title: 'R', children: [{ title: 'C', children: [grand(1), grand(2)] }] }, 'balanced', 'o');
    const full = buildSnapshot(d).text;
    const outline = buildSnapshot(d, full.length - 1);
    expect(outline.mode).toBe('outline');
    expect(outline.text.split('\n')).toEqual([
      '# Document  layout: balanced  topics: 8  (outline only — call get_subtree for a branch before changing it)',
      '- R [#o0]',
      '  - C [#o1]',
      '    - G1 [#o2] (+2 topics)',
      '    - G2 [#o5] (+2 topics)',
    ]);
    const cut = buildSnapshot(d, 150);
    expect(cut.text.length).toBeLessThanOrEqual(150);
    expect(cut.text.endsWith('\n(… snapshot truncated)')).toBe(true);
    expect(cut.hash).toBe(snapshotHash(cut.text));
  });

  test('the hash is FNV-1a over UTF-16 code units', () => {
    expect(snapshotHash('')).toBe('811c9dc5');
    expect(snapshotHash('a')).toBe('e40c292c');
    expect(snapshotHash('foobar')).toBe('bf9cf968');
  });

  test('selection and focus blocks', () => {
    const d = sample();
    expect(selectionBlock(d, sel(['t0']), null)).toBeUndefined();
    expect(selectionBlock(d, sel(['t0', 't2']), null)).toBe('## Selection\n- Plan [#t0]\n- Line\\nbreak [#t2]');
    expect(selectionBlock(d, sel([], 'b1'), 't3')).toBe(
      '## Selection\n- boundary [#b1]\n\n## Focus [#t3] Done\nThe user is viewing only this branch.',
    );
    expect(selectionBlock(d, sel(['gone']), 't3')).toBe('## Focus [#t3] Done\nThe user is viewing only this branch.');
    expect(undoNote('Add risks')).toBe(
      'Note: the user undid your change "AI · Add risks". The snapshot below reflects the document after the undo.',
    );
  });
});
