import { apiRules, defaultSettings, fetchJson, joinApiUrl, loadSettings, type ApiRules } from '../native/api';
import type { Deployment } from '../native/deployment';
import type { Native } from '../native';
import type { GameId } from '../native/types';
import type {
  ChangelogEntry,
  ClientManifest,
  CommunityInvite,
  CommunityWidget,
  NewsItem,
  PackageManifest,
  RealmStatus,
  UpdateInfo,
} from './api-types';
import { GAME_IDS, PACKAGE_KINDS, clientManifestPath, packageManifestPath, type PackageKind } from './catalogue';
import {
  DEFAULT_AUTOLOGIN_STATE,
  DEFAULT_INSTALL_STATE,
  DEFAULT_PACKAGE_STATE,
  currentGameId,
  initialLauncherState,
  type LauncherState,
  type PackageState,
} from './launcher-state';
import { communityInviteUrl, communityWidgetUrl, defaultServerInfo, inviteCode, mergeServerConfig } from './rules';
import { createStore, type Store } from './store';

export const NEWS_INTERVAL_MS = 60_000;
export const REALMS_INTERVAL_MS = 30_000;
export const COMMUNITY_INTERVAL_MS = 60_000;
export const UPDATE_CHECK_INTERVAL_MS = 60_000;

export const TRAY_HINT_DISMISSED_KEY = 'ironvale-tray-hint-dismissed';

const CHANGELOG_ERROR = 'No se pudo actualizar la lista de cambios.';

function dataList<T>(response: unknown): T[] {
  const data = (response as { data?: unknown } | null)?.data;
  if (!Array.isArray(data)) throw new Error('unexpected answer');
  return data as T[];
}

function dialogManifestError(game: GameId): string {
  if (game === 'pandaria') return 'El cliente de Pandaria aun no esta publicado en el servidor.';
  if (game === 'wotlk') return 'El cliente de WotLK aun no esta publicado en el servidor.';
  return 'No se pudo cargar el manifest del cliente.';
}

function isOffer(info: unknown): info is UpdateInfo {
  const offer = info as Partial<UpdateInfo> | null;
  return Boolean(
    offer && offer.available === true && offer.url && offer.fileName && offer.version && offer.sha256 && offer.size,
  );
}

export interface LauncherDeps {
  native: Native;
  deployment: Deployment;
  storage?: Pick<Storage, 'getItem'> | null;
}

