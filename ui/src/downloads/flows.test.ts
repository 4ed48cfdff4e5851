import { afterEach, describe, expect, it, vi } from 'vitest';
import { API, deferred, httpRoutes, makeLauncher, settle } from '../test/fixtures';
import type { ClientManifest, PackageManifest } from '../state/api-types';
import type { MockHandler } from '../native/mock';
import { ADDON_WAIT_LIMIT_MS } from './slice';

afterEach(() => {
  vi.useRealTimers();
});

const CATA_MANIFEST = `${API}/api/launcher/downloads/manifest`;
const WOTLK_MANIFEST = `${API}/api/launcher/games/wotlk/downloads/manifest`;
const file = (path: string, extra: Record<string, unknown> = {}) => ({ path, url: `https://f.test/${path}`, ...extra });

const CATA: ClientManifest = {
  version: '4.3.4-12',
  baseFiles: [file('Wow.exe', { size: 10, sha256: 'aa' }), file('Data/base.MPQ')],
  locales: [
    { code: 'esES', name: 'Espanol (Espana)', files: [file('Data/esES/a.MPQ')] },
    { code: 'esMX', name: 'Espanol (Mexico)', files: [file('Data/esMX/a.MPQ'), file('Data/esMX/b.MPQ')] },
  ],
};

const pkg = (title: string, extra: Partial<PackageManifest> = {}): PackageManifest => ({
  title,
  version: '1.0',
  files: [file(`Interface/AddOns/${title}/${title}.toc`)],
  detectionPaths: [`Interface/AddOns/${title}/${title}.toc`],
  cleanupPaths: [`Interface/AddOns/${title}`],
  ...extra,
});

const progress = (extra: Record<string, unknown>) => ({
  currentFile: 1,
  totalFiles: 3,
  filePath: 'Wow.exe',
  downloadedBytes: 5,
  totalBytes: 10,
  done: false,
  error: null,
  ...extra,
});
const FINISHED = progress({ currentFile: 3, filePath: 'Descarga finalizada', downloadedBytes: 1, totalBytes: 1, done: true });

function installFixture(overrides: Record<string, MockHandler> = {}) {
  return makeLauncher({
    http_get_json: httpRoutes({ [CATA_MANIFEST]: CATA, [WOTLK_MANIFEST]: { ...CATA, version: '3.3.5a' } }),
    get_launcher_dir: () => 'C:\\Juegos\\Ironvale\\',
    migrate_legacy_cata_client: () => {
      throw 'sin cliente antiguo';
    },
    start_download: () => null,
    restore_from_tray: () => null,
    ...overrides,
  });
}

describe('client install', () => {
  it('sends base files then the chosen locale, entries unchanged, into the game folder beside the launcher', async () => {
    const { launcher, shell } = installFixture();
    await launcher.openDownloadDialog('cata');
    launcher.selectLocale('esMX');
    await launcher.startClientInstall();
    const target = 'C:\\Juegos\\Ironvale/Cataclysm';
    expect(shell.callsOf('start_download')).toEqual([
      { targetDir: target, files: [...CATA.baseFiles, ...CATA.locales[1]!.files] },
    ]);
    expect(shell.calls.map((c) => c.cmd).filter((c) => c !== 'http_get_json')).toEqual([
      'minimize_to_tray',
      'migrate_legacy_cata_client',
      'get_launcher_dir',
      'set_config_value',
      'set_config_value',
      'start_download',
    ]);
    expect(shell.callsOf('set_config_value')).toEqual([
      { key: 'gamePath', value: target },
      { key: 'downloadPath', value: target },
    ]);
    const state = launcher.store.get();
    expect(state).toMatchObject({
      downloadDialogOpen: false,
      downloading: true,
      downloadHeader: { gameId: 'cata', label: 'Cliente full', version: '4.3.4-12', detail: 'esMX - Espanol (Mexico)' },
      downloadProgress: { currentFile: 0, totalFiles: 4, filePath: 'Preparando descarga', done: false },
      installStates: { cata: { installed: true, gamePath: target, complete: false, managed: true } },
      settings: { gamePath: target, downloadPath: target },
    });
  });

  it('takes the first locale when the chosen one is not offered, and the wotlk key and folder', async () => {
    const { launcher, shell } = installFixture();
    launcher.store.set({ selectedLocale: 'frFR' });
    await launcher.openDownloadDialog('wotlk');
    await launcher.startClientInstall();
    expect(shell.callsOf('migrate_legacy_cata_client')).toEqual([]);
    expect(shell.callsOf('set_config_value')[0]).toEqual({ key: 'wotlkGamePath', value: 'C:\\Juegos\\Ironvale/Wotlk' });
    expect((shell.callsOf('start_download')[0]!.files as unknown[]).length).toBe(3);
    expect(launcher.store.get().settings.gamePathWotlk).toBe('C:\\Juegos\\Ironvale/Wotlk');
  });

  it('does nothing without a manifest or while a download runs', async () => {
    const { launcher, shell } = installFixture({ http_get_json: httpRoutes({}) });
    await launcher.openDownloadDialog('pandaria');
    await launcher.startClientInstall();
    launcher.store.set({ dialogManifest: CATA, downloading: true });
    await launcher.startClientInstall();
    expect(shell.callsOf('start_download')).toEqual([]);
  });

  it.each([
    ['the launcher folder is unknown', { get_launcher_dir: () => { throw 'Sin carpeta'; } }, 'Sin carpeta', false],
    ['the job refuses to start', { start_download: () => { throw 'La carpeta no es escribible.'; } }, 'La carpeta no es escribible.', true],
    ['an error without text', { start_download: () => { throw ''; } }, 'No se pudo iniciar la descarga.', true],
  ])('a failed start (%s) shows its text', async (_, handlers, text, banner) => {
    const { launcher } = installFixture(handlers as Record<string, MockHandler>);
    await launcher.openDownloadDialog('cata');
    await launcher.startClientInstall();
    expect(launcher.store.get()).toMatchObject({ downloading: false, downloadError: text });
    expect(launcher.store.get().downloadHeader !== null).toBe(banner);
  });
});

