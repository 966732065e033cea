// The key bindings per context. Table order matters: an action's first binding is the one
// shown in tooltips and given to the native menu.

/** `edit-map` / `edit-outline` while a title is edited in that view, else the view mode. */
export type KeyContext = 'map' | 'outline' | 'edit-map' | 'edit-outline';

export interface KeyBinding {
  /** Modifiers in the order "Mod", "Ctrl", "Alt", "Shift", then the key, joined by "+". */
  readonly keys: string;
  readonly ctx: 'any' | readonly KeyContext[];
  readonly action: string;
}

const MO = ['map', 'outline'] as const;
const b = (keys: string, ctx: KeyBinding['ctx'], action: string): KeyBinding => ({ keys, ctx, action });

export const KEY_BINDINGS: readonly KeyBinding[] = [
  b('Mod+Z', 'any', 'edit.undo'),
  b('Mod+Shift+Z', 'any', 'edit.redo'),
  b('Mod+Y', 'any', 'edit.redo'),
  b('Mod+C', MO, 'edit.copy'),
  b('Mod+X', MO, 'edit.cut'),
  b('Mod+V', MO, 'edit.paste'),
  b('Mod+D', MO, 'node.duplicate'),
  b('Mod+A', MO, 'edit.selectAll'),
  b('Tab', ['map'], 'node.addChild'),
  b('Insert', ['map'], 'node.addChild'),
  b('Enter', ['map'], 'node.addSibling'),
  b('Shift+Enter', ['map'], 'node.addSiblingBefore'),
  b('Mod+Enter', ['map'], 'node.addParent'),
  b('Space', ['map'], 'node.edit'),
  b('F2', MO, 'node.edit'),
  b('Backspace', MO, 'node.delete'),
  b('Delete', MO, 'node.delete'),
  b('Alt+Backspace', MO, 'node.deleteKeepChildren'),
  b('Mod+ArrowUp', MO, 'node.moveUp'),
  b('Mod+ArrowDown', MO, 'node.moveDown'),
  b('Mod+ArrowUp', ['edit-outline'], 'outline.moveUp'),
  b('Mod+ArrowDown', ['edit-outline'], 'outline.moveDown'),
  b('Alt+.', 'any', 'node.toggleCollapse'),
  b('Alt+Shift+.', MO, 'node.expandAll'),
  b('Mod+Alt+.', MO, 'node.collapseAll'),
  b('Escape', MO, 'select.clear'),
  b('ArrowUp', ['map'], 'nav.up'),
  b('ArrowDown', ['map'], 'nav.down'),
  b('ArrowLeft', ['map'], 'nav.left'),
  b('ArrowRight', ['map'], 'nav.right'),
  b('Shift+ArrowUp', ['map'], 'nav.extendUp'),
  b('Shift+ArrowDown', ['map'], 'nav.extendDown'),
  b('Shift+ArrowLeft', ['map'], 'nav.extendLeft'),
  b('Shift+ArrowRight', ['map'], 'nav.extendRight'),
  b('Enter', ['edit-map'], 'edit.commit'),
  b('Tab', ['edit-map'], 'edit.commitAddChild'),
  b('Escape', ['edit-map', 'edit-outline'], 'edit.cancel'),
  b('ArrowUp', ['outline'], 'nav.prev'),
  b('ArrowDown', ['outline'], 'nav.next'),
  b('Shift+ArrowUp', ['outline'], 'nav.extendPrev'),
  b('Shift+ArrowDown', ['outline'], 'nav.extendNext'),
  b('ArrowLeft', ['outline'], 'outline.left'),
  b('ArrowRight', ['outline'], 'outline.right'),
  b('Enter', ['outline'], 'outline.editEnd'),
  b('Space', ['outline'], 'outline.editEnd'),
  b('Tab', ['outline'], 'node.indent'),
  b('Shift+Tab', ['outline'], 'node.outdent'),
  b('Enter', ['edit-outline'], 'outline.return'),
  b('Backspace', ['edit-outline'], 'outline.backspace'),
  b('Tab', ['edit-outline'], 'outline.indent'),
  b('Shift+Tab', ['edit-outline'], 'outline.outdent'),
  b('ArrowUp', ['edit-outline'], 'outline.up'),
  b('ArrowDown', ['edit-outline'], 'outline.down'),
  b('Alt+ArrowLeft', ['edit-outline'], 'node.collapse'),
  b('Alt+ArrowRight', ['edit-outline'], 'node.expand'),
  b('Alt+Backspace', ['edit-outline'], 'outline.deleteRowKeepChildren'),
  b('Mod+1', 'any', 'view.map'),
  b('Mod+2', 'any', 'view.outline'),
  b('Mod+=', 'any', 'zoom.in'),
  b('Mod+Shift+=', 'any', 'zoom.in'),
  b('Mod+-', 'any', 'zoom.out'),
  b('Mod+0', 'any', 'zoom.fit'),
  b('Mod+9', 'any', 'zoom.actual'),
  b('Mod+F', 'any', 'search.open'),
  b('Mod+G', 'any', 'search.next'),
  b('Mod+Shift+G', 'any', 'search.prev'),
  b('Mod+Shift+F', 'any', 'view.focus'),
  b('Mod+Shift+Enter', 'any', 'view.present'),
  b('Mod+I', 'any', 'view.inspector'),
  b('Mod+J', 'any', 'view.chat'),
  b('Mod+Shift+L', 'any', 'view.library'),
  b('Mod+K', MO, 'node.link'),
  b('Mod+Shift+R', MO, 'extra.relationship'),
  b('Mod+B', MO, 'extra.boundary'),
  b('Mod+]', MO, 'extra.summary'),
  b('Mod+Shift+T', MO, 'node.toggleTask'),
  b('Alt+1', MO, 'node.priority1'),
  b('Alt+2', MO, 'node.priority2'),
  b('Alt+3', MO, 'node.priority3'),
  b('Alt+0', MO, 'node.priority0'),
  b('Mod+,', 'any', 'app.settings'),
  b('Mod+N', 'any', 'file.new'),
  b('Mod+O', 'any', 'file.import'),
  b('Mod+S', 'any', 'file.save'),
  b('Mod+E', 'any', 'file.export'),
  b('Mod+P', 'any', 'file.exportPdf'),
];

export function bindingApplies(binding: KeyBinding, ctx: KeyContext): boolean {
  return binding.ctx === 'any' || binding.ctx.includes(ctx);
}

/** The first binding, in table order, of the chord in the context. */
export function bindingFor(chord: string, ctx: KeyContext): KeyBinding | undefined {
  return KEY_BINDINGS.find((x) => x.keys === chord && bindingApplies(x, ctx));
}

/** The action's first binding, whatever its context. */
export function firstBindingOf(action: string): KeyBinding | undefined {
  return KEY_BINDINGS.find((x) => x.action === action);
}

/** The action's first binding that works on the map (`any` or `map`): the one the native menu uses. */
export function menuBindingOf(action: string): KeyBinding | undefined {
  return KEY_BINDINGS.find((x) => x.action === action && bindingApplies(x, 'map'));
}
