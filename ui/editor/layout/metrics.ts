// Distances of the layouts in world pixels, shared by every placement.

/** Gap along the growth direction below the shown root. */
export const ROOT_LEVEL_GAP = 48;
/** Gap along the growth direction below every other topic. */
export const LEVEL_GAP = 32;
/** Spacing across the growth direction between two boxes with the same parent. */
export const SIBLING_GAP = 12;
/** Spacing across the growth direction between two boxes with different parents. */
export const COUSIN_GAP = 24;
/** Extra spacing for each boundary crossed between two neighbouring boxes. */
export const BOUNDARY_GAP = 12;

/** Indent per level in the directory layout. */
export const DIRECTORY_INDENT = 24;
/** Space after the shown root's row in the directory layout. */
export const DIRECTORY_ROOT_ROW_GAP = 24;
/** Space after every other row in the directory layout. */
export const DIRECTORY_ROW_GAP = 12;
/** Space a boundary adds above its topic and after its subtree in the directory layout. */
export const DIRECTORY_BOUNDARY_PAD = 12;

export function levelGap(depth: number): number {
  return depth === 0 ? ROOT_LEVEL_GAP : LEVEL_GAP;
}
