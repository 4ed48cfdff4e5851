import { fireEvent, render, screen, waitFor, within } from '@testing-library/preact';
import { describe, expect, it, vi } from 'vitest';
import { API, httpRoutes, makeLauncher } from '../test/fixtures';
import type { MockHandler } from '../native/mock';
import { LauncherPage } from './LauncherPage';
import { CrashScreen } from './CrashScreen';

const WIDGET = 'https://chat.example.test/api/guilds/4242/widget.json';

function renderPage(overrides: Record<string, MockHandler> = {}) {
  const { launcher, shell } = makeLauncher(overrides);
  const view = render(<LauncherPage launcher={launcher} />);
  return { launcher, shell, view };
}

const installed = { installed: true, gamePath: 'C:\\L\\Wotlk', complete: true, managed: true };

describe('home screen', () => {
  it('with no game selected: the invitation to choose, the generic hero text, both library states', async () => {
    renderPage({
      get_client_install_state: ({ game }) =>
        game === 'wotlk' ? installed : { installed: false, gamePath: null, complete: false, managed: false },
    });
    expect(screen.getByText('Selecciona un juego de la biblioteca')).toBeTruthy();
    expect(screen.queryByText('JUGAR')).toBeNull();
    expect(screen.getByText(/^El Cuerno de Guerra ha sonado\./)).toBeTruthy();
    const wotlk = screen.getByText('WOTLK 3.3.5A').closest('button')!;
    await waitFor(() => expect(within(wotlk).getByText('LISTO PARA JUGAR')).toBeTruthy());
    expect(within(screen.getByText('CATA 4.3.4').closest('button')!).getByText('NO INSTALADO')).toBeTruthy();
    expect(await screen.findByText('launcher v1.1.100')).toBeTruthy();
  });

  it('with an installed, complete game selected: JUGAR enabled, DESINSTALAR, autologin switch', async () => {
    const { launcher } = renderPage({
      get_client_install_state: () => installed,
      get_autologin_state: ({ game }) => ({ enabled: game === 'wotlk', username: 'Arthas', hasPassword: true }),
    });
    fireEvent.click(screen.getByText('WOTLK 3.3.5A'));
    await waitFor(() => expect(screen.getByText('Arthas')).toBeTruthy());
    const play = screen.getByText('JUGAR').closest('button')!;
    expect(play.disabled).toBe(false);
    expect(screen.getByText('DESINSTALAR')).toBeTruthy();
    expect(screen.queryByText('DESCARGAR')).toBeNull();
    expect(screen.getByText('WOTLK 3.3.5A').closest('button')!.getAttribute('aria-pressed')).toBe('true');
    expect(screen.getByText(/nuevo reino progresivo/)).toBeTruthy();

    fireEvent.click(screen.getByText('DESINSTALAR'));
    expect(launcher.store.get().uninstallDialogOpen).toBe(true);
  });

  it('with a game not installed: JUGAR disabled and DESCARGAR opens the download dialog state for it', async () => {
    const { launcher, shell } = renderPage();
    fireEvent.click(screen.getByText('PANDARIA 5.4.8'));
    await waitFor(() => expect(shell.callsOf('get_autologin_state')).toContainEqual({ game: 'pandaria' }));
    expect(screen.getByText('JUGAR').closest('button')!.disabled).toBe(true);
    fireEvent.click(screen.getByText('DESCARGAR'));
    expect(launcher.store.get()).toMatchObject({ downloadDialogOpen: true, dialogGameId: 'pandaria' });
    await waitFor(() =>
      expect(launcher.store.get().dialogManifestError).toBe('El cliente de Pandaria aun no esta publicado en el servidor.'),
    );
  });

  it('shows the launch error while the login dialog is closed, and busy texts while busy', async () => {
    const { launcher } = renderPage({ get_client_install_state: () => installed });
    fireEvent.click(screen.getByText('CATA 4.3.4'));
    await waitFor(() => expect(screen.getByText('DESINSTALAR')).toBeTruthy());
    launcher.store.set({ launchError: 'No se pudo iniciar el juego.', launchBusy: true, uninstalling: true });
    await waitFor(() => expect(screen.getByText('ENTRANDO')).toBeTruthy());
    expect(screen.getByRole('alert').textContent).toBe('No se pudo iniciar el juego.');
    expect(screen.getByText('BORRANDO').closest('button')!.disabled).toBe(true);
    launcher.store.set({ loginDialogOpen: true });
    // With the login dialog open the error moves into it, out of the action area.
    await waitFor(() => expect(document.querySelector('.action-area [role="alert"]')).toBeNull());
    expect(within(screen.getByRole('dialog')).getByRole('alert').textContent).toBe('No se pudo iniciar el juego.');
  });

  it('a community widget without invite: ENTRAR disabled, widget name and count, no invite request', async () => {
    const { shell } = renderPage({
      http_get_json: httpRoutes({
        [WIDGET]: {
          name: 'gremio',
          presence_count: 0,
          instant_invite: null,
          members: Array.from({ length: 10 }, (_, i) => ({ id: String(i), username: `m${i}`, avatar_url: null })),
        },
      }),
    });
    await waitFor(() => expect(screen.getByText('0 usuarios online')).toBeTruthy());
    expect(screen.getByText('gremio')).toBeTruthy();
    expect(screen.getByText('G')).toBeTruthy();
    expect(screen.getByText('ENTRAR').closest('button')!.disabled).toBe(true);
    expect(screen.getAllByText(/^m\d$/)).toHaveLength(8);
    expect(shell.callsOf('http_get_json').some((a) => String(a.url).includes('/api/invites/'))).toBe(false);
  });

  it('a community panel that cannot load reads its loading texts', async () => {
    const { shell } = renderPage();
    await waitFor(() => expect(shell.callsOf('http_get_json')).toContainEqual({ url: WIDGET }));
    expect(screen.getByText('Conectando...')).toBeTruthy();
    expect(screen.getByText('Cargando estado...')).toBeTruthy();
    expect(screen.getByText('Cargando miembros...')).toBeTruthy();
  });

  it('the invite names the guild, shows its icon and opens from ENTRAR', async () => {
    const { shell } = renderPage({
      http_get_json: httpRoutes({
        [WIDGET]: { name: 'widget', presence_count: 3, instant_invite: 'https://chat.example.test/invite/xyz' },
        'https://chat.example.test/api/invites/xyz?with_counts=true': {
          guild: { id: '77', icon: 'hash', name: 'Gremio Real' },
          approximate_presence_count: 12,
        },
      }),
    });
    await waitFor(() => expect(screen.getByText('Gremio Real')).toBeTruthy());
    expect(screen.getByText('12 usuarios online')).toBeTruthy();
    const icon = document.querySelector('img.guild-icon') as HTMLImageElement;
    expect(icon.getAttribute('src')).toBe('https://cdn.chat.example.test/icons/77/hash.png?size=64');
    fireEvent.click(screen.getByText('ENTRAR'));
    await waitFor(() => expect(shell.callsOf('open_url')).toEqual([{ url: 'https://chat.example.test/invite/xyz' }]));
  });

  it('realm rows: unnamed realm, version label, faction line and bar, at most four rows', async () => {
    renderPage({
      http_get_json: httpRoutes({
        [`${API}/api/launcher/realms/status`]: {
          data: [
            { realmId: 7, realmName: null, online: false, factionBalance: null, expansion: null, version: '', gamebuild: 12340 },
            { realmId: 1, realmName: 'Uno', online: true, factionBalance: { alliance: 3, horde: 1 } },
            { realmId: 2, realmName: 'Dos', online: true },
            { realmId: 3, realmName: 'Tres', online: true },
            { realmId: 4, realmName: 'Cuatro', online: true },
          ],
        },
      }),
    });
    await waitFor(() => expect(screen.getByText('Reino 7')).toBeTruthy());
    const rows = screen.getAllByTestId('realm-row');
    expect(rows).toHaveLength(4);
    const [unnamed, uno] = rows as [HTMLElement, HTMLElement];
    expect(within(unnamed).getByText('3.3.5a')).toBeTruthy();
    expect(within(unnamed).getByText('OFF')).toBeTruthy();
    expect(within(unnamed).getByText('Alianza 50%')).toBeTruthy();
    expect(within(uno).getByText('Alianza 75%')).toBeTruthy();
    expect(within(uno).getByText('25% Horda')).toBeTruthy();
    expect((uno.querySelector('.faction-bar-alliance') as HTMLElement).style.width).toBe('75%');
    expect((uno.querySelector('.faction-bar-horde') as HTMLElement).style.width).toBe('25%');
    expect(uno.className).toContain('online');
    expect(unnamed.className).not.toContain('online');
    expect(screen.queryByText('Cuatro')).toBeNull();
  });

  it('news: empty category reads "Noticia", a card opens its address, the fourth is left out', async () => {
    const { shell } = renderPage({
      http_get_json: httpRoutes({
        [`${API}/api/launcher/news/latest`]: {
          data: [
            { url: 'https://n/1', coverImage: null, category: '', title: 'Uno', excerpt: 'e1' },
            { url: 'https://n/2', category: 'Evento', title: 'Dos', excerpt: 'e2' },
            { url: 'https://n/3', category: 'Parche', title: 'Tres', excerpt: 'e3' },
            { url: 'https://n/4', category: 'X', title: 'Cuatro', excerpt: 'e4' },
          ],
        },
      }),
    });
    await waitFor(() => expect(screen.getByText('Uno')).toBeTruthy());
    expect(screen.getByText('Noticia')).toBeTruthy();
    expect(screen.queryByText('Cuatro')).toBeNull();
    fireEvent.click(screen.getByText('Dos'));
    await waitFor(() => expect(shell.callsOf('open_url')).toEqual([{ url: 'https://n/2' }]));
  });

  it('links open their addresses; empty ones do nothing', async () => {
    const { shell } = renderPage({
      http_get_json: httpRoutes({
        [`${API}/api/launcher/config`]: { serverName: 'Reino X', links: { whatsapp: '', facebook: 'https://fb.test/x' } },
      }),
    });
    await waitFor(() => expect(screen.getByText('Reino X')).toBeTruthy());
    for (const label of ['WhatsApp', 'Facebook', 'Tienda', 'Registrate', 'Pagina web']) fireEvent.click(screen.getByText(label));
    await waitFor(() => expect(shell.callsOf('open_url')).toHaveLength(4));
    expect(shell.callsOf('open_url').map((a) => a.url)).toEqual([
      'https://fb.test/x',
      'https://www.example.test/store',
      'https://www.example.test/register',
      'https://www.example.test',
    ]);
  });

  it('window controls: minimise to the tray, maximise, close request, drag from the brand block', async () => {
    const { shell } = renderPage();
    fireEvent.click(screen.getByLabelText('Minimizar'));
    fireEvent.click(screen.getByLabelText('Maximizar'));
    fireEvent.click(screen.getByLabelText('Cerrar'));
    fireEvent.mouseDown(screen.getByTestId('brand'), { button: 0 });
    fireEvent.mouseDown(screen.getByTestId('drag-region'), { button: 2 });
    fireEvent.dblClick(screen.getByTestId('drag-region'));
    await waitFor(() => expect(shell.callsOf('window:start_drag')).toHaveLength(1));
    const names = shell.calls.map((c) => c.cmd).filter((c) => c === 'minimize_to_tray' || c.startsWith('window:') && c !== 'window:app_version');
    expect(names).toEqual(['minimize_to_tray', 'window:toggle_maximize', 'window:close', 'window:start_drag', 'window:toggle_maximize']);
  });
});

