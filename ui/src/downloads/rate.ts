import type { DownloadProgress } from '../native/types';

export interface TransferRate {
  bytesPerSecond: number;
  /** Null while the rest of the download cannot be sized yet. */
  secondsLeft: number | null;
}

/** Seconds of transfer gathered before a speed is shown at all. */
const WARM_UP_SECONDS = 2;
/** A sample spans at least this long, so throttled events do not make the figure jump. */
const SAMPLE_SECONDS = 1;
/** Weight of the newest sample in the smoothed speed. */
const SMOOTHING = 0.3;
/** A silence this long (a pause, a stall before a retry) starts the timing afresh. */
const GAP_SECONDS = 5;

/**
 * Speed and time left of a download, from successive progress payloads. Only bytes that
 * arrive count: resume offsets, skipped files and status events move no figure.
 */
export function createRateMeter(fileSizes: readonly (number | undefined)[] = []) {
  let file = -1;
  let lastBytes = 0;
  let lastTime = 0;
  let sampleBytes = 0;
  let sampleSeconds = 0;
  let warmSeconds = 0;
  let smoothed: number | null = null;
  const observedSizes = new Map<number, number>();

  function reset(): void {
    file = -1;
    sampleBytes = 0;
    sampleSeconds = 0;
    warmSeconds = 0;
    smoothed = null;
  }

  function remainingBytes(progress: DownloadProgress): number | null {
    if (progress.totalBytes <= 0) return null;
    let rest = Math.max(0, progress.totalBytes - progress.downloadedBytes);
    const known = [...observedSizes.values(), ...fileSizes.filter((size): size is number => typeof size === 'number')];
    const mean = known.length > 0 ? known.reduce((a, b) => a + b, 0) / known.length : null;
    for (let index = progress.currentFile + 1; index <= progress.totalFiles; index++) {
      const size = fileSizes[index - 1];
      if (typeof size === 'number' && Number.isFinite(size) && size >= 0) rest += size;
      else if (mean !== null) rest += mean;
      else return null;
    }
    return rest;
  }

  /** Takes one payload seen at `nowMs`; answers what to show, or null when there is nothing sure yet. */
  function update(progress: DownloadProgress, nowMs: number): TransferRate | null {
    if (progress.done) {
      reset();
      return null;
    }
    const now = nowMs / 1000;
    if (progress.totalBytes > 0 && progress.downloadedBytes >= progress.totalBytes) {
      observedSizes.set(progress.currentFile, progress.totalBytes);
    }
    const sameFile = progress.currentFile === file;
    const gap = file >= 0 ? now - lastTime : 0;
    if (file >= 0 && gap > GAP_SECONDS) {
      // Whatever arrived over the silence is not a speed; count from here.
      sampleBytes = 0;
      sampleSeconds = 0;
    } else if (sameFile && progress.downloadedBytes >= lastBytes) {
      sampleBytes += progress.downloadedBytes - lastBytes;
      sampleSeconds += gap;
    }
    // A new file (or a retry from an earlier offset): its first figure is only a starting point,
    // and the time since the last figure is left out with the bytes it cannot be matched to.
    file = progress.currentFile;
    lastBytes = progress.downloadedBytes;
    lastTime = now;

    if (sampleSeconds >= SAMPLE_SECONDS) {
      const speed = sampleBytes / sampleSeconds;
      smoothed = smoothed === null ? speed : SMOOTHING * speed + (1 - SMOOTHING) * smoothed;
      warmSeconds += sampleSeconds;
      sampleBytes = 0;
      sampleSeconds = 0;
    }
    if (smoothed === null || warmSeconds < WARM_UP_SECONDS) return null;
    const rest = remainingBytes(progress);
    return {
      bytesPerSecond: smoothed,
      secondsLeft: rest !== null && smoothed > 0 ? Math.ceil(rest / smoothed) : null,
    };
  }

  return { update, reset };
}

export type RateMeter = ReturnType<typeof createRateMeter>;

const SIZE_UNITS = ['B/s', 'KB/s', 'MB/s', 'GB/s'];

export function formatSpeed(bytesPerSecond: number): string {
  let value = Math.max(0, bytesPerSecond);
  let unit = 0;
  while (value >= 1000 && unit < SIZE_UNITS.length - 1) {
    value /= 1000;
    unit++;
  }
  const digits = unit > 0 && value < 10 ? 1 : 0;
  return `${value.toFixed(digits).replace('.', ',')} ${SIZE_UNITS[unit]}`;
}

export function formatTimeLeft(seconds: number): string {
  if (seconds < 60) return `quedan ${Math.max(1, Math.round(seconds))} s`;
  const minutes = Math.round(seconds / 60);
  if (minutes < 60) return `quedan ${minutes} min`;
  const hours = Math.floor(minutes / 60);
  return `quedan ${hours} h ${String(minutes % 60).padStart(2, '0')} min`;
}
