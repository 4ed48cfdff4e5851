import { afterEach, describe, expect, it, vi } from 'vitest';
import { API, deferred, httpRoutes, makeLauncher, memoryStorage, settle } from '../test/fixtures';
import type { ClientManifest } from './api-types';
import { TRAY_HINT_DISMISSED_KEY } from './launcher';
import { currentGameId } from './launcher-state';

const manifest = (version: string, codes: string[] = ['esES']): ClientManifest => ({
  version,
  baseFiles: [{ path: 'Wow.exe', url: 'https://files.test/Wow.exe' }],
  locales: codes.map((code) => ({ code, name: code, files: [] })),
});

const CATA_MANIFEST = `${API}/api/launcher/downloads/manifest`;
const WOTLK_MANIFEST = `${API}/api/launcher/games/wotlk/downloads/manifest`;
const PANDA_MANIFEST = `${API}/api/launcher/games/pandaria/downloads/manifest`;

afterEach(() => {
  vi.useRealTimers();
});

describe('manifest request counter', () => {
  it('applies only the latest request: a dialog request overrides a client request in flight', async () => {
    const slow = deferred<string>();
    const { launcher } = makeLauncher({
      http_get_json: ({ url }) => (url === CATA_MANIFEST ? slow.promise : JSON.stringify(manifest('3.3.5a-1'))),
    });
    const client = launcher.loadClientManifest('cata');
    await launcher.loadDialogManifest('wotlk');
    slow.resolve(JSON.stringify(manifest('4.3.4-1')));
    await client;
    const state = launcher.store.get();
    expect(state.dialogManifest?.version).toBe('3.3.5a-1');
    expect(state.clientManifest).toBeNull();
    expect(state.manifestCache.cata).toBeNull();
  });

  it('drops a stale failure as well', async () => {
    const slow = deferred<string>();
    const { launcher } = makeLauncher({
      http_get_json: ({ url }) => (url === CATA_MANIFEST ? slow.promise : JSON.stringify(manifest('w'))),
    });
    const first = launcher.loadClientManifest('cata');
    await launcher.loadClientManifest('wotlk');
    slow.reject('HTTP 500');
    await first;
    expect(launcher.store.get().clientManifest?.version).toBe('w');
  });

  it.each([
    ['keeps a locale the manifest lists', 'esMX', ['esES', 'esMX'], 'esMX'],
    ['falls back to the first locale', 'frFR', ['enUS', 'esES'], 'enUS'],
    ['falls back to esES without locales', 'frFR', [], 'esES'],
  ])('%s', async (_, before, codes, after) => {
    const { launcher } = makeLauncher({ http_get_json: httpRoutes({ [CATA_MANIFEST]: manifest('1', codes) }) });
    launcher.store.set({ selectedLocale: before });
    await launcher.loadClientManifest('cata');
    expect(launcher.store.get().selectedLocale).toBe(after);
    expect(launcher.store.get().manifestCache.cata?.version).toBe('1');
  });

  it.each([
    ['pandaria', 'El cliente de Pandaria aun no esta publicado en el servidor.'],
    ['wotlk', 'El cliente de WotLK aun no esta publicado en el servidor.'],
    ['cata', 'No se pudo cargar el manifest del cliente.'],
  ] as const)('a missing %s dialog manifest explains itself', async (game, text) => {
    const { launcher } = makeLauncher();
    await launcher.loadDialogManifest(game);
    expect(launcher.store.get().dialogManifestError).toBe(text);
    expect(launcher.store.get().dialogManifest).toBeNull();
  });
});

