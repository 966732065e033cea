// The page's action registry as the in-page menus read it: labels, shortcut texts, enabled
// and checked states, and runs with the source "ui".
import { actionLabel, getAction, isActionChecked, isActionEnabled, runAction } from '../actions';
import type { MenuActions } from '../overlays/menuItems';
import { shortcutText } from './shortcuts';

export const pageMenuActions: MenuActions = {
  isRegistered: (id) => getAction(id) !== undefined,
  label: actionLabel,
  shortcut: (id) => shortcutText(id) ?? undefined,
  enabled: isActionEnabled,
  checked: isActionChecked,
  run: (id) => void runAction(id, 'ui'),
};
