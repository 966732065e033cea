// The page's one service table and action registry, and the entry points bound to them.
import { editorActions } from './catalog';
import { ServiceRegistry, type EditorServices, type ServiceName } from './context';
import { ActionRegistry, type Action, type RunSource } from './registry';

/** The services of this page; modules provide theirs when they start. */
export const editorServices = new ServiceRegistry();

/** The action registry of this page. */
export const actionRegistry = new ActionRegistry({
  page: () => {
    const view = editorServices.get('view');
    return { docOpen: view?.docOpen() ?? false, settingsShowing: view?.settingsShowing() ?? false };
  },
});

let installed = false;

/** Registers the editor's actions once, bound to the page's services. */
export function installEditorActions(): void {
  if (installed) return;
  installed = true;
  actionRegistry.register(editorActions(editorServices));
}

export function provideService<K extends ServiceName>(name: K, service: EditorServices[K]): () => void {
  return editorServices.provide(name, service);
}

export function getAction(id: string): Action | undefined {
  return actionRegistry.get(id);
}
export function actionLabel(id: string): string {
  return actionRegistry.label(id);
}
export function isActionEnabled(id: string): boolean {
  return actionRegistry.isEnabled(id);
}
export function isActionChecked(id: string): boolean | undefined {
  return actionRegistry.isChecked(id);
}
export function holdActions(): () => void {
  return actionRegistry.hold();
}
export function isAllowedNow(id: string): boolean {
  return actionRegistry.isAllowedNow(id);
}
/** The one entry point for keys, buttons, in-page menus and the native menu. */
export function runAction(id: string, source: RunSource = 'ui'): boolean {
  return actionRegistry.run(id, source);
}
