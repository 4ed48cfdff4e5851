/** Records exchanged with the native side. Only the members the page reads are typed. */

export type GameId = 'cata' | 'pandaria' | 'wotlk';

export interface ClientInstallState {
  installed: boolean;
  gamePath: string | null;
  complete: boolean;
  managed: boolean;
}

export interface ClientRepairState {
  installed: boolean;
  gamePath: string | null;
  repairRequired: boolean;
  managed: boolean;
  missingFiles: string[];
}

export interface OptionalPackageState {
  installed: boolean;
  gamePath: string | null;
  matchedPaths: string[];
}

export interface AutologinState {
  enabled: boolean;
  username: string;
  hasPassword: boolean;
}

export interface VulkanConfig {
  enabled: boolean;
  hideIntegratedGraphics: boolean;
  numCompilerThreads: number;
  numAsyncThreads: number;
  graphicsOptimized: boolean;
}

export interface VulkanSupport {
  supported: boolean;
  reason: string;
  gpuName: string | null;
  vulkanVersion?: string | null;
  dxvkVersion?: string | null;
}

export interface VulkanBinaryState {
  available: boolean;
  path: string | null;
}

export interface GameLoginRequest {
  username?: string;
  password?: string;
  remember: boolean;
  useSaved: boolean;
}

/** A file of a manifest; members beyond these pass through untouched. */
export interface DownloadFile {
  path: string;
  url: string;
  force?: boolean;
  [member: string]: unknown;
}

export interface DownloadProgress {
  currentFile: number;
  totalFiles: number;
  filePath: string;
  downloadedBytes: number;
  totalBytes: number;
  done: boolean;
  error?: string | null;
}

/** The settings record; the page reads the members below, the rest passes through. */
export interface LauncherConfig {
  apiBaseUrl: string;
  gamePath: string;
  downloadPath: string;
  gamePathPandaria?: string;
  gamePathWotlk?: string;
  [member: string]: unknown;
}
