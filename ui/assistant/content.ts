// The conversation's content blocks, in the shapes of the Messages API for every provider: the
// OpenAI wire converts them when it sends (transports) and keeps its own answers whole.
export interface TextBlock {
  readonly type: 'text';
  readonly text: string;
}
export interface ImageBlock {
  readonly type: 'image';
  readonly source: { readonly type: 'base64'; readonly media_type: string; readonly data: string };
}
export interface DocumentBlock {
  readonly type: 'document';
  readonly title?: string;
  readonly source:
    | { readonly type: 'base64'; readonly media_type: 'application/pdf'; readonly data: string }
    | { readonly type: 'text'; readonly media_type: 'text/plain'; readonly data: string };
}
export interface ToolUseBlock {
  readonly type: 'tool_use';
  readonly id: string;
  readonly name: string;
  readonly input: unknown;
}
export interface ToolResultBlock {
  readonly type: 'tool_result';
  readonly tool_use_id: string;
  readonly content: readonly TextBlock[];
  readonly is_error?: boolean;
}
/** An assistant answer of the OpenAI wire, kept as the provider assembled it. */
export interface OpenAiBlock {
  readonly type: 'openai';
  readonly message: OpenAiMessage;
}
/** Any other block the Messages API answers with (thinking and the like), kept as it came. */
export interface OtherBlock {
  readonly type: string;
  readonly [key: string]: unknown;
}
export type ContentBlock = TextBlock | ImageBlock | DocumentBlock | ToolUseBlock | ToolResultBlock | OpenAiBlock;

export interface OpenAiToolCall {
  id?: string;
  type?: string;
  index?: number;
  function: { name: string; arguments: string };
  [key: string]: unknown;
}
export interface OpenAiMessage {
  role: 'assistant';
  content: string | null;
  tool_calls?: OpenAiToolCall[];
  reasoning_content?: string;
  reasoning?: string;
  encrypted_content?: string;
  reasoning_details?: unknown[];
}

export const textBlock = (text: string): TextBlock => ({ type: 'text', text });

export function toolResult(id: string, text: string, isError = false): ToolResultBlock {
  return { type: 'tool_result', tool_use_id: id, content: [textBlock(text)], ...(isError ? { is_error: true } : {}) };
}
