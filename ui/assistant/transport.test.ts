// Whole turns against the fake provider on 127.0.0.1 (in a plain browser the page fetches the
// provider itself; the desktop path through the native proxy is covered by the application tests).
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { startFakeProvider } from '../../tests/support/start-fake-provider.mjs';
import { DocumentStore, documentFromTree, newId } from '../editor/model';
import type { Conversation } from './conversation';
import { readOpenAiStream, sseEvents } from './openaiWire';
import { proxyRequest } from './proxyRequest';
import { openAiTransport, runTurn, type TurnHooks } from './transport';

let fake: Awaited<ReturnType<typeof startFakeProvider>>;
beforeAll(async () => {
  fake = await startFakeProvider();
});
afterAll(() => fake?.stop());

const conversation = (): Conversation => ({
  id: newId(), model: 'model-a', provider: 'custom', createdAt: 0, updatedAt: 0, messages: [], lastSnapshotHash: null, usage: {}, resumable: true,
});

function hooks(scenario: string, store: DocumentStore): TurnHooks & { phases: string[] } {
  const base = `http://127.0.0.1:${fake.http}/${scenario}`;
  const phases: string[] = [];
  return {
    adapter: openAiTransport('custom', proxyRequest('custom', `127.0.0.1:${fake.http}`, { key: 'sk-test', baseUrl: base })),
    store,
    view: { selection: () => store.selection, focusRootId: () => null },
    now: () => 1,
    onPhase: (p) => phases.push(p),
    phases,
  };
}
const input = (text: string) => ({ text, attachments: [], display: { text, attachments: [] }, includeSelection: true, undoNotes: [] });
const requestsTo = async (scenario: string) => {
  const log = (await (await fetch(`http://127.0.0.1:${fake.http}/__log`)).json()) as { requests: { path: string }[] };
  return log.requests.filter((r) => r.path.startsWith(`/${scenario}/`)).length;
};

describe('a turn', () => {
  test('a tool call split across frames adds a branch as one undo step, then the answer', async () => {
    const store = new DocumentStore(documentFromTree({ title: 'Plan', children: [{ title: 'A' }] }));
    const h = hooks('tools', store);
    const out = await runTurn(h, conversation(), input('Add an idea'), new AbortController().signal);
    expect(out.status).toBe('done');
    const titles = [...store.doc.nodes.values()].map((t) => t.title);
    expect(titles).toContain('Idea from the assistant');
    expect(store.state.entries.map((e) => e.label)).toEqual(['AI · Add idea']);
    expect(out.conv.messages.map((m) => m.role)).toEqual(['user', 'assistant', 'user', 'assistant']);
    expect(out.conv.messages[1]!.meta?.changes?.call_a?.status).toBe('applied');
    expect(h.phases).toContain('applying');
    store.undo();
    expect([...store.doc.nodes.values()].map((t) => t.title)).not.toContain('Idea from the assistant');
  });

  test('an early end is retried twice, a rate limit not at all, and the conversation is kept as it was', async () => {
    const store = new DocumentStore(documentFromTree({ title: 'Plan' }));
    const start = conversation();
    const early = await runTurn(hooks('early', store), start, input('hi'), new AbortController().signal);
    expect(early).toMatchObject({ status: 'error', conv: start, error: { kind: 'api', message: 'The response ended early.' } });
    expect(await requestsTo('early')).toBe(3);
    const rate = await runTurn(hooks('status/429', store), start, input('hi'), new AbortController().signal);
    expect(rate.error?.kind).toBe('rate');
    expect(await requestsTo('status')).toBe(1);
  });

  test('a model that refuses tools is asked again without them; a refusal is recorded', async () => {
    const store = new DocumentStore(documentFromTree({ title: 'Plan' }));
    const out = await runTurn(hooks('notools', store), conversation(), input('hi'), new AbortController().signal);
    expect(out.status).toBe('done');
    expect(out.conv.messages.at(-1)!.meta?.noTools).toBe(true);
    const refused = await runTurn(hooks('refuse', store), conversation(), input('hi'), new AbortController().signal);
    expect(refused.conv.messages.at(-1)).toMatchObject({ content: [{ type: 'text', text: '(This request was declined.)' }], meta: { declined: 'content_filter' } });
  });

  test('a turn reads a branch with get_subtree, then changes it', async () => {
    const store = new DocumentStore(documentFromTree({ title: 'Plan', children: [{ title: 'Branch', notes: 'n'.repeat(700) }] }));
    const out = await runTurn(hooks('subtree', store), conversation(), input('Rename the branch'), new AbortController().signal);
    expect(out.status).toBe('done');
    const results = out.conv.messages.filter((m) => m.role === 'user').slice(1).map((m) => (m.content[0] as unknown as { content: { text: string }[] }).content[0]!.text);
    expect(results[0]).toContain('n'.repeat(700)); // the subtree carries the whole notes
    expect([...store.doc.nodes.values()].map((t) => t.title)).toContain('Read and renamed');
  });

  test("a turn whose map is no longer open applies nothing to the one that is", async () => {
    const store = new DocumentStore(documentFromTree({ title: 'Plan' }));
    const before = store.doc;
    const out = await runTurn({ ...hooks('tools', store), canApply: () => false }, conversation(), input('Add an idea'), new AbortController().signal);
    expect(out.status).toBe('cancelled');
    expect(store.doc).toBe(before);
    expect(store.state.entries).toHaveLength(0);
  });

  test('cancelling restores the conversation', async () => {
    const store = new DocumentStore(documentFromTree({ title: 'Plan' }));
    const abort = new AbortController();
    const start = conversation();
    const h = hooks('trickle', store);
    const running = runTurn({ ...h, onPhase: (p) => { if (p === 'waiting') setTimeout(() => abort.abort(), 0); } }, start, input('hi'), abort.signal);
    expect(await running).toMatchObject({ status: 'cancelled', conv: start });
  });
});

