// The settings page's entrance and exit: the page's layer is put in as soon as the settings page is
// asked for; on each later change the running animations stop, the main area and the side panel
// leave while the layer enters, or enter while it leaves; the layer goes once its leave has ended
// and the document is still what shows (at once when motion is reduced).
import { useLayoutEffect, useRef, useState, type RefObject } from 'react';
import type { ViewFields } from '../editor/map/viewStore';
import { enter, leave } from '../editor/theme/animations';

type ShownPage = ViewFields['page'];

export interface TransitionParts {
  readonly main: RefObject<HTMLElement | null>;
  readonly side: RefObject<HTMLElement | null>;
  readonly layer: RefObject<HTMLElement | null>;
}

/** Whether the settings layer is to be rendered. */
export function useSettingsTransition(page: ShownPage, parts: TransitionParts): boolean {
  const [kept, setKept] = useState(page === 'settings');
  const running = useRef<Animation[]>([]);
  const shownPage = useRef(page);
  const seen = useRef(page);
  shownPage.current = page;
  if (page === 'settings' && !kept) setKept(true);

  useLayoutEffect(() => {
    if (seen.current === page) return;
    seen.current = page;
    for (const a of running.current) a.cancel();
    running.current = [];
    const play = (el: HTMLElement | null, how: (el: Element) => Animation | null): Animation | null => {
      const a = el === null ? null : how(el);
      if (a !== null) running.current.push(a);
      return a;
    };
    const toSettings = page === 'settings';
    play(parts.main.current, toSettings ? leave : enter);
    play(parts.side.current, toSettings ? leave : enter);
    const layer = play(parts.layer.current, toSettings ? enter : leave);
    if (toSettings) return;
    if (layer === null) setKept(false);
    else
      layer.finished.then(
        () => {
          if (shownPage.current === 'doc') setKept(false);
        },
        () => undefined,
      );
  }, [page, parts]);

  return kept || page === 'settings';
}
