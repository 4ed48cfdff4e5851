import './tray.css';
import { useEffect, useMemo } from 'preact/hooks';
import type { Native } from '../native';
import { RateText } from '../downloads/DownloadBanner';
import { progressPercent } from '../downloads/rules';
import { IMAGES } from '../state/catalogue';
import { useStore } from '../state/store';
import { createTrayStatus } from './tray-state';

/** The tray-status window's page: a click anywhere brings the launcher back from the tray. */
export function TrayStatusPage({ native }: { native: Native }) {
  const tray = useMemo(() => createTrayStatus(native), [native]);
  useEffect(() => tray.start(), [tray]);
  const { progress, error, rate } = useStore(tray.store);
  const percent = progressPercent(progress);
  return (
    <div class="tray-page" data-testid="tray-page" onClick={tray.restore}>
      {progress ? (
        <div class={`tray-card${error ? ' failed' : ''}`} data-testid="tray-card">
          <div class="tray-top">
            <img class="tray-icon" src={IMAGES.icon} alt="" width={34} height={23} />
            <div class="tray-titles">
              <strong>Cliente full</strong>
              <span>Descargando cliente</span>
            </div>
            <div class="tray-figures">
              <span class="tray-percent">{`${percent}%`}</span>
              <RateText rate={error ? null : rate} class="tray-rate" />
            </div>
          </div>
          <div class="progress-track tray-track">
            <span class="progress-fill" style={{ width: `${percent}%` }} />
          </div>
          <div class="tray-line">{error ?? progress.filePath}</div>
        </div>
      ) : null}
    </div>
  );
}