describe('reading the stream', () => {
  async function* pieces(...texts: string[]) {
    yield* texts;
  }
  test('events join data lines; a carriage return is dropped; the last event needs no blank line', async () => {
    const events: string[] = [];
    for await (const e of sseEvents(pieces('data: a\r\nda', 'ta: b\n\n: comment\ndata:c'))) events.push(e);
    expect(events).toEqual(['a\nb', 'c']);
  });
  test('tool calls merge by index, by id, or by position; bad arguments are reported', async () => {
    const sse = (o: unknown) => `data: ${JSON.stringify(o)}\n\n`;
    const tc = (calls: unknown[]) => sse({ choices: [{ delta: { tool_calls: calls } }] });
    const answer = await readOpenAiStream(
      pieces(
        tc([{ id: 'x', function: { name: 'get_subtree', arguments: '{"id":' } }]),
        tc([{ id: 'x', function: { arguments: '"a","depth":1}' } }]),
        tc([{ index: 5, function: { name: 'apply_changes', arguments: '{bad' } }]),
        sse({ choices: [{ delta: {}, finish_reason: 'tool_calls' }] }),
      ),
      'h',
      () => undefined,
    );
    expect(answer.calls).toEqual([
      { id: 'x', name: 'get_subtree', input: { id: 'a', depth: 1 } },
      { id: 'call_1', name: 'apply_changes', error: 'INVALID_JSON: the arguments are not valid JSON' },
    ]);
    expect(answer.stop).toBe('tool_use');
  });
});

describe('the Anthropic transport', () => {
  test('streams an answer from the client library pointed at the fake provider', async () => {
    const { setTestAnthropicBaseUrl } = await import('./keys');
    const { defaultAnthropicTransport } = await import('./chatStore');
    localStorage.setItem('qv:secret:anthropic', 'sk-ant-test-key-123456');
    setTestAnthropicBaseUrl(`http://127.0.0.1:${fake.http}/anthropic`);
    const adapter = await defaultAnthropicTransport();
    expect(adapter?.wire).toBe('anthropic');
    const store = new DocumentStore(documentFromTree({ title: 'Plan' }));
    let streamed = '';
    const out = await runTurn(
      { adapter: adapter!, store, view: { selection: () => store.selection, focusRootId: () => null }, now: () => 1, onText: (d) => (streamed += d) },
      { ...conversation(), provider: undefined, model: 'claude-sonnet-5-5' },
      input('hello'),
      new AbortController().signal,
    );
    expect(out.status).toBe('done');
    expect(streamed).toBe('Hello from the fake provider.');
    expect(out.conv.messages.at(-1)!.content).toMatchObject([{ type: 'text', text: 'Hello from the fake provider.' }]);
  });
});
