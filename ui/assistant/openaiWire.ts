// The OpenAI-compatible wire: the conversation converted to chat-completion messages, and the
// streamed answer (server-sent events) assembled into one assistant message and its tool calls.
import type { ToolCall } from './applier';
import type { ContentBlock, OpenAiMessage, OpenAiToolCall, OtherBlock, ToolUseBlock } from './content';
import type { ChatMessage } from './conversation';
import { AssistantError } from './errors';
import type { ToolDefinition } from './toolSchemas';

export type Phase = 'waiting' | 'thinking' | 'writing' | 'reading' | 'applying';
export type Progress = { type: 'phase'; phase: Phase } | { type: 'text'; delta: string };
export type Stop = 'tool_use' | 'max_tokens' | 'refusal' | 'end';

type Json = null | boolean | number | string | Json[] | { [key: string]: Json };
type OpenAiPart = { type: 'text'; text: string } | { type: 'image_url'; image_url: { url: string } };
type WireMessage = { role: string; [key: string]: unknown };

const REASONING_FIELDS = ['reasoning_content', 'reasoning', 'reasoning_details', 'encrypted_content'] as const;

function textOf(blocks: readonly (ContentBlock | OtherBlock)[]): string[] {
  return blocks.filter((b): b is { type: 'text'; text: string } => b.type === 'text' && typeof (b as { text?: unknown }).text === 'string').map((b) => b.text);
}

/** The conversation as chat-completion messages, after the system prompt. */
export function toOpenAiMessages(system: string, messages: readonly ChatMessage[], provider: string): WireMessage[] {
  const out: WireMessage[] = [{ role: 'system', content: system }];
  for (const m of messages) {
    if (m.role === 'user') {
      const rest: OpenAiPart[] = [];
      for (const b of m.content) {
        if (b.type === 'tool_result') {
          const r = b as { tool_use_id: string; content: readonly { type: string; text?: string }[]; is_error?: boolean };
          const text = r.content.filter((c) => c.type === 'text').map((c) => c.text ?? '').join('\n');
          out.push({ role: 'tool', tool_call_id: r.tool_use_id, content: r.is_error ? `Error: ${text}` : text });
        } else if (b.type === 'text') {
          rest.push({ type: 'text', text: (b as { text: string }).text });
        } else if (b.type === 'image') {
          const s = (b as { source: { media_type: string; data: string } }).source;
          rest.push({ type: 'image_url', image_url: { url: `data:${s.media_type};base64,${s.data}` } });
        } else if (b.type === 'document') {
          const d = b as { title?: string; source: { type: string; data: string } };
          rest.push({
            type: 'text',
            text: d.source.type === 'text' ? `File "${d.title ?? ''}":\n\n${d.source.data}` : `[PDF "${d.title ?? ''}" — not readable by this model]`,
          });
        }
      }
      if (rest.length > 0) {
        const allText = rest.every((p) => p.type === 'text');
        out.push({ role: 'user', content: allText ? rest.map((p) => (p as { text: string }).text).join('\n\n') : rest });
      }
      continue;
    }
    if (m.wire === 'openai') {
      const block = m.content.find((b) => b.type === 'openai') as { message: OpenAiMessage } | undefined;
      const msg = block?.message ?? { role: 'assistant' as const, content: '' };
      const calls = msg.tool_calls ?? [];
      const same = m.provider === provider;
      const wire: WireMessage = {
        role: 'assistant',
        content: msg.content ?? (calls.length > 0 ? null : ''),
      };
      if (calls.length > 0) {
        wire.tool_calls = same ? calls : calls.map((c) => ({ id: c.id, type: 'function', function: { name: c.function.name, arguments: c.function.arguments } }));
      }
      if (same) for (const f of REASONING_FIELDS) if (msg[f] !== undefined) wire[f] = msg[f];
      out.push(wire);
      continue;
    }
    const uses = m.content.filter((b): b is ToolUseBlock => b.type === 'tool_use');
    const text = textOf(m.content).join('\n\n');
    out.push({
      role: 'assistant',
      content: text !== '' ? text : uses.length > 0 ? null : '',
      ...(uses.length > 0
        ? { tool_calls: uses.map((u) => ({ id: u.id, type: 'function', function: { name: u.name, arguments: JSON.stringify(u.input ?? {}) } })) }
        : {}),
    });
  }
  return out;
}

export function openAiTools(tools: readonly ToolDefinition[]): Json[] {
  return tools.map((t) => ({ type: 'function', function: { name: t.name, description: t.description, parameters: t.input_schema } }));
}

/** Server-sent events: the data of each event, joined by line feeds. */
export async function* sseEvents(body: AsyncIterable<string>): AsyncIterable<string> {
  let pending = '';
  let data: string[] = [];
  const line = function* (l: string): Generator<string> {
    if (l.endsWith('\r')) l = l.slice(0, -1);
    if (l === '') {
      if (data.length > 0) yield data.join('\n');
      data = [];
    } else if (l.startsWith('data:')) {
      data.push(l.slice(5).replace(/^ /, ''));
    }
  };
  for await (const piece of body) {
    pending += piece;
    let nl: number;
    while ((nl = pending.indexOf('\n')) >= 0) {
      const l = pending.slice(0, nl);
      pending = pending.slice(nl + 1);
      yield* line(l);
    }
  }
  if (pending !== '') yield* line(pending);
  yield* line('');
}

export interface WireAnswer {
  readonly message: OpenAiMessage;
  readonly calls: ToolCall[];
  readonly stop: Stop;
  readonly refusalCategory?: string;
}

