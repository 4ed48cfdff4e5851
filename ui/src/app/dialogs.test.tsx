import { fireEvent, render, screen, waitFor, within } from '@testing-library/preact';
import { describe, expect, it } from 'vitest';
import { makeLauncher, memoryStorage, settle } from '../test/fixtures';
import type { MockHandler } from '../native/mock';
import { DownloadBanner } from '../downloads/DownloadBanner';
import { LauncherPage } from './LauncherPage';

function renderPage(overrides: Record<string, MockHandler> = {}) {
  const { launcher, shell } = makeLauncher(overrides, memoryStorage());
  render(<LauncherPage launcher={launcher} />);
  return { launcher, shell };
}

const header = { gameId: 'cata' as const, label: 'Cliente full', version: '4.3.4', detail: 'esES - Espanol' };
const progress = { currentFile: 3, totalFiles: 4, filePath: 'Data/a.MPQ', downloadedBytes: 0, totalBytes: 0, done: false, error: null };
const noop = () => undefined;

describe('download banner', () => {
  it.each([
    ['preparing', null, false, null, 'Preparando descarga', '0%', 'Pausar'],
    ['running, by files when the size is unknown', progress, false, null, 'Data/a.MPQ', '75%', 'Pausar'],
    ['paused', progress, true, null, 'Descarga pausada', 'Pausada', 'Reanudar'],
    ['failed, without buttons', progress, false, 'Disco lleno', 'Disco lleno', '75%', null],
  ])('%s', (_, shown, paused, error, line, figure, button) => {
    render(
      <DownloadBanner header={header} progress={shown} paused={paused} error={error} rate={null} onPause={noop} onResume={noop} onCancel={noop} />,
    );
    expect(screen.getByText('CLIENTE FULL')).toBeTruthy();
    expect(screen.getByText(line)).toBeTruthy();
    expect(screen.getByText(figure)).toBeTruthy();
    expect(screen.getByText('v4.3.4')).toBeTruthy();
    if (button) {
      expect(screen.getByRole('button', { name: `${button} descarga` })).toBeTruthy();
      expect(screen.getByRole('button', { name: 'Cancelar descarga' })).toBeTruthy();
    } else {
      expect(screen.queryAllByRole('button')).toEqual([]);
    }
  });

  it('shows speed and time left in a place of their own, never while paused', () => {
    const rate = { bytesPerSecond: 2_400_000, secondsLeft: 600 };
    const { rerender } = render(
      <DownloadBanner header={header} progress={progress} paused={false} error={null} rate={rate} onPause={noop} onResume={noop} onCancel={noop} />,
    );
    expect(screen.getByTestId('download-rate').textContent).toBe('2,4 MB/s · quedan 10 min');
    expect(screen.getByText('esES - Espanol')).toBeTruthy();
    rerender(
      <DownloadBanner header={header} progress={progress} paused error={null} rate={rate} onPause={noop} onResume={noop} onCancel={noop} />,
    );
    expect(screen.queryByTestId('download-rate')).toBeNull();
  });
});

describe('login dialog', () => {
  it('enables its button by the rules, submits on Enter, and refuses to close while busy', async () => {
    const { launcher, shell } = renderPage({
      get_client_install_state: () => ({ installed: true, gamePath: 'C:\\L', complete: true, managed: true }),
      play_game: () => new Promise(() => undefined),
    });
    launcher.selectGame('cata');
    await settle();
    await launcher.startPlay();
    const dialog = await screen.findByRole('dialog');
    const user = screen.getByPlaceholderText('Cuenta del juego') as HTMLInputElement;
    await waitFor(() => expect(document.activeElement).toBe(user));
    const submit = within(dialog).getByRole('button', { name: 'ENTRAR' }) as HTMLButtonElement;
    expect(submit.disabled).toBe(true);
    fireEvent.input(user, { target: { value: '   ' } });
    fireEvent.input(screen.getByPlaceholderText('Contraseña del juego'), { target: { value: 'pw' } });
    expect(submit.disabled).toBe(true);
    fireEvent.submit(dialog.querySelector('form')!);
    expect(shell.callsOf('play_game')).toEqual([]);

    fireEvent.input(user, { target: { value: 'Thrall' } });
    fireEvent.click(within(dialog).getByRole('checkbox'));
    expect(within(dialog).getByRole('button', { name: 'ENTRAR Y GUARDAR' })).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Mostrar contraseña' }));
    expect((screen.getByPlaceholderText('Contraseña del juego') as HTMLInputElement).type).toBe('text');
    fireEvent.submit(dialog.querySelector('form')!);
    await waitFor(() => expect(screen.getByText('ENTRANDO...')).toBeTruthy());
    expect(shell.callsOf('play_game')).toHaveLength(1);
    fireEvent.keyDown(window, { key: 'Escape' });
    fireEvent.click(within(dialog).getByRole('button', { name: 'Cancelar' }));
    expect(screen.getByRole('dialog')).toBeTruthy();
    expect((within(dialog).getByRole('button', { name: 'Cerrar' }) as HTMLButtonElement).disabled).toBe(true);
  });
});

describe('tray hint', () => {
  it('opens on a close request, and the next Escape closes what is shown', async () => {
    const { launcher, shell } = renderPage();
    await settle();
    shell.emit('window:close-requested');
    await screen.findByText('El launcher sigue activo');
    fireEvent.keyDown(window, { key: 'Escape' });
    await waitFor(() => expect(screen.queryByText('El launcher sigue activo')).toBeNull());
    shell.emit('window:close-requested');
    fireEvent.click(await screen.findByText('Entendido, no volver a mostrar'));
    shell.emit('window:close-requested');
    await settle();
    expect(screen.queryByText('El launcher sigue activo')).toBeNull();
    expect(launcher.store.get().trayHintOpen).toBe(false);
  });
});

describe('Vulkan header button', () => {
  it.each([
    [null, false, 'Selecciona un juego de la biblioteca para configurar Vulkan.', true],
    ['cata', false, 'Configuracion de Vulkan y graficos', false],
    ['cata', true, 'Vulkan y configuracion grafica aplicados. Click para reiniciar y desactivar todo.', false],
  ] as const)('selection %s, tuned %s', async (game, optimized, title, disabled) => {
    const { launcher } = renderPage();
    await settle();
    if (game) launcher.selectGame(game);
    launcher.editVulkanConfig({ graphicsOptimized: optimized });
    const button = (await screen.findByText('Vulkan')).closest('button')!;
    await waitFor(() => expect(button.title).toBe(title));
    expect(button.disabled).toBe(disabled);
  });
});