describe('library selection', () => {
  it('toggles the selection and loads a game only the first time it is selected', async () => {
    const { launcher, shell } = makeLauncher({
      http_get_json: httpRoutes({ [WOTLK_MANIFEST]: manifest('w'), [PANDA_MANIFEST]: manifest('p') }),
    });
    launcher.selectGame('wotlk');
    await settle();
    expect(launcher.store.get().selectedGameId).toBe('wotlk');
    expect(launcher.store.get().clientManifest?.version).toBe('w');
    expect(shell.callsOf('get_client_install_state')).toHaveLength(3);
    expect(shell.callsOf('get_autologin_state')).toEqual([{ game: 'wotlk' }]);
    expect(shell.callsOf('http_get_json').filter((a) => String(a.url).includes('/packages/'))).toHaveLength(6);

    launcher.selectGame('wotlk');
    expect(launcher.store.get().selectedGameId).toBeNull();
    expect(currentGameId(launcher.store.get())).toBe('cata');

    launcher.selectGame('pandaria');
    await settle();
    launcher.selectGame('wotlk');
    await settle();
    // wotlk again: its cached manifest comes back without a second round of loads.
    expect(launcher.store.get().clientManifest?.version).toBe('w');
    expect(shell.callsOf('get_autologin_state')).toEqual([{ game: 'wotlk' }, { game: 'pandaria' }]);
    expect(shell.callsOf('http_get_json').filter((a) => a.url === WOTLK_MANIFEST)).toHaveLength(1);
  });

  it('closes the download dialog and clears the launch error on every change', () => {
    const { launcher } = makeLauncher();
    launcher.store.set({ downloadDialogOpen: true, launchError: 'x' });
    launcher.selectGame('cata');
    expect(launcher.store.get()).toMatchObject({ downloadDialogOpen: false, launchError: null });
    launcher.store.set({ downloadDialogOpen: true, launchError: 'x' });
    launcher.selectGame('cata');
    expect(launcher.store.get()).toMatchObject({ downloadDialogOpen: false, launchError: null, selectedGameId: null });
  });
});

