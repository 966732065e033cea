// The one conversation of the open map and everything the chat panel shows while the user talks
// to the assistant: the draft, the attached files, the running turn's phase and streamed text, and
// the last error. Sending starts a turn; a cancelled or failed turn gives the draft and the files
// back, so nothing typed is lost. The conversation is saved inside the map file (`archive…`).
import { createStore } from 'zustand/vanilla';
import { newId, type DocumentStore, type HistoryState, type Selection } from '../editor/model';
import { translate } from '../editor/messages/messages';
import { changeStatus, canUndoChange, pulseAffected, runToolCall, type ChangeOutcome, type ChangeRecord } from './applier';
import { applyLimits, type Attachment } from './attachments';
import type { ContentBlock, OtherBlock } from './content';
import type { ChatMessage, Conversation, MessageDisplay } from './conversation';
import { AbortedError, AssistantError } from './errors';
import { anthropicBaseUrl, anthropicKey, assistantSettings, resolveModel, setLastModel } from './keys';
import { isProviderId, providerById, hostOf, DEFAULT_ANTHROPIC_MODEL, type ProviderId } from './providers';
import { proxyRequest } from './proxyRequest';
import { anthropicTransport, openAiTransport, runTurn, type AnthropicStreamer, type Transport } from './transport';
import type { Phase } from './openaiWire';

export type ChatErrorKind = 'auth' | 'rate' | 'offline' | 'overloaded' | 'api' | 'nokey';

export interface ChatState {
  readonly conv: Conversation;
  readonly status: 'idle' | 'streaming';
  readonly phase: Phase | null;
  readonly streamingText: string;
  readonly error: { readonly kind: ChatErrorKind; readonly message: string; readonly host?: string } | null;
  readonly draft: string;
  readonly attachments: readonly Attachment[];
  readonly includeSelection: boolean;
  readonly cancelledText: string | null;
}

export interface ChatHooks {
  /** The Anthropic transport from the stored key, or none. */
  transport?: () => Promise<Transport | null>;
  /** The proxied transport of a provider that has a key in the settings, or none. */
  openai?: (provider: ProviderId) => Transport | null;
  store?: DocumentStore;
  view?: { selection(): Selection; focusRootId(): string | null };
  afterApply?: (outcome: ChangeOutcome) => void;
  afterTurn?: () => void;
  /** An identity of the open map; a turn applies changes only while it stays the same. */
  mapKey?: () => unknown;
  now?: () => number;
}

const hooks: ChatHooks = {};
export function setChatHooks(next: ChatHooks): void {
  Object.assign(hooks, next);
}

const now = () => (hooks.now ?? Date.now)();

export function newConversation(provider?: ProviderId, model?: string): Conversation {
  const last = assistantSettings()?.last;
  const p = provider ?? last?.provider ?? 'anthropic';
  const m = model ?? (provider === undefined ? last?.model : undefined) ?? DEFAULT_ANTHROPIC_MODEL;
  const t = now();
  return {
    id: newId(),
    model: m,
    ...(p !== 'anthropic' ? { provider: p } : {}),
    createdAt: t,
    updatedAt: t,
    messages: [],
    lastSnapshotHash: null,
    usage: {},
    resumable: true,
  };
}

const initial = (conv: Conversation = newConversation()): ChatState => ({
  conv,
  status: 'idle',
  phase: null,
  streamingText: '',
  error: null,
  draft: '',
  attachments: [],
  includeSelection: true,
  cancelledText: null,
});

export const chatStore = createStore<ChatState>()(() => initial());
let running: AbortController | null = null;

const set = (partial: Partial<ChatState>) => chatStore.setState(partial);
const convProvider = (c: Conversation): ProviderId => c.provider ?? 'anthropic';

/**
 * Runs a change request on the open map the way a turn runs the model's tool call, with the same
 * pulse and reveal; answers whether it applied (for tests and benchmarks, which need no provider).
 */
export function applyToolCall(input: unknown): boolean {
  const store = hooks.store;
  if (!store) return false;
  const cards: Record<string, ChangeRecord> = {};
  runToolCall({ store, afterApply: hooks.afterApply ?? ((o) => pulseAffected(o, store)) }, { id: 'direct', name: 'apply_changes', input }, cards);
  return cards['direct']?.status === 'applied';
}

