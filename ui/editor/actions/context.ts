// The services that actions reach their collaborators through. Each owning module provides
// its service when it starts; an action whose services are not all provided is disabled.
import type { Direction } from '../commands';
import type { CommandEnv } from '../commands';
import type { DocumentStore } from '../model';

export type ViewMode = 'map' | 'outline';
export type PanelName = 'inspector' | 'chat' | 'library';
export type InspectorField = 'link' | 'notes' | 'tags';

/** The page's view facts and switches (the view store and the application shell). */
export interface ViewService {
  /** A document is open. */
  docOpen(): boolean;
  /** The settings page is showing instead of the document. */
  settingsShowing(): boolean;
  mode(): ViewMode;
  /** Switches between the map and the outline (with the shell's switch animation). */
  setMode(mode: ViewMode): void;
  /** The map/outline switch animation is playing. */
  switching(): boolean;
  focusRootId(): string | null;
  /** Sets or (null) leaves the focus root; the root itself counts as null. */
  setFocusRoot(id: string | null): void;
  panelOpen(panel: PanelName): boolean;
  togglePanel(panel: PanelName): void;
}

/** Zoom and pan of the map view; present only while a map view is mounted. */
export interface ZoomService {
  /** Scales about the middle of the view by the factor (clamped to 0.1–4), animated. */
  zoomBy(factor: number): void;
  /** Fits the map to the view, animated. */
  fit(): void;
  /** Scale 1 with the topic's box centred in the view, animated. */
  actualSize(topicId: string): void;
  /**
   * Zooms (animated over `ms`) to fit the topic with its laid-out children, or the whole map for
   * the shown root; false when the topic is not laid out.
   */
  showTopic(topicId: string, ms: number): boolean;
}

/** The map's spatial navigation over the current layout. */
export interface SpatialService {
  target(fromId: string, direction: Direction): string | null;
}

export interface ClipboardService {
  copy(): void;
  cut(): void;
  /** Answers false when the paste is left to the system's own paste (a key press then goes on). */
  paste(): boolean | void;
}

/** The document controller and the window. */
export interface FileService {
  newMap(): void;
  save(): void;
  /** Asks this window to close; the page saves first. */
  closeWindow(): void;
  /** Asks every window to close, each through its own close handling. */
  quit(): void;
}

/** Import and export of files. */
export interface TransferService {
  importFile(): void;
  exportFile(): void;
  exportPdf(): void;
}

/** Topic images. */
export interface TopicMediaService {
  pickImage(topicId: string): void;
}

/** The shell's link opener. */
export interface LinkService {
  /** Opens an address that `safeLinkTarget` accepted. */
  openLink(url: string): void;
}

export interface InspectorService {
  /** Opens the inspector with the focus on that field. */
  open(field: InspectorField): void;
}

/** Summaries, boundaries and relationships. */
export interface ExtrasService {
  toggleBoundary(): void;
  addSummary(): void;
  startRelationship(): void;
  deleteSelected(): void;
  editLabel(): void;
}

export const OUTLINE_COMMANDS = [
  'return',
  'backspace',
  'indent',
  'outdent',
  'up',
  'down',
  'deleteRowKeepChildren',
  'moveUp',
  'moveDown',
  'left',
  'right',
  'editEnd',
] as const;
export type OutlineCommand = (typeof OUTLINE_COMMANDS)[number];
/** The outline's editing commands; one answering false leaves the key to the text field. */
export type OutlineService = { readonly [K in OutlineCommand]: () => boolean | void };

export interface SearchService {
  isOpen(): boolean;
  open(): void;
  toggle(): void;
  step(direction: 1 | -1): void;
  close(): void;
}

/** Brings a topic into view in the view shown now (the map or the outline). */
export interface RevealService {
  /** Scrolls or pans so that the topic is in view; the topic is already shown (its branch expanded). */
  showTopic(id: string): void;
}

export interface PresentationService {
  presenting(): boolean;
  toggle(): void;
}

export interface SettingsPageService {
  /** Opens the settings page, or closes it when it is showing. */
  toggle(): void;
}

export interface HelpService {
  revealNotices(): void;
}

export interface EditorServices {
  /** The document store of the open map. */
  store: DocumentStore;
  view: ViewService;
  zoom: ZoomService;
  spatial: SpatialService;
  clipboard: ClipboardService;
  files: FileService;
  transfer: TransferService;
  media: TopicMediaService;
  links: LinkService;
  inspector: InspectorService;
  extras: ExtrasService;
  outline: OutlineService;
  search: SearchService;
  reveal: RevealService;
  presentation: PresentationService;
  settingsPage: SettingsPageService;
  help: HelpService;
}
export type ServiceName = keyof EditorServices;

/** What an action reads its collaborators from. */
export interface ActionContext {
  get<K extends ServiceName>(name: K): EditorServices[K] | undefined;
  has(name: ServiceName): boolean;
}

/** The table of provided services; one per page, others in tests. */
export class ServiceRegistry implements ActionContext {
  private readonly table = new Map<ServiceName, unknown>();

  /** Provides a service; the returned function withdraws it again, unless it was replaced meanwhile. */
  provide<K extends ServiceName>(name: K, service: EditorServices[K]): () => void {
    this.table.set(name, service);
    return () => {
      if (this.table.get(name) === service) this.table.delete(name);
    };
  }

  get<K extends ServiceName>(name: K): EditorServices[K] | undefined {
    return this.table.get(name) as EditorServices[K] | undefined;
  }

  has(name: ServiceName): boolean {
    return this.table.has(name);
  }
}

/** The open map's store with the current focus root, or null when no store is provided. */
export function commandEnv(ctx: ActionContext): CommandEnv | null {
  const store = ctx.get('store');
  if (!store) return null;
  return { store, focusRootId: ctx.get('view')?.focusRootId() ?? null };
}