describe('the running download', () => {
  async function running(overrides: Record<string, MockHandler> = {}) {
    const fixture = installFixture(overrides);
    await fixture.launcher.openDownloadDialog('cata');
    await fixture.launcher.startClientInstall();
    fixture.shell.calls.length = 0;
    return fixture;
  }

  it('finishes: the banner goes, install and package states reload', async () => {
    const { launcher, shell } = await running();
    launcher.onDownloadProgress(progress({}));
    expect(launcher.store.get()).toMatchObject({ downloading: true, downloadProgress: { downloadedBytes: 5 } });
    launcher.store.set({ launchError: 'x' });
    launcher.onDownloadProgress(FINISHED);
    await settle();
    expect(launcher.store.get()).toMatchObject({
      downloadHeader: null,
      downloadProgress: null,
      downloading: false,
      paused: false,
      launchError: null,
      downloadError: null,
    });
    expect(shell.callsOf('get_client_install_state')).toHaveLength(3);
    expect(shell.callsOf('restore_from_tray')).toEqual([]);
  });

  it('is cancelled: the banner goes and no error stays; the window stays in the tray', async () => {
    const { launcher, shell } = await running({ cancel_download: () => null });
    await launcher.cancelDownload();
    launcher.onDownloadProgress(progress({ done: true, error: 'Descarga cancelada por el usuario.' }));
    expect(launcher.store.get()).toMatchObject({ downloadHeader: null, downloadError: null, downloading: false });
    expect(shell.callsOf('restore_from_tray')).toEqual([]);
  });

  it('fails: the window comes back and the banner keeps the error', async () => {
    const { launcher, shell } = await running();
    launcher.onDownloadProgress(progress({ done: true, error: 'Disco lleno' }));
    await settle();
    expect(launcher.store.get()).toMatchObject({ downloadError: 'Disco lleno', downloading: false });
    expect(launcher.store.get().downloadHeader).not.toBeNull();
    expect(shell.callsOf('restore_from_tray')).toHaveLength(1);
  });

  it.each([
    ['pauseDownload', 'pause_download', 'No se pudo pausar la descarga.'],
    ['resumeDownload', 'resume_download', 'No se pudo reanudar la descarga.'],
    ['cancelDownload', 'cancel_download', 'No se pudo cancelar la descarga.'],
  ] as const)('%s: the failure text, or its own fallback', async (flow, cmd, fallback) => {
    const { launcher, shell } = await running();
    shell.on(cmd, () => {
      throw 'No hay ninguna descarga en curso.';
    });
    await launcher[flow]();
    expect(launcher.store.get().downloadError).toBe('No hay ninguna descarga en curso.');
    shell.on(cmd, () => {
      throw '';
    });
    await launcher[flow]();
    expect(launcher.store.get().downloadError).toBe(fallback);
  });

  it('pause and resume flip the paused flag; a payload that is not an object changes nothing', async () => {
    const { launcher } = await running({ pause_download: () => null, resume_download: () => null });
    await launcher.pauseDownload();
    expect(launcher.store.get().paused).toBe(true);
    await launcher.resumeDownload();
    expect(launcher.store.get().paused).toBe(false);
    const before = launcher.store.get();
    launcher.onDownloadProgress(null);
    launcher.onDownloadProgress('x');
    expect(launcher.store.get()).toBe(before);
  });
});