export function setDraft(text: string): void {
  set({ draft: text });
}
export function setIncludeSelection(on: boolean): void {
  set({ includeSelection: on });
}
export function clearChatError(): void {
  set({ error: null });
}
export function addAttachments(list: readonly Attachment[]): void {
  set({ attachments: applyLimits([...chatStore.getState().attachments, ...list]) });
}
export function removeAttachment(id: string): void {
  set({ attachments: applyLimits(chatStore.getState().attachments.filter((a) => a.id !== id)) });
}
export function stopAnswer(): void {
  running?.abort();
}

export function newChat(): void {
  const s = chatStore.getState();
  if (s.status === 'streaming') return;
  set({ conv: newConversation(convProvider(s.conv), s.conv.model), error: null, cancelledText: null, streamingText: '', phase: null });
  hooks.afterTurn?.();
}

export function setChatModel(model: string, provider: ProviderId = 'anthropic'): void {
  const s = chatStore.getState();
  if (s.status === 'streaming') return;
  set({ conv: switchModel(s.conv, provider, model) });
  void setLastModel(provider, model);
}

function switchModel(c: Conversation, provider: ProviderId, model: string): Conversation {
  const { provider: _old, ...rest } = c;
  return { ...rest, model, ...(provider !== 'anthropic' ? { provider } : {}) };
}

export function resetChat(conv?: Conversation): void {
  running?.abort();
  running = null;
  chatStore.setState(initial(conv ?? newConversation()), true);
}

/** Every change card in the conversation, by tool call id. */
function cardsOf(c: Conversation): [number, string, ChangeRecord][] {
  const out: [number, string, ChangeRecord][] = [];
  c.messages.forEach((m, i) => {
    for (const [id, card] of Object.entries(m.meta?.changes ?? {})) out.push([i, id, card]);
  });
  return out;
}

export function undoChange(callId: string): boolean {
  const store = hooks.store;
  if (!store) return false;
  const found = cardsOf(chatStore.getState().conv).find(([, id]) => id === callId);
  if (!found || !canUndoChange(found[2], store.state)) return false;
  return store.undo();
}

