// Model calls and the turn loop. A transport turns the conversation into one model call and the
// answer back into an assistant message and tool calls: Anthropic's through its client library
// from the page, every other provider's through the native request proxy. `runTurn` adds the
// user's message with the map snapshot, calls the model at most eight times, runs the tools
// between calls, retries only what may be retried, and leaves the conversation as it was before
// the turn when the turn is cancelled or fails (map changes already made stay in the history).
import type { DocumentStore, Selection } from '../editor/model';
import { runToolCall, type ChangeOutcome, type ChangeRecord, type ToolCall } from './applier';
import { textBlock, type ContentBlock, type OtherBlock, type ToolResultBlock, type ToolUseBlock } from './content';
import type { ChatMessage, Conversation, MessageDisplay, MessageMeta } from './conversation';
import { AbortedError, AssistantError, isAborted } from './errors';
import { httpError, mentionsTools, openAiTools, readOpenAiStream, toOpenAiMessages, type Phase, type Progress, type Stop } from './openaiWire';
import type { ProviderId } from './providers';
import { readBody, type RequestFunction } from './proxyRequest';
import { UNCHANGED_TEXT, buildSnapshot, selectionBlock, systemPrompt, undoNote } from './snapshot';
import { toolDefinitions } from './toolSchemas';

export interface TransportRequest {
  readonly model: string;
  readonly messages: readonly ChatMessage[];
  readonly tools: boolean;
}
export interface TransportAnswer {
  readonly message: ChatMessage;
  readonly calls: readonly ToolCall[];
  readonly stop: Stop;
  readonly refusalCategory?: string;
  readonly noTools?: true;
}
export interface Transport {
  readonly wire: 'anthropic' | 'openai';
  readonly host: string;
  send(request: TransportRequest, signal: AbortSignal, onProgress: (p: Progress) => void): Promise<TransportAnswer>;
}

// ---- the OpenAI wire -------------------------------------------------------------------------------

/** Models that refused tools in this page's life, as "{provider}:{model}". */
const noToolModels = new Set<string>();

export function openAiTransport(provider: ProviderId, request: RequestFunction): Transport {
  const call = async (req: TransportRequest, withTools: boolean, signal: AbortSignal, onProgress: (p: Progress) => void) => {
    const body = {
      model: req.model,
      messages: toOpenAiMessages(systemPrompt, req.messages, provider),
      ...(withTools ? { tools: openAiTools(toolDefinitions()) } : {}),
      stream: true,
    };
    const answer = await request({ method: 'POST', path: '/chat/completions', body: JSON.stringify(body) }, signal);
    if (answer.status < 200 || answer.status >= 300) throw httpError(answer.status, await readBody(answer.body, 65_536), request.host);
    return readOpenAiStream(answer.body, request.host, onProgress);
  };
  return {
    wire: 'openai',
    host: request.host,
    async send(req, signal, onProgress) {
      const key = `${provider}:${req.model}`;
      const withTools = req.tools && !noToolModels.has(key);
      let noTools: true | undefined;
      let wire;
      try {
        wire = await call(req, withTools, signal, onProgress);
      } catch (e) {
        const refusesTools = e instanceof AssistantError && [400, 404, 422].includes(e.status ?? 0) && mentionsTools(e.message);
        if (!withTools || !refusesTools) throw e;
        noToolModels.add(key);
        noTools = true;
        wire = await call(req, false, signal, onProgress);
      }
      return {
        message: { role: 'assistant', wire: 'openai', provider, model: req.model, content: [{ type: 'openai', message: wire.message }] },
        calls: wire.calls,
        stop: wire.stop,
        ...(wire.refusalCategory !== undefined ? { refusalCategory: wire.refusalCategory } : {}),
        ...(noTools || (req.tools && !withTools) ? { noTools: true as const } : {}),
      };
    },
  };
}

// ---- Anthropic, through its client library ---------------------------------------------------------

const SAFE_ID = /[^A-Za-z0-9_-]/g;

