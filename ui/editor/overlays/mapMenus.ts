// The map's context menus, as lists of action ids: the topic menu (a topic on the map or a row of
// the outline) and the map background menu. Labels, shortcuts and states come from the registry
// when the menu opens.
import { LAYOUT_KINDS } from '../model';
import { translate } from '../messages/messages';
import type { ContextMenuItem } from './menuItems';

const SEPARATOR: ContextMenuItem = { separator: true };
const act = (...ids: string[]): ContextMenuItem[] => ids.map((action) => ({ action }));

export function topicMenuItems(): ContextMenuItem[] {
  return [
    ...act('node.addChild', 'node.addSibling', 'node.addParent'),
    SEPARATOR,
    ...act('node.edit', 'node.toggleTask'),
    { label: translate('menu.priority'), submenu: [...act('node.priority1', 'node.priority2', 'node.priority3'), SEPARATOR, ...act('node.priority0')] },
    ...act('node.tags', 'node.notes', 'node.link', 'node.openLink', 'node.insertImage'),
    SEPARATOR,
    ...act('extra.boundary', 'extra.summary', 'extra.relationship'),
    SEPARATOR,
    ...act('node.toggleCollapse', 'view.focus'),
    SEPARATOR,
    ...act('edit.cut', 'edit.copy', 'edit.paste', 'node.duplicate'),
    SEPARATOR,
    ...act('node.delete', 'node.deleteKeepChildren'),
  ];
}

export function mapBackgroundMenuItems(): ContextMenuItem[] {
  return [
    { label: translate('menu.layout'), submenu: act(...LAYOUT_KINDS.map((kind) => `layout.${kind}`)) },
    SEPARATOR,
    ...act('zoom.fit', 'zoom.actual'),
    SEPARATOR,
    ...act('node.expandAll', 'node.collapseAll'),
    SEPARATOR,
    ...act('edit.paste'),
  ];
}
