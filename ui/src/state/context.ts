import { apiRules, defaultSettings, fetchJson, joinApiUrl, type ApiRules, type Settings } from '../native/api';
import type { Deployment } from '../native/deployment';
import type { Native } from '../native';
import type { ClientInstallState, GameId } from '../native/types';
import { configKeyForGame, gameTable } from './catalogue';
import { initialLauncherState, type LauncherState } from './launcher-state';
import { defaultServerInfo } from './rules';
import { createStore, type Store } from './store';

export interface LauncherDeps {
  native: Native;
  deployment: Deployment;
  storage?: Pick<Storage, 'getItem' | 'setItem'> | null;
}

/** What every feature slice of the page works with: the one state record and the native side. */
export interface SliceContext {
  store: Store<LauncherState>;
  get: () => LauncherState;
  set: Store<LauncherState>['set'];
  native: Native;
  commands: Native['commands'];
  deployment: Deployment;
  rules: ApiRules;
  storage: Pick<Storage, 'getItem' | 'setItem'> | null;
  /** GET of a launcher API path, joined to the API base in force (or the one given). */
  api<T>(path: string, base?: string): Promise<T>;
  setInstallState(game: GameId, state: ClientInstallState): void;
  /** Stores a game's client folder in the settings file and in the page's copy of them. */
  saveGamePath(game: GameId, path: string, alsoDownloadPath?: boolean): Promise<void>;
}

export function createSliceContext({ native, deployment, storage = null }: LauncherDeps): SliceContext {
  const rules = apiRules(deployment);
  const store = createStore(initialLauncherState(defaultSettings(rules), defaultServerInfo(deployment.webSite)));
  const { get, set } = store;
  const { commands } = native;

  function setInstallState(game: GameId, installState: ClientInstallState): void {
    set((state) => ({ installStates: { ...state.installStates, [game]: installState } }));
  }

  async function saveGamePath(game: GameId, path: string, alsoDownloadPath = false): Promise<void> {
    const writes = [commands.setConfigValue(configKeyForGame(game), path)];
    if (alsoDownloadPath) writes.push(commands.setConfigValue('downloadPath', path));
    await Promise.all(writes);
    // The settings field of pandaria and wotlk is named apart from the key the native side takes.
    const patch: Partial<Settings> = { [gameTable(game).settingsField]: path };
    if (alsoDownloadPath) patch.downloadPath = path;
    set((state) => ({ settings: { ...state.settings, ...patch } }));
  }

  return {
    store,
    get,
    set,
    native,
    commands,
    deployment,
    rules,
    storage,
    api: <T,>(path: string, base = get().settings.apiBaseUrl) => fetchJson<T>(commands, joinApiUrl(base, path)),
    setInstallState,
    saveGamePath,
  };
}
