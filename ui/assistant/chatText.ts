// The chat panel's pure rules: the small text subset answers are shown in (lists, bold headings,
// bold spans, never markup), a change card's summary, file sizes, an assistant message's blocks in
// order, an attachment's problem, and when sending is allowed. Kept apart from the components so
// each rule is one function that tables of cases can check.
import type { ChangeCounts } from './applier';
import type { Attachment } from './attachments';
import type { ChatMessage } from './conversation';
import { messageText, type MessageKey } from '../editor/messages/messages';
import { currentLocale, type Locale } from '../editor/messages/locale';
import { providerById, type ProviderId } from './providers';

/** A run of text, bold or plain. */
export interface Span {
  readonly text: string;
  readonly bold: boolean;
}
/** A line of a paragraph: bold as a whole when it was a heading. */
export interface Line {
  readonly spans: readonly Span[];
  readonly heading: boolean;
}
export type TextPart = { readonly kind: 'list'; readonly items: readonly (readonly Span[])[] } | { readonly kind: 'paragraph'; readonly lines: readonly Line[] };

const BULLET = /^ *[-*•] /;
const HEADING = /^#{1,6} /;

/** Text in two asterisks on each side (no asterisk, no line break inside) becomes bold. */
export function boldSpans(line: string): Span[] {
  const out: Span[] = [];
  const re = /\*\*([^*\n]+)\*\*/g;
  let at = 0;
  for (let m = re.exec(line); m; m = re.exec(line)) {
    if (m.index > at) out.push({ text: line.slice(at, m.index), bold: false });
    out.push({ text: m[1]!, bold: true });
    at = m.index + m[0].length;
  }
  if (at < line.length || out.length === 0) out.push({ text: line.slice(at), bold: false });
  return out;
}

/** Splits an answer into lists and paragraphs. */
export function textParts(text: string): TextPart[] {
  const blocks = text.replace(/\r\n/g, '\n').split(/\n{2,}/);
  return blocks
    .filter((b) => b !== '')
    .map((block): TextPart => {
      const lines = block.split('\n');
      const filled = lines.filter((l) => l.trim() !== '');
      if (filled.length > 0 && filled.every((l) => BULLET.test(l))) {
        return { kind: 'list', items: filled.map((l) => boldSpans(l.replace(BULLET, ''))) };
      }
      return {
        kind: 'paragraph',
        lines: lines.map((l) => (HEADING.test(l) ? { spans: boldSpans(l.replace(HEADING, '')), heading: true } : { spans: boldSpans(l), heading: false })),
      };
    });
}

/** The non-zero counts of a change, joined with " · ". */
export function changeSummary(counts: ChangeCounts, locale: Locale = currentLocale()): string {
  const parts: string[] = [];
  const t = (key: MessageKey, n?: number) => messageText(locale, key, { n } as never);
  const add = (n: number, key: MessageKey) => {
    if (n > 0) parts.push(t(key, n));
  };
  add(counts.added, 'card.added');
  add(counts.retitled, 'card.retitled');
  add(counts.changed, 'card.changedN');
  add(counts.moved, 'card.moved');
  add(counts.deleted, 'card.deleted');
  if (counts.extras === 1) parts.push(t('card.extra'));
  else add(counts.extras, 'card.extras');
  return parts.join(' · ');
}

export function formatFileSize(bytes: number): string {
  if (bytes >= 1_048_576) return `${(bytes / 1_048_576).toFixed(1)} MB`;
  return `${Math.max(1, Math.round(bytes / 1024))} KB`;
}

export type MessageBlock = { readonly text: string } | { readonly id: string; readonly name: string; readonly input: unknown };

/** An assistant message's text and tool calls, in order. */
export function messageBlocks(message: ChatMessage): MessageBlock[] {
  const out: MessageBlock[] = [];
  for (const block of message.content) {
    if (block.type === 'openai' && 'message' in block) {
      const m = (block as { message: { content: string | null; tool_calls?: { id?: string; function: { name: string; arguments: string } }[] } }).message;
      if (m.content) out.push({ text: m.content });
      for (const call of m.tool_calls ?? []) {
        let input: unknown = {};
        try {
          input = JSON.parse(call.function.arguments);
        } catch {
          input = {};
        }
        out.push({ id: call.id ?? '', name: call.function.name, input });
      }
    } else if (block.type === 'text' && typeof block['text'] === 'string') {
      out.push({ text: block['text'] });
    } else if (block.type === 'tool_use' && typeof block['id'] === 'string' && typeof block['name'] === 'string') {
      out.push({ id: block['id'], name: block['name'], input: block['input'] });
    }
  }
  return out;
}

export const ATTACHMENT_LABELS: Readonly<Record<string, MessageKey>> = {
  'Too large': 'att.tooLarge',
  Unsupported: 'att.unsupported',
  Unreadable: 'att.unreadable',
  'Too many': 'att.tooMany',
  'Over 25 MB': 'att.over25',
  'Not for this model': 'att.notForModel',
};

/** The wire a provider's models talk. */
export function wireOf(provider: ProviderId): 'anthropic' | 'openai' {
  return provider === 'anthropic' || providerById(provider)?.wire === 'anthropic' ? 'anthropic' : 'openai';
}

/** An attachment's own error, or "Not for this model" when the model's wire refuses its kind. */
export function attachmentProblem(a: Attachment, provider: ProviderId): string | null {
  if (a.error) return a.error;
  if (a.kind === 'pdf' && wireOf(provider) !== 'anthropic') return 'Not for this model';
  return null;
}

export function canSend(s: { status: string; draft: string; attachments: readonly Attachment[] }, provider: ProviderId): boolean {
  if (s.status === 'streaming') return false;
  if (s.attachments.some((a) => a.block && !a.error && attachmentProblem(a, provider) !== null)) return false;
  return s.draft.trim() !== '' || s.attachments.some((a) => a.block && attachmentProblem(a, provider) === null);
}
