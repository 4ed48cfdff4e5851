import { errorText } from '../native';
import type { GameId, GameLoginRequest } from '../native/types';
import { configuredGamePath } from '../state/catalogue';
import type { SliceContext } from '../state/context';
import { DEFAULT_AUTOLOGIN_STATE, DEFAULT_INSTALL_STATE, currentGameId } from '../state/launcher-state';
import { isRecord } from '../state/sanitize';
import type { DownloadSlice } from '../downloads/slice';

export const TRAY_HINT_DISMISSED_KEY = 'ironvale-tray-hint-dismissed';

const NO_CLIENT =
  'No se encontro Wow.exe, Wow-64.exe ni Wow64.exe junto al launcher. Descarga el cliente antes de jugar.';

/** The submit button's rule: a user name with more than spaces, a password, and nothing launching. */
export function canSubmitLogin(form: { username: string; password: string }, busy: boolean): boolean {
  return form.username.trim() !== '' && form.password !== '' && !busy;
}

/** The launch flow, the login dialog, the automatic-login switch and the tray hint. */
export function createPlaySlice(
  ctx: SliceContext,
  downloads: Pick<DownloadSlice, 'ensureRequiredAddons' | 'openDownloadDialog'>,
) {
  const { get, set, commands, storage } = ctx;

  async function loadAutologinState(game: GameId): Promise<void> {
    let result = { ...DEFAULT_AUTOLOGIN_STATE };
    try {
      const answer = await commands.getAutologinState(game);
      if (isRecord(answer)) {
        result = {
          enabled: answer.enabled === true,
          username: typeof answer.username === 'string' ? answer.username : '',
          hasPassword: answer.hasPassword === true,
        };
      }
    } catch {
      result = { ...DEFAULT_AUTOLOGIN_STATE };
    }
    set((state) => ({ autologinStates: { ...state.autologinStates, [game]: result } }));
  }

  async function resolveClientPath(game: GameId): Promise<string | null> {
    set({ launchError: null });
    try {
      const found = await commands.getClientInstallState(game);
      const install = {
        ...DEFAULT_INSTALL_STATE,
        installed: found?.installed === true,
        gamePath: typeof found?.gamePath === 'string' && found.gamePath !== '' ? found.gamePath : null,
        complete: found?.complete === true,
        managed: found?.managed === true,
      };
      ctx.setInstallState(game, install);
      if (install.installed && install.gamePath) {
        if (install.gamePath !== configuredGamePath(get().settings, game)) {
          // The launch takes the folder it is given; a setting that cannot be written does not stop it.
          await ctx.saveGamePath(game, install.gamePath).catch(() => undefined);
        }
        return install.gamePath;
      }
    } catch {
      ctx.setInstallState(game, { ...DEFAULT_INSTALL_STATE });
    }
    if (game === 'cata' && configuredGamePath(get().settings, 'cata') !== '') {
      await ctx.saveGamePath('cata', '').catch(() => undefined);
    }
    set({ launchError: NO_CLIENT });
    void downloads.openDownloadDialog(game);
    return null;
  }

  async function launchGame(game: GameId, path: string, login: GameLoginRequest): Promise<void> {
    set({ launchBusy: true, launchError: null });
    await commands.minimizeToTray().catch(() => undefined);
    try {
      await commands.playGame(game, path, ctx.deployment.realmlistHost, login);
      await loadAutologinState(game);
      set((state) => ({
        loginDialogOpen: false,
        pendingLaunchPath: null,
        loginForm: { ...state.loginForm, password: '' },
      }));
    } catch (error) {
      await commands.restoreFromTray().catch(() => undefined);
      set({ launchError: errorText(error, 'No se pudo iniciar el juego.') });
    } finally {
      set({ launchBusy: false });
    }
  }

  async function startPlay(): Promise<void> {
    if (get().launchBusy) return;
    const game = currentGameId(get());
    let path: string | null;
    try {
      path = await resolveClientPath(game);
    } catch (error) {
      set({ launchError: errorText(error, 'No se pudo iniciar el juego.') });
      return;
    }
    if (!path) return;
    set({ launchBusy: true });
    let go = false;
    try {
      go = await downloads.ensureRequiredAddons();
    } finally {
      set({ launchBusy: false });
    }
    if (!go) return;
    const autologin = get().autologinStates[game];
    if (autologin.enabled && autologin.hasPassword) {
      await launchGame(game, path, { remember: true, useSaved: true });
      return;
    }
    set({
      launchError: null,
      pendingLaunchPath: path,
      loginForm: { username: autologin.username, password: '', remember: autologin.enabled, showPassword: false },
      loginDialogOpen: true,
    });
  }

  function editLoginForm(patch: Partial<ReturnType<typeof get>['loginForm']>): void {
    set((state) => ({ loginForm: { ...state.loginForm, ...patch } }));
  }

  async function submitLogin(): Promise<void> {
    const state = get();
    if (!state.pendingLaunchPath || !canSubmitLogin(state.loginForm, state.launchBusy)) return;
    const { username, password, remember } = state.loginForm;
    await launchGame(currentGameId(state), state.pendingLaunchPath, { username, password, remember, useSaved: false });
  }

  function closeLoginDialog(): void {
    if (get().launchBusy) return;
    set({ loginDialogOpen: false, launchError: null });
  }

  async function disableAutologin(): Promise<void> {
    if (get().launchBusy) return;
    const game = currentGameId(get());
    set({ launchError: null });
    try {
      const answer = await commands.clearAutologinCredentials(game);
      set((state) => ({
        autologinStates: {
          ...state.autologinStates,
          [game]: isRecord(answer)
            ? {
                enabled: answer.enabled === true,
                username: typeof answer.username === 'string' ? answer.username : '',
                hasPassword: answer.hasPassword === true,
              }
            : { ...DEFAULT_AUTOLOGIN_STATE },
        },
        loginForm: { ...state.loginForm, remember: false, password: '' },
      }));
    } catch (error) {
      set({ launchError: errorText(error, 'No se pudo desactivar AutoLogin.') });
    }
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

  function closeTrayHint(forGood: boolean): void {
    if (forGood) {
      try {
        storage?.setItem(TRAY_HINT_DISMISSED_KEY, '1');
      } catch {
        // Storage the web view refuses: the hint simply comes back next time.
      }
    }
    set({ trayHintOpen: false });
  }

  return {
    loadAutologinState,
    resolveClientPath,
    launchGame,
    startPlay,
    editLoginForm,
    submitLogin,
    closeLoginDialog,
    disableAutologin,
    onCloseRequested,
    closeTrayHint,
  };
}
