import { describe, expect, it, vi } from 'vitest';
import { makeLauncher, memoryStorage } from '../test/fixtures';
import type { MockHandler } from '../native/mock';
import { TRAY_HINT_DISMISSED_KEY, canSubmitLogin } from './slice';

const installed = { installed: true, gamePath: 'C:\\L\\Cataclysm', complete: true, managed: true };

function playFixture(overrides: Record<string, MockHandler> = {}) {
  const fixture = makeLauncher({
    get_client_install_state: () => installed,
    play_game: () => null,
    restore_from_tray: () => null,
    clear_autologin_credentials: () => ({ enabled: false, username: '', hasPassword: false }),
    ...overrides,
  });
  return fixture;
}

const order = (shell: ReturnType<typeof playFixture>['shell']) =>
  shell.calls.map((c) => c.cmd).filter((c) => ['minimize_to_tray', 'play_game', 'restore_from_tray', 'set_config_value'].includes(c));

describe('login button rules', () => {
  it.each([
    ['name and password', 'Thrall', 'x', false, true],
    ['a name of only spaces', '   ', 'x', false, false],
    ['an empty password', 'Thrall', '', false, false],
    ['a password of spaces counts', 'Thrall', '  ', false, true],
    ['while a launch is busy', 'Thrall', 'x', true, false],
  ])('%s', (_, username, password, busy, enabled) => {
    expect(canSubmitLogin({ username, password }, busy)).toBe(enabled);
  });
});

describe('play', () => {
  it('with a saved login: straight to the game, the window to the tray first', async () => {
    const { launcher, shell } = playFixture({ get_autologin_state: () => ({ enabled: true, username: 'Thrall', hasPassword: true }) });
    await launcher.loadSettings();
    await launcher.loadAutologinState('cata');
    await launcher.startPlay();
    expect(shell.callsOf('play_game')).toEqual([
      { game: 'cata', gamePath: 'C:\\L\\Cataclysm', realmlistHost: 'logon.example.test', login: { remember: true, useSaved: true } },
    ]);
    expect(order(shell)).toEqual(['set_config_value', 'minimize_to_tray', 'play_game']);
    expect(shell.callsOf('set_config_value')).toEqual([{ key: 'gamePath', value: 'C:\\L\\Cataclysm' }]);
    expect(launcher.store.get()).toMatchObject({ launchBusy: false, launchError: null, loginDialogOpen: false });
  });

  it('automatic login without a saved password: the dialog opens with the name and the box ticked', async () => {
    const { launcher, shell } = playFixture({ get_autologin_state: () => ({ enabled: true, username: 'Thrall', hasPassword: false }) });
    await launcher.loadAutologinState('cata');
    await launcher.startPlay();
    expect(shell.callsOf('play_game')).toEqual([]);
    expect(launcher.store.get()).toMatchObject({
      loginDialogOpen: true,
      pendingLaunchPath: 'C:\\L\\Cataclysm',
      loginForm: { username: 'Thrall', password: '', remember: true, showPassword: false },
    });
    launcher.editLoginForm({ password: 'secreto', username: ' Thrall ' });
    await launcher.submitLogin();
    expect(shell.callsOf('play_game')[0]!.login).toEqual({ username: ' Thrall ', password: 'secreto', remember: true, useSaved: false });
    expect(launcher.store.get()).toMatchObject({ loginDialogOpen: false, pendingLaunchPath: null, loginForm: { password: '' } });
  });

  it('a failed launch brings the window back and shows the text inside the open dialog', async () => {
    const { launcher, shell } = playFixture({ play_game: () => { throw 'El cliente se cerro al arrancar.'; } });
    await launcher.startPlay();
    shell.calls.length = 0;
    launcher.editLoginForm({ username: 'a', password: 'b' });
    await launcher.submitLogin();
    expect(order(shell)).toEqual(['minimize_to_tray', 'play_game', 'restore_from_tray']);
    expect(launcher.store.get()).toMatchObject({ loginDialogOpen: true, launchError: 'El cliente se cerro al arrancar.', launchBusy: false });
    // The dialog cannot be closed while busy; otherwise closing clears the error.
    launcher.store.set({ launchBusy: true });
    launcher.closeLoginDialog();
    expect(launcher.store.get().loginDialogOpen).toBe(true);
    launcher.store.set({ launchBusy: false });
    launcher.closeLoginDialog();
    expect(launcher.store.get()).toMatchObject({ loginDialogOpen: false, launchError: null });
  });

  it('a missing Cataclysm client empties its setting, explains and opens the download dialog', async () => {
    const { launcher, shell } = playFixture({
      get_config: () => ({ apiBaseUrl: '', gamePath: 'C:\\Viejo', downloadPath: '' }),
      get_client_install_state: () => ({ installed: false, gamePath: null, complete: false, managed: false }),
    });
    await launcher.loadSettings();
    shell.calls.length = 0;
    await launcher.startPlay();
    expect(shell.callsOf('set_config_value')).toEqual([{ key: 'gamePath', value: '' }]);
    expect(launcher.store.get()).toMatchObject({
      launchError: 'No se encontro Wow.exe, Wow-64.exe ni Wow64.exe junto al launcher. Descarga el cliente antes de jugar.',
      downloadDialogOpen: true,
      dialogGameId: 'cata',
      settings: { gamePath: '' },
    });
    expect(shell.callsOf('play_game')).toEqual([]);
  });

  it('a launch stopped by a required add-on keeps its text and never starts the game', async () => {
    const { launcher, shell } = playFixture();
    launcher.store.set({ downloading: true });
    shell.on('http_get_json', () => JSON.stringify({ title: 'ChatBot', version: '1', files: [], detectionPaths: ['x'], cleanupPaths: [] }));
    await launcher.startPlay();
    expect(launcher.store.get().launchError).toBe('Hay una descarga en curso. Espera a que termine antes de jugar.');
    expect(shell.callsOf('play_game')).toEqual([]);
    expect(launcher.store.get().launchBusy).toBe(false);
  });

  it('switching automatic login off, and its failure text', async () => {
    const { launcher, shell } = playFixture();
    launcher.store.set({ loginForm: { username: 'a', password: 'b', remember: true, showPassword: false } });
    await launcher.disableAutologin();
    expect(shell.callsOf('clear_autologin_credentials')).toEqual([{ game: 'cata' }]);
    expect(launcher.store.get().loginForm).toMatchObject({ remember: false, password: '' });
    shell.on('clear_autologin_credentials', () => { throw ''; });
    await launcher.disableAutologin();
    expect(launcher.store.get().launchError).toBe('No se pudo desactivar AutoLogin.');
  });
});