/** Reads a streamed chat completion; throws `AssistantError` for what the provider said went wrong. */
export async function readOpenAiStream(body: AsyncIterable<string>, host: string, onProgress: (p: Progress) => void): Promise<WireAnswer> {
  const message: OpenAiMessage = { role: 'assistant', content: null };
  const calls: OpenAiToolCall[] = [];
  let finish: string | undefined;
  let done = false;
  for await (const event of sseEvents(body)) {
    if (event.trim() === '[DONE]') {
      done = true;
      break;
    }
    let parsed: unknown;
    try {
      parsed = JSON.parse(event);
    } catch {
      throw new AssistantError('api', 'The response could not be read.', host, true);
    }
    const obj = parsed as { error?: unknown; choices?: unknown };
    if (obj && typeof obj === 'object' && obj.error !== undefined) {
      const e = obj.error as { message?: unknown } | string;
      throw new AssistantError('api', typeof e === 'string' ? e : String((e as { message?: unknown }).message ?? 'error'), host);
    }
    const choice = Array.isArray(obj?.choices) ? (obj.choices[0] as { delta?: Record<string, unknown>; finish_reason?: unknown } | undefined) : undefined;
    if (!choice) continue;
    const delta = choice.delta ?? {};
    for (const f of ['reasoning_content', 'reasoning', 'encrypted_content'] as const) {
      if (typeof delta[f] === 'string') {
        message[f] = (message[f] ?? '') + (delta[f] as string);
        if (f !== 'encrypted_content') onProgress({ type: 'phase', phase: 'thinking' });
      }
    }
    if (Array.isArray(delta.reasoning_details)) {
      message.reasoning_details = [...(message.reasoning_details ?? []), ...delta.reasoning_details];
      onProgress({ type: 'phase', phase: 'thinking' });
    }
    if (typeof delta.content === 'string' && delta.content !== '') {
      message.content = (message.content ?? '') + delta.content;
      onProgress({ type: 'phase', phase: 'writing' });
      onProgress({ type: 'text', delta: delta.content });
    }
    if (Array.isArray(delta.tool_calls)) {
      delta.tool_calls.forEach((raw: unknown, position: number) => mergeToolCall(calls, raw, position, onProgress));
    }
    if (typeof choice.finish_reason === 'string') finish = choice.finish_reason;
  }
  if (!done && finish === undefined) throw new AssistantError('api', 'The response ended early.', host, true);
  calls.forEach((c, i) => {
    c.id ??= `call_${i}`;
    c.type ??= 'function';
    delete c.index;
  });
  if (calls.length > 0) message.tool_calls = calls;
  const toolCalls: ToolCall[] = calls.map((c) => {
    const args = c.function.arguments.trim();
    try {
      return { id: c.id!, name: c.function.name, input: args === '' ? {} : JSON.parse(args) };
    } catch {
      return { id: c.id!, name: c.function.name, error: 'INVALID_JSON: the arguments are not valid JSON' };
    }
  });
  const stop: Stop =
    finish === 'length' ? 'max_tokens' : finish === 'content_filter' || finish === 'sensitive' ? 'refusal' : toolCalls.length > 0 ? 'tool_use' : 'end';
  return { message, calls: toolCalls, stop, ...(stop === 'refusal' ? { refusalCategory: finish! } : {}) };
}

function mergeToolCall(calls: OpenAiToolCall[], raw: unknown, position: number, onProgress: (p: Progress) => void): void {
  if (!raw || typeof raw !== 'object') return;
  const frag = raw as { index?: unknown; id?: unknown; function?: { name?: unknown; arguments?: unknown }; [key: string]: unknown };
  let call: OpenAiToolCall | undefined;
  if (typeof frag.index === 'number') {
    call = calls.find((c) => c.index === frag.index);
    if (!call) {
      call = { index: frag.index, function: { name: '', arguments: '' } };
      calls.push(call);
    }
  } else if (typeof frag.id === 'string' && calls.some((c) => c.id === frag.id)) {
    call = calls.find((c) => c.id === frag.id);
  } else {
    call = calls[position] ?? (calls[position] = { function: { name: '', arguments: '' } });
  }
  if (!call) return;
  if (typeof frag.id === 'string') call.id = frag.id;
  const name = frag.function?.name;
  if (typeof name === 'string' && name !== '' && !call.function.name.endsWith(name)) {
    call.function.name += name;
    onProgress({ type: 'phase', phase: call.function.name === 'get_subtree' ? 'reading' : 'applying' });
  }
  if (typeof frag.function?.arguments === 'string') call.function.arguments += frag.function.arguments;
  for (const [k, v] of Object.entries(frag)) {
    if (k !== 'index' && k !== 'id' && k !== 'function' && v !== null && v !== undefined) call[k] = v;
  }
}

/** The message and status of a failed answer (read up to 65,536 characters). */
export function httpError(status: number, text: string, host: string): AssistantError {
  let message = '';
  try {
    const v = JSON.parse(text) as { error?: unknown; message?: unknown };
    if (typeof v.error === 'string') message = v.error;
    else if (v.error && typeof (v.error as { message?: unknown }).message === 'string') message = (v.error as { message: string }).message;
    else if (typeof v.message === 'string') message = v.message;
  } catch {
    /* not JSON */
  }
  if (message === '') message = text.trim().slice(0, 300);
  const kind = status === 401 || status === 403 ? 'auth' : status === 429 ? 'rate' : status >= 500 ? 'overloaded' : 'api';
  return new AssistantError(kind, message || `HTTP ${status}`, host, false, status);
}

/** A refusal of tools in an error message: "tool(s)", "tool use/call/choice", "function call". */
export function mentionsTools(message: string): boolean {
  return /\btools?\b|\btool[ _-]?(use|call|choice)|\bfunction[ _-]?call/i.test(message);
}
