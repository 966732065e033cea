// A view service for tests: the map view of an open document, no focus root, no panel open, no
// switch running; a test overrides what it varies.
import type { ViewService } from '../actions';

export function testViewService(overrides: Partial<ViewService> = {}): ViewService {
  return {
    docOpen: () => true,
    settingsShowing: () => false,
    mode: () => 'map',
    setMode: () => undefined,
    switching: () => false,
    focusRootId: () => null,
    setFocusRoot: () => undefined,
    panelOpen: () => false,
    togglePanel: () => undefined,
    ...overrides,
  };
}
