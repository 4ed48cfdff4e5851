import { loadSettings } from '../native/api';
import type { GameId } from '../native/types';
import { createDownloadSlice } from '../downloads/slice';
import { createHomeSlice } from '../home/slice';
import { createPlaySlice } from '../play/slice';
import { createVulkanSlice } from '../vulkan/slice';
import { createSliceContext, type LauncherDeps } from './context';
import { currentGameId, type LauncherState } from './launcher-state';

export { TRAY_HINT_DISMISSED_KEY } from '../play/slice';
export type { LauncherDeps } from './context';

export const NEWS_INTERVAL_MS = 60_000;
export const REALMS_INTERVAL_MS = 30_000;
export const COMMUNITY_INTERVAL_MS = 60_000;
export const UPDATE_CHECK_INTERVAL_MS = 60_000;

/** The page's state and the operations on it, composed from one slice per feature. */
export function createLauncher(deps: LauncherDeps & { now?: () => number }) {
  const ctx = createSliceContext(deps);
  const { store, get, set, native, commands, rules, deployment } = ctx;

  const home = createHomeSlice(ctx);
  const downloads = createDownloadSlice(ctx, {
    refreshAll: () => refreshAll(),
    loadChangelog: home.loadChangelog,
    ...(deps.now ? { now: deps.now } : {}),
  });
  const vulkan = createVulkanSlice(ctx, { refreshPackages: () => downloads.refreshPackages() });
  const play = createPlaySlice(ctx, downloads);

  const gamesSelectedBefore = new Set<GameId>();

  async function loadSettingsIntoState(): Promise<void> {
    const settings = await loadSettings(commands, rules);
    set({ settings });
  }

  async function loadLauncherVersion(): Promise<void> {
    let version = '';
    try {
      const answer = await native.window.appVersion();
      version = typeof answer === 'string' ? answer : '';
    } catch {
      version = '';
    }
    set({ launcherVersion: version });
  }

  async function refreshAll(): Promise<void> {
    const game = currentGameId(get());
    await Promise.allSettled([
      home.loadNews(),
      home.loadRealms(),
      home.loadServerInfo(),
      home.loadCommunity(),
      downloads.loadClientManifest(game),
      downloads.refreshInstallStates(),
      play.loadAutologinState(game),
      downloads.refreshPackages(game),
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
    await downloads.checkForUpdate();
    await vulkan.loadVulkanConfig(game);
  }

  /** Starts the periodic reloads with the API base in force now; returns their stop. */
  function startTimers(win: Pick<Window, 'setInterval' | 'clearInterval' | 'addEventListener' | 'removeEventListener'>) {
    const base = get().settings.apiBaseUrl;
    const ignore = (work: Promise<unknown>) => void work.catch(() => undefined);
    const timers = [
      win.setInterval(() => ignore(home.loadNews(base)), NEWS_INTERVAL_MS),
      win.setInterval(() => ignore(home.loadRealms(base)), REALMS_INTERVAL_MS),
      win.setInterval(() => ignore(home.loadCommunity()), COMMUNITY_INTERVAL_MS),
      win.setInterval(() => ignore(downloads.checkForUpdate(base)), UPDATE_CHECK_INTERVAL_MS),
    ];
    const onFocus = () => ignore(downloads.checkForUpdate(base));
    win.addEventListener('focus', onFocus);
    return () => {
      for (const timer of timers) win.clearInterval(timer);
      win.removeEventListener('focus', onFocus);
    };
  }

  /**
   * The automatic repair check and the automatic add-on installs follow the states they read;
   * returns the stop.
   */
  function startWatchers(): () => void {
    let last: LauncherState | null = null;
    const evaluate = (state: LauncherState) => {
      const before = last;
      last = state;
      if (!before || before.installStates !== state.installStates || before.manifestCache !== state.manifestCache) {
        downloads.evaluateAutoRepair();
      }
      if (
        !before ||
        before.selectedGameId !== state.selectedGameId ||
        before.installStates !== state.installStates ||
        before.packageStates !== state.packageStates ||
        before.downloading !== state.downloading ||
        before.repairState !== state.repairState ||
        before.autoAddonAttempted !== state.autoAddonAttempted
      ) {
        downloads.evaluateAutoAddons();
      }
    };
    const stop = store.subscribe(evaluate);
    evaluate(get());
    return stop;
  }

  /** What follows a change of the selected game. */
  function onSelectionChanged(selected: GameId | null): void {
    set({ downloadDialogOpen: false, launchError: null });
    if (!selected) return;
    const cached = get().manifestCache[selected];
    set({ clientManifest: cached ?? null });
    if (gamesSelectedBefore.has(selected)) {
      // A manifest that never arrived (a later request overtook it, or the server failed) is asked for again.
      if (!cached) void downloads.loadClientManifest(selected);
      return;
    }
    gamesSelectedBefore.add(selected);
    void downloads.refreshInstallStates();
    void downloads.refreshPackages(selected);
    void downloads.loadClientManifest(selected);
    void play.loadAutologinState(selected);
  }

  function selectGame(game: GameId): void {
    const next = get().selectedGameId === game ? null : game;
    set({ selectedGameId: next });
    onSelectionChanged(next);
  }

  /** Escape closes the topmost dialog only, never while a game is being launched. */
  function handleEscape(): boolean {
    const state = get();
    if (state.launchBusy) return false;
    if (state.loginDialogOpen) set({ loginDialogOpen: false, launchError: null });
    else if (state.vulkanDialogOpen) vulkan.closeVulkanDialog();
    else if (state.changelogOpen) home.closeChangelog();
    else if (state.downloadDialogOpen) downloads.closeDownloadDialog();
    else if (state.uninstallDialogOpen) downloads.closeUninstallDialog();
    else if (state.trayHintOpen) play.closeTrayHint(false);
    else return false;
    return true;
  }

  /** Opens an outside address in the system browser; an empty address does nothing. */
  function openUrl(url: unknown): void {
    if (typeof url !== 'string' || !url) return;
    void commands.openUrl(url).catch(() => undefined);
  }

  return {
    store,
    rules,
    native,
    deployment,
    ...home,
    ...downloads,
    ...vulkan,
    ...play,
    runSettingsEffect,
    startTimers,
    startWatchers,
    refreshAll,
    selectGame,
    loadSettings: loadSettingsIntoState,
    handleEscape,
    openUrl,
  };
}

export type Launcher = ReturnType<typeof createLauncher>;
