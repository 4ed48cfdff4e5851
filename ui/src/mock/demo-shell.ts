import { MockShell } from '../native/mock';
import type { ClientInstallState, DownloadFile, GameId, VulkanConfig } from '../native/types';
import { DEPLOYMENT } from '../native/deployment';
import { clientFolderName } from '../state/catalogue';
import { DEFAULT_VULKAN_CONFIG } from '../state/launcher-state';

// The demo server's own sample data, read at build time: one copy for the server and the page.
const API_FILES = import.meta.glob<unknown>('../../../deploy/demo/api/**/*.json', { eager: true, import: 'default' });
const MEDIA = import.meta.glob<string>('../../../deploy/demo/media/*', { eager: true, query: '?url', import: 'default' });
const FILES = import.meta.glob<{ files: Record<string, { size?: number; text?: string }> }>(
  '../../../deploy/demo/files.json',
  { eager: true, import: 'default' },
);
const DEMO_ROOT = '../../../deploy/demo';

/** `{{origin}}` in the demo data names the server; here the profile's site, and media the build's own. */
function withOrigin(value: unknown, origin: string): unknown {
  if (typeof value === 'string') {
    const media = /^\{\{origin\}\}\/media\/(.+)$/.exec(value);
    if (media) return MEDIA[`${DEMO_ROOT}/media/${media[1]}`] ?? value;
    return value.split('{{origin}}').join(origin);
  }
  if (Array.isArray(value)) return value.map((item) => withOrigin(item, origin));
  if (value && typeof value === 'object') {
    return Object.fromEntries(Object.entries(value).map(([key, item]) => [key, withOrigin(item, origin)]));
  }
  return value;
}

/** The file that answers an address, by the demo data's layout rule. */
function answerOf(address: string): unknown {
  const url = new URL(address);
  let path = url.pathname;
  if (path.startsWith('/api/guilds/')) path = path.replace(/^\/api\/guilds\/[^/]+/, `/api/guilds/${DEPLOYMENT.guildId}`);
  const selector = ['expansion', 'game'].find((key) => url.searchParams.has(key));
  if (selector) path += `/${selector}=${url.searchParams.get(selector)}`;
  if (!path.endsWith('.json')) path += '.json';
  const found = API_FILES[`${DEMO_ROOT}${path}`];
  if (found === undefined && path.startsWith('/api/guilds/')) {
    // The profile's guild id may differ from the one the data was written for.
    const any = Object.keys(API_FILES).find((key) => key.includes('/api/guilds/'));
    return any ? API_FILES[any] : undefined;
  }
  return found;
}

function fileSize(file: DownloadFile): number {
  let path = String(file.url);
  try {
    path = new URL(path).pathname;
  } catch {
    // A relative address is its own path.
  }
  const described = Object.values(FILES)[0]?.files[path];
  if (described?.size !== undefined) return described.size;
  if (described?.text !== undefined) return described.text.length;
  return 64 * 1024;
}

const LAUNCHER_DIR = 'C:\\Juegos\\Ironvale Launcher';

/**
 * A stand-in native side with the demo data, for the preview (`?mock=1`) and the page tests.
 * Downloads are simulated in time, with pause, resume and cancel; `rate` sets bytes per second.
 */
