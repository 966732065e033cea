// Connects the assistant to the open map: its document store and view, the transports made from
// the saved keys, and the conversation that travels inside the map file (restored when a map
// opens, written back after every turn).
import type { JsonValue } from '../shell/ipc';
import type { DocumentController } from '../library/documentController';
import type { ConversationArchive as FileArchive } from '../library/mapFile';
import type { DocumentStore } from '../editor/model';
import { viewStore } from '../editor/map/viewStore';
import { mapRenderer } from '../editor/map';
import { pulseAffected } from './applier';
import {
  archiveConversation,
  chatStore,
  defaultAnthropicTransport,
  defaultOpenAiTransport,
  loadChatFromFile,
  setChatHooks,
} from './chatStore';

export function connectAssistant(store: DocumentStore, controller: DocumentController): () => void {
  const openId = () => controller.open.getState().id;
  setChatHooks({
    store,
    view: { selection: () => store.selection, focusRootId: () => viewStore.getState().focusRootId ?? null },
    transport: defaultAnthropicTransport,
    openai: defaultOpenAiTransport,
    mapKey: openId,
    // The touched topics pulse, and those still there come into view once laid out.
    afterApply: (outcome) => {
      pulseAffected(outcome, store);
      const kept = [...new Set(outcome.affected.filter((t) => t.kind !== 'deleted').map((t) => t.id))];
      mapRenderer.revealTopics(kept);
    },
    afterTurn: () => {
      const archive = archiveConversation(chatStore.getState().conv);
      controller.setChatArchive(archive as unknown as FileArchive | undefined);
    },
  });
  let shown = openId();
  loadChatFromFile(controller.chatArchive() as unknown as JsonValue);
  // A map opened or switched to brings its own conversation; a running turn of the old one stops.
  return controller.open.subscribe((s) => {
    if (s.id === shown) return;
    shown = s.id;
    loadChatFromFile(controller.chatArchive() as unknown as JsonValue);
  });
}