describe('repair', () => {
  const repairState = (extra: Record<string, unknown>) => () => ({
    installed: true,
    gamePath: 'C:\\L\\Cataclysm',
    repairRequired: true,
    managed: true,
    missingFiles: ['Data/esES/a.MPQ', 'Data/esES/a.MPQ'],
    ...extra,
  });

  it('repairs the missing files and the executable into the folder the client is in', async () => {
    const { launcher, shell } = installFixture({ get_client_repair_state: repairState({}) });
    await launcher.loadClientManifest('cata');
    await launcher.checkRepair('cata');
    expect(shell.callsOf('start_download')).toEqual([
      {
        targetDir: 'C:\\L\\Cataclysm',
        files: [
          { ...CATA.locales[0]!.files[0], force: false },
          { ...CATA.baseFiles[0], force: true },
        ],
      },
    ]);
    expect(shell.callsOf('set_config_value')).toEqual([{ key: 'gamePath', value: 'C:\\L\\Cataclysm' }]);
    expect(launcher.store.get()).toMatchObject({
      repairState: { checking: false, repairing: true, missingFiles: ['Data/esES/a.MPQ', 'Data/esES/a.MPQ'] },
      downloadHeader: { label: 'Reparacion del cliente', version: '4.3.4-12', detail: 'Cliente base' },
      downloadProgress: { totalFiles: 2, filePath: 'Reparando cliente' },
      installStates: { cata: { installed: true, complete: false } },
    });
    launcher.onDownloadProgress(progress({ done: true, error: 'Sin red' }));
    expect(launcher.store.get().repairState).toMatchObject({ repairing: false, error: 'Sin red' });
  });

  it.each([
    ['not installed', { installed: false }],
    ['no repair needed', { repairRequired: false }],
    ['an external client', { managed: false }],
    ['no folder', { gamePath: null }],
  ])('leaves a client alone when %s', async (_, extra) => {
    const { launcher, shell } = installFixture({ get_client_repair_state: repairState(extra) });
    await launcher.loadClientManifest('cata');
    await launcher.checkRepair('cata');
    expect(shell.callsOf('start_download')).toEqual([]);
    expect(launcher.store.get().repairState).toEqual({ checking: false, repairing: false, missingFiles: [], error: null });
  });

  it('fails when the manifest lacks a missing file', async () => {
    const { launcher, shell } = installFixture({ get_client_repair_state: repairState({ missingFiles: ['Data/gone.MPQ'] }) });
    await launcher.loadClientManifest('cata');
    await launcher.checkRepair('cata');
    const text = 'El manifest no contiene los archivos de reparacion requeridos.';
    expect(launcher.store.get()).toMatchObject({ repairState: { repairing: false, error: text }, downloadError: text, downloading: false });
    expect(shell.callsOf('start_download')).toEqual([]);
  });

  it('checks each client folder once per page load, as soon as its manifest is known', async () => {
    const { launcher, shell } = installFixture({
      get_client_repair_state: repairState({ repairRequired: false }),
      get_client_install_state: ({ game }) =>
        game === 'cata'
          ? { installed: true, gamePath: 'C:\\L\\Cataclysm', complete: true, managed: true }
          : { installed: false, gamePath: null, complete: false, managed: false },
    });
    const stop = launcher.startWatchers();
    await launcher.refreshInstallStates();
    await settle();
    expect(shell.callsOf('get_client_repair_state')).toEqual([]); // no manifest yet
    await launcher.loadClientManifest('cata');
    await settle();
    await launcher.refreshInstallStates();
    await launcher.loadClientManifest('cata');
    await settle();
    expect(shell.callsOf('get_client_repair_state')).toEqual([{ game: 'cata' }]);
    stop();
  });
});