/** The page's state and every operation on it that Parts of the home screen and frame need. */
export function createLauncher({ native, deployment, storage = null }: LauncherDeps) {
  const rules: ApiRules = apiRules(deployment);
  const store: Store<LauncherState> = createStore(
    initialLauncherState(defaultSettings(rules), defaultServerInfo(deployment.webSite)),
  );
  const { commands } = native;
  const get = store.get;
  const set = store.set;

  let manifestRequestSeq = 0;
  const gamesSelectedBefore = new Set<GameId>();

  const apiBase = () => get().settings.apiBaseUrl;
  const api = <T,>(path: string, base = apiBase()) => fetchJson<T>(commands, joinApiUrl(base, path));

  async function loadSettingsIntoState(): Promise<void> {
    const settings = await loadSettings(commands, rules);
    set({ settings });
  }

  async function loadLauncherVersion(): Promise<void> {
    let version = '';
    try {
      version = await native.window.appVersion();
    } catch {
      version = '';
    }
    set({ launcherVersion: version });
  }

  async function checkForUpdate(base = apiBase()): Promise<void> {
    const state = get();
    if (state.pendingUpdate || state.updateInstalling) return;
    try {
      const info = await api<unknown>(
        `/api/launcher/updates?version=${encodeURIComponent(state.launcherVersion)}`,
        base,
      );
      if (isOffer(info) && !get().pendingUpdate && !get().updateInstalling) set({ pendingUpdate: info });
    } catch {
      // An unreachable update service must not bother the player; the next check tries again.
    }
  }

  async function loadVulkanConfig(game: GameId): Promise<void> {
    try {
      const vulkanConfig = await commands.getVulkanConfig(game);
      set({ vulkanConfig });
    } catch {
      // The dialog loads it again when it opens.
    }
  }

  async function loadNews(base = apiBase()): Promise<void> {
    const news = dataList<NewsItem>(await api<unknown>('/api/launcher/news/latest', base)).slice(0, 3);
    set({ news });
  }

  async function loadRealms(base = apiBase()): Promise<void> {
    const realms = dataList<RealmStatus>(await api<unknown>('/api/launcher/realms/status', base));
    set({ realms });
  }

  async function loadServerInfo(base = apiBase()): Promise<void> {
    const response = await api<unknown>('/api/launcher/config', base);
    set({ serverInfo: mergeServerConfig(defaultServerInfo(deployment.webSite), response) });
  }

  async function loadCommunity(): Promise<void> {
    try {
      const widget = await fetchJson<CommunityWidget>(commands, communityWidgetUrl(deployment));
      let invite: CommunityInvite | null = null;
      const code = inviteCode(widget?.instant_invite);
      if (code) invite = await fetchJson<CommunityInvite>(commands, communityInviteUrl(deployment, code));
      set({ communityWidget: widget ?? null, communityInvite: invite });
    } catch {
      set({ communityWidget: null, communityInvite: null });
    }
  }

  async function loadClientManifest(game: GameId): Promise<void> {
    const seq = ++manifestRequestSeq;
    try {
      const manifest = await api<ClientManifest>(clientManifestPath(game));
      if (seq !== manifestRequestSeq) return;
      const locales = Array.isArray(manifest?.locales) ? manifest.locales : [];
      const keep = locales.some((locale) => locale.code === get().selectedLocale);
      set((state) => ({
        clientManifest: manifest,
        manifestCache: { ...state.manifestCache, [game]: manifest },
        selectedLocale: keep ? state.selectedLocale : (locales[0]?.code ?? 'esES'),
      }));
    } catch {
      if (seq !== manifestRequestSeq) return;
      set({ clientManifest: null });
    }
  }

  async function loadDialogManifest(game: GameId): Promise<void> {
    const seq = ++manifestRequestSeq;
    set({ dialogManifest: null, dialogManifestError: null });
    try {
      const manifest = await api<ClientManifest>(clientManifestPath(game));
      if (seq !== manifestRequestSeq) return;
      set({ dialogManifest: manifest });
    } catch {
      if (seq !== manifestRequestSeq) return;
      set({ dialogManifest: null, dialogManifestError: dialogManifestError(game) });
    }
  }

  async function loadInstallState(game: GameId): Promise<void> {
    const result = await commands.getClientInstallState(game);
    set((state) => ({ installStates: { ...state.installStates, [game]: { ...DEFAULT_INSTALL_STATE, ...result } } }));
  }

  /** Each game's state arrives on its own; a failing game keeps its previous state. */
  async function refreshInstallStates(): Promise<void> {
    await Promise.allSettled(GAME_IDS.map(loadInstallState));
  }

  async function loadAutologinState(game: GameId): Promise<void> {
    let result = { ...DEFAULT_AUTOLOGIN_STATE };
    try {
      result = { ...result, ...(await commands.getAutologinState(game)) };
    } catch {
      result = { ...DEFAULT_AUTOLOGIN_STATE };
    }
    set((state) => ({ autologinStates: { ...state.autologinStates, [game]: result } }));
  }

  function storePackageState(game: GameId, kind: PackageKind, packageState: PackageState): void {
    set((state) => ({
      packageStates: {
        ...state.packageStates,
        [game]: { ...state.packageStates[game], [kind]: packageState },
      },
    }));
  }

  async function loadPackageState(game: GameId, kind: PackageKind): Promise<PackageState> {
    let packageState: PackageState;
    try {
      const manifest = await api<PackageManifest>(packageManifestPath(kind, game));
      const found = await commands.getOptionalPackageState(
        game,
        Array.isArray(manifest.detectionPaths) ? manifest.detectionPaths : [],
        manifest.installMarker ?? null,
      );
      packageState = {
        manifest,
        available: true,
        installed: Boolean(found.installed),
        gamePath: found.gamePath ?? null,
        matchedPaths: Array.isArray(found.matchedPaths) ? found.matchedPaths : [],
      };
    } catch {
      // "HTTP 404" among others: the server does not offer this package for the game.
      packageState = { ...DEFAULT_PACKAGE_STATE };
    }
    storePackageState(game, kind, packageState);
    return packageState;
  }

  async function refreshPackages(game: GameId = currentGameId(get())): Promise<void> {
    await Promise.allSettled(PACKAGE_KINDS.map((kind) => loadPackageState(game, kind)));
  }

  async function refreshAll(): Promise<void> {
    const game = currentGameId(get());
    await Promise.allSettled([
      loadNews(),
      loadRealms(),
      loadServerInfo(),
      loadCommunity(),
      loadClientManifest(game),
      refreshInstallStates(),
      loadAutologinState(game),
      refreshPackages(game),
    ]);
  }

  /** The settings effect: runs at start, on a change of the current game and when the update check re-arms. */
  async function runSettingsEffect(): Promise<void> {
    const game = currentGameId(get());
    try {
      await loadSettingsIntoState();
    } catch {
      // The defaults stay in force; the next run reads the settings again.
    }
    await loadLauncherVersion();
    await checkForUpdate();
    await loadVulkanConfig(game);
  }

  /** Starts the periodic reloads with the API base in force now; returns their stop. */
  function startTimers(win: Pick<Window, 'setInterval' | 'clearInterval' | 'addEventListener' | 'removeEventListener'>) {
    const base = apiBase();
    const ignore = (work: Promise<unknown>) => void work.catch(() => undefined);
    const timers = [
      win.setInterval(() => ignore(loadNews(base)), NEWS_INTERVAL_MS),
      win.setInterval(() => ignore(loadRealms(base)), REALMS_INTERVAL_MS),
      win.setInterval(() => ignore(loadCommunity()), COMMUNITY_INTERVAL_MS),
      win.setInterval(() => ignore(checkForUpdate(base)), UPDATE_CHECK_INTERVAL_MS),
    ];
    const onFocus = () => ignore(checkForUpdate(base));
    win.addEventListener('focus', onFocus);
    return () => {
      for (const timer of timers) win.clearInterval(timer);
      win.removeEventListener('focus', onFocus);
    };
  }

  /** What follows a change of the selected game. */
  function onSelectionChanged(selected: GameId | null): void {
    set({ downloadDialogOpen: false, launchError: null });
    if (!selected) return;
    set((state) => ({ clientManifest: state.manifestCache[selected] ?? null }));
    if (gamesSelectedBefore.has(selected)) return;
    gamesSelectedBefore.add(selected);
    void refreshInstallStates();
    void refreshPackages(selected);
    void loadClientManifest(selected);
    void loadAutologinState(selected);
  }

  function selectGame(game: GameId): void {
    const next = get().selectedGameId === game ? null : game;
    set({ selectedGameId: next });
    onSelectionChanged(next);
  }

  async function loadChangelog(expansionId: string, force: boolean): Promise<void> {
    const key = expansionId || 'general';
    set({ changelogError: null });
    if (!force && get().changelogEntries[key]) return;
    set({ changelogLoading: true });
    try {
      const query = expansionId ? `?expansion=${encodeURIComponent(expansionId)}` : '';
      const entries = dataList<ChangelogEntry>(await api<unknown>(`/api/launcher/changelog${query}`));
      set((state) => ({ changelogEntries: { ...state.changelogEntries, [key]: entries } }));
    } catch {
      set((state) => ({
        changelogEntries: state.changelogEntries[key]
          ? state.changelogEntries
          : { ...state.changelogEntries, [key]: [] },
        changelogError: CHANGELOG_ERROR,
      }));
    } finally {
      set({ changelogLoading: false });
    }
  }

  function openChangelog(): Promise<void> {
    const selected = get().selectedGameId;
    set({ changelogKey: selected ?? 'general', changelogOpen: true });
    return loadChangelog(selected ?? '', true);
  }

  function refreshChangelog(): Promise<void> {
    return loadChangelog(get().selectedGameId ?? '', true);
  }

  function closeChangelog(): void {
    set({ changelogOpen: false });
  }

  function openDownloadDialog(game: GameId): Promise<void> {
    set({ dialogGameId: game, downloadDialogOpen: true, downloadError: null });
    return loadDialogManifest(game);
  }

  function closeDownloadDialog(): void {
    set({ downloadDialogOpen: false, dialogGameId: null, dialogManifest: null, dialogManifestError: null });
  }

  function openUninstallDialog(): void {
    set({ uninstallError: null, uninstallDialogOpen: true });
  }

  /** Escape closes the topmost dialog only, never while a game is being launched. */
  function handleEscape(): boolean {
    const state = get();
    if (state.launchBusy) return false;
    if (state.loginDialogOpen) set({ loginDialogOpen: false, launchError: null });
    else if (state.vulkanDialogOpen) set({ vulkanDialogOpen: false });
    else if (state.changelogOpen) closeChangelog();
    else if (state.downloadDialogOpen) closeDownloadDialog();
    else if (state.uninstallDialogOpen) set({ uninstallDialogOpen: false });
    else if (state.trayHintOpen) set({ trayHintOpen: false });
    else return false;
    return true;
  }

  function onCloseRequested(): void {
    let dismissed = false;
    try {
      dismissed = storage?.getItem(TRAY_HINT_DISMISSED_KEY) === '1';
    } catch {
      dismissed = false;
    }
    if (!dismissed) set({ trayHintOpen: true });
  }

  /** Opens an outside address in the system browser; an empty address does nothing. */
  function openUrl(url: string | null | undefined): void {
    if (!url) return;
    void commands.openUrl(url).catch(() => undefined);
  }

  return {
    store,
    rules,
    native,
    deployment,
    runSettingsEffect,
    startTimers,
    refreshAll,
    selectGame,
    loadSettings: loadSettingsIntoState,
    checkForUpdate,
    loadNews,
    loadRealms,
    loadServerInfo,
    loadCommunity,
    loadClientManifest,
    loadDialogManifest,
    refreshInstallStates,
    loadAutologinState,
    loadPackageState,
    refreshPackages,
    loadChangelog,
    openChangelog,
    refreshChangelog,
    closeChangelog,
    openDownloadDialog,
    closeDownloadDialog,
    openUninstallDialog,
    handleEscape,
    onCloseRequested,
    openUrl,
  };
}

export type Launcher = ReturnType<typeof createLauncher>;