describe('server data', () => {
  it('keeps what it had when a reload fails, and shows only three news', async () => {
    let up = true;
    const news = { data: [1, 2, 3, 4].map((n) => ({ url: `u${n}`, category: '', title: `t${n}`, excerpt: '' })) };
    const { launcher } = makeLauncher({
      http_get_json: ({ url }) => {
        if (!up) throw 'HTTP 503 Service Unavailable';
        if (url === `${API}/api/launcher/news/latest`) return JSON.stringify(news);
        if (url === `${API}/api/launcher/realms/status`) return JSON.stringify({ data: [{ realmId: 1, online: true }] });
        if (url === `${API}/api/launcher/config`) return JSON.stringify({ serverName: 'Nuevo', links: {} });
        throw 'HTTP 404 Not Found';
      },
    });
    await launcher.refreshAll();
    expect(launcher.store.get().news.map((n) => n.url)).toEqual(['u1', 'u2', 'u3']);
    up = false;
    await launcher.refreshAll();
    const state = launcher.store.get();
    expect(state.news).toHaveLength(3);
    expect(state.realms).toHaveLength(1);
    expect(state.serverInfo.serverName).toBe('Nuevo');
  });

  it('keeps the server name and links when the config has no links', async () => {
    const { launcher } = makeLauncher({
      http_get_json: httpRoutes({ [`${API}/api/launcher/config`]: { serverName: 'Sin enlaces' } }),
    });
    const before = launcher.store.get().serverInfo;
    await expect(launcher.loadServerInfo()).rejects.toThrow();
    expect(launcher.store.get().serverInfo).toBe(before);
  });

  it('loads the invite only when the widget has one, and empties the panel on failure', async () => {
    const widget = `https://chat.example.test/api/guilds/4242/widget.json`;
    const invite = `https://chat.example.test/api/invites/abc?with_counts=true`;
    let routes: Record<string, unknown> = { [widget]: { name: 'G', presence_count: 0, instant_invite: null } };
    const { launcher, shell } = makeLauncher({ http_get_json: ({ url }) => httpRoutes(routes)({ url }) });

    await launcher.loadCommunity();
    expect(launcher.store.get().communityWidget?.name).toBe('G');
    expect(launcher.store.get().communityInvite).toBeNull();
    expect(shell.callsOf('http_get_json')).toEqual([{ url: widget }]);

    routes = {
      [widget]: { name: 'G', instant_invite: 'https://chat.example.test/invite/abc' },
      [invite]: { guild: { id: '1', icon: 'i', name: 'Gremio' }, approximate_presence_count: 5 },
    };
    await launcher.loadCommunity();
    expect(launcher.store.get().communityInvite?.approximate_presence_count).toBe(5);

    routes = { [widget]: { name: 'G', instant_invite: 'https://chat.example.test/invite/abc' } };
    await launcher.loadCommunity();
    expect(launcher.store.get()).toMatchObject({ communityWidget: null, communityInvite: null });
  });

  it('marks packages the server does not offer as unavailable, and asks the client about offered ones', async () => {
    const { launcher, shell } = makeLauncher({
      http_get_json: httpRoutes({
        [`${API}/api/launcher/packages/chatbot/manifest?game=wotlk`]: {
          title: 'ChatBot',
          version: '2',
          files: [],
          detectionPaths: ['Interface/AddOns/ChatBot'],
          cleanupPaths: [],
        },
      }),
      get_optional_package_state: () => ({ installed: true, gamePath: 'C:\\W', matchedPaths: ['Interface/AddOns/ChatBot'] }),
    });
    await launcher.refreshPackages('wotlk');
    const states = launcher.store.get().packageStates.wotlk;
    expect(states.chatbot).toMatchObject({ available: true, installed: true, gamePath: 'C:\\W' });
    expect(states['textures-hd']).toMatchObject({ available: false, manifest: null });
    expect(shell.callsOf('get_optional_package_state')).toEqual([
      { game: 'wotlk', detectionPaths: ['Interface/AddOns/ChatBot'], installMarker: null },
    ]);
  });

  it('refreshAll survives failing commands and still loads the rest', async () => {
    const { launcher } = makeLauncher({
      get_client_install_state: ({ game }) => {
        if (game === 'pandaria') throw 'sin acceso';
        return { installed: true, gamePath: `C:\\${game}`, complete: true, managed: true };
      },
      get_autologin_state: () => {
        throw 'roto';
      },
      http_get_json: httpRoutes({ [`${API}/api/launcher/realms/status`]: { data: [{ realmId: 1, online: false }] } }),
    });
    launcher.store.set({ autologinStates: { ...launcher.store.get().autologinStates, cata: { enabled: true, username: 'a', hasPassword: true } } });
    await launcher.refreshAll();
    const state = launcher.store.get();
    expect(state.installStates.cata.installed).toBe(true);
    expect(state.installStates.wotlk.installed).toBe(true);
    expect(state.installStates.pandaria.installed).toBe(false);
    expect(state.autologinStates.cata).toEqual({ enabled: false, username: '', hasPassword: false });
    expect(state.realms).toHaveLength(1);
  });
});

