// Public interface of the action registry and the editor's actions.
export type { Action, ActionRegistryOptions, LastRun, PageFacts, RunSource, UnprovidedAction } from './registry';
export { ACTIONS_WITHOUT_DOCUMENT, ActionRegistry, DEDUP_WINDOW_MS } from './registry';
export type {
  ActionContext,
  ClipboardService,
  EditorServices,
  ExtrasService,
  FileService,
  HelpService,
  InspectorField,
  InspectorService,
  LinkService,
  OutlineCommand,
  OutlineService,
  PanelName,
  PresentationService,
  RevealService,
  SearchService,
  ServiceName,
  SettingsPageService,
  SpatialService,
  TopicMediaService,
  TransferService,
  ViewMode,
  ViewService,
  ZoomService,
} from './context';
export { OUTLINE_COMMANDS, ServiceRegistry, commandEnv } from './context';
export { editorActions } from './catalog';
export {
  actionLabel,
  actionRegistry,
  editorServices,
  getAction,
  holdActions,
  installEditorActions,
  isActionChecked,
  isActionEnabled,
  isAllowedNow,
  provideService,
  runAction,
} from './instance';
