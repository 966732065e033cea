// An outline row's parts in their order, its attributes, and text from a file shown as text.
import { describe, expect, test } from 'vitest';
import { createTopic, type Topic } from '../model';
import { createRowElement, updateRowElement, type RowState } from './rowElement';

const state = (topic: Topic, over: Partial<RowState> = {}): RowState => ({
  topic,
  depth: 2,
  selected: false,
  editing: false,
  hit: false,
  current: false,
  ...over,
});

/** Each child of the row and of its body: its first class and its data attributes. */
function parts(row: HTMLElement): string[] {
  const describe = (el: Element) =>
    [el.classList[0], ...[...el.attributes].filter((a) => a.name.startsWith('data-')).map((a) => `${a.name}=${a.value}`)].join(' ');
  const body = row.querySelector('.qv-row__body')!;
  return [...[...row.children].filter((c) => c !== body).map(describe), ...[...body.children].map((c) => `body: ${describe(c)}`)];
}

describe('outline rows', () => {
  test('a topic with every mark shows every part in order', () => {
    const topic = createTopic({
      id: 't1',
      title: 'Plan',
      childIds: ['c1'],
      collapsed: true,
      tags: ['idea'],
      task: { checked: false, progress: 50 },
      priority: 2,
      href: 'https://example.org/',
      notes: 'n'.repeat(201),
      image: { src: 'data:image/png;base64,AA==', w: 10, h: 10 },
    });
    const row = createRowElement(state(topic, { selected: true }));
    expect(parts(row)).toEqual([
      'qv-row__guides',
      'qv-row__chev data-toggle=t1 data-hidden=false data-open=false',
      'qv-row__dot data-handle=t1 data-collapsed=true',
      'body: qv-row__task data-task=t1 data-checked=false',
      'body: qv-row__prio',
      'body: qv-row__title data-flip=t1 data-title=t1',
      'body: qv-tag',
      'body: qv-row__meta',
      'body: qv-row__icon data-notes=t1',
      'body: qv-row__icon data-link=t1',
      'body: qv-row__icon data-notes=t1',
    ]);
    expect([row.className, row.id, row.getAttribute('data-row'), row.getAttribute('role')]).toEqual(['qv-row is-selected', 'qv-r-t1', 't1', 'treeitem']);
    expect([row.getAttribute('aria-level'), row.getAttribute('aria-selected'), row.getAttribute('aria-expanded'), row.style.getPropertyValue('--depth')]).toEqual(['3', 'true', 'false', '2']);
    expect(row.querySelectorAll('.qv-row__icon')[2]!.getAttribute('title')).toBe(`${'n'.repeat(200)}…`);
  });

  test('the shown root has no guides, chevron or handle; an image-only topic shows its image', () => {
    const root = createRowElement(state(createTopic({ id: 'r', title: 'Root' }), { depth: 0 }));
    expect([root.className, parts(root)]).toEqual(['qv-row qv-row--root', ['body: qv-row__title data-flip=r data-title=r']]);
    const image = createRowElement(state(createTopic({ id: 'i', image: { src: 'data:image/png;base64,AA==', w: 4, h: 3 } })));
    expect(image.classList.contains('qv-row--image-only')).toBe(true);
    expect(parts(image).slice(3)).toEqual(['body: qv-row__img', 'body: qv-row__title data-flip=i data-title=i']);
    expect(image.getAttribute('aria-expanded')).toBeNull();
  });

  test('titles and tags from a file are text, never markup', () => {
    const evil = '<img src=x onerror="alert(1)"><b>bold</b>';
    const topic = createTopic({ id: 'e', title: evil, tags: ['<i>t</i>'] });
    const row = createRowElement(state(topic));
    expect(row.querySelector('.qv-row__title')!.textContent).toBe(evil);
    expect(row.querySelector('.qv-row__tag')!.textContent).toBe('<i>t</i>');
    expect(row.querySelectorAll('img, b, i').length).toBe(0);
    const next = { ...topic, title: `${evil}!` };
    updateRowElement(row, state(next), state(topic));
    expect([row.querySelector('.qv-row__title')!.textContent, row.querySelectorAll('img, b').length]).toEqual([`${evil}!`, 0]);
  });

  test('an update keeps the title element (a title being edited survives a new tag)', () => {
    const topic = createTopic({ id: 'k', title: 'Keep' });
    const row = createRowElement(state(topic, { editing: true }));
    const title = row.querySelector('.qv-row__title');
    const next = { ...topic, tags: ['new'], task: { checked: true } };
    updateRowElement(row, state(next, { editing: true }), state(topic, { editing: true }));
    expect(row.querySelector('.qv-row__title')).toBe(title);
    expect(parts(row).filter((p) => p.startsWith('body'))).toEqual([
      'body: qv-row__task data-task=k data-checked=true',
      'body: qv-row__title data-flip=k data-title=k',
      'body: qv-tag',
    ]);
  });
});
