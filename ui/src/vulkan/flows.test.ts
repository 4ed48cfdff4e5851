import { describe, expect, it } from 'vitest';
import { makeLauncher, settle } from '../test/fixtures';
import type { MockHandler } from '../native/mock';
import type { VulkanConfig } from '../native/types';

const config = (extra: Partial<VulkanConfig> = {}): VulkanConfig => ({
  enabled: false,
  hideIntegratedGraphics: false,
  numCompilerThreads: 0,
  numAsyncThreads: 0,
  graphicsOptimized: false,
  ...extra,
});

function vulkanFixture(overrides: Record<string, MockHandler> = {}, gamePathWotlk = 'C:\\L\\Wotlk') {
  const fixture = makeLauncher({
    get_config: () => ({ apiBaseUrl: '', gamePath: '', downloadPath: '', gamePathWotlk }),
    check_vulkan_support: () => ({ supported: true, reason: 'ok', gpuName: 'GPU', vulkanVersion: '1.2.198', dxvkVersion: '1.10.3' }),
    get_vulkan_binary_state: () => ({ available: true, path: 'C:\\L\\vulkan\\d3d9.dll' }),
    set_vulkan_config: () => null,
    apply_vulkan_changes: () => null,
    apply_graphics_optimization: () => null,
    restore_graphics_config: () => null,
    reset_vulkan_and_config: () => config(),
    ...overrides,
  });
  return fixture;
}

async function opened(fixture: ReturnType<typeof vulkanFixture>) {
  await fixture.launcher.loadSettings();
  fixture.launcher.selectGame('wotlk');
  await settle();
  await fixture.launcher.openVulkanDialog();
  fixture.shell.calls.length = 0;
  return fixture;
}

const SAVE_COMMANDS = ['apply_graphics_optimization', 'restore_graphics_config', 'set_vulkan_config', 'apply_vulkan_changes'];
const saveCalls = (shell: ReturnType<typeof vulkanFixture>['shell']) =>
  shell.calls.filter((c) => SAVE_COMMANDS.includes(c.cmd)).map((c) => c.cmd);

describe('Vulkan dialog', () => {
  it('opens with the loaded copy and the probe results', async () => {
    const { launcher } = await opened(vulkanFixture({ get_vulkan_config: () => config({ graphicsOptimized: true }) }));
    expect(launcher.store.get()).toMatchObject({
      vulkanDialogOpen: true,
      vulkanChecking: false,
      graphicsApplied: true,
      vulkanSupport: { supported: true, dxvkVersion: '1.10.3' },
      vulkanBinary: { available: true },
    });
    expect(launcher.vulkanSwitchable()).toBe(true);
  });

  it('a failed probe shows the not-supported box and locks the Vulkan switch', async () => {
    const { launcher } = await opened(vulkanFixture({ check_vulkan_support: () => { throw 'sin driver'; } }));
    expect(launcher.store.get()).toMatchObject({
      vulkanSupport: { supported: false, reason: 'No se pudo verificar el soporte Vulkan del sistema.', gpuName: null },
      vulkanBinary: null,
    });
    expect(launcher.vulkanSwitchable()).toBe(false);
  });

  it.each([
    ['ticked: applies the tuned graphics, saves, syncs the layer', config(), { graphicsOptimized: true }, 'C:\\L\\Wotlk',
      ['apply_graphics_optimization', 'set_vulkan_config', 'apply_vulkan_changes'], true],
    ['unticked after it was applied: restores once, then saves', config({ graphicsOptimized: true }), { graphicsOptimized: false }, 'C:\\L\\Wotlk',
      ['restore_graphics_config', 'set_vulkan_config', 'apply_vulkan_changes'], false],
    ['unticked and never applied: saves and syncs only', config(), { enabled: true }, 'C:\\L\\Wotlk',
      ['set_vulkan_config', 'apply_vulkan_changes'], false],
    ['no client folder: saves the settings only', config(), { graphicsOptimized: true }, '',
      ['set_vulkan_config'], false],
  ])('%s', async (_, loaded, edit, path, commands, appliedAfter) => {
    const { launcher, shell } = await opened(vulkanFixture({ get_vulkan_config: () => loaded }, path));
    launcher.editVulkanConfig(edit);
    await launcher.saveVulkanSettings();
    expect(saveCalls(shell)).toEqual(commands);
    expect(launcher.store.get()).toMatchObject({ vulkanDialogOpen: false, vulkanSaving: false, graphicsApplied: appliedAfter });
    expect(shell.callsOf('set_vulkan_config')).toEqual([{ game: 'wotlk', config: { ...loaded, ...edit } }]);
    if (commands.includes('restore_graphics_config')) {
      expect(shell.callsOf('restore_graphics_config')).toEqual([{ game: 'wotlk', gamePath: path, realmlistHost: 'logon.example.test' }]);
    }
  });

  it('saving twice with the box ticked applies the tuned graphics twice', async () => {
    const { launcher, shell } = await opened(vulkanFixture({ get_vulkan_config: () => config({ graphicsOptimized: true }) }));
    await launcher.saveVulkanSettings();
    await launcher.saveVulkanSettings();
    expect(shell.callsOf('apply_graphics_optimization')).toHaveLength(2);
  });

  it.each([
    ['applying the graphics', 'apply_graphics_optimization', true],
    ['storing the settings', 'set_vulkan_config', true],
    ['restoring the graphics (ignored)', 'restore_graphics_config', false],
    ['syncing the layer (ignored)', 'apply_vulkan_changes', false],
  ])('a failure %s', async (_, cmd, shown) => {
    const loaded = config({ graphicsOptimized: cmd !== 'restore_graphics_config' });
    const { launcher } = await opened(vulkanFixture({ get_vulkan_config: () => loaded, [cmd]: () => { throw 'x'; } }));
    if (cmd === 'restore_graphics_config') launcher.editVulkanConfig({ graphicsOptimized: false });
    await launcher.saveVulkanSettings();
    expect(launcher.store.get().vulkanError).toBe(shown ? 'No se pudo guardar la configuracion de Vulkan.' : null);
    expect(launcher.store.get().vulkanDialogOpen).toBe(shown);
  });

  it('the header button resets instead of opening while the tuned graphics are on, even unsaved', async () => {
    const fixture = await opened(vulkanFixture());
    const { launcher, shell } = fixture;
    launcher.editVulkanConfig({ graphicsOptimized: true });
    launcher.closeVulkanDialog();
    await launcher.onVulkanButton();
    expect(shell.callsOf('reset_vulkan_and_config')).toEqual([{ game: 'wotlk', gamePath: 'C:\\L\\Wotlk' }]);
    expect(launcher.store.get()).toMatchObject({ vulkanConfig: config(), graphicsApplied: false, vulkanDialogOpen: true, vulkanError: null });
  });

  it('a failed reset opens the dialog with its error', async () => {
    const { launcher } = await opened(vulkanFixture({ reset_vulkan_and_config: () => { throw 'x'; } }));
    launcher.editVulkanConfig({ graphicsOptimized: true });
    await launcher.onVulkanButton();
    expect(launcher.store.get()).toMatchObject({ vulkanDialogOpen: true, vulkanError: 'No se pudo reiniciar la configuracion de Vulkan.' });
  });
});
