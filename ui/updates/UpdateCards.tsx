// The two cards in the window's bottom-right corner: the update banner, which the shell's notices
// area shows in its slot while an update notice is up, and the support prompt beside it, which
// renders nothing unless it is due in this launch and no presentation runs.

import { useStore } from 'zustand';
import { viewStore } from '../editor/map/viewStore';
import { useTranslate } from '../editor/messages/useTranslate';
import { supportBackend, updateBackend, type SupportBackend, type UpdateBackend } from './backends';
import { NoticeCard } from './NoticeCard';
import { dismissSupport, openSupport, supportNoticeStore, supportPromptShows } from './supportNotice';
import { dismissUpdateNotice, installUpdate, progressFraction, reopenAfterUpdate, updateStore } from './updateStore';
import './updates.css';

export interface UpdateBannerProps {
  /** Saves the open map and starts the new version. */
  readonly relaunch: () => Promise<void>;
  readonly backend?: UpdateBackend;
}

/** The banner's card; the notices area around it is the region that names it. */
export function UpdateBanner({ relaunch, backend = updateBackend }: UpdateBannerProps) {
  const t = useTranslate();
  const { phase, version, progress, reopenFailed } = useStore(updateStore);
  const installed = phase === 'installed';
  const downloading = phase === 'downloading';
  return (
    <NoticeCard
      className="qv-notice--update"
      title={t('update.newVersion', { version: version ?? '' })}
      closeLabel={t('update.dismiss')}
      onClose={dismissUpdateNotice}
      actionLabel={installed ? t('update.reopen') : t('update.install')}
      actionHidden={downloading}
      onAction={() => void (installed ? reopenAfterUpdate(relaunch) : installUpdate(backend))}
    >
      {downloading ? (
        <DownloadBar fraction={progressFraction(progress)} label={t('update.downloading')} />
      ) : phase === 'downloadFailed' ? (
        <span className="qv-notice__status">{t('update.downloadFailed')}</span>
      ) : installed && reopenFailed ? (
        <span className="qv-notice__status">{t('update.reopenFailed')}</span>
      ) : null}
    </NoticeCard>
  );
}

function DownloadBar({ fraction, label }: { fraction: number | null; label: string }) {
  return (
    <div className="qv-notice__progress">
      <div
        className="qv-progress"
        role="progressbar"
        aria-label={label}
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuenow={fraction === null ? undefined : Math.round(fraction * 100)}
        data-indeterminate={fraction === null ? '' : undefined}
      >
        <div className="qv-progress__fill" style={{ transform: `scaleX(${fraction ?? 0})` }} />
      </div>
      <span className="qv-progress__text">{fraction === null ? '' : `${Math.floor(fraction * 100)}%`}</span>
    </div>
  );
}

/** The support prompt's host: the card when it is due in this launch. */
export function SupportPrompt({ backend = supportBackend }: { readonly backend?: SupportBackend }) {
  const t = useTranslate();
  const presenting = useStore(viewStore, (s) => s.presenting);
  const shown = useStore(supportNoticeStore, (s) => supportPromptShows(s, presenting));
  return (
    <div className="qv-support qv-ui">
      {shown ? (
        <NoticeCard
          className="qv-notice--support"
          regionLabel={t('support.title')}
          title={t('support.title')}
          closeLabel={t('support.close')}
          onClose={() => void dismissSupport(backend)}
          actionLabel={t('support.support')}
          onAction={(restoreFocus) => {
            void Promise.all([openSupport(backend), dismissSupport(backend)]);
            restoreFocus();
          }}
        >
          <p className="qv-notice__text">{t('support.text')}</p>
        </NoticeCard>
      ) : null}
    </div>
  );
}