describe('change-list dialog', () => {
  const entry = { id: 1, version: '4.3.4-2', publishedAt: '2025-01-05T18:00:00Z', title: 'Arreglos', summary: 'Resumen', changes: ['Uno', 'Dos'] };

  it('opened twice for the same game fetches twice, and Escape closes it', async () => {
    const { shell } = renderPage({
      http_get_json: httpRoutes({ [`${API}/api/launcher/changelog?expansion=cata`]: { data: [entry] } }),
    });
    fireEvent.click(screen.getByText('CATA 4.3.4'));
    const changelogCalls = () => shell.callsOf('http_get_json').filter((a) => String(a.url).includes('/changelog'));
    for (let i = 1; i <= 2; i++) {
      fireEvent.click(screen.getByText('Lista de cambios'));
      const dialog = await screen.findByRole('dialog');
      await waitFor(() => expect(within(dialog).getByText('Arreglos')).toBeTruthy());
      expect(within(dialog).getByText('Historial de actualizaciones de Cataclysm.')).toBeTruthy();
      expect(within(dialog).getByText('v4.3.4-2')).toBeTruthy();
      expect(within(dialog).getByText('Resumen')).toBeTruthy();
      expect(changelogCalls()).toHaveLength(i);
      fireEvent.keyDown(window, { key: 'Escape' });
      await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    }
  });

  it('loading, empty and error states, and the launcher subtitle without a game', async () => {
    let answer: (() => unknown) | null = null;
    const { launcher } = renderPage({
      http_get_json: ({ url }) => {
        if (String(url) !== `${API}/api/launcher/changelog`) throw 'HTTP 404 Not Found';
        return new Promise((resolve, reject) => {
          answer = () => {
            try {
              resolve(JSON.stringify(next()));
            } catch (e) {
              reject(e);
            }
          };
        });
      },
    });
    let next: () => unknown = () => ({ data: [] });
    fireEvent.click(screen.getByText('Lista de cambios'));
    const dialog = await screen.findByRole('dialog');
    expect(within(dialog).getByText('Historial oficial de actualizaciones del launcher.')).toBeTruthy();
    expect(within(dialog).getByText('Cargando cambios del launcher...')).toBeTruthy();
    expect((within(dialog).getByLabelText('Actualizar') as HTMLButtonElement).disabled).toBe(true);
    await waitFor(() => expect(answer).not.toBeNull());
    answer!();
    await waitFor(() => expect(within(dialog).getByText('No hay cambios publicados en el CMS.')).toBeTruthy());

    next = () => {
      throw 'HTTP 502 Bad Gateway';
    };
    answer = null;
    fireEvent.click(within(dialog).getByLabelText('Actualizar'));
    await waitFor(() => expect(answer).not.toBeNull());
    answer!();
    await waitFor(() => expect(within(dialog).getByText('No se pudo actualizar la lista de cambios.')).toBeTruthy());
    expect(within(dialog).queryByText('No hay cambios publicados en el CMS.')).toBeNull();
    fireEvent.click(within(dialog).getByLabelText('Cerrar'));
    expect(launcher.store.get().changelogOpen).toBe(false);
  });

  it('tints its badge with the selected game accent', async () => {
    renderPage();
    fireEvent.click(screen.getByText('PANDARIA 5.4.8'));
    fireEvent.click(screen.getByText('Lista de cambios'));
    const badge = await screen.findByTestId('changelog-badge');
    // The accent at alpha 0x33 behind, the accent itself for the icon.
    expect(badge.style.background).toBe('rgba(52, 211, 153, 0.2)');
    expect(badge.style.color).toBe('rgb(52, 211, 153)');
  });
});

describe('crash screen', () => {
  it('replaces a failing interface with the error and a retry', () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const retry = vi.fn();
    function Broken(): never {
      throw new Error('se rompio el render');
    }
    render(
      <CrashScreen onRetry={retry}>
        <Broken />
      </CrashScreen>,
    );
    expect(screen.getByText('Algo salio mal')).toBeTruthy();
    expect(screen.getByText('se rompio el render')).toBeTruthy();
    fireEvent.click(screen.getByText('REINTENTAR'));
    expect(retry).toHaveBeenCalledOnce();
  });
});
