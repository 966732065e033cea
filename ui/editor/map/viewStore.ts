// The page's view store: one flat record of what the views show, with `set` replacing the named fields.
import { createStore, type StoreApi } from 'zustand/vanilla';
import { IDENTITY, type ZoomTransform } from './zoomMath';

export type ViewMode = 'map' | 'outline';
export type InspectorFocus = 'link' | 'notes' | 'tags';

export interface ViewFields {
  /** Which view shows the document. */
  readonly mode: ViewMode;
  /** The last transform of the map view; restored when the map view mounts again. */
  readonly zoom: ZoomTransform;
  /** The map was fitted once since the document was opened. */
  readonly hasFitted: boolean;
  /** The topic shown as the root; null for the whole map. */
  readonly focusRootId: string | null;
  readonly searchOpen: boolean;
  readonly query: string;
  readonly hitIndex: number;
  readonly hitIds: readonly string[];
  readonly presenting: boolean;
  readonly presentIndex: number;
  readonly presentId: string | null;
  readonly inspectorOpen: boolean;
  readonly chatOpen: boolean;
  /** The inspector field to focus when it opens; cleared by the inspector once used. */
  readonly inspectorFocus: InspectorFocus | null;
  readonly libraryOpen: boolean;
  readonly docOpen: boolean;
  readonly page: 'doc' | 'settings';
  /** The map/outline switch is playing. */
  readonly transitioning: boolean;
  readonly flipPhase: 'hide' | 'fade' | null;
}

export interface ViewState extends ViewFields {
  /** Replaces the named fields and notifies subscribers. */
  set(partial: Partial<ViewFields>): void;
}

export type ViewStore = StoreApi<ViewState>;

export const INITIAL_VIEW: ViewFields = Object.freeze({
  mode: 'map',
  zoom: IDENTITY,
  hasFitted: false,
  focusRootId: null,
  searchOpen: false,
  query: '',
  hitIndex: 0,
  hitIds: [],
  presenting: false,
  presentIndex: 0,
  presentId: null,
  inspectorOpen: false,
  chatOpen: false,
  inspectorFocus: null,
  libraryOpen: true,
  docOpen: true,
  page: 'doc',
  transitioning: false,
  flipPhase: null,
});

export function createViewStore(initial: Partial<ViewFields> = {}): ViewStore {
  return createStore<ViewState>()((setState) => ({
    ...INITIAL_VIEW,
    ...initial,
    set: (partial) => setState(partial),
  }));
}

/** The view store of this page. */
export const viewStore: ViewStore = createViewStore();