/** The conversation in the Messages API's shape (OpenAI-wire answers converted). */
export function toAnthropicMessages(messages: readonly ChatMessage[]): { role: 'user' | 'assistant'; content: (ContentBlock | OtherBlock)[] }[] {
  const out = messages.map((m) => {
    if (m.role === 'user') {
      return {
        role: m.role,
        content: m.content.map((b) => (b.type === 'tool_result' ? { ...(b as ToolResultBlock), tool_use_id: (b as ToolResultBlock).tool_use_id.replace(SAFE_ID, '_') } : b)),
      };
    }
    if (m.wire !== 'openai') return { role: m.role, content: [...m.content] };
    const msg = (m.content.find((b) => b.type === 'openai') as { message: import('./content').OpenAiMessage } | undefined)?.message;
    const blocks: (ContentBlock | OtherBlock)[] = [];
    if (msg?.content) blocks.push(textBlock(msg.content));
    for (const c of msg?.tool_calls ?? []) {
      let input: unknown = {};
      try {
        const parsed = JSON.parse(c.function.arguments) as unknown;
        if (parsed && typeof parsed === 'object' && !Array.isArray(parsed)) input = parsed;
      } catch {
        /* not an object: {} */
      }
      blocks.push({ type: 'tool_use', id: (c.id ?? '').replace(SAFE_ID, '_') || 'call', name: c.function.name, input } as ToolUseBlock);
    }
    if (blocks.length === 0) blocks.push(textBlock('(no answer)'));
    return { role: m.role, content: blocks };
  });
  const last = out.at(-1)?.content.at(-1);
  if (last && last.type !== 'thinking' && last.type !== 'redacted_thinking') {
    out.at(-1)!.content[out.at(-1)!.content.length - 1] = { ...last, cache_control: { type: 'ephemeral' } } as OtherBlock;
  }
  return out;
}

/** What the transport needs of the client library: one streaming call. */
export interface AnthropicStreamer {
  stream(params: Record<string, unknown>, options: { signal: AbortSignal }): {
    on(event: 'streamEvent', cb: (event: { type: string; content_block?: { type: string; name?: string }; delta?: { type: string; text?: string } }) => void): unknown;
    finalMessage(): Promise<{ content: OtherBlock[]; stop_reason: string | null; stop_details?: { category?: string } | null }>;
  };
}

export function anthropicTransport(streamer: AnthropicStreamer, host: string, classify: (e: unknown) => AssistantError | AbortedError): Transport {
  return {
    wire: 'anthropic',
    host,
    async send(req, signal, onProgress) {
      const params = {
        model: req.model,
        max_tokens: 64_000,
        system: [{ type: 'text', text: systemPrompt, cache_control: { type: 'ephemeral' } }],
        output_config: { effort: 'medium' },
        ...(req.tools ? { tools: toolDefinitions() } : {}),
        messages: toAnthropicMessages(req.messages),
        betas: ['server-side-fallback-2026-07-01'],
        fallbacks: 'default',
      };
      try {
        const stream = streamer.stream(params, { signal });
        stream.on('streamEvent', (e) => {
          if (e.type === 'content_block_start' && e.content_block) {
            const b = e.content_block;
            const phase: Phase =
              b.type === 'thinking' || b.type === 'redacted_thinking' ? 'thinking' : b.type === 'tool_use' ? (b.name === 'get_subtree' ? 'reading' : 'applying') : 'writing';
            onProgress({ type: 'phase', phase });
          } else if (e.type === 'content_block_delta' && e.delta?.type === 'text_delta' && e.delta.text) {
            onProgress({ type: 'text', delta: e.delta.text });
          }
        });
        const final = await stream.finalMessage();
        let content = final.content;
        const lastFallback = content.map((b) => b.type).lastIndexOf('fallback');
        if (lastFallback >= 0) content = [...content.slice(0, lastFallback).filter((b) => b.type === 'text'), ...content.slice(lastFallback)];
        const calls = content.filter((b): b is OtherBlock & ToolUseBlock => b.type === 'tool_use').map((b) => ({ id: b.id, name: b.name, input: b.input }));
        const reason = final.stop_reason;
        const stop: Stop = reason === 'tool_use' || reason === 'max_tokens' || reason === 'refusal' ? reason : 'end';
        return {
          message: { role: 'assistant', content },
          calls,
          stop,
          ...(stop === 'refusal' ? { refusalCategory: final.stop_details?.category ?? 'refusal' } : {}),
        };
      } catch (e) {
        throw classify(e);
      }
    },
  };
}

// ---- the turn --------------------------------------------------------------------------------------

export interface TurnHooks {
  readonly adapter: Transport;
  readonly store: DocumentStore;
  readonly view: { selection(): Selection; focusRootId(): string | null };
  readonly now: () => number;
  readonly afterApply?: (outcome: ChangeOutcome) => void;
  readonly onPhase?: (phase: Phase) => void;
  readonly onText?: (delta: string) => void;
  readonly onTextReset?: () => void;
  readonly onUpdate?: (conv: Conversation) => void;
  /** False once the map the turn started on is no longer open: its changes go nowhere else. */
  readonly canApply?: () => boolean;
}
export interface TurnInput {
  readonly text: string;
  readonly attachments: readonly ContentBlock[];
  readonly display: MessageDisplay;
  readonly includeSelection: boolean;
  readonly undoNotes: readonly string[];
}
export interface TurnOutcome {
  readonly status: 'done' | 'cancelled' | 'error';
  readonly conv: Conversation;
  readonly error?: { kind: AssistantError['kind']; message: string; host: string };
}