describe('change list', () => {
  const general = `${API}/api/launcher/changelog`;
  const entry = (id: string) => ({ id, version: '1', publishedAt: '2025-01-01', title: id, changes: [] });

  it('fetches again on every opening, per selected game', async () => {
    const { launcher, shell } = makeLauncher({
      http_get_json: httpRoutes({ [general]: { data: [entry('g')] }, [`${general}?expansion=wotlk`]: { data: [entry('w')] } }),
    });
    await launcher.openChangelog();
    launcher.closeChangelog();
    await launcher.openChangelog();
    expect(shell.callsOf('http_get_json')).toEqual([{ url: general }, { url: general }]);
    expect(launcher.store.get().changelogKey).toBe('general');

    launcher.selectGame('wotlk');
    shell.calls.length = 0;
    await launcher.openChangelog();
    expect(shell.callsOf('http_get_json')).toContainEqual({ url: `${general}?expansion=wotlk` });
    expect(launcher.store.get().changelogKey).toBe('wotlk');
    expect(launcher.store.get().changelogEntries.wotlk).toEqual([entry('w')]);
  });

  it('keeps entries it holds when a reload fails, and reports the failure', async () => {
    let fail = false;
    const { launcher } = makeLauncher({
      http_get_json: () => {
        if (fail) throw 'HTTP 500 Internal Server Error';
        return JSON.stringify({ data: [entry('a')] });
      },
    });
    await launcher.openChangelog();
    fail = true;
    await launcher.refreshChangelog();
    expect(launcher.store.get()).toMatchObject({
      changelogEntries: { general: [entry('a')] },
      changelogError: 'No se pudo actualizar la lista de cambios.',
      changelogLoading: false,
    });
  });

  it('stores an empty list when the first load fails, and skips a loaded key unless forced', async () => {
    const { launcher, shell } = makeLauncher();
    await launcher.loadChangelog('cata', false);
    expect(launcher.store.get().changelogEntries.cata).toEqual([]);
    expect(launcher.store.get().changelogError).toBe('No se pudo actualizar la lista de cambios.');
    await launcher.loadChangelog('cata', false);
    expect(launcher.store.get().changelogError).toBeNull();
    expect(shell.callsOf('http_get_json')).toHaveLength(1);
  });
});

describe('update check', () => {
  const updates = `${API}/api/launcher/updates?version=1.1.100`;
  const offer = { available: true, url: 'https://u.test/s.exe', fileName: 's.exe', version: '1.2.0', sha256: 'ab', size: 10 };

  it.each([
    ['a complete offer', offer, true],
    ['size 0', { ...offer, size: 0 }, false],
    ['no sha256', { ...offer, sha256: '' }, false],
    ['not available', { ...offer, available: false }, false],
  ])('%s', async (_, answer, pending) => {
    const { launcher } = makeLauncher({ http_get_json: httpRoutes({ [updates]: answer }) });
    launcher.store.set({ launcherVersion: '1.1.100' });
    await launcher.checkForUpdate();
    expect(launcher.store.get().pendingUpdate !== null).toBe(pending);
  });

  it('does not ask before the launcher knows its own version', async () => {
    const { launcher, shell } = makeLauncher({ http_get_json: httpRoutes({ [`${API}/api/launcher/updates?version=`]: offer }) });
    await launcher.checkForUpdate();
    expect(shell.callsOf('http_get_json')).toEqual([]);
    expect(launcher.store.get().pendingUpdate).toBeNull();
  });

  it('asks with the version once the settings effect has read it', async () => {
    const { launcher, shell } = makeLauncher({ http_get_json: httpRoutes({ [updates]: offer }) });
    await launcher.runSettingsEffect();
    expect(shell.callsOf('http_get_json')).toEqual([{ url: updates }]);
    expect(launcher.store.get().pendingUpdate?.version).toBe('1.2.0');
  });

  it('does not ask while an offer is pending or an update installs', async () => {
    const { launcher, shell } = makeLauncher({ http_get_json: httpRoutes({ [updates]: offer }) });
    launcher.store.set({ updateInstalling: true });
    await launcher.checkForUpdate();
    expect(shell.callsOf('http_get_json')).toEqual([]);
  });

  it('runs on the interval and on window focus, with the API base of the start', async () => {
    vi.useFakeTimers();
    const { launcher, shell } = makeLauncher();
    launcher.store.set({ launcherVersion: '1.1.100' });
    const stop = launcher.startTimers(window);
    launcher.store.set({ settings: { ...launcher.store.get().settings, apiBaseUrl: 'https://changed.test' } });
    window.dispatchEvent(new Event('focus'));
    await vi.advanceTimersByTimeAsync(30_000);
    const urls = () => shell.callsOf('http_get_json').map((a) => String(a.url));
    expect(urls()).toEqual([updates, `${API}/api/launcher/realms/status`]);
    await vi.advanceTimersByTimeAsync(30_000);
    expect(urls().filter((u) => u.includes('/realms/'))).toHaveLength(2);
    expect(urls().filter((u) => u.includes('/news/'))).toHaveLength(1);
    expect(urls().filter((u) => u.includes('/widget.json'))).toHaveLength(1);
    expect(urls().filter((u) => u.includes('/updates'))).toHaveLength(2);
    stop();
    await vi.advanceTimersByTimeAsync(120_000);
    window.dispatchEvent(new Event('focus'));
    expect(urls()).toHaveLength(6);
  });
});

