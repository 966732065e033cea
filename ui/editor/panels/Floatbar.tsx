// The floating toolbar over the map or the outline: the map's name with the unsaved mark and the
// focus chip, the map/outline switch in the middle, and find, inspector and assistant at the end.
// Every button runs its action, so the keys, the menus and the toolbar stay in step; wheel and
// pinch gestures over the bar go on to the view below.
import { Bot, PanelRight, Search, X } from 'lucide-react';
import { useStore } from 'zustand';
import { runAction } from '../actions';
import { shortcutText } from '../keymap/shortcuts';
import type { ViewStore } from '../map/viewStore';
import { IconButton } from '../messages/IconButton';
import { useTranslate } from '../messages/useTranslate';
import type { DocumentStore } from '../model';
import { forwardingRef } from './forwardGestures';
import { SegmentedControl } from './SegmentedControl';
import './panels.css';

export interface FloatbarProps {
  readonly view: ViewStore;
  readonly store: DocumentStore;
  readonly name: string;
  /** Shows the edited mark beside the name. */
  readonly edited: boolean;
}

export function Floatbar({ view, store, name, edited }: FloatbarProps) {
  const t = useTranslate();
  const mode = useStore(view, (s) => s.mode);
  const searchOpen = useStore(view, (s) => s.searchOpen);
  const inspectorOpen = useStore(view, (s) => s.inspectorOpen);
  const chatOpen = useStore(view, (s) => s.chatOpen);
  const focusRootId = useStore(view, (s) => s.focusRootId);
  const focusTitle = useStore(store.api, (s) => (focusRootId === null ? null : (s.doc.nodes.get(focusRootId)?.title.trim() ?? null)));
  const shortcut = (id: string) => shortcutText(id) ?? undefined;

  return (
    <div className="qv-floatbar qv-ui" ref={forwardingRef}>
      <div className="qv-floatbar__side qv-floatbar__side--start">
        <div className="qv-floatbar__title">
          <span className="qv-label">{name}</span>
          {edited ? <span className="qv-floatbar__dirty" role="img" aria-label={t('doc.edited')} title={t('doc.edited')} /> : null}
        </div>
        {focusRootId !== null ? (
          <span className="qv-tag qv-tag--ink qv-focuschip" title={t('toolbar.focusHint')}>
            <span className="qv-focuschip__text">{t('toolbar.focus', { title: focusTitle || t('doc.untitled') })}</span>
            <IconButton bare label={t('toolbar.showWhole')} onClick={() => runAction('view.unfocus')}>
              <X size={12} aria-hidden />
            </IconButton>
          </span>
        ) : null}
      </div>
      <div className="qv-floatbar__center">
        <SegmentedControl
          label={t('toolbar.view')}
          value={mode}
          options={[
            { value: 'map', label: t('toolbar.map'), hint: shortcut('view.map') },
            { value: 'outline', label: t('toolbar.outline'), hint: shortcut('view.outline') },
          ]}
          onChange={(v) => runAction(v === 'map' ? 'view.map' : 'view.outline')}
        />
      </div>
      <div className="qv-floatbar__side qv-floatbar__side--end">
        <IconButton label={t('toolbar.find')} shortcut={shortcut('search.open')} pressed={searchOpen} onClick={() => runAction('search.toggle')}>
          <Search size={16} aria-hidden />
        </IconButton>
        <IconButton label={t('toolbar.inspector')} shortcut={shortcut('view.inspector')} pressed={inspectorOpen} onClick={() => runAction('view.inspector')}>
          <PanelRight size={16} aria-hidden />
        </IconButton>
        <IconButton label={t('toolbar.assistant')} shortcut={shortcut('view.chat')} pressed={chatOpen} onClick={() => runAction('view.chat')}>
          <Bot size={16} aria-hidden />
        </IconButton>
      </div>
    </div>
  );
}
