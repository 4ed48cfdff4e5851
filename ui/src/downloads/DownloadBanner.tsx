import './downloads.css';
import { Pause, Play, X } from 'lucide-preact';
import type { DownloadProgress } from '../native/types';
import type { DownloadHeader } from '../state/launcher-state';
import { formatSpeed, formatTimeLeft, type TransferRate } from './rate';
import { progressPercent } from './rules';

interface Props {
  header: DownloadHeader;
  progress: DownloadProgress | null;
  paused: boolean;
  error: string | null;
  rate: TransferRate | null;
  onPause(): void;
  onResume(): void;
  onCancel(): void;
}

/** Speed and time left, in a place of their own; nothing while there is nothing sure to say. */
export function RateText({ rate, class: extra }: { rate: TransferRate | null; class: string }) {
  if (!rate) return null;
  return (
    <span class={extra} data-testid="download-rate">
      {formatSpeed(rate.bytesPerSecond)}
      {rate.secondsLeft !== null ? ` · ${formatTimeLeft(rate.secondsLeft)}` : ''}
    </span>
  );
}

export function DownloadBanner({ header, progress, paused, error, rate, ...actions }: Props) {
  const percent = progressPercent(progress);
  const look = error ? ' failed' : paused ? ' paused' : '';
  const line = error ?? (paused ? 'Descarga pausada' : progress?.filePath || 'Preparando descarga');
  return (
    <section class={`download-banner${look}`} data-testid="download-banner" aria-live="polite">
      <div class="banner-top">
        <strong class="banner-label">{header.label.toUpperCase()}</strong>
        <span class="banner-percent">{paused ? 'Pausada' : `${percent}%`}</span>
      </div>
      <div class="banner-second">
        <span class="banner-version">{`v${header.version}`}</span>
        <span class="banner-detail">{header.detail}</span>
        <RateText rate={error || paused ? null : rate} class="banner-rate" />
      </div>
      <div class="progress-track">
        <span class="progress-fill" style={{ width: `${percent}%` }} />
      </div>
      <div class="banner-bottom">
        <span class="banner-line" title={line}>
          {line}
        </span>
        {error ? null : (
          <span class="banner-buttons">
            {paused ? (
              <button type="button" class="banner-button" title="Reanudar descarga" aria-label="Reanudar descarga" onClick={actions.onResume}>
                <Play size={12} />
                Reanudar
              </button>
            ) : (
              <button type="button" class="banner-button" title="Pausar descarga" aria-label="Pausar descarga" onClick={actions.onPause}>
                <Pause size={12} />
                Pausar
              </button>
            )}
            <button type="button" class="banner-button banner-cancel" title="Cancelar descarga" aria-label="Cancelar descarga" onClick={actions.onCancel}>
              <X size={12} />
              Cancelar
            </button>
          </span>
        )}
      </div>
    </section>
  );
}
