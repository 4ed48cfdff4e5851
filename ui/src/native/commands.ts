import type {
  AutologinState,
  ClientInstallState,
  ClientRepairState,
  DownloadFile,
  GameLoginRequest,
  LauncherConfig,
  OptionalPackageState,
  VulkanBinaryState,
  VulkanConfig,
  VulkanSupport,
} from './types';

export type Invoke = <T>(cmd: string, args?: Record<string, unknown>) => Promise<T>;

/** One wrapper per native command; each sends exactly its own argument keys. */
export function createCommands(invoke: Invoke) {
  return {
    httpGetJson: (url: string) => invoke<string>('http_get_json', { url }),
    openUrl: (url: string) => invoke<null>('open_url', { url }),
    getLauncherDir: () => invoke<string>('get_launcher_dir', {}),
    migrateLegacyCataClient: () => invoke<null>('migrate_legacy_cata_client', {}),
    getClientInstallState: (game: string) =>
      invoke<ClientInstallState>('get_client_install_state', { game }),
    getClientRepairState: (game: string) =>
      invoke<ClientRepairState>('get_client_repair_state', { game }),
    uninstallGameClient: (game: string) =>
      invoke<ClientInstallState>('uninstall_game_client', { game }),
    getOptionalPackageState: (game: string, detectionPaths: string[], installMarker: string | null) =>
      invoke<OptionalPackageState>('get_optional_package_state', { game, detectionPaths, installMarker }),
    prepareOptionalPackageInstall: (game: string, targetDir: string | null, cleanupPaths: string[]) =>
      invoke<string>('prepare_optional_package_install', { game, targetDir, cleanupPaths }),
    getAutologinState: (game: string) => invoke<AutologinState>('get_autologin_state', { game }),
    clearAutologinCredentials: (game: string) =>
      invoke<AutologinState>('clear_autologin_credentials', { game }),
    getConfig: () => invoke<LauncherConfig>('get_config', {}),
    setConfigValue: (key: string, value: string) => invoke<null>('set_config_value', { key, value }),
    getVulkanConfig: (game: string) => invoke<VulkanConfig>('get_vulkan_config', { game }),
    setVulkanConfig: (game: string, config: VulkanConfig) =>
      invoke<null>('set_vulkan_config', { game, config }),
    resetVulkanAndConfig: (game: string, gamePath: string) =>
      invoke<VulkanConfig>('reset_vulkan_and_config', { game, gamePath }),
    applyVulkanChanges: (game: string, gamePath: string) =>
      invoke<null>('apply_vulkan_changes', { game, gamePath }),
    applyGraphicsOptimization: (game: string, gamePath: string) =>
      invoke<null>('apply_graphics_optimization', { game, gamePath }),
    restoreGraphicsConfig: (game: string, gamePath: string, realmlistHost: string) =>
      invoke<null>('restore_graphics_config', { game, gamePath, realmlistHost }),
    checkVulkanSupport: () => invoke<VulkanSupport>('check_vulkan_support', {}),
    getVulkanBinaryState: () => invoke<VulkanBinaryState>('get_vulkan_binary_state', {}),
    minimizeToTray: () => invoke<null>('minimize_to_tray', {}),
    restoreFromTray: () => invoke<null>('restore_from_tray', {}),
    hideTrayStatus: () => invoke<null>('hide_tray_status', {}),
    playGame: (game: string, gamePath: string, realmlistHost: string, login: GameLoginRequest | null) =>
      invoke<null>('play_game', { game, gamePath, realmlistHost, login }),
    installLauncherUpdate: (url: string, fileName: string, sha256: string, size: number) =>
      invoke<null>('install_launcher_update', { url, fileName, sha256, size }),
    startDownload: (targetDir: string, files: DownloadFile[]) =>
      invoke<null>('start_download', { targetDir, files }),
    pauseDownload: () => invoke<null>('pause_download', {}),
    resumeDownload: () => invoke<null>('resume_download', {}),
    cancelDownload: () => invoke<null>('cancel_download', {}),
  };
}

export type Commands = ReturnType<typeof createCommands>;