describe('packages and required add-ons', () => {
  const routes = (extra: Record<string, unknown> = {}) =>
    httpRoutes({
      [`${API}/api/launcher/packages/chatbot/manifest`]: pkg('ChatBot'),
      [`${API}/api/launcher/packages/arena1v1/manifest`]: pkg('Arena'),
      [`${API}/api/launcher/packages/textures-hd/manifest`]: pkg('Texturas', { installMarker: 'hd.marker' }),
      ...extra,
    });

  function addonFixture(overrides: Record<string, MockHandler> = {}) {
    return makeLauncher({
      http_get_json: routes(),
      prepare_optional_package_install: ({ targetDir }) => targetDir ?? 'C:\\L\\Cataclysm',
      start_download: () => null,
      restore_from_tray: () => null,
      ...overrides,
    });
  }

  it('installs a package into the folder the native side prepares', async () => {
    const { launcher, shell } = addonFixture();
    launcher.store.set({ settings: { ...launcher.store.get().settings, gamePath: 'C:\\L\\Cataclysm' } });
    const state = await launcher.loadPackageState('cata', 'textures-hd');
    expect(shell.callsOf('get_optional_package_state')).toEqual([
      { game: 'cata', detectionPaths: ['Interface/AddOns/Texturas/Texturas.toc'], installMarker: 'hd.marker' },
    ]);
    expect(launcher.installPackage('textures-hd', state)).toBe(true);
    // A second start in the same turn sees the first one running.
    expect(launcher.installPackage('textures-hd', state)).toBe(false);
    expect(launcher.store.get()).toMatchObject({
      downloading: true,
      downloadHeader: { label: 'Texturas', detail: 'Paquete visual opcional' },
      downloadProgress: { totalFiles: 1, filePath: 'Preparando Texturas' },
    });
    await settle();
    expect(shell.callsOf('prepare_optional_package_install')).toEqual([
      { game: 'cata', targetDir: 'C:\\L\\Cataclysm', cleanupPaths: ['Interface/AddOns/Texturas'] },
    ]);
    expect(shell.callsOf('start_download')).toEqual([{ targetDir: 'C:\\L\\Cataclysm', files: pkg('Texturas').files }]);
  });

  it('a failed package install ends as a failed download with its text', async () => {
    const { launcher } = addonFixture({ prepare_optional_package_install: () => { throw ''; } });
    const state = await launcher.loadPackageState('cata', 'chatbot');
    launcher.installPackage('chatbot', state);
    await settle();
    expect(launcher.store.get()).toMatchObject({
      downloading: false,
      downloadError: 'No se pudo instalar ChatBot.',
      downloadProgress: { done: true, error: 'No se pudo instalar ChatBot.', filePath: 'No se pudo instalar ChatBot.' },
    });
  });

  it('required add-ons: none missing lets the launch go on at once', async () => {
    const { launcher } = addonFixture({ get_optional_package_state: () => ({ installed: true, gamePath: null, matchedPaths: [] }) });
    expect(await launcher.ensureRequiredAddons()).toBe(true);
  });

  it('required add-ons: refused while another download runs', async () => {
    const { launcher } = addonFixture();
    launcher.store.set({ downloading: true });
    expect(await launcher.ensureRequiredAddons()).toBe(false);
    expect(launcher.store.get().launchError).toBe('Hay una descarga en curso. Espera a que termine antes de jugar.');
  });

  it('required add-ons: installed one after the other in their order, each waiting for its download', async () => {
    const { launcher, shell } = addonFixture();
    const answer = launcher.ensureRequiredAddons();
    await settle();
    expect(launcher.store.get().launchError).toBe('Instalando addon requerido: Arena 1v1...');
    launcher.onDownloadProgress(FINISHED);
    await settle();
    expect(launcher.store.get().launchError).toBe('Instalando addon requerido: ChatBot...');
    launcher.onDownloadProgress(FINISHED);
    expect(await answer).toBe(true);
    expect(launcher.store.get().launchError).toBeNull();
    expect(shell.callsOf('start_download').map((c) => (c.files as { path: string }[])[0]!.path)).toEqual([
      'Interface/AddOns/Arena/Arena.toc',
      'Interface/AddOns/ChatBot/ChatBot.toc',
    ]);
  });

  it.each([
    ['fails', (l: ReturnType<typeof addonFixture>['launcher']) => l.onDownloadProgress(progress({ done: true, error: 'Sin red' }))],
    ['is cancelled', (l: ReturnType<typeof addonFixture>['launcher']) => l.onDownloadProgress(progress({ done: true, error: 'Descarga cancelada por el usuario.' }))],
  ])('required add-ons: the launch stops when the download %s', async (_, end) => {
    const { launcher } = addonFixture();
    const answer = launcher.ensureRequiredAddons();
    await settle();
    end(launcher);
    expect(await answer).toBe(false);
    expect(launcher.store.get().launchError).toBe('No se pudo instalar el addon requerido Arena 1v1.');
  });

  it('required add-ons: a download that neither ends nor fails stops the launch after 900 s', async () => {
    vi.useFakeTimers();
    const { launcher } = addonFixture();
    const answer = launcher.ensureRequiredAddons();
    await vi.advanceTimersByTimeAsync(ADDON_WAIT_LIMIT_MS - 1);
    expect(launcher.store.get().launchError).toBe('Instalando addon requerido: Arena 1v1...');
    await vi.advanceTimersByTimeAsync(1);
    expect(await answer).toBe(false);
    expect(launcher.store.get().launchError).toBe('No se pudo instalar el addon requerido Arena 1v1.');
  });

  it('automatic add-ons of Cataclysm: one per evaluation, each once per page load', async () => {
    const { launcher, shell } = addonFixture({
      get_client_install_state: () => ({ installed: true, gamePath: 'C:\\L\\Cataclysm', complete: true, managed: true }),
    });
    const stop = launcher.startWatchers();
    await launcher.refreshInstallStates();
    launcher.selectGame('cata');
    await settle();
    expect(shell.callsOf('start_download')).toHaveLength(1);
    expect(launcher.store.get().autoAddonAttempted).toEqual({ chatbot: true, arena1v1: false, globalchat: false });
    launcher.onDownloadProgress(progress({ done: true, error: 'Sin red' }));
    await settle();
    // The failed chatbot is not tried again; arena1v1 comes next.
    expect(launcher.store.get().autoAddonAttempted).toEqual({ chatbot: true, arena1v1: true, globalchat: false });
    launcher.onDownloadProgress(FINISHED);
    await settle();
    expect(shell.callsOf('start_download').map((c) => (c.files as { path: string }[])[0]!.path)).toEqual([
      'Interface/AddOns/ChatBot/ChatBot.toc',
      'Interface/AddOns/Arena/Arena.toc',
    ]);
    stop();
  });
});