describe('settings effect', () => {
  it('writes a corrected API base back, reads the version and loads the Vulkan settings of the current game', async () => {
    const { launcher, shell } = makeLauncher({
      get_config: () => ({ apiBaseUrl: 'http://localhost:5173', gamePath: '', downloadPath: '' }),
      get_vulkan_config: ({ game }) => ({ enabled: game === 'cata', hideIntegratedGraphics: false, numCompilerThreads: 0, numAsyncThreads: 0, graphicsOptimized: false }),
    });
    await launcher.runSettingsEffect();
    expect(shell.callsOf('set_config_value')).toEqual([{ key: 'apiBaseUrl', value: API }]);
    expect(shell.callsOf('get_vulkan_config')).toEqual([{ game: 'cata' }]);
    expect(launcher.store.get()).toMatchObject({ launcherVersion: '1.1.100', vulkanConfig: { enabled: true } });
  });

  it('leaves the version empty when the shell cannot tell it', async () => {
    const { launcher } = makeLauncher({
      'window:app_version': () => {
        throw 'no';
      },
    });
    await launcher.runSettingsEffect();
    expect(launcher.store.get().launcherVersion).toBe('');
  });
});

describe('Escape and close requests', () => {
  it('closes the first open dialog in order, and nothing while a launch is busy', () => {
    const { launcher } = makeLauncher();
    const { store } = launcher;
    store.set({
      loginDialogOpen: true,
      launchError: 'x',
      vulkanDialogOpen: true,
      changelogOpen: true,
      downloadDialogOpen: true,
      dialogGameId: 'wotlk',
      dialogManifestError: 'e',
      uninstallDialogOpen: true,
      trayHintOpen: true,
      launchBusy: true,
    });
    expect(launcher.handleEscape()).toBe(false);
    expect(store.get().loginDialogOpen).toBe(true);
    store.set({ launchBusy: false });

    const open = () => {
      const s = store.get();
      return [s.loginDialogOpen, s.vulkanDialogOpen, s.changelogOpen, s.downloadDialogOpen, s.uninstallDialogOpen, s.trayHintOpen];
    };
    launcher.handleEscape();
    expect(open()).toEqual([false, true, true, true, true, true]);
    expect(store.get().launchError).toBeNull();
    launcher.handleEscape();
    launcher.handleEscape();
    expect(open()).toEqual([false, false, false, true, true, true]);
    launcher.handleEscape();
    expect(store.get()).toMatchObject({ downloadDialogOpen: false, dialogGameId: null, dialogManifestError: null });
    launcher.handleEscape();
    launcher.handleEscape();
    expect(open()).toEqual([false, false, false, false, false, false]);
    expect(launcher.handleEscape()).toBe(false);
  });

  it.each([
    [null, true],
    ['0', true],
    ['1', false],
  ])('a close request with the hint flag %o opens the hint: %o', (flag, opens) => {
    const { launcher } = makeLauncher({}, memoryStorage(flag === null ? {} : { [TRAY_HINT_DISMISSED_KEY]: flag }));
    launcher.onCloseRequested();
    expect(launcher.store.get().trayHintOpen).toBe(opens);
  });
});
