// The controls in the window's top-left corner: the settings button (the back button while the
// settings page shows) and, while the library is closed, the button that opens it again. Both float
// over the view, so wheel and pinch gestures over them go on to the map or the outline.
import { ArrowLeft, PanelLeftOpen, Settings } from 'lucide-react';
import { useStore } from 'zustand';
import { runAction } from '../editor/actions';
import { shortcutText } from '../editor/keymap';
import { viewStore } from '../editor/map/viewStore';
import { IconButton } from '../editor/messages/IconButton';
import { useTranslate } from '../editor/messages/useTranslate';
import { forwardingRef } from '../editor/panels/forwardGestures';

export function CornerControl() {
  const t = useTranslate();
  const presenting = useStore(viewStore, (s) => s.presenting);
  const settings = useStore(viewStore, (s) => s.page === 'settings');
  if (presenting) return null;
  return (
    <div className="qv-corner qv-ui" ref={forwardingRef}>
      {settings ? (
        <IconButton label={t('common.back')} shortcut="⎋" bare onClick={() => runAction('app.settings')}>
          <ArrowLeft size={14} aria-hidden />
        </IconButton>
      ) : (
        <IconButton label={t('settings.title')} shortcut={shortcutText('app.settings') ?? undefined} bare onClick={() => runAction('app.settings')}>
          <Settings size={14} aria-hidden />
        </IconButton>
      )}
    </div>
  );
}

/** Opens the closed library; shown while it is closed and no presentation runs. */
export function LibraryReopen() {
  const t = useTranslate();
  const shown = useStore(viewStore, (s) => !s.libraryOpen && !s.presenting);
  if (!shown) return null;
  return (
    <div className="qv-reopen qv-ui" ref={forwardingRef}>
      <IconButton label={t('lib.show')} shortcut={shortcutText('view.library') ?? undefined} controls="qv-library" expanded={false} bare onClick={() => runAction('view.library')}>
        <PanelLeftOpen />
      </IconButton>
    </div>
  );
}
