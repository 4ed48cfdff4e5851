import { errorText } from '../native';
import type { ClientInstallState, DownloadFile, DownloadProgress, GameId } from '../native/types';
import type { ClientManifest, LocaleEntry, PackageManifest, UpdateInfo } from '../state/api-types';
import {
  GAME_IDS,
  PACKAGE_KINDS,
  clientFolderName,
  clientManifestPath,
  configuredGamePath,
  gameTable,
  packageManifestPath,
  type PackageKind,
} from '../state/catalogue';
import type { SliceContext } from '../state/context';
import {
  DEFAULT_INSTALL_STATE,
  DEFAULT_PACKAGE_STATE,
  IDLE_REPAIR_STATE,
  currentGameId,
  defaultPackageStates,
  type AutoAddonKind,
  type LauncherState,
  type PackageState,
} from '../state/launcher-state';
import { isRecord, records, textList } from '../state/sanitize';
import { createRateMeter, type RateMeter } from './rate';
import { buildRepairFileList, manifestFiles, placeholderProgress, readProgress, repairFileCount } from './rules';

export const ADDON_WAIT_LIMIT_MS = 900_000;

/** Add-ons a launch needs, in the order they are installed, with the names the player reads. */
export const REQUIRED_ADDONS: readonly { kind: PackageKind; name: string }[] = [
  { kind: 'arena1v1', name: 'Arena 1v1' },
  { kind: 'chatbot', name: 'ChatBot' },
  { kind: 'globalchat', name: 'GlobalChat' },
  { kind: 'patch-mpq', name: 'Patch MPQ' },
];

export const AUTO_ADDONS: readonly AutoAddonKind[] = ['chatbot', 'arena1v1', 'globalchat'];

const BANNER_DETAIL: Record<PackageKind, string> = {
  'textures-hd': 'Paquete visual opcional',
  'addons-pack': 'Paquete de addons',
  chatbot: 'Addon del servidor',
  arena1v1: 'Addon del servidor',
  globalchat: 'Addon del servidor',
  'patch-mpq': 'Addon del servidor',
};

const REPAIR_MANIFEST_ERROR = 'El manifest no contiene los archivos de reparacion requeridos.';

function dialogManifestError(game: GameId): string {
  if (game === 'pandaria') return 'El cliente de Pandaria aun no esta publicado en el servidor.';
  if (game === 'wotlk') return 'El cliente de WotLK aun no esta publicado en el servidor.';
  return 'No se pudo cargar el manifest del cliente.';
}

/** A manifest answer in the shape the page reads; list entries that are not objects are dropped. */
function readClientManifest(answer: unknown): ClientManifest {
  if (!isRecord(answer)) throw new Error('manifest without members');
  return {
    ...answer,
    version: typeof answer.version === 'string' ? answer.version : '',
    baseFiles: manifestFiles(answer.baseFiles),
    locales: records<LocaleEntry>(answer.locales).map((locale) => ({
      ...locale,
      code: typeof locale.code === 'string' ? locale.code : '',
      name: typeof locale.name === 'string' ? locale.name : '',
      files: manifestFiles(locale.files),
    })),
  };
}

function readPackageManifest(answer: unknown): PackageManifest {
  if (!isRecord(answer)) throw new Error('manifest without members');
  return {
    ...answer,
    title: typeof answer.title === 'string' ? answer.title : '',
    version: typeof answer.version === 'string' ? answer.version : '',
    files: manifestFiles(answer.files),
    detectionPaths: textList(answer.detectionPaths),
    ...(typeof answer.installMarker === 'string' ? { installMarker: answer.installMarker } : {}),
    cleanupPaths: textList(answer.cleanupPaths),
  };
}

function readInstallState(answer: unknown): ClientInstallState {
  const value = isRecord(answer) ? answer : {};
  return {
    ...DEFAULT_INSTALL_STATE,
    installed: value.installed === true,
    gamePath: typeof value.gamePath === 'string' && value.gamePath !== '' ? value.gamePath : null,
    complete: value.complete === true,
    managed: value.managed === true,
  };
}

function isOffer(info: unknown): info is UpdateInfo {
  const offer = info as Partial<UpdateInfo> | null;
  return Boolean(
    offer && offer.available === true && offer.url && offer.fileName && offer.version && offer.sha256 && offer.size,
  );
}

