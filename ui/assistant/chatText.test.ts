import { describe, expect, test } from 'vitest';
import type { Attachment } from './attachments';
import { canSend, changeSummary, formatFileSize, messageBlocks, textParts } from './chatText';
import type { ChatMessage } from './conversation';

describe('answer text', () => {
  test.each([
    ['two hyphen lines make a list', '- one\n- two', [{ kind: 'list', items: [[{ text: 'one', bold: false }], [{ text: 'two', bold: false }]] }]],
    ['indented and bullet markers', '  * a\n• b', [{ kind: 'list', items: [[{ text: 'a', bold: false }], [{ text: 'b', bold: false }]] }]],
    ['a mixed block stays a paragraph', '- one\ntwo', [{ kind: 'paragraph', lines: [
      { spans: [{ text: '- one', bold: false }], heading: false }, { spans: [{ text: 'two', bold: false }], heading: false }] }]],
    ['a heading is bold without its marks', '## Title', [{ kind: 'paragraph', lines: [{ spans: [{ text: 'Title', bold: false }], heading: true }] }]],
    ['seven marks are no heading', '####### x', [{ kind: 'paragraph', lines: [{ spans: [{ text: '####### x', bold: false }], heading: false }] }]],
    ['bold inside a line', 'a **b** c', [{ kind: 'paragraph', lines: [{ spans: [
      { text: 'a ', bold: false }, { text: 'b', bold: true }, { text: ' c', bold: false }], heading: false }] }]],
    ['CR LF and blank runs split blocks', 'a\r\n\r\n\r\nb', [
      { kind: 'paragraph', lines: [{ spans: [{ text: 'a', bold: false }], heading: false }] },
      { kind: 'paragraph', lines: [{ spans: [{ text: 'b', bold: false }], heading: false }] }]],
    ['markup stays text', '<img src=x onerror=alert(1)>', [{ kind: 'paragraph', lines: [
      { spans: [{ text: '<img src=x onerror=alert(1)>', bold: false }], heading: false }] }]],
  ])('%s', (_name, text, parts) => {
    expect(textParts(text)).toEqual(parts);
  });
});

test('change summary keeps the order and skips zeros', () => {
  const zero = { added: 0, retitled: 0, changed: 0, moved: 0, deleted: 0, extras: 0 };
  expect(changeSummary({ ...zero, added: 2, deleted: 1, extras: 1 }, 'en')).toBe('+2 added · −1 deleted · 1 extra');
  expect(changeSummary({ ...zero, retitled: 1, changed: 3, moved: 2, extras: 4 }, 'en')).toBe('1 retitled · 3 changed · 2 moved · 4 extras');
  expect(changeSummary(zero, 'en')).toBe('');
});

test.each([
  [0, '1 KB'],
  [1536, '2 KB'],
  [1_048_575, '1024 KB'],
  [1_048_576, '1.0 MB'],
  [5_500_000, '5.2 MB'],
])('file size of %i bytes', (bytes, text) => {
  expect(formatFileSize(bytes)).toBe(text);
});

test('an OpenAI-wire answer gives its text, then its calls with their arguments parsed', () => {
  const m: ChatMessage = { role: 'assistant', wire: 'openai', content: [{ type: 'openai', message: { role: 'assistant', content: 'Hi', tool_calls: [
    { id: 'a', function: { name: 'apply_changes', arguments: '{"x":1}' } },
    { id: 'b', function: { name: 'apply_changes', arguments: '{broken' } },
  ] } }] };
  expect(messageBlocks(m)).toEqual([{ text: 'Hi' }, { id: 'a', name: 'apply_changes', input: { x: 1 } }, { id: 'b', name: 'apply_changes', input: {} }]);
  const plain: ChatMessage = { role: 'assistant', content: [{ type: 'thinking', thinking: '…' }, { type: 'text', text: 'T' }, { type: 'tool_use', id: 'c', name: 'n', input: 1 }] };
  expect(messageBlocks(plain)).toEqual([{ text: 'T' }, { id: 'c', name: 'n', input: 1 }]);
});

describe('sending is allowed', () => {
  const block = { type: 'text', text: 'x' } as const;
  const pdf: Attachment = { id: 'p', name: 'a.pdf', size: 1, kind: 'pdf', block: { type: 'document', source: { type: 'base64', media_type: 'application/pdf', data: '' } } };
  const text: Attachment = { id: 't', name: 'a.txt', size: 1, kind: 'text', block };
  const tooMany: Attachment = { ...text, id: 'm', error: 'Too many' };
  test.each([
    ['an empty draft', { draft: '  ', attachments: [] }, 'openai', false],
    ['a typed draft', { draft: 'hi', attachments: [] }, 'openai', true],
    ['while streaming', { draft: 'hi', attachments: [], status: 'streaming' }, 'openai', false],
    ['a file alone', { draft: '', attachments: [text] }, 'openai', true],
    ['a PDF on the OpenAI wire', { draft: 'hi', attachments: [pdf] }, 'openai', false],
    ['a PDF on the Anthropic wire', { draft: 'hi', attachments: [pdf] }, 'anthropic', true],
    ['a file with its own error keeps the button', { draft: 'hi', attachments: [tooMany] }, 'openai', true],
  ] as const)('%s', (_name, s, provider, allowed) => {
    expect(canSend({ status: 'idle', ...s }, provider)).toBe(allowed);
  });
});
