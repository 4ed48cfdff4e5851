import type { DownloadFile, DownloadProgress } from '../native/types';
import type { ClientManifest } from '../state/api-types';
import { isRecord, records } from '../state/sanitize';

/** Client files a repair always downloads again, whatever the client reports. */
export const ALWAYS_REPAIR_FILES: readonly string[] = ['Wow.exe'];

export function progressPercent(progress: DownloadProgress | null): number {
  if (!progress) return 0;
  const ratio =
    progress.totalBytes > 0
      ? progress.downloadedBytes / progress.totalBytes
      : progress.currentFile / Math.max(1, progress.totalFiles);
  return Math.max(0, Math.min(100, Math.round(ratio * 100)));
}

export function placeholderProgress(totalFiles: number, filePath: string): DownloadProgress {
  return { currentFile: 0, totalFiles, filePath, downloadedBytes: 0, totalBytes: 0, done: false, error: null };
}

function count(value: unknown): number {
  return typeof value === 'number' && Number.isFinite(value) && value >= 0 ? value : 0;
}

/**
 * The `download-progress` payload in the shape the page reads, or null when it is not one.
 * A payload with a damaged member still counts; the member reads as 0 or empty.
 */
export function readProgress(payload: unknown): DownloadProgress | null {
  if (!isRecord(payload)) return null;
  const error = typeof payload.error === 'string' && payload.error !== '' ? payload.error : null;
  return {
    currentFile: count(payload.currentFile),
    totalFiles: count(payload.totalFiles),
    filePath: typeof payload.filePath === 'string' ? payload.filePath : '',
    downloadedBytes: count(payload.downloadedBytes),
    totalBytes: count(payload.totalBytes),
    done: payload.done === true,
    error,
  };
}

/** The manifest's files of one list, without entries that are not objects. */
export function manifestFiles(list: unknown): DownloadFile[] {
  return records<DownloadFile>(list);
}

/**
 * The files a repair sends: for each missing path (and the executable, always), the first
 * manifest entry with exactly that path, locales before base files.
 */
export function buildRepairFileList(manifest: ClientManifest, missingFiles: readonly string[]): DownloadFile[] {
  const candidates = [
    ...records<{ files?: unknown }>(manifest.locales).flatMap((locale) => manifestFiles(locale.files)),
    ...manifestFiles(manifest.baseFiles),
  ];
  const wanted = [...new Set([...missingFiles, ...ALWAYS_REPAIR_FILES])];
  const files: DownloadFile[] = [];
  for (const path of wanted) {
    const found = candidates.find((file) => file.path === path);
    if (found) files.push({ ...found, force: ALWAYS_REPAIR_FILES.includes(path) });
  }
  return files;
}

/** How many files a repair of these missing paths must send. */
export function repairFileCount(missingFiles: readonly string[]): number {
  return new Set([...missingFiles, ...ALWAYS_REPAIR_FILES]).size;
}
