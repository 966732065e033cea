import { describe, expect, test } from 'vitest';
import { DocumentStore, documentFromTree } from '../editor/model';
import { changeStatus, runToolCall, type ChangeRecord } from './applier';
import { applyLimits, attachmentKind, makeAttachment, type Attachment } from './attachments';
import { archiveConversation, restoreConversation } from './chatStore';
import type { Conversation } from './conversation';

const file = (name: string, size: number, kind: Attachment['kind'] = 'text'): Attachment => ({
  id: name, name, size, kind, block: { type: 'text', text: name },
});
const marks = (list: Attachment[]) => applyLimits(list).map((a) => a.error ?? 'ok');

describe('attachments', () => {
  test('limits of one message, in order; removing one clears a later mark', () => {
    const nine = Array.from({ length: 9 }, (_, i) => file(`f${i}.txt`, 10));
    expect(marks(nine)).toEqual([...Array(8).fill('ok'), 'Too many']);
    expect(marks(applyLimits(nine).slice(1))).toEqual(Array(8).fill('ok'));
    const images = [...Array.from({ length: 6 }, (_, i) => file(`i${i}.png`, 10, 'image')), file('after.txt', 10)];
    expect(marks(images)).toEqual([...Array(5).fill('ok'), 'Too many', 'ok']);
    const big = [file('a.txt', 150 * 1024), file('b.png', 25 * 1024 * 1024, 'image'), file('c.txt', 10)];
    expect(marks(big)).toEqual(['ok', 'Over 25 MB', 'ok']);
  });

  test('kinds, sizes and unreadable files', async () => {
    expect(attachmentKind('notes.MD', '')).toBe('text');
    expect(attachmentKind('x', 'application/pdf')).toBe('pdf');
    expect(attachmentKind('photo.heic', '')).toBe('image');
    expect(attachmentKind('tool.exe', 'application/octet-stream')).toBeNull();
    expect((await makeAttachment({ name: 'tool.exe', bytes: new Uint8Array(3), mime: '' })).error).toBe('Unsupported');
    expect((await makeAttachment({ name: 'big.pdf', bytes: new Uint8Array(21 * 1024 * 1024), mime: '' })).error).toBe('Too large');
    expect((await makeAttachment({ name: 'small.pdf', bytes: new Uint8Array(4), mime: '' })).block?.type).toBe('document');
    expect((await makeAttachment({ name: 'bad.txt', bytes: new Uint8Array([0xff, 0xfe]), mime: '' })).error).toBe('Unreadable');
    const text = await makeAttachment({ name: 'a.md', bytes: new TextEncoder().encode('# Hi'), mime: '' });
    expect(text.block).toEqual({ type: 'document', title: 'a.md', source: { type: 'text', media_type: 'text/plain', data: '# Hi' } });
  });
});

