// Slot numbers across the insertion of new slots into a pre-order: the layout's columns, its
// placement state and its identifier index all renumber by the same rule.

/** Where the old slot `i` goes once slots are inserted at `added` (ascending, slots of the larger tree). */
export function slotAfterAdding(i: number, added: readonly number[]): number {
  let j = 0;
  while (j < added.length && added[j]! - j <= i) j++;
  return i + j;
}

/** The old slot of the slot `i` of the larger tree, -1 for an inserted one (see `slotAfterAdding`). */
export function slotBeforeAdding(i: number, added: readonly number[]): number {
  let j = 0;
  while (j < added.length && added[j]! < i) j++;
  return j < added.length && added[j] === i ? -1 : i - j;
}
