// The place of the notice cards over the bottom-right of the window. The update banner is handed in
// by its owner and shown in its slot while an update notice is up and no presentation runs; the
// cards say whether they are up through the notice flags.
import type { ReactNode } from 'react';
import { useStore } from 'zustand';
import { viewStore } from '../editor/map/viewStore';
import { useTranslate } from '../editor/messages/useTranslate';
import { noticeStore } from '../platform/notices';

export function NoticesArea({ banner }: { readonly banner?: ReactNode }) {
  const t = useTranslate();
  const up = useStore(noticeStore, (s) => s.updateNotice);
  const presenting = useStore(viewStore, (s) => s.presenting);
  return (
    <div className="qv-notices">
      {up && !presenting && banner !== undefined ? (
        <div className="qv-notices__slot" role="region" aria-label={t('update.region')}>
          {banner}
        </div>
      ) : null}
    </div>
  );
}
