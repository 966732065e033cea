// The notice of a change refused because it would pass a limit of the map: too many topics, or
// topics nested deeper than a map file keeps. Every command's refusal is told the same way, by the
// page's one listener on the document store and by the paste, which can refuse before it builds.
import { MAX_DEPTH, topicCap, type LimitKind } from '../model';
import { translate } from '../messages/messages';
import { showToast } from './toasts';

const count = (n: number): string => n.toLocaleString('en');

export function limitText(limit: LimitKind): string {
  return limit === 'depth' ? translate('limit.depth', { depth: count(MAX_DEPTH) }) : translate('limit.topics', { cap: count(topicCap()) });
}

/** The cap as the messages that name it write it. */
export function capText(): string {
  return count(topicCap());
}

export function showLimitNotice(limit: LimitKind): void {
  showToast({ message: limitText(limit) });
}