export async function sendMessage(): Promise<void> {
  const s = chatStore.getState();
  if (s.status === 'streaming' || !s.conv.resumable) return;
  const text = s.draft.trim();
  if (text === '' && !s.attachments.some((a) => a.block && !a.error)) return;
  const store = hooks.store;
  const view = hooks.view;
  if (!store || !view) return;

  const ref = resolveModel(assistantSettings(), { provider: convProvider(s.conv), model: s.conv.model });
  const noKey = () => set({ error: { kind: 'nokey', message: translate('chat.errNoKey') } });
  if (!ref) return noKey();
  const wire = providerById(ref.provider)?.wire;
  if (s.attachments.some((a) => a.error !== undefined || !a.block || (a.kind === 'pdf' && wire !== 'anthropic'))) {
    set({ error: { kind: 'api', message: translate('chat.errFiles') } });
    return;
  }
  const adapter = ref.provider === 'anthropic' ? await hooks.transport?.() : hooks.openai?.(ref.provider);
  if (!adapter) return noKey();
  await setLastModel(ref.provider, ref.model);
  if (chatStore.getState().status === 'streaming') return;

  // The picked model, and the cards the user undid since the last turn as undo notes.
  const before = chatStore.getState();
  let conv = before.conv.model !== ref.model || convProvider(before.conv) !== ref.provider ? switchModel(before.conv, ref.provider, ref.model) : before.conv;
  const beforeNotes = conv;
  const undoNotes: string[] = [];
  conv = {
    ...conv,
    messages: conv.messages.map((m) => {
      const changes = m.meta?.changes;
      if (!changes) return m;
      let touched = false;
      const next: Record<string, ChangeRecord> = {};
      for (const [id, card] of Object.entries(changes)) {
        if (card.status === 'applied' && card.entryIndex !== undefined && changeStatus(card, store.state) === 'undone') {
          next[id] = { ...card, status: 'undone' };
          undoNotes.push(card.label);
          touched = true;
        } else next[id] = card;
      }
      return touched ? { ...m, meta: { ...m.meta, changes: next } } : m;
    }),
  };
  const sentDraft = before.draft;
  const sentFiles = before.attachments;
  const selected = view.selection().ids.filter((id) => id !== store.doc.rootId).length;
  const display: MessageDisplay = {
    text,
    attachments: sentFiles.map((a) => ({ name: a.name, kind: a.kind, ...(a.thumb ? { thumb: a.thumb } : {}) })),
    ...(before.includeSelection && selected > 0 ? { selection: selected } : {}),
  };
  const abort = new AbortController();
  running = abort;
  set({ conv, status: 'streaming', phase: 'waiting', streamingText: '', error: null, draft: '', attachments: [], cancelledText: null });
  const mapKey = hooks.mapKey?.();
  const outcome = await runTurn(
    {
      adapter,
      store,
      view,
      now,
      afterApply: hooks.afterApply ?? ((o) => pulseAffected(o, store)),
      canApply: () => hooks.mapKey?.() === mapKey,
      onPhase: (phase) => running === abort && set({ phase }),
      onText: (delta) => running === abort && set({ streamingText: chatStore.getState().streamingText + delta }),
      onTextReset: () => running === abort && set({ streamingText: '' }),
      onUpdate: (c) => running === abort && set({ conv: c, streamingText: '' }),
    },
    conv,
    { text, attachments: sentFiles.map((a) => a.block!), display, includeSelection: before.includeSelection, undoNotes },
    abort.signal,
  );
  if (running !== abort) return; // reset meanwhile
  running = null;
  const streamed = chatStore.getState().streamingText;
  if (outcome.status === 'done') {
    set({ conv: outcome.conv, status: 'idle', phase: null, streamingText: '' });
  } else {
    const cur = chatStore.getState();
    const restore = {
      ...(cur.draft === '' ? { draft: sentDraft } : {}),
      ...(cur.attachments.length === 0 ? { attachments: sentFiles } : {}),
    };
    set({
      conv: beforeNotes,
      status: 'idle',
      phase: null,
      streamingText: '',
      ...restore,
      ...(outcome.status === 'cancelled' ? { cancelledText: streamed === '' ? null : streamed } : { error: outcome.error ?? null }),
    });
  }
  hooks.afterTurn?.();
}

// ---- transports from the settings -----------------------------------------------------------------

export async function defaultAnthropicTransport(): Promise<Transport | null> {
  const key = await anthropicKey();
  if (!key) return null;
  const { default: Anthropic } = await import('@anthropic-ai/sdk');
  const client = new Anthropic({ apiKey: key, baseURL: anthropicBaseUrl(), dangerouslyAllowBrowser: true, maxRetries: 2 });
  const host = hostOf(anthropicBaseUrl());
  const streamer: AnthropicStreamer = {
    stream: (params, options) => client.beta.messages.stream(params as never, options) as unknown as ReturnType<AnthropicStreamer['stream']>,
  };
  return anthropicTransport(streamer, host, (e) => {
    if (e instanceof Anthropic.APIUserAbortError) return new AbortedError();
    if (e instanceof Anthropic.AuthenticationError || e instanceof Anthropic.PermissionDeniedError) return new AssistantError('auth', e.message, host, false, e.status);
    if (e instanceof Anthropic.RateLimitError) return new AssistantError('rate', e.message, host, false, 429);
    if (e instanceof Anthropic.APIConnectionError) return new AssistantError('offline', e.message, host);
    if (e instanceof Anthropic.APIError) {
      const status = e.status ?? 0;
      return new AssistantError(status === 529 || status === 503 ? 'overloaded' : 'api', e.message, host, false, status);
    }
    return new AssistantError('api', e instanceof Error ? e.message : String(e), host, true);
  });
}

export function defaultOpenAiTransport(provider: ProviderId): Transport | null {
  const saved = assistantSettings()?.keys[provider];
  if (!saved) return null;
  return openAiTransport(provider, proxyRequest(provider, hostOf(saved.baseUrl)));
}

// ---- the archive inside the map file ---------------------------------------------------------------

