import type { VulkanBinaryState, VulkanConfig, VulkanSupport } from '../native/types';
import { configuredGamePath } from '../state/catalogue';
import type { SliceContext } from '../state/context';
import { DEFAULT_VULKAN_CONFIG, currentGameId } from '../state/launcher-state';
import { isRecord } from '../state/sanitize';

export const THREAD_CHOICES: readonly { value: number; label: string }[] = [
  { value: 0, label: 'Automatico' },
  { value: 1, label: '1 hilo' },
  { value: 2, label: '2 hilos' },
  { value: 4, label: '4 hilos' },
  { value: 8, label: '8 hilos' },
];

const PROBE_FAILED: VulkanSupport = {
  supported: false,
  reason: 'No se pudo verificar el soporte Vulkan del sistema.',
  gpuName: null,
};

function threads(value: unknown): number {
  return typeof value === 'number' && Number.isInteger(value) && value >= 0 ? value : 0;
}

export function readVulkanConfig(answer: unknown): VulkanConfig {
  const value = isRecord(answer) ? answer : {};
  return {
    ...DEFAULT_VULKAN_CONFIG,
    enabled: value.enabled === true,
    hideIntegratedGraphics: value.hideIntegratedGraphics === true,
    numCompilerThreads: threads(value.numCompilerThreads),
    numAsyncThreads: threads(value.numAsyncThreads),
    graphicsOptimized: value.graphicsOptimized === true,
  };
}

function readSupport(answer: unknown): VulkanSupport {
  if (!isRecord(answer)) throw new Error('support record expected');
  const text = (value: unknown) => (typeof value === 'string' && value !== '' ? value : null);
  return {
    supported: answer.supported === true,
    reason: typeof answer.reason === 'string' ? answer.reason : '',
    gpuName: text(answer.gpuName),
    vulkanVersion: text(answer.vulkanVersion),
    dxvkVersion: text(answer.dxvkVersion),
  };
}

function readBinary(answer: unknown): VulkanBinaryState {
  if (!isRecord(answer)) throw new Error('binary state expected');
  return { available: answer.available === true, path: typeof answer.path === 'string' && answer.path ? answer.path : null };
}

/** The graphics dialog: Vulkan layer and tuned client graphics of the selected game. */
export function createVulkanSlice(ctx: SliceContext, later: { refreshPackages(): Promise<void> }) {
  const { get, set, commands } = ctx;
  const selectedGame = () => get().selectedGameId ?? currentGameId(get());

  async function loadVulkanConfig(game = currentGameId(get())): Promise<void> {
    try {
      set({ vulkanConfig: readVulkanConfig(await commands.getVulkanConfig(game)) });
    } catch {
      // The dialog loads it again when it opens.
    }
  }

  async function openVulkanDialog(): Promise<void> {
    set({ vulkanDialogOpen: true, vulkanChecking: true, vulkanSupport: null });
    const game = selectedGame();
    try {
      const [config, support, binary] = await Promise.all([
        commands.getVulkanConfig(game),
        commands.checkVulkanSupport(),
        commands.getVulkanBinaryState(),
      ]);
      const copy = readVulkanConfig(config);
      set({
        vulkanConfig: copy,
        graphicsApplied: copy.graphicsOptimized,
        vulkanSupport: readSupport(support),
        vulkanBinary: readBinary(binary),
      });
    } catch {
      set({ vulkanSupport: { ...PROBE_FAILED }, vulkanBinary: null });
    } finally {
      set({ vulkanChecking: false });
    }
  }

  /** Opens the dialog afresh, without an error left from before. */
  function openFromHeader(): Promise<void> {
    set({ vulkanError: null });
    return openVulkanDialog();
  }

  function closeVulkanDialog(): void {
    set({ vulkanDialogOpen: false });
  }

  /** Every edit lands in the copy at once, saved or not. */
  function editVulkanConfig(patch: Partial<VulkanConfig>): void {
    set((state) => ({ vulkanConfig: { ...state.vulkanConfig, ...patch } }));
  }

  /** The layer can be switched only where the PC supports it and the launcher carries it. */
  function vulkanSwitchable(): boolean {
    const state = get();
    return state.vulkanSupport?.supported === true && state.vulkanBinary?.available === true;
  }

  async function saveVulkanSettings(): Promise<void> {
    if (get().vulkanSaving) return;
    const game = selectedGame();
    const path = configuredGamePath(get().settings, game);
    set({ vulkanSaving: true, vulkanError: null });
    try {
      const copy = get().vulkanConfig;
      if (copy.graphicsOptimized) {
        if (path) {
          await commands.applyGraphicsOptimization(game, path);
          set({ graphicsApplied: true });
        }
      } else if (get().graphicsApplied) {
        if (path) {
          await commands.restoreGraphicsConfig(game, path, ctx.deployment.realmlistHost).catch(() => undefined);
          set({ graphicsApplied: false });
        }
      }
      await commands.setVulkanConfig(game, copy);
      // The layer is brought in line again at every launch, so a failure here is not the player's concern.
      if (path) await commands.applyVulkanChanges(game, path).catch(() => undefined);
      set({ vulkanDialogOpen: false });
    } catch {
      set({ vulkanError: 'No se pudo guardar la configuracion de Vulkan.' });
    } finally {
      set({ vulkanSaving: false });
    }
  }

  async function resetVulkanSettings(): Promise<void> {
    const game = get().selectedGameId;
    if (!game) return;
    set({ vulkanError: null });
    const path = configuredGamePath(get().settings, game);
    let failed = false;
    if (path) {
      try {
        const config = readVulkanConfig(await commands.resetVulkanAndConfig(game, path));
        set({ vulkanConfig: config, graphicsApplied: false });
      } catch {
        failed = true;
      }
    }
    if (failed) set({ vulkanError: 'No se pudo reiniciar la configuracion de Vulkan.' });
    else void later.refreshPackages();
    await openVulkanDialog();
  }

  /** The header button: resets everything while the tuned graphics are on, else opens the dialog. */
  function onVulkanButton(): Promise<void> {
    return get().vulkanConfig.graphicsOptimized ? resetVulkanSettings() : openFromHeader();
  }

  return {
    loadVulkanConfig,
    openVulkanDialog: openFromHeader,
    closeVulkanDialog,
    editVulkanConfig,
    vulkanSwitchable,
    saveVulkanSettings,
    resetVulkanSettings,
    onVulkanButton,
  };
}
