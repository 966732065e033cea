// The conversation of the open map: its messages in content blocks, the meta the chat panel shows,
// and the identity of the model it talks to.
import type { ChangeRecord } from './applier';
import type { ContentBlock, OtherBlock } from './content';
import type { ProviderId } from './providers';

export interface MessageDisplay {
  readonly text: string;
  readonly attachments: readonly { readonly name: string; readonly kind: 'image' | 'pdf' | 'text'; readonly thumb?: string }[];
  readonly selection?: number;
}

export interface MessageMeta {
  readonly display?: MessageDisplay;
  readonly declined?: string;
  readonly changes?: Readonly<Record<string, ChangeRecord>>;
  readonly noTools?: true;
  readonly truncated?: true;
}

export interface ChatMessage {
  readonly role: 'user' | 'assistant';
  readonly content: readonly (ContentBlock | OtherBlock)[];
  readonly meta?: MessageMeta;
  readonly wire?: 'openai';
  readonly provider?: ProviderId;
  readonly model?: string;
}

export interface Conversation {
  readonly id: string;
  readonly model: string;
  readonly provider?: ProviderId;
  readonly createdAt: number;
  readonly updatedAt: number;
  readonly messages: readonly ChatMessage[];
  readonly lastSnapshotHash: string | null;
  readonly usage: Readonly<Record<string, number>>;
  readonly resumable: boolean;
}