describe('tray hint', () => {
  it('"no volver a mostrar" keeps it away for later close requests; "Entendido" does not', () => {
    const storage = memoryStorage();
    const { launcher } = makeLauncher({}, storage);
    launcher.onCloseRequested();
    launcher.closeTrayHint(false);
    launcher.onCloseRequested();
    expect(launcher.store.get().trayHintOpen).toBe(true);
    launcher.closeTrayHint(true);
    expect(storage.getItem(TRAY_HINT_DISMISSED_KEY)).toBe('1');
    launcher.onCloseRequested();
    expect(launcher.store.get().trayHintOpen).toBe(false);
  });

  it('a storage that refuses writes only brings the hint back next time', () => {
    const { launcher } = makeLauncher({}, { getItem: () => null, setItem: () => { throw new Error('quota'); } });
    launcher.onCloseRequested();
    expect(() => launcher.closeTrayHint(true)).not.toThrow();
    expect(launcher.store.get().trayHintOpen).toBe(false);
  });
});

describe('tray page', async () => {
  const { createTrayStatus, HIDE_AFTER_FAILURE_MS, HIDE_AFTER_FINISH_MS } = await import('../tray/tray-state');

  it.each([
    ['finished: the card goes at once, the window hides 250 ms later', { done: true, error: null }, HIDE_AFTER_FINISH_MS, false],
    ['failed: the card turns red, the window hides 6 000 ms later', { done: true, error: 'Sin red' }, HIDE_AFTER_FAILURE_MS, true],
  ])('%s', async (_, end, delay, kept) => {
    vi.useFakeTimers();
    const { shell } = makeLauncher({ hide_tray_status: () => null });
    const tray = createTrayStatus(shell.native);
    const stop = tray.start();
    shell.emit('download-progress', { currentFile: 1, totalFiles: 2, filePath: 'Wow.exe', downloadedBytes: 1, totalBytes: 2, done: false, error: null });
    expect(tray.store.get().progress?.filePath).toBe('Wow.exe');
    shell.emit('download-progress', { currentFile: 1, totalFiles: 2, filePath: 'Wow.exe', downloadedBytes: 0, totalBytes: 0, ...end });
    expect(tray.store.get().progress !== null).toBe(kept);
    expect(tray.store.get().error).toBe(kept ? 'Sin red' : null);
    await vi.advanceTimersByTimeAsync(delay - 1);
    expect(shell.callsOf('hide_tray_status')).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(shell.callsOf('hide_tray_status')).toHaveLength(1);
    stop();
    vi.useRealTimers();
  });
});
