// The page's modal surfaces: dialogs, toasts, context and row menus, and the key layers in front
// of the keymap.

export { appendKeyLayer, handleKeyInLayers, pushKeyLayer, type KeyLayer } from './keyLayers';
export { focusableIn, modalCount, modalCountStore, openModalScope, type ModalScopeOptions } from './modalScope';
export {
  alertDialog,
  askDialog,
  askDialogWithCheck,
  dialogStore,
  type DialogButton,
  type DialogGroup,
  type DialogRequest,
  type DialogResult,
} from './dialogs';
export { dismissToast, showToast, toastStore, type Toast, type ToastAction } from './toasts';
export { capText, limitText, showLimitNotice } from './limitNotice';
export type { ContextMenuItem, MenuActions, RowMenuItem } from './menuItems';
export {
  closeContextMenu,
  closeRowMenu,
  contextMenuStore,
  openContextMenu,
  openRowMenu,
  openRowMenuBelow,
  rowMenuStore,
} from './menuStores';
export { clampToWindow, WINDOW_MARGIN } from './placement';
export { mapBackgroundMenuItems, topicMenuItems } from './mapMenus';
export { DialogHost } from './DialogHost';
export { ToastHost } from './ToastHost';
export { ContextMenuHost, MenuButton, type MenuButtonProps } from './ContextMenuHost';
export { RowMenuHost } from './RowMenuHost';
