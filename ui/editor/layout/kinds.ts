import type { EdgeKind, LayoutKind } from './types';

/** The layouts in menu order. */
export const LAYOUT_KINDS: readonly LayoutKind[] = ['logic-right', 'logic-left', 'balanced', 'org', 'directory'];

/** The branch style of a layout. */
export function edgeKindOf(kind: LayoutKind): EdgeKind {
  switch (kind) {
    case 'org':
      return 'org';
    case 'directory':
      return 'elbow';
    default:
      return 'curve';
  }
}