/** The locale an install would take: the chosen one when the manifest lists it, else the first. */
export function activeLocale(state: LauncherState): LocaleEntry | null {
  const manifest =
    state.downloadDialogOpen ? (state.dialogManifest ?? state.clientManifest) : state.clientManifest;
  const locales = manifest?.locales ?? [];
  return locales.find((locale) => locale.code === state.selectedLocale) ?? locales[0] ?? null;
}

interface Later {
  refreshAll(): Promise<void>;
  loadChangelog(expansionId: string, force: boolean): Promise<void>;
  now?: () => number;
}

/** Installs, repairs, add-ons, the running download, uninstall and the launcher update. */
export function createDownloadSlice(ctx: SliceContext, later: Later) {
  const { get, set, commands, api } = ctx;
  const now = later.now ?? (() => Date.now());
  let manifestRequestSeq = 0;
  let meter: RateMeter = createRateMeter();
  const repairCheckedPaths = new Map<GameId, string>();
  let addonWait: { resolve(): void; reject(): void } | null = null;

  const busy = () => {
    const state = get();
    return state.downloading || state.repairState.checking || state.repairState.repairing;
  };

  // ---------- manifests and states ----------

  async function loadClientManifest(game: GameId): Promise<void> {
    const seq = ++manifestRequestSeq;
    try {
      const manifest = readClientManifest(await api<unknown>(clientManifestPath(game)));
      if (seq !== manifestRequestSeq) return;
      const keep = manifest.locales.some((locale) => locale.code === get().selectedLocale);
      set((state) => ({
        clientManifest: manifest,
        manifestCache: { ...state.manifestCache, [game]: manifest },
        selectedLocale: keep ? state.selectedLocale : (manifest.locales[0]?.code ?? 'esES'),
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
      const manifest = readClientManifest(await api<unknown>(clientManifestPath(game)));
      if (seq !== manifestRequestSeq) return;
      set({ dialogManifest: manifest });
    } catch {
      if (seq !== manifestRequestSeq) return;
      set({ dialogManifest: null, dialogManifestError: dialogManifestError(game) });
    }
  }

  async function loadInstallState(game: GameId): Promise<void> {
    ctx.setInstallState(game, readInstallState(await commands.getClientInstallState(game)));
  }

  /** Each game's state arrives on its own; a failing game keeps its previous state. */
  async function refreshInstallStates(): Promise<void> {
    await Promise.allSettled(GAME_IDS.map(loadInstallState));
  }

  function storePackageState(game: GameId, kind: PackageKind, packageState: PackageState): void {
    set((state) => ({
      packageStates: { ...state.packageStates, [game]: { ...state.packageStates[game], [kind]: packageState } },
    }));
  }

  async function loadPackageState(game: GameId, kind: PackageKind): Promise<PackageState> {
    let packageState: PackageState;
    try {
      const manifest = readPackageManifest(await api<unknown>(packageManifestPath(kind, game)));
      const found = await commands.getOptionalPackageState(
        game,
        manifest.detectionPaths,
        manifest.installMarker ?? null,
      );
      packageState = {
        manifest,
        available: true,
        installed: found?.installed === true,
        gamePath: typeof found?.gamePath === 'string' ? found.gamePath : null,
        matchedPaths: textList(found?.matchedPaths),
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

  // ---------- the client download dialog and install ----------

  function openDownloadDialog(game: GameId): Promise<void> {
    set({ dialogGameId: game, downloadDialogOpen: true, downloadError: null });
    return loadDialogManifest(game);
  }

  function closeDownloadDialog(): void {
    set({ downloadDialogOpen: false, dialogGameId: null, dialogManifest: null, dialogManifestError: null });
  }

  function selectLocale(code: string): void {
    set({ selectedLocale: code });
  }

  /** Starts a running download's view: the placeholder progress until the first event. */
  function beginDownloadView(progress: DownloadProgress, patch: Partial<LauncherState> = {}): void {
    meter.reset();
    set({
      downloadError: null,
      paused: false,
      downloading: true,
      downloadProgress: progress,
      downloadRate: null,
      ...patch,
    });
  }

  async function startClientInstall(): Promise<void> {
    const state = get();
    const game = state.dialogGameId ?? currentGameId(state);
    const manifest = state.dialogGameId ? state.dialogManifest : state.clientManifest;
    const locale = activeLocale(state);
    if (!manifest || !locale || busy()) return;
    const files = [...manifest.baseFiles, ...locale.files];

    closeDownloadDialog();
    beginDownloadView(placeholderProgress(files.length, 'Preparando descarga'));
    void commands.minimizeToTray().catch(() => undefined);
    if (game === 'cata') {
      try {
        await commands.migrateLegacyCataClient();
      } catch {
        // An old layout that cannot be moved is left as it is; the install goes to its own folder.
      }
    }
    try {
      const launcherDir = (await commands.getLauncherDir()).replace(/[/\\]+$/, '');
      const target = `${launcherDir}/${clientFolderName(game)}`;
      await ctx.saveGamePath(game, target, true);
      ctx.setInstallState(game, { installed: true, gamePath: target, complete: false, managed: true });
      set({
        downloadHeader: {
          gameId: game,
          label: gameTable(game).installLabel,
          version: manifest.version,
          detail: `${locale.code} - ${locale.name}`,
        },
      });
      meter = createRateMeter(files.map((file) => (typeof file.size === 'number' ? file.size : undefined)));
      await commands.startDownload(target, files);
    } catch (error) {
      set({ downloading: false, downloadError: errorText(error, 'No se pudo iniciar la descarga.') });
    }
  }

  // ---------- steering the running download ----------

  async function steer(action: () => Promise<unknown>, after: Partial<LauncherState>, fallback: string) {
    try {
      await action();
      set(after);
    } catch (error) {
      set({ downloadError: errorText(error, fallback) });
    }
  }

  const pauseDownload = () =>
    steer(commands.pauseDownload, { paused: true, downloadRate: null }, 'No se pudo pausar la descarga.');
  const resumeDownload = () =>
    steer(commands.resumeDownload, { paused: false }, 'No se pudo reanudar la descarga.');
  const cancelDownload = () =>
    steer(commands.cancelDownload, { paused: false }, 'No se pudo cancelar la descarga.');

  function settleAddonWait(ok: boolean): void {
    const wait = addonWait;
    addonWait = null;
    if (wait) (ok ? wait.resolve : wait.reject)();
  }

  const endedView: Partial<LauncherState> = {
    downloadHeader: null,
    downloadProgress: null,
    downloadRate: null,
    paused: false,
    repairState: { ...IDLE_REPAIR_STATE },
    launchError: null,
  };

  function onDownloadProgress(payload: unknown): void {
    const progress = readProgress(payload);
    if (!progress) return;
    const rate = get().paused ? null : meter.update(progress, now());
    set({
      downloadProgress: progress,
      downloading: !progress.done && !progress.error,
      downloadError: progress.error ?? null,
      downloadRate: rate,
    });
    if (!progress.done) return;
    if (!progress.error) {
      set(endedView);
      settleAddonWait(true);
      void refreshInstallStates();
      void refreshPackages();
    } else if (progress.error.includes('cancelada')) {
      set({ ...endedView, downloadError: null });
      settleAddonWait(false);
    } else {
      void commands.restoreFromTray().catch(() => undefined);
      if (get().repairState.repairing) {
        set({
          repairState: {
            ...get().repairState,
            checking: false,
            repairing: false,
            error: progress.error || 'No se pudo reparar el cliente.',
          },
        });
      }
      settleAddonWait(false);
    }
  }

  // ---------- repair ----------

  async function checkRepair(game: GameId): Promise<void> {
    const manifest = get().manifestCache[game];
    if (!manifest || busy()) return;
    set({ repairState: { ...get().repairState, checking: true, error: null } });
    try {
      const answer = await commands.getClientRepairState(game);
      const repair = {
        installed: answer?.installed === true,
        gamePath: typeof answer?.gamePath === 'string' && answer.gamePath !== '' ? answer.gamePath : null,
        repairRequired: answer?.repairRequired === true,
        managed: answer?.managed === true,
        missingFiles: textList(answer?.missingFiles),
      };
      ctx.setInstallState(game, {
        installed: repair.installed,
        gamePath: repair.gamePath,
        complete: repair.installed && !repair.repairRequired,
        managed: repair.managed,
      });
      if (!repair.installed || !repair.gamePath || !repair.repairRequired || !repair.managed) {
        set({ repairState: { ...IDLE_REPAIR_STATE } });
        return;
      }
      const files = buildRepairFileList(manifest, repair.missingFiles);
      if (files.length !== repairFileCount(repair.missingFiles)) throw new Error(REPAIR_MANIFEST_ERROR);
      meter = createRateMeter(files.map((file) => (typeof file.size === 'number' ? file.size : undefined)));
      beginDownloadView(placeholderProgress(files.length, 'Reparando cliente'), {
        repairState: { checking: false, repairing: true, missingFiles: repair.missingFiles, error: null },
        downloadHeader: {
          gameId: game,
          label: 'Reparacion del cliente',
          version: manifest.version,
          detail: gameTable(game).repairDetail,
        },
      });
      await ctx.saveGamePath(game, repair.gamePath);
      ctx.setInstallState(game, { installed: true, gamePath: repair.gamePath, complete: false, managed: true });
      await commands.startDownload(repair.gamePath, files);
    } catch (error) {
      const text = errorText(error, 'No se pudo reparar el cliente.');
      set({
        repairState: { ...get().repairState, checking: false, repairing: false, error: text },
        downloading: false,
        downloadError: text,
      });
    }
  }

  /** One automatic check per client folder and page load, as soon as its manifest is known. */
  function evaluateAutoRepair(): void {
    const state = get();
    for (const game of GAME_IDS) {
      const install = state.installStates[game];
      if (!install.installed || !install.managed || !install.gamePath || !state.manifestCache[game]) continue;
      if (repairCheckedPaths.get(game) === install.gamePath) continue;
      repairCheckedPaths.set(game, install.gamePath);
      void checkRepair(game);
    }
  }

  // ---------- optional packages and required add-ons ----------

  /** Starts a package install; answers whether it started (the rest runs on its own). */
  function installPackage(kind: PackageKind, packageState: PackageState): boolean {
    const manifest = packageState.manifest;
    if (!manifest || packageState.installed || busy()) return false;
    const game = currentGameId(get());
    beginDownloadView(placeholderProgress(manifest.files.length, `Preparando ${manifest.title}`), {
      downloadDialogOpen: false,
      downloadHeader: { gameId: game, label: manifest.title, version: manifest.version, detail: BANNER_DETAIL[kind] },
    });
    meter = createRateMeter(manifest.files.map((file) => (typeof file.size === 'number' ? file.size : undefined)));
    void (async () => {
      try {
        const state = get();
        const known = state.installStates[game].gamePath ?? (configuredGamePath(state.settings, game) || null);
        const dir = await commands.prepareOptionalPackageInstall(game, known, manifest.cleanupPaths);
        if (typeof dir !== 'string' || dir === '') throw new Error(`No se pudo instalar ${manifest.title}.`);
        await ctx.saveGamePath(game, dir, true);
        ctx.setInstallState(game, { ...get().installStates[game], installed: true, gamePath: dir, managed: true });
        await commands.startDownload(dir, manifest.files);
      } catch (error) {
        const text = errorText(error, `No se pudo instalar ${manifest.title}.`);
        const previous = get().downloadProgress ?? placeholderProgress(manifest.files.length, '');
        set({
          downloading: false,
          downloadProgress: { ...previous, filePath: text, done: true, error: text },
          downloadError: text,
          downloadRate: null,
        });
        settleAddonWait(false);
      }
    })();
    return true;
  }

  function waitForAddon(): Promise<boolean> {
    settleAddonWait(false);
    return new Promise((resolve) => {
      const timer = setTimeout(() => {
        if (addonWait === wait) settleAddonWait(false);
      }, ADDON_WAIT_LIMIT_MS);
      const wait = {
        resolve: () => {
          clearTimeout(timer);
          resolve(true);
        },
        reject: () => {
          clearTimeout(timer);
          resolve(false);
        },
      };
      addonWait = wait;
    });
  }

  /** Installs the add-ons a launch needs, one after the other; answers whether the launch may go on. */
  async function ensureRequiredAddons(): Promise<boolean> {
    const game = currentGameId(get());
    const states = await Promise.all(REQUIRED_ADDONS.map(({ kind }) => loadPackageState(game, kind)));
    const required = REQUIRED_ADDONS.filter((_, i) => states[i]!.available && states[i]!.manifest && !states[i]!.installed);
    if (required.length === 0) return true;
    if (get().downloading) {
      set({ launchError: 'Hay una descarga en curso. Espera a que termine antes de jugar.' });
      return false;
    }
    for (const addon of required) {
      set({ launchError: `Instalando addon requerido: ${addon.name}...` });
      const finished = waitForAddon();
      const started = installPackage(addon.kind, states[REQUIRED_ADDONS.indexOf(addon)]!);
      if (!started) settleAddonWait(false);
      if (!(await finished)) {
        set({ launchError: `No se pudo instalar el addon requerido ${addon.name}.` });
        return false;
      }
    }
    set({ launchError: null });
    void refreshPackages(game);
    return true;
  }

  /** The server add-ons of Cataclysm go in on their own, one per evaluation, once per page load. */
  function evaluateAutoAddons(): void {
    const state = get();
    if (state.selectedGameId !== 'cata' || !state.installStates.cata.installed) return;
    for (const kind of AUTO_ADDONS) {
      const packageState = get().packageStates.cata[kind];
      if (!packageState.manifest || !packageState.available || packageState.installed) continue;
      if (get().autoAddonAttempted[kind]) continue;
      if (busy()) return;
      set((s) => ({ autoAddonAttempted: { ...s.autoAddonAttempted, [kind]: true } }));
      installPackage(kind, packageState);
      return;
    }
  }

  // ---------- uninstall ----------

  function openUninstallDialog(): void {
    set({ uninstallError: null, uninstallDialogOpen: true });
  }

  function closeUninstallDialog(): void {
    set({ uninstallDialogOpen: false });
  }

  async function uninstallClient(): Promise<void> {
    if (get().uninstalling) return;
    const game = currentGameId(get());
    set({ uninstalling: true, uninstallError: null });
    try {
      const after = readInstallState(await commands.uninstallGameClient(game));
      ctx.setInstallState(game, after);
      set((state) => ({
        downloadProgress: null,
        downloadError: null,
        downloadHeader: null,
        downloadRate: null,
        repairState: { ...IDLE_REPAIR_STATE },
        packageStates: { ...state.packageStates, [game]: defaultPackageStates() },
        autoAddonAttempted: { chatbot: false, arena1v1: false, globalchat: false },
        uninstallDialogOpen: false,
      }));
    } catch (error) {
      set({ uninstallError: errorText(error, 'No se pudo desinstalar el juego.') });
    } finally {
      set({ uninstalling: false });
    }
  }

  // ---------- launcher update ----------

  /** Asks only once the launcher's own version is known: an offer for an empty version would stick. */
  async function checkForUpdate(base?: string): Promise<void> {
    const state = get();
    if (state.pendingUpdate || state.updateInstalling || !state.launcherVersion) return;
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

  async function installUpdate(): Promise<void> {
    const state = get();
    const offer = state.pendingUpdate;
    if (!offer || !isOffer(offer) || state.updateInstalling || state.downloading) return;
    set({ updateInstalling: true, updateStatus: `Actualizando launcher ${offer.version}...` });
    try {
      await commands.installLauncherUpdate(offer.url, offer.fileName, offer.sha256, offer.size);
      void later.refreshAll();
      for (const key of ['', 'cata', 'pandaria', 'wotlk']) void later.loadChangelog(key, true);
    } catch {
      set({ updateStatus: null, updateInstalling: false });
    }
  }

  return {
    loadClientManifest,
    loadDialogManifest,
    refreshInstallStates,
    loadPackageState,
    refreshPackages,
    openDownloadDialog,
    closeDownloadDialog,
    selectLocale,
    startClientInstall,
    pauseDownload,
    resumeDownload,
    cancelDownload,
    onDownloadProgress,
    checkRepair,
    evaluateAutoRepair,
    installPackage,
    ensureRequiredAddons,
    evaluateAutoAddons,
    openUninstallDialog,
    closeUninstallDialog,
    uninstallClient,
    checkForUpdate,
    installUpdate,
  };
}

export type DownloadSlice = ReturnType<typeof createDownloadSlice>;
export type { DownloadFile };
