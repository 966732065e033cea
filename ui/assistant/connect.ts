// Connects the assistant to the open map: its document store and view, the transports made from
// the saved keys, and the conversation that travels inside the map file (restored when a map
// opens, written back after every turn and after every undo or redo that a change card follows).
import type { JsonValue } from '../platform/ipc';
import type { DocumentController } from '../library/documentController';
import type { ConversationArchive as FileArchive } from '../library/mapFile';
import type { DocumentStore } from '../editor/model';
import { viewStore } from '../editor/map/viewStore';
import { mapRenderer } from '../editor/map';
import { pulseAffected } from './applier';
import type { Conversation } from './conversation';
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
    afterTurn: saveChat,
  });
  function saveChat(): void {
    const archive = archiveConversation(chatStore.getState().conv, store.state);
    controller.setChatArchive(archive as unknown as FileArchive | undefined);
  }
  let shown = openId();
  loadChatFromFile(controller.chatArchive() as unknown as JsonValue);
  // A map opened or switched to brings its own conversation; a running turn of the old one stops.
  const stopOpen = controller.open.subscribe((s) => {
    if (s.id === shown) return;
    shown = s.id;
    loadChatFromFile(controller.chatArchive() as unknown as JsonValue);
  });
  // An undo or a redo (the same steps, another position) can undo or bring back a change of a card:
  // the saved conversation follows, so that a reopened map shows what the map holds. A running turn
  // saves when it ends; a map loaded or restored brings new steps and its own conversation.
  const stopHistory = store.subscribe((now, before) => {
    if (now.entries !== before.entries || now.index === before.index) return;
    const chat = chatStore.getState();
    if (chat.status === 'streaming' || !hasPlacedCard(chat.conv)) return;
    saveChat();
  });
  return () => {
    stopOpen();
    stopHistory();
  };
}

function hasPlacedCard(c: Conversation): boolean {
  return c.messages.some((m) => Object.values(m.meta?.changes ?? {}).some((card) => card.entryIndex !== undefined));
}
