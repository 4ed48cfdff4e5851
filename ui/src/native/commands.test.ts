import { describe, expect, it } from 'vitest';
import { createCommands, type Commands } from './commands';

const config = {
  enabled: true,
  hideIntegratedGraphics: false,
  numCompilerThreads: 2,
  numAsyncThreads: 0,
  graphicsOptimized: false,
};
const login = { remember: true, useSaved: true };
const files = [{ path: 'Wow.exe', url: 'https://files.example.test/Wow.exe', force: true }];

type Case = [string, (c: Commands) => Promise<unknown>, Record<string, unknown>];

// Every wrapper of the command table, with exactly the keys the native side reads.
const CASES: Case[] = [
  ['http_get_json', (c) => c.httpGetJson('https://a.test/x'), { url: 'https://a.test/x' }],
  ['open_url', (c) => c.openUrl('https://a.test'), { url: 'https://a.test' }],
  ['get_launcher_dir', (c) => c.getLauncherDir(), {}],
  ['migrate_legacy_cata_client', (c) => c.migrateLegacyCataClient(), {}],
  ['get_client_install_state', (c) => c.getClientInstallState('wotlk'), { game: 'wotlk' }],
  ['get_client_repair_state', (c) => c.getClientRepairState('cata'), { game: 'cata' }],
  ['uninstall_game_client', (c) => c.uninstallGameClient('pandaria'), { game: 'pandaria' }],
  [
    'get_optional_package_state',
    (c) => c.getOptionalPackageState('cata', ['Interface/AddOns/X'], null),
    { game: 'cata', detectionPaths: ['Interface/AddOns/X'], installMarker: null },
  ],
  [
    'prepare_optional_package_install',
    (c) => c.prepareOptionalPackageInstall('cata', null, ['Interface/AddOns/Old']),
    { game: 'cata', targetDir: null, cleanupPaths: ['Interface/AddOns/Old'] },
  ],
  ['get_autologin_state', (c) => c.getAutologinState('cata'), { game: 'cata' }],
  ['clear_autologin_credentials', (c) => c.clearAutologinCredentials('wotlk'), { game: 'wotlk' }],
  ['get_config', (c) => c.getConfig(), {}],
  ['set_config_value', (c) => c.setConfigValue('apiBaseUrl', 'https://x'), { key: 'apiBaseUrl', value: 'https://x' }],
  ['get_vulkan_config', (c) => c.getVulkanConfig('cata'), { game: 'cata' }],
  ['set_vulkan_config', (c) => c.setVulkanConfig('cata', config), { game: 'cata', config }],
  ['reset_vulkan_and_config', (c) => c.resetVulkanAndConfig('cata', 'C:\\G'), { game: 'cata', gamePath: 'C:\\G' }],
  ['apply_vulkan_changes', (c) => c.applyVulkanChanges('cata', 'C:\\G'), { game: 'cata', gamePath: 'C:\\G' }],
  [
    'apply_graphics_optimization',
    (c) => c.applyGraphicsOptimization('wotlk', 'C:\\G'),
    { game: 'wotlk', gamePath: 'C:\\G' },
  ],
  [
    'restore_graphics_config',
    (c) => c.restoreGraphicsConfig('cata', 'C:\\G', 'logon.test'),
    { game: 'cata', gamePath: 'C:\\G', realmlistHost: 'logon.test' },
  ],
  ['check_vulkan_support', (c) => c.checkVulkanSupport(), {}],
  ['get_vulkan_binary_state', (c) => c.getVulkanBinaryState(), {}],
  ['minimize_to_tray', (c) => c.minimizeToTray(), {}],
  ['restore_from_tray', (c) => c.restoreFromTray(), {}],
  ['hide_tray_status', (c) => c.hideTrayStatus(), {}],
  [
    'play_game',
    (c) => c.playGame('cata', 'C:\\G', 'logon.test', login),
    { game: 'cata', gamePath: 'C:\\G', realmlistHost: 'logon.test', login },
  ],
  [
    'play_game',
    (c) => c.playGame('cata', 'C:\\G', 'logon.test', null),
    { game: 'cata', gamePath: 'C:\\G', realmlistHost: 'logon.test', login: null },
  ],
  [
    'install_launcher_update',
    (c) => c.installLauncherUpdate('https://u.test/s.exe', 's.exe', 'ab', 123),
    { url: 'https://u.test/s.exe', fileName: 's.exe', sha256: 'ab', size: 123 },
  ],
  ['start_download', (c) => c.startDownload('C:\\L\\Wotlk', files), { targetDir: 'C:\\L\\Wotlk', files }],
  ['pause_download', (c) => c.pauseDownload(), {}],
  ['resume_download', (c) => c.resumeDownload(), {}],
  ['cancel_download', (c) => c.cancelDownload(), {}],
];

describe('command wrappers', () => {
  it.each(CASES)('%s sends exactly its keys', async (name, call, expected) => {
    const sent: [string, Record<string, unknown> | undefined][] = [];
    const commands = createCommands(<T,>(cmd: string, args?: Record<string, unknown>) => {
      sent.push([cmd, args]);
      return Promise.resolve(null as T);
    });
    await call(commands);
    expect(sent).toEqual([[name, expected]]);
    // JSON is what crosses the bridge: nothing undefined may silently drop a key.
    expect(JSON.parse(JSON.stringify(sent[0]![1]))).toEqual(expected);
  });

  it('covers the thirty commands the page calls', () => {
    expect(new Set(CASES.map(([name]) => name)).size).toBe(30);
  });
});
