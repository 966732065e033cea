import type { TopicSize } from './types';

const UNKNOWN_TITLE_LENGTH = 4;

/**
 * Size of a topic box that was never measured: serves only the first layout,
 * before the topic's element exists. `title` is undefined for an unknown topic.
 */
export function estimateTopicSize(title: string | undefined, depth: number): TopicSize {
  const length = title === undefined ? UNKNOWN_TITLE_LENGTH : title.length;
  return { w: 24 + 8 * length, h: depth === 0 ? 52 : 30 };
}
