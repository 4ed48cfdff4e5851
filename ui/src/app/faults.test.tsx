import { render, screen, waitFor } from '@testing-library/preact';
import { describe, expect, it } from 'vitest';
import { API, deferred, httpRoutes, makeLauncher, settle } from '../test/fixtures';
import { LauncherPage } from './LauncherPage';

const WIDGET = 'https://chat.example.test/api/guilds/4242/widget.json';
const installed = { installed: true, gamePath: 'C:\\L\\Cataclysm', complete: true, managed: true };

describe('hostile server answers', () => {
  const hostile = httpRoutes({
    [`${API}/api/launcher/news/latest`]: { data: [null, 7, 'x', [], { url: 'u', category: '', title: 'Buena', excerpt: '' }] },
    [`${API}/api/launcher/realms/status`]: { data: [null, { realmId: 1, online: true }] },
    [`${API}/api/launcher/changelog`]: { data: [null, { id: 1, version: '1', publishedAt: 'x', title: 'Cambio', changes: [null, 'uno'] }] },
    [WIDGET]: { name: 'G', presence_count: 3, members: [null, { username: 'Vol' }, 5] },
  });

  it('drops entries that are not objects before storing them', async () => {
    const { launcher } = makeLauncher({ http_get_json: hostile });
    await launcher.refreshAll();
    await launcher.openChangelog();
    const state = launcher.store.get();
    expect(state.news.map((n) => n.title)).toEqual(['Buena']);
    expect(state.realms).toHaveLength(1);
    expect(state.changelogEntries.general).toHaveLength(1);
    expect(state.communityWidget?.members).toEqual([{ username: 'Vol' }]);
  });

  it('never takes JUGAR away: the launcher stays, whatever the panels receive', async () => {
    const { launcher } = makeLauncher({
      get_client_install_state: () => installed,
      http_get_json: httpRoutes({
        [`${API}/api/launcher/news/latest`]: { data: [{ url: 'u', category: { a: 1 }, title: { b: 2 }, excerpt: [] }] },
        [`${API}/api/launcher/realms/status`]: { data: [{ realmId: { x: 1 }, realmName: { y: 2 }, online: 'si', factionBalance: 'x' }] },
        [WIDGET]: { name: { n: 1 }, presence_count: 'x', members: [{ username: { z: 1 }, game: 'wow' }] },
      }),
    });
    render(<LauncherPage launcher={launcher} />);
    launcher.selectGame('cata');
    await settle();
    await waitFor(() => expect(screen.getByText('JUGAR')).toBeTruthy());
    expect(screen.queryByText('Algo salio mal')).toBeNull();
    expect(screen.getByText('CATA 4.3.4')).toBeTruthy();
  });
});

describe('hostile manifests and progress', () => {
  it('a damaged client manifest still opens the dialog and sends only well-formed entries', async () => {
    const { launcher, shell } = makeLauncher({
      http_get_json: httpRoutes({
        [`${API}/api/launcher/downloads/manifest`]: {
          version: { v: 1 },
          baseFiles: [null, 'Wow.exe', { path: 'Wow.exe', url: 'https://f.test/Wow.exe', size: 5 }],
          locales: [null, 3, { code: 'esES', name: 7, files: 'nada' }],
        },
      }),
      get_launcher_dir: () => '/opt/Ironvale Launcher',
      start_download: () => null,
    });
    render(<LauncherPage launcher={launcher} />);
    await launcher.openDownloadDialog('cata');
    expect(await screen.findByText('Descargar cliente Cataclysm')).toBeTruthy();
    expect(screen.getByText('Idioma: esES')).toBeTruthy();
    await launcher.startClientInstall();
    expect(shell.callsOf('start_download')).toEqual([
      { targetDir: '/opt/Ironvale Launcher/Cataclysm', files: [{ path: 'Wow.exe', url: 'https://f.test/Wow.exe', size: 5 }] },
    ]);
  });

  it('shows texts with line breaks and NUL bytes as plain text', async () => {
    const { launcher } = makeLauncher();
    render(<LauncherPage launcher={launcher} />);
    launcher.store.set({ downloadHeader: { gameId: 'cata', label: 'Cliente full', version: '1', detail: '' } });
    launcher.onDownloadProgress({ currentFile: 1, totalFiles: 2, filePath: 'Data/<b>x</b>\n\u0000.MPQ', downloadedBytes: 1e300, totalBytes: 10, done: false, error: null });
    expect(await screen.findByText('100%')).toBeTruthy();
    expect(document.querySelector('.banner-line')!.textContent).toBe('Data/<b>x</b>\n\u0000.MPQ');
    expect(document.querySelector('.banner-line b')).toBeNull();
  });
});

describe('first-half faults', () => {
  it('keeps settings read correctly when the corrected API base cannot be written back', async () => {
    const { launcher } = makeLauncher({
      get_config: () => ({ apiBaseUrl: 'http://localhost:3000', gamePath: 'C:\\L\\Cataclysm', downloadPath: '', gamePathWotlk: 'C:\\L\\Wotlk' }),
      set_config_value: () => {
        throw 'Acceso denegado';
      },
    });
    await launcher.runSettingsEffect();
    expect(launcher.store.get().settings).toMatchObject({ apiBaseUrl: API, gamePath: 'C:\\L\\Cataclysm', gamePathWotlk: 'C:\\L\\Wotlk' });
  });

  it('loads a game manifest again when it is selected without one', async () => {
    const slow = deferred<string>();
    const wotlk = `${API}/api/launcher/games/wotlk/downloads/manifest`;
    let first = true;
    const { launcher, shell } = makeLauncher({
      http_get_json: ({ url }) => {
        if (url === wotlk && first) {
          first = false;
          return slow.promise;
        }
        if (url === wotlk) return JSON.stringify({ version: 'w2', baseFiles: [], locales: [] });
        throw 'HTTP 404 Not Found';
      },
    });
    launcher.selectGame('wotlk');
    launcher.selectGame('pandaria'); // overtakes wotlk's request
    slow.resolve(JSON.stringify({ version: 'w1', baseFiles: [], locales: [] }));
    await settle();
    expect(launcher.store.get().manifestCache.wotlk).toBeNull();
    launcher.selectGame('wotlk');
    await settle();
    expect(launcher.store.get().manifestCache.wotlk?.version).toBe('w2');
    expect(shell.callsOf('http_get_json').filter((c) => c.url === wotlk)).toHaveLength(2);
  });

  it('overlapping change-list loads: only the latest one speaks', async () => {
    const general = deferred<string>();
    const { launcher } = makeLauncher({
      http_get_json: ({ url }) => {
        if (url === `${API}/api/launcher/changelog`) return general.promise;
        if (url === `${API}/api/launcher/changelog?expansion=wotlk`) return JSON.stringify({ data: [] });
        throw 'HTTP 404 Not Found';
      },
    });
    const first = launcher.openChangelog();
    launcher.selectGame('wotlk');
    const second = launcher.openChangelog();
    await second;
    general.reject('HTTP 500 Internal Server Error');
    await first;
    expect(launcher.store.get()).toMatchObject({ changelogKey: 'wotlk', changelogError: null, changelogLoading: false });

    // A list still loading is never reported as empty.
    const slow = deferred<string>();
    const { launcher: other } = makeLauncher({ http_get_json: () => slow.promise });
    const a = other.openChangelog();
    const b = other.openChangelog();
    slow.resolve(JSON.stringify({ data: [] }));
    await Promise.all([a, b]);
    expect(other.store.get().changelogLoading).toBe(false);
  });
});
