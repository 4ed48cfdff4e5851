import { DOWNLOAD_PROGRESS_EVENT, type Native } from '../native';
import type { DownloadProgress } from '../native/types';
import { createRateMeter, type TransferRate } from '../downloads/rate';
import { readProgress } from '../downloads/rules';
import { createStore } from '../state/store';

export const HIDE_AFTER_FINISH_MS = 250;
export const HIDE_AFTER_FAILURE_MS = 6_000;

export interface TrayState {
  progress: DownloadProgress | null;
  error: string | null;
  rate: TransferRate | null;
}

/** The tray-status window follows the download through its events alone. */
export function createTrayStatus(native: Native, now: () => number = () => Date.now()) {
  const store = createStore<TrayState>({ progress: null, error: null, rate: null });
  const meter = createRateMeter();
  const hideLater = (ms: number) =>
    setTimeout(() => void native.commands.hideTrayStatus().catch(() => undefined), ms);

  function onProgress(payload: unknown): void {
    const progress = readProgress(payload);
    if (!progress) return;
    if (progress.done && !progress.error) {
      meter.reset();
      store.set({ progress: null, error: null, rate: null });
      hideLater(HIDE_AFTER_FINISH_MS);
      return;
    }
    store.set({ progress, error: progress.error ?? null, rate: meter.update(progress, now()) });
    if (progress.done) hideLater(HIDE_AFTER_FAILURE_MS);
  }

  return {
    store,
    start: () => native.listen(DOWNLOAD_PROGRESS_EVENT, onProgress),
    restore: () => void native.commands.restoreFromTray().catch(() => undefined),
  };
}

export type TrayStatus = ReturnType<typeof createTrayStatus>;