describe('uninstall and update', () => {
  it('uninstall resets the client, its packages and the add-on marks, and closes the dialog', async () => {
    const gone = { installed: false, gamePath: null, complete: false, managed: false };
    const { launcher, shell } = makeLauncher({ uninstall_game_client: () => gone });
    launcher.store.set({
      uninstallDialogOpen: true,
      downloadHeader: { gameId: 'cata', label: 'x', version: '1', detail: '' },
      downloadError: 'viejo',
      autoAddonAttempted: { chatbot: true, arena1v1: true, globalchat: false },
    });
    await launcher.uninstallClient();
    expect(shell.callsOf('uninstall_game_client')).toEqual([{ game: 'cata' }]);
    expect(launcher.store.get()).toMatchObject({
      uninstallDialogOpen: false,
      uninstalling: false,
      downloadHeader: null,
      downloadError: null,
      installStates: { cata: gone },
      autoAddonAttempted: { chatbot: false, arena1v1: false, globalchat: false },
    });
  });

  it('a failed uninstall keeps the dialog with the text', async () => {
    const { launcher } = makeLauncher({ uninstall_game_client: () => { throw 'Carpeta en uso'; } });
    launcher.openUninstallDialog();
    await launcher.uninstallClient();
    expect(launcher.store.get()).toMatchObject({ uninstallDialogOpen: true, uninstallError: 'Carpeta en uso', uninstalling: false });
  });

  const offer = { available: true, url: 'https://u.test/s.exe', fileName: 's.exe', version: '1.2.0', sha256: 'ab', size: 10 };

  it('installs the offered update; a failure brings the offer back', async () => {
    const gate = deferred<null>();
    const { launcher, shell } = makeLauncher({ install_launcher_update: () => gate.promise });
    launcher.store.set({ pendingUpdate: offer });
    const run = launcher.installUpdate();
    expect(launcher.store.get()).toMatchObject({ updateInstalling: true, updateStatus: 'Actualizando launcher 1.2.0...' });
    await settle();
    expect(shell.callsOf('install_launcher_update')).toEqual([{ url: offer.url, fileName: 's.exe', sha256: 'ab', size: 10 }]);
    gate.reject('Firma no valida');
    await run;
    expect(launcher.store.get()).toMatchObject({ updateInstalling: false, updateStatus: null, pendingUpdate: offer });
  });

  it('does not install while a download runs', async () => {
    const { launcher, shell } = makeLauncher({ install_launcher_update: () => null });
    launcher.store.set({ pendingUpdate: offer, downloading: true });
    await launcher.installUpdate();
    expect(shell.callsOf('install_launcher_update')).toEqual([]);
  });
});