describe('the conversation in the map file', () => {
  const conv: Conversation = {
    id: 'c1', model: 'm', provider: 'custom', createdAt: 1, updatedAt: 2, lastSnapshotHash: 'abcd0123', usage: {}, resumable: true,
    messages: [
      { role: 'user', content: [{ type: 'document', title: 'r.pdf', source: { type: 'base64', media_type: 'application/pdf', data: 'AA==' } }] },
      {
        role: 'assistant',
        content: [{ type: 'text', text: 'ok' }],
        meta: { changes: { t1: { status: 'applied', label: 'L', counts: { added: 1, retitled: 0, changed: 0, moved: 0, deleted: 0, extras: 0 }, lines: [], ids: [], affected: [], entryIndex: 3, at: 99 } } },
      },
    ],
  };

  test('a PDF is left out and the chat can no longer go on; history positions are dropped', () => {
    const archive = archiveConversation(conv)!;
    const saved = archive.conversations[0]!;
    expect(saved.messages[0]!.content[0]).toEqual({ type: 'text', text: '[PDF "r.pdf" — not saved with the map]' });
    expect(saved.resumable).toBe(false);
    expect(Object.keys(saved.messages[1]!.meta!.changes!.t1!)).not.toContain('entryIndex');
    expect(JSON.stringify(archive)).not.toMatch(/"(entryIndex|at)"/);
    expect(archiveConversation({ ...conv, messages: [] })).toBeUndefined();
    expect(restoreConversation(JSON.parse(JSON.stringify(archive)))?.resumable).toBe(false);
  });

  test('restoring: the active one or the last, only user and assistant messages, fields repaired', () => {
    const other = { ...conv, id: 'c2', model: '', provider: 'nobody', createdAt: 'x', usage: { a: 'no' }, messages: [{ role: 'system', content: [] }, { role: 'user', content: [] }] };
    const r = restoreConversation({ version: 1, activeId: 'missing', conversations: [conv, other] })!;
    expect(r).toMatchObject({ id: 'c2', model: 'claude-sonnet-5-5', createdAt: 0, usage: { a: 0 } });
    expect(r.provider).toBeUndefined();
    expect(r.messages.map((m) => m.role)).toEqual(['user']);
    expect(restoreConversation({ version: 1, activeId: null, conversations: [{ ...other, messages: [{ role: 'system', content: [] }] }] })).toBeNull();
    expect(restoreConversation({ version: 1, activeId: 'c1', conversations: [conv] })?.id).toBe('c1');
  });

  test('each card is saved with what the map holds now, without a history position', () => {
    const store = new DocumentStore(documentFromTree({ title: 'Root' }, 'balanced', 'm'));
    const cards: Record<string, ChangeRecord> = {};
    const change = (id: string, title: string) =>
      runToolCall({ store }, { id, name: 'apply_changes', input: { label: title, ops: [{ op: 'add_node', id: 'new:1', parentId: store.doc.rootId, afterId: null, title, notes: null, tags: [], priority: null, task: null }] } }, cards);
    change('kept', 'Kept');
    change('redone', 'Redone');
    change('undone', 'Undone');
    runToolCall({ store }, { id: 'invalid', name: 'apply_changes', input: { ops: 'none' } }, cards);
    store.undo();
    store.undo();
    // A later turn recorded this one as undone; the user then brought it back.
    cards.redone = { ...cards.redone!, status: 'undone' };
    store.redo();
    // A card read from a file has no position.
    const { entryIndex: _i, at: _a, ...read } = cards.kept!;
    cards.file = { ...read, status: 'undone' };
    const withCards: Conversation = { ...conv, messages: [{ role: 'assistant', content: [], meta: { changes: cards } }] };

    const saved = archiveConversation(withCards, store.state)!;
    const savedCards = saved.conversations[0]!.messages[0]!.meta!.changes!;
    expect(Object.fromEntries(Object.entries(savedCards).map(([id, c]) => [id, c.status]))).toEqual({
      kept: 'applied', redone: 'applied', undone: 'undone', invalid: 'invalid', file: 'undone',
    });
    expect(JSON.stringify(saved)).not.toMatch(/"(entryIndex|at)"/);
    // Reopened, with a history that knows nothing of them: the cards read as saved or undone.
    const reopened = restoreConversation(JSON.parse(JSON.stringify(saved)))!.messages[0]!.meta!.changes!;
    const fresh = new DocumentStore(store.doc).state;
    expect(Object.fromEntries(Object.entries(reopened).map(([id, c]) => [id, changeStatus(c, fresh)]))).toEqual({
      kept: 'saved', redone: 'saved', undone: 'undone', invalid: 'saved', file: 'undone',
    });
  });

  test('files that wrote positions as null still read; a card that is no record is left out', () => {
    const card = (status: string) => ({ status, label: 'L', counts: {}, lines: [], ids: [], affected: [], entryIndex: null, at: null });
    const old = { version: 1, activeId: 'c1', conversations: [{ ...conv, messages: [{ role: 'assistant', content: [], meta: { changes: { a: card('applied'), u: card('undone'), n: null, s: 'text' } } }] }] };
    const cards = restoreConversation(JSON.parse(JSON.stringify(old)))!.messages[0]!.meta!.changes!;
    expect(Object.keys(cards)).toEqual(['a', 'u']);
    const history = new DocumentStore().state;
    expect([changeStatus(cards.a!, history), changeStatus(cards.u!, history)]).toEqual(['saved', 'undone']);
    expect(Object.keys(cards.a!)).not.toContain('entryIndex');
  });
});