export function createDemoShell(params: URLSearchParams): MockShell {
  const latency = Number(params.get('latency') ?? '60');
  const rate = Number(params.get('rate') ?? '4000000');
  const site = DEPLOYMENT.webSite;
  const installs: Record<GameId, ClientInstallState> = {
    cata: { installed: true, gamePath: `${LAUNCHER_DIR}\\Cataclysm`, complete: true, managed: true },
    pandaria: { installed: false, gamePath: null, complete: false, managed: false },
    wotlk: { installed: false, gamePath: null, complete: false, managed: false },
  };
  // The demo Cataclysm client already carries the server's add-ons.
  const packages = new Set<string>();
  for (const kind of ['chatbot', 'arena1v1', 'globalchat', 'patch-mpq']) {
    const manifest = API_FILES[`${DEMO_ROOT}/api/launcher/packages/${kind}/manifest.json`] as { detectionPaths?: unknown };
    for (const path of Array.isArray(manifest?.detectionPaths) ? manifest.detectionPaths : []) packages.add(`cata:${path}`);
  }
  const vulkan: Record<string, VulkanConfig> = {};
  const autologin: Record<string, { enabled: boolean; username: string; hasPassword: boolean }> = {
    cata: { enabled: true, username: 'Thrallin', hasPassword: true },
  };
  const config: Record<string, unknown> = {
    apiBaseUrl: '',
    gamePath: installs.cata.gamePath,
    downloadPath: '',
    gamePathPandaria: '',
    gamePathWotlk: '',
  };
  const job = { running: false, paused: false, cancel: false };
  let shell: MockShell;

  const send = (payload: Record<string, unknown>) => shell.emit('download-progress', payload);

  /** The job as the page sees it: per file progress events, then the final one. */
  async function runJob(targetDir: string, files: DownloadFile[]): Promise<void> {
    const tick = 100;
    const wait = () => new Promise((resolve) => setTimeout(resolve, tick));
    const total = files.length;
    for (let index = 0; index < files.length; index++) {
      const file = files[index]!;
      const size = typeof file.size === 'number' ? file.size : fileSize(file);
      let got = 0;
      while (got < size) {
        await wait();
        while (job.paused && !job.cancel) await wait();
        if (job.cancel) {
          job.running = false;
          send({ currentFile: index + 1, totalFiles: total, filePath: file.path, downloadedBytes: 0, totalBytes: 0, done: true, error: 'Descarga cancelada por el usuario.' });
          return;
        }
        got = Math.min(size, got + Math.max(1, Math.round((rate * tick) / 1000)));
        send({ currentFile: index + 1, totalFiles: total, filePath: file.path, downloadedBytes: got, totalBytes: size, done: false, error: null });
      }
      markInstalled(targetDir, file.path);
    }
    job.running = false;
    const game = (Object.keys(installs) as GameId[]).find((id) => targetDir.endsWith(clientFolderName(id)));
    if (game) installs[game] = { installed: true, gamePath: targetDir, complete: true, managed: true };
    send({ currentFile: total, totalFiles: total, filePath: 'Descarga finalizada', downloadedBytes: 1, totalBytes: 1, done: true, error: null });
  }

  function markInstalled(targetDir: string, path: string): void {
    const game = (Object.keys(installs) as GameId[]).find((id) => installs[id].gamePath === targetDir);
    if (game) packages.add(`${game}:${path}`);
  }

  const noJob = () => {
    if (!job.running) throw 'No hay ninguna descarga en curso.';
    return null;
  };

  shell = new MockShell(
    {
      get_config: () => ({ ...config }),
      set_config_value: ({ key, value }) => {
        config[String(key)] = value;
        return null;
      },
      http_get_json: ({ url }) => {
        const answer = answerOf(String(url));
        if (answer === undefined) throw 'HTTP 404 Not Found';
        return JSON.stringify(withOrigin(answer, site));
      },
      open_url: () => null,
      get_launcher_dir: () => LAUNCHER_DIR,
      migrate_legacy_cata_client: () => null,
      get_client_install_state: ({ game }) => installs[game as GameId] ?? installs.cata,
      get_client_repair_state: ({ game }) => {
        const state = installs[game as GameId] ?? installs.cata;
        return { ...state, repairRequired: false, missingFiles: [] };
      },
      uninstall_game_client: ({ game }) => {
        const id = (game as GameId) in installs ? (game as GameId) : 'cata';
        installs[id] = { installed: false, gamePath: null, complete: false, managed: false };
        for (const key of [...packages]) if (key.startsWith(`${id}:`)) packages.delete(key);
        return installs[id];
      },
      get_optional_package_state: ({ game, detectionPaths }) => {
        const paths = Array.isArray(detectionPaths) ? detectionPaths.map(String) : [];
        const matched = paths.filter((path) => packages.has(`${game}:${path}`));
        const gamePath = installs[game as GameId]?.gamePath ?? null;
        return { installed: paths.length > 0 && matched.length === paths.length, gamePath, matchedPaths: matched };
      },
      prepare_optional_package_install: ({ game, targetDir }) => {
        const id = (game as GameId) in installs ? (game as GameId) : 'cata';
        const dir = typeof targetDir === 'string' && targetDir ? targetDir : `${LAUNCHER_DIR}\\${clientFolderName(id)}`;
        installs[id] = { ...installs[id], installed: true, gamePath: dir, managed: true };
        return dir;
      },
      start_download: ({ targetDir, files }) => {
        if (job.running) throw 'Ya hay una descarga en curso.';
        Object.assign(job, { running: true, paused: false, cancel: false });
        void runJob(String(targetDir), Array.isArray(files) ? (files as DownloadFile[]) : []);
        return null;
      },
      pause_download: () => {
        noJob();
        job.paused = true;
        return null;
      },
      resume_download: () => {
        noJob();
        job.paused = false;
        return null;
      },
      cancel_download: () => {
        noJob();
        job.cancel = true;
        return null;
      },
      get_autologin_state: ({ game }) => autologin[String(game)] ?? { enabled: false, username: '', hasPassword: false },
      clear_autologin_credentials: ({ game }) => {
        autologin[String(game)] = { enabled: false, username: '', hasPassword: false };
        return autologin[String(game)];
      },
      play_game: async ({ game, login }) => {
        await new Promise((resolve) => setTimeout(resolve, 400));
        const request = login as { username?: string; remember?: boolean; useSaved?: boolean } | null;
        if (request && !request.useSaved && request.remember) {
          autologin[String(game)] = { enabled: true, username: request.username ?? '', hasPassword: true };
        }
        return null;
      },
      get_vulkan_config: ({ game }) => vulkan[String(game)] ?? { ...DEFAULT_VULKAN_CONFIG },
      set_vulkan_config: ({ game, config: value }) => {
        vulkan[String(game)] = value as VulkanConfig;
        return null;
      },
      reset_vulkan_and_config: ({ game }) => {
        vulkan[String(game)] = { ...DEFAULT_VULKAN_CONFIG };
        return vulkan[String(game)];
      },
      apply_vulkan_changes: () => null,
      apply_graphics_optimization: () => null,
      restore_graphics_config: () => null,
      check_vulkan_support: () => ({
        supported: true,
        reason: 'El controlador grafico admite Vulkan 1.2 o superior.',
        gpuName: 'Demo GPU',
        vulkanVersion: '1.3.255',
        dxvkVersion: '2.3',
      }),
      get_vulkan_binary_state: () => ({ available: true, path: `${LAUNCHER_DIR}\\vulkan\\d3d9.dll` }),
      install_launcher_update: () => {
        throw 'La actualizacion no esta disponible en la demo.';
      },
      minimize_to_tray: () => null,
      restore_from_tray: () => null,
      hide_tray_status: () => null,
      'window:app_version': () => '1.1.100',
      'window:start_drag': () => null,
      'window:toggle_maximize': () => null,
    },
    Number.isFinite(latency) && latency >= 0 ? latency : 60,
  );
  // The real shell hides the window and reports the close request back to the page.
  shell.on('window:close', () => {
    setTimeout(() => shell.emit('window:close-requested'), 0);
    return null;
  });
  (window as unknown as { __ironvaleMock?: MockShell }).__ironvaleMock = shell;
  return shell;
}
