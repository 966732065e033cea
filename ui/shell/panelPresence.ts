// What the side panel holds: while a panel is wanted, exactly the wanted ones; once none is, the
// last ones stay for the panel's closing slide (none with reduced motion), so that the content does
// not vanish before the panel has shut.
import { useLayoutEffect, useState } from 'react';
import { motionSettings } from '../editor/theme/motion';

/** How long a closed side panel keeps showing its last content, in ms. */
export const PANEL_KEEP_MS = 200;

export interface PanelContents {
  readonly inspector: boolean;
  readonly chat: boolean;
}

const EMPTY: PanelContents = { inspector: false, chat: false };

export function usePanelPresence(inspector: boolean, chat: boolean): PanelContents {
  const wanted = inspector || chat;
  const [kept, setKept] = useState<PanelContents>(EMPTY);
  // Started in the commit that closes the panel, so the kept content lasts exactly as long as the
  // slide from the moment the panel is shown closing, however late the browser runs later effects.
  useLayoutEffect(() => {
    if (wanted) {
      setKept({ inspector, chat });
      return;
    }
    const timer = setTimeout(() => setKept(EMPTY), PANEL_KEEP_MS);
    return () => clearTimeout(timer);
  }, [wanted, inspector, chat]);
  if (wanted) return inspector === kept.inspector && chat === kept.chat ? kept : { inspector, chat };
  return motionSettings().reduced ? EMPTY : kept;
}