export const MAX_MODEL_CALLS = 8;
export const MAX_RETRIES = 2;
export const CUT_OFF_TEXT = 'The response was cut off (max_tokens) before this call was complete; nothing was applied. Make fewer changes per call.';

/** The blocks of one user turn and the snapshot's hash. */
export function buildUserMessage(conv: Conversation, store: DocumentStore, view: TurnHooks['view'], input: TurnInput): { blocks: ContentBlock[]; hash: string } {
  const snap = buildSnapshot(store.doc);
  const blocks: ContentBlock[] = input.undoNotes.map((label) => textBlock(undoNote(label)));
  blocks.push(textBlock(snap.hash === conv.lastSnapshotHash ? UNCHANGED_TEXT : snap.text));
  if (input.includeSelection) {
    const sel = selectionBlock(store.doc, view.selection(), view.focusRootId());
    if (sel !== undefined) blocks.push(textBlock(sel));
  }
  blocks.push(...input.attachments);
  if (input.text !== '') blocks.push(textBlock(input.text));
  return { blocks, hash: snap.hash };
}

export async function runTurn(hooks: TurnHooks, start: Conversation, input: TurnInput, signal: AbortSignal): Promise<TurnOutcome> {
  let conv = start;
  const update = (next: Conversation) => {
    conv = { ...next, updatedAt: hooks.now() };
    hooks.onUpdate?.(conv);
  };
  const append = (m: ChatMessage) => update({ ...conv, messages: [...conv.messages, m] });
  try {
    const { blocks, hash } = buildUserMessage(conv, hooks.store, hooks.view, input);
    const last = conv.messages.at(-1);
    const meta: MessageMeta = { display: input.display };
    if (last?.role === 'user') {
      update({
        ...conv,
        messages: [...conv.messages.slice(0, -1), { ...last, content: [...last.content, ...blocks], meta: { ...last.meta, ...meta } }],
        lastSnapshotHash: hash,
      });
    } else {
      update({ ...conv, messages: [...conv.messages, { role: 'user', content: blocks, meta }], lastSnapshotHash: hash });
    }
    for (let call = 0; call < MAX_MODEL_CALLS; call++) {
      if (signal.aborted) throw new AbortedError();
      const answer = await callModel(hooks, conv, signal);
      if (answer.stop === 'refusal') {
        append({ role: 'assistant', content: [textBlock('(This request was declined.)')], meta: { declined: answer.refusalCategory ?? 'refusal' } });
        break;
      }
      const cards: Record<string, ChangeRecord> = {};
      const results: ToolResultBlock[] = [];
      if (answer.calls.length > 0 && answer.stop === 'tool_use') {
        if (hooks.canApply && !hooks.canApply()) throw new AbortedError();
        hooks.onPhase?.('applying');
        for (const c of answer.calls) results.push(runToolCall({ store: hooks.store, ...(hooks.afterApply ? { afterApply: hooks.afterApply } : {}) }, c, cards));
      } else {
        for (const c of answer.calls) results.push({ type: 'tool_result', tool_use_id: c.id, content: [textBlock(CUT_OFF_TEXT)], is_error: true });
      }
      const metaOut: MessageMeta = {
        ...(answer.noTools ? { noTools: true as const } : {}),
        ...(answer.stop === 'max_tokens' ? { truncated: true as const } : {}),
        ...(Object.keys(cards).length > 0 ? { changes: cards } : {}),
      };
      append({ ...answer.message, ...(Object.keys(metaOut).length > 0 ? { meta: metaOut } : {}) });
      if (results.length === 0) break;
      append({ role: 'user', content: results });
    }
    return { status: 'done', conv };
  } catch (e) {
    if (isAborted(e) || signal.aborted) return { status: 'cancelled', conv: start };
    const err = e instanceof AssistantError ? e : new AssistantError('api', e instanceof Error ? e.message : String(e), hooks.adapter.host);
    return { status: 'error', conv: start, error: { kind: err.kind, message: err.message, host: err.host } };
  }
}

async function callModel(hooks: TurnHooks, conv: Conversation, signal: AbortSignal): Promise<TransportAnswer> {
  for (let retries = 0; ; retries++) {
    hooks.onPhase?.('waiting');
    try {
      return await hooks.adapter.send({ model: conv.model, messages: conv.messages, tools: true }, signal, (p) => {
        if (p.type === 'phase') hooks.onPhase?.(p.phase);
        else hooks.onText?.(p.delta);
      });
    } catch (e) {
      if (!(e instanceof AssistantError) || !e.retry || signal.aborted || retries >= MAX_RETRIES) throw e;
      hooks.onTextReset?.();
    }
  }
}
