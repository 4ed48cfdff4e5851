import type { Settings } from '../native/api';
import type {
  AutologinState,
  ClientInstallState,
  DownloadProgress,
  GameId,
  VulkanBinaryState,
  VulkanConfig,
  VulkanSupport,
} from '../native/types';
import type {
  ChangelogEntry,
  ClientManifest,
  CommunityInvite,
  CommunityWidget,
  NewsItem,
  PackageManifest,
  RealmStatus,
  ServerInfo,
  UpdateInfo,
} from './api-types';
import { PACKAGE_KINDS, type PackageKind } from './catalogue';
import type { TransferRate } from '../downloads/rate';

export interface PackageState {
  manifest: PackageManifest | null;
  available: boolean;
  installed: boolean;
  gamePath: string | null;
  matchedPaths: string[];
}

export interface DownloadHeader {
  gameId: GameId;
  label: string;
  version: string;
  detail: string;
}

export interface RepairState {
  checking: boolean;
  repairing: boolean;
  missingFiles: string[];
  error: string | null;
}

export interface LoginForm {
  username: string;
  password: string;
  remember: boolean;
  showPassword: boolean;
}

export type AutoAddonKind = 'chatbot' | 'arena1v1' | 'globalchat';

export interface LauncherState {
  settings: Settings;
  selectedGameId: GameId | null;
  serverInfo: ServerInfo;

  news: NewsItem[];
  realms: RealmStatus[];
  communityWidget: CommunityWidget | null;
  communityInvite: CommunityInvite | null;

  clientManifest: ClientManifest | null;
  manifestCache: Record<GameId, ClientManifest | null>;
  downloadDialogOpen: boolean;
  dialogGameId: GameId | null;
  dialogManifest: ClientManifest | null;
  dialogManifestError: string | null;
  selectedLocale: string;

  installStates: Record<GameId, ClientInstallState>;
  packageStates: Record<GameId, Record<PackageKind, PackageState>>;
  autologinStates: Record<GameId, AutologinState>;

  downloadProgress: DownloadProgress | null;
  downloading: boolean;
  paused: boolean;
  downloadError: string | null;
  downloadHeader: DownloadHeader | null;
  /** Speed and time left of the running download, when there is enough data to tell. */
  downloadRate: TransferRate | null;
  repairState: RepairState;
  autoAddonAttempted: Record<AutoAddonKind, boolean>;

  pendingUpdate: UpdateInfo | null;
  updateInstalling: boolean;
  updateStatus: string | null;
  launcherVersion: string;

  changelogEntries: Record<string, ChangelogEntry[]>;
  changelogKey: string;
  changelogOpen: boolean;
  changelogLoading: boolean;
  changelogError: string | null;

  vulkanDialogOpen: boolean;
  vulkanConfig: VulkanConfig;
  graphicsApplied: boolean;
  vulkanSupport: VulkanSupport | null;
  vulkanBinary: VulkanBinaryState | null;
  vulkanChecking: boolean;
  vulkanSaving: boolean;
  vulkanError: string | null;

  uninstallDialogOpen: boolean;
  uninstalling: boolean;
  uninstallError: string | null;

  launchBusy: boolean;
  launchError: string | null;
  loginDialogOpen: boolean;
  pendingLaunchPath: string | null;
  loginForm: LoginForm;
  trayHintOpen: boolean;
}

export const DEFAULT_INSTALL_STATE: ClientInstallState = {
  installed: false,
  gamePath: null,
  complete: false,
  managed: false,
};

export const DEFAULT_PACKAGE_STATE: PackageState = {
  manifest: null,
  available: false,
  installed: false,
  gamePath: null,
  matchedPaths: [],
};

export const DEFAULT_AUTOLOGIN_STATE: AutologinState = { enabled: false, username: '', hasPassword: false };

export const DEFAULT_VULKAN_CONFIG: VulkanConfig = {
  enabled: false,
  hideIntegratedGraphics: false,
  numCompilerThreads: 0,
  numAsyncThreads: 0,
  graphicsOptimized: false,
};

export const IDLE_REPAIR_STATE: RepairState = { checking: false, repairing: false, missingFiles: [], error: null };

function perGame<T>(make: () => T): Record<GameId, T> {
  return { cata: make(), pandaria: make(), wotlk: make() };
}

export function defaultPackageStates(): Record<PackageKind, PackageState> {
  return Object.fromEntries(PACKAGE_KINDS.map((kind) => [kind, { ...DEFAULT_PACKAGE_STATE }])) as Record<
    PackageKind,
    PackageState
  >;
}

export function initialLauncherState(settings: Settings, serverInfo: ServerInfo): LauncherState {
  return {
    settings,
    selectedGameId: null,
    serverInfo,

    news: [],
    realms: [],
    communityWidget: null,
    communityInvite: null,

    clientManifest: null,
    manifestCache: perGame(() => null),
    downloadDialogOpen: false,
    dialogGameId: null,
    dialogManifest: null,
    dialogManifestError: null,
    selectedLocale: 'esES',

    installStates: perGame(() => ({ ...DEFAULT_INSTALL_STATE })),
    packageStates: perGame(defaultPackageStates),
    autologinStates: perGame(() => ({ ...DEFAULT_AUTOLOGIN_STATE })),

    downloadProgress: null,
    downloading: false,
    paused: false,
    downloadError: null,
    downloadHeader: null,
    downloadRate: null,
    repairState: { ...IDLE_REPAIR_STATE },
    autoAddonAttempted: { chatbot: false, arena1v1: false, globalchat: false },

    pendingUpdate: null,
    updateInstalling: false,
    updateStatus: null,
    launcherVersion: '',

    changelogEntries: {},
    changelogKey: 'general',
    changelogOpen: false,
    changelogLoading: false,
    changelogError: null,

    vulkanDialogOpen: false,
    vulkanConfig: { ...DEFAULT_VULKAN_CONFIG },
    graphicsApplied: false,
    vulkanSupport: null,
    vulkanBinary: null,
    vulkanChecking: false,
    vulkanSaving: false,
    vulkanError: null,

    uninstallDialogOpen: false,
    uninstalling: false,
    uninstallError: null,

    launchBusy: false,
    launchError: null,
    loginDialogOpen: false,
    pendingLaunchPath: null,
    loginForm: { username: '', password: '', remember: false, showPassword: false },
    trayHintOpen: false,
  };
}

export function currentGameId(state: Pick<LauncherState, 'selectedGameId'>): GameId {
  return state.selectedGameId ?? 'cata';
}
