import { MockShell, type MockHandler } from '../native/mock';
import type { Deployment } from '../native/deployment';
import { createLauncher } from '../state/launcher';

export const TEST_DEPLOYMENT: Deployment = {
  apiOrigin: 'https://launcher-api.example.test',
  webSite: 'https://www.example.test',
  gameServerAddress: '192.0.2.1',
  realmlistHost: 'logon.example.test',
  chatSite: 'https://chat.example.test',
  chatCdn: 'https://cdn.chat.example.test',
  guildId: '4242',
  fileHostDomain: 'files.example.test',
};

export const API = TEST_DEPLOYMENT.apiOrigin;

/** Answers `http_get_json` from a table of full addresses; anything else is a 404. */
export function httpRoutes(routes: Record<string, unknown | (() => unknown)>): MockHandler {
  return ({ url }) => {
    const key = String(url);
    if (!(key in routes)) throw 'HTTP 404 Not Found';
    const route = routes[key];
    const answer = typeof route === 'function' ? (route as () => unknown)() : route;
    return typeof answer === 'string' ? answer : JSON.stringify(answer);
  };
}

export function baseHandlers(overrides: Record<string, MockHandler> = {}): Record<string, MockHandler> {
  return {
    get_config: () => ({ apiBaseUrl: API, gamePath: '', downloadPath: '' }),
    set_config_value: () => null,
    http_get_json: httpRoutes({}),
    get_client_install_state: () => ({ installed: false, gamePath: null, complete: false, managed: false }),
    get_autologin_state: () => ({ enabled: false, username: '', hasPassword: false }),
    get_optional_package_state: () => ({ installed: false, gamePath: null, matchedPaths: [] }),
    get_vulkan_config: () => ({
      enabled: false,
      hideIntegratedGraphics: false,
      numCompilerThreads: 0,
      numAsyncThreads: 0,
      graphicsOptimized: false,
    }),
    open_url: () => null,
    minimize_to_tray: () => null,
    'window:app_version': () => '1.1.100',
    ...overrides,
  };
}

/** A storage of the page's own that keeps what is set, like the web view's local storage. */
export function memoryStorage(initial: Record<string, string> = {}): Pick<Storage, 'getItem' | 'setItem'> {
  const items = new Map(Object.entries(initial));
  return {
    getItem: (key) => items.get(key) ?? null,
    setItem: (key, value) => void items.set(key, String(value)),
  };
}

export function makeLauncher(
  overrides: Record<string, MockHandler> = {},
  storage: Pick<Storage, 'getItem' | 'setItem'> | null = null,
  now?: () => number,
) {
  const shell = new MockShell(baseHandlers(overrides));
  const launcher = createLauncher({
    native: shell.native,
    deployment: TEST_DEPLOYMENT,
    storage,
    ...(now ? { now } : {}),
  });
  return { shell, launcher };
}

/** Lets every queued reply and its follow-up work run. */
export async function settle(rounds = 20): Promise<void> {
  for (let i = 0; i < rounds; i++) await Promise.resolve();
  await new Promise((resolve) => setTimeout(resolve, 0));
  for (let i = 0; i < rounds; i++) await Promise.resolve();
}

export interface Deferred<T> {
  promise: Promise<T>;
  resolve(value: T): void;
  reject(reason: unknown): void;
}

export function deferred<T>(): Deferred<T> {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}