export interface ConversationArchive {
  readonly version: 1;
  readonly activeId: string | null;
  readonly conversations: readonly Conversation[];
}

/**
 * The conversation as the map file keeps it. History positions mean nothing after reopening, so each
 * card is saved with the status it has in `history` now (a change the user undid is saved as undone,
 * also when no turn came after the undo to record it) and without its position.
 */
export function archiveConversation(c: Conversation, history?: HistoryState): ConversationArchive | undefined {
  if (c.messages.length === 0) return undefined;
  let lostPdf = false;
  const messages = c.messages.map((m): ChatMessage => {
    const content = m.content.map((b): ContentBlock | OtherBlock => {
      const src = (b as { source?: { media_type?: string } }).source;
      if (b.type === 'document' && src?.media_type === 'application/pdf') {
        lostPdf = true;
        return { type: 'text', text: `[PDF "${(b as { title?: string }).title || 'document'}" — not saved with the map]` };
      }
      return b;
    });
    const changes = m.meta?.changes;
    const meta = changes
      ? { ...m.meta, changes: Object.fromEntries(Object.entries(changes).map(([id, card]) => [id, savedCard(card, history)])) }
      : m.meta;
    return { ...m, content, ...(meta ? { meta } : {}) };
  });
  const copy: Conversation = { ...c, messages, ...(lostPdf ? { resumable: false } : {}) };
  return { version: 1, activeId: copy.id, conversations: [copy] };
}

/** A card without its history position; its status settled against `history` while it has one. */
function savedCard(card: ChangeRecord, history: HistoryState | undefined): ChangeRecord {
  const { entryIndex: _index, at: _at, ...rest } = card;
  if (history === undefined || card.status === 'invalid') return rest;
  const now = changeStatus(card, history);
  return now === 'applied' || now === 'undone' ? { ...rest, status: now } : rest;
}

const finite = (v: unknown, fallback: number) => (typeof v === 'number' && Number.isFinite(v) ? v : fallback);

export function restoreConversation(value: unknown): Conversation | null {
  if (!value || typeof value !== 'object') return null;
  const a = value as { activeId?: unknown; conversations?: unknown };
  if (!Array.isArray(a.conversations) || a.conversations.length === 0) return null;
  const list = a.conversations as Record<string, unknown>[];
  const c = list.find((x) => x && x.id === a.activeId) ?? list.at(-1);
  if (!c || !Array.isArray(c.messages)) return null;
  const messages = (c.messages as Record<string, unknown>[])
    .filter((m) => m && (m.role === 'user' || m.role === 'assistant') && Array.isArray(m.content))
    .map((m) => withoutPositions(m as unknown as ChatMessage));
  if (messages.length === 0) return null;
  const usage: Record<string, number> = {};
  if (c.usage && typeof c.usage === 'object') for (const [k, v] of Object.entries(c.usage)) usage[k] = finite(v, 0);
  return {
    id: typeof c.id === 'string' ? c.id : newId(),
    model: typeof c.model === 'string' && c.model !== '' ? c.model : DEFAULT_ANTHROPIC_MODEL,
    ...(isProviderId(c.provider) && c.provider !== 'anthropic' ? { provider: c.provider } : {}),
    createdAt: finite(c.createdAt, 0),
    updatedAt: finite(c.updatedAt, 0),
    messages,
    lastSnapshotHash: typeof c.lastSnapshotHash === 'string' ? c.lastSnapshotHash : null,
    usage,
    resumable: c.resumable !== false,
  };
}

/** A message read from a file: its cards carry no history position (older files wrote them as null). */
function withoutPositions(m: ChatMessage): ChatMessage {
  const changes: unknown = m.meta?.changes;
  if (!changes || typeof changes !== 'object') return m;
  const cards = Object.entries(changes as Record<string, unknown>)
    .filter((e): e is [string, ChangeRecord] => e[1] !== null && typeof e[1] === 'object')
    .map(([id, card]) => [id, savedCard(card, undefined)]);
  return { ...m, meta: { ...m.meta, changes: Object.fromEntries(cards) as Record<string, ChangeRecord> } };
}

export function loadChatFromFile(value: unknown): void {
  resetChat(restoreConversation(value) ?? undefined);
}
