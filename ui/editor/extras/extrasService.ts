// The service behind the `extra.*` actions: the commands run on the open map's store; the gestures
// that need the map (connecting two topics, editing a label in place) go to the painter of the map
// view shown now, when there is one.
import type { ExtrasService } from '../actions';
import type { ViewStore } from '../map/viewStore';
import type { DocumentStore } from '../model';
import { afterTwoFrames } from '../search/searchController';
import { addRelationship, addSummaries, deleteExtra, toggleBoundaries } from './extrasCommands';
import type { ExtrasPainter } from './extrasPainter';

let active: ExtrasPainter | null = null;

/** The painter of the mounted map view; the returned function forgets it again. */
export function setActiveExtrasPainter(painter: ExtrasPainter): () => void {
  active = painter;
  return () => {
    if (active === painter) active = null;
  };
}

export function extrasService(store: DocumentStore, view: ViewStore): ExtrasService {
  return {
    toggleBoundary: () => void toggleBoundaries(store, store.selection.ids),
    addSummary: () => {
      const added = addSummaries(store, store.selection.ids);
      if (added.length > 0 && view.getState().mode === 'map') afterTwoFrames(() => active?.editLabel(added[0]!));
    },
    startRelationship: () => {
      const ids = store.selection.ids.filter((id) => store.doc.nodes.has(id));
      if (ids.length >= 2) addRelationship(store, ids[0]!, ids[1]!);
      else if (ids.length === 1) active?.startRelationship(ids[0]!);
    },
    deleteSelected: () => {
      const id = store.selection.extraId;
      if (id !== null) deleteExtra(store, id);
    },
    editLabel: () => {
      const id = store.selection.extraId;
      if (id !== null) active?.editLabel(id);
    },
  };
}
