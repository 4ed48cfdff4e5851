import { MockShell } from '../native/mock';
import type { ClientInstallState, GameId } from '../native/types';
import { DEPLOYMENT } from '../native/deployment';
import { gameEntry } from '../state/catalogue';
import { DEFAULT_VULKAN_CONFIG } from '../state/launcher-state';

/** Sample answers of the launcher API and the chat service, keyed by path. */
function demoApi(site: string): Record<string, unknown> {
  const cataFiles = [
    { path: 'Wow.exe', url: `${site}/files/cata/Wow.exe` },
    { path: 'Data/art.MPQ', url: `${site}/files/cata/art.MPQ` },
  ];
  return {
    '/api/launcher/config': {
      serverName: 'Morvane-WoW',
      publicUrl: site,
      links: {
        website: site,
        store: `${site}/store`,
        forum: `${site}/dashboard/forum`,
        register: `${site}/register`,
        bugreport: `${site}/bugs`,
        facebook: '',
        discord: '',
        whatsapp: '',
      },
      lastUpdate: '2025-01-10',
    },
    '/api/launcher/news/latest': {
      data: [
        {
          url: `${site}/news/temporada-4`,
          coverImage: gameEntry('cata').heroCover,
          category: 'Evento',
          title: 'Arranca la temporada 4 de arenas con recompensas renovadas',
          excerpt: 'Nuevos titulos, monturas de gladiador y un calendario de torneos semanales para todas las ligas.',
        },
        {
          url: `${site}/news/reino-progresivo`,
          coverImage: gameEntry('wotlk').heroCover,
          category: 'Anuncio',
          title: 'El reino progresivo abre sus puertas',
          excerpt: 'Empezamos en The Burning Crusade con nivel maximo 70 y avanzaremos fase a fase.',
        },
        {
          url: `${site}/news/mantenimiento`,
          coverImage: null,
          category: '',
          title: 'Mantenimiento programado del martes',
          excerpt: 'Los reinos estaran cerrados dos horas para aplicar correcciones de estabilidad.',
        },
        {
          url: `${site}/news/antigua`,
          coverImage: null,
          category: 'Archivo',
          title: 'Noticia antigua que no se muestra',
          excerpt: 'Solo se muestran las tres ultimas.',
        },
      ],
    },
    '/api/launcher/realms/status': {
      data: [
        { realmId: 1, realmName: 'Morvane Cataclysm', online: true, factionBalance: { alliance: 3, horde: 1 }, expansion: 'cata', version: '', gamebuild: 15595 },
        { realmId: 2, realmName: 'Morvane Pandaria', online: true, factionBalance: { alliance: 120, horde: 180 }, expansion: 'panda', version: '5.4.8', gamebuild: 18414 },
        { realmId: 3, realmName: 'Morvane Progresivo', online: false, factionBalance: null, expansion: null, version: null, gamebuild: 12340 },
        { realmId: 7, realmName: null, online: true, factionBalance: { alliance: 0, horde: 0 }, expansion: 'wotlk', version: null, gamebuild: 99999 },
        { realmId: 9, realmName: 'Quinto reino (no se muestra)', online: true, factionBalance: null },
      ],
    },
    '/api/launcher/changelog': {
      data: [
        {
          id: 'l-3',
          version: '1.1.100',
          publishedAt: '2025-01-08T10:00:00Z',
          title: 'Bandeja del sistema y descargas en segundo plano',
          summary: 'El launcher sigue activo al cerrar la ventana.',
          changes: ['Progreso de la descarga en el icono de la bandeja', 'Reanudacion de descargas interrumpidas'],
        },
        {
          id: 'l-2',
          version: '1.1.90',
          publishedAt: '2024-12-02T10:00:00Z',
          title: 'Soporte para Vulkan',
          changes: ['Renderizador DXVK opcional', 'Vuelta automatica a Direct3D 9 si el cliente se cierra al arrancar'],
        },
      ],
    },
    '/api/launcher/changelog?expansion=cata': {
      data: [
        {
          id: 'c-1',
          version: '4.3.4-12',
          publishedAt: '2025-01-05T18:00:00Z',
          title: 'Correcciones de Alma de Dragon',
          summary: 'Ajustes de dificultad en modo heroico.',
          changes: ['Espinazo de Alamuerte: fases mas estables', 'Arenas: temporizador de preparacion ajustado'],
        },
      ],
    },
    '/api/launcher/changelog?expansion=pandaria': { data: [] },
    '/api/launcher/changelog?expansion=wotlk': {
      data: [
        {
          id: 'w-1',
          version: '3.3.5a-2',
          publishedAt: '2025-01-02T12:00:00Z',
          title: 'Fase 1 del reino progresivo',
          changes: ['Nivel maximo 70', 'Terrallende abierta'],
        },
      ],
    },
    '/api/launcher/downloads/manifest': {
      version: '4.3.4-12',
      baseFiles: cataFiles,
      locales: [
        { code: 'esES', name: 'Espanol (Espana)', files: [{ path: 'Data/esES/locale-esES.MPQ', url: `${site}/files/cata/esES.MPQ` }] },
        { code: 'esMX', name: 'Espanol (Mexico)', files: [{ path: 'Data/esMX/locale-esMX.MPQ', url: `${site}/files/cata/esMX.MPQ` }] },
      ],
    },
    '/api/launcher/games/wotlk/downloads/manifest': {
      version: '3.3.5a-2',
      baseFiles: [{ path: 'Wow.exe', url: `${site}/files/wotlk/Wow.exe` }],
      locales: [{ code: 'esES', name: 'Espanol (Espana)', files: [] }],
    },
    '/api/launcher/updates': { available: false },
    '/api/guilds/widget.json': {
      name: 'Morvane-WoW',
      presence_count: 128,
      instant_invite: 'https://discord.gg/morvane',
      members: [
        { id: '1', username: 'Thrallin', avatar_url: null, game: { name: 'World of Warcraft' } },
        { id: '2', username: 'jainita', avatar_url: null },
        { id: '3', username: 'Garroshito', avatar_url: null, game: { name: 'World of Warcraft' } },
        { id: '4', username: 'Sylvanas_', avatar_url: null },
        { id: '5', username: 'anduin', avatar_url: null },
        { id: '6', username: 'Vol', avatar_url: null },
        { id: '7', username: 'Illidaria', avatar_url: null, game: { name: 'World of Warcraft' } },
        { id: '8', username: 'Malfurion', avatar_url: null },
        { id: '9', username: 'Noveno (no se muestra)', avatar_url: null },
      ],
    },
    '/api/invites/morvane': {
      guild: { id: DEPLOYMENT.guildId, icon: null, name: 'Morvane-WoW Comunidad' },
      approximate_presence_count: 131,
    },
  };
}

/** The key a request address is looked up by: its path, plus the query where the answer depends on it. */
function routeOf(address: string): string {
  const url = new URL(address);
  if (url.pathname.startsWith('/api/guilds/')) return '/api/guilds/widget.json';
  if (url.pathname === '/api/launcher/changelog' || url.pathname.startsWith('/api/launcher/packages/')) {
    return url.pathname + url.search;
  }
  return url.pathname;
}

const INSTALL_STATES: Record<GameId, ClientInstallState> = {
  cata: { installed: true, gamePath: 'C:\\Juegos\\Ironvale\\Cataclysm', complete: true, managed: true },
  pandaria: { installed: false, gamePath: null, complete: false, managed: false },
  wotlk: { installed: true, gamePath: 'C:\\Juegos\\Ironvale\\Wotlk', complete: false, managed: true },
};

/** A stand-in native side with sample data, for the preview and the page tests. */
export function createDemoShell(params: URLSearchParams): MockShell {
  const latency = Number(params.get('latency') ?? '60');
  const api = demoApi(DEPLOYMENT.webSite);
  const config: Record<string, unknown> = {
    apiBaseUrl: '',
    gamePath: INSTALL_STATES.cata.gamePath,
    downloadPath: '',
    gamePathPandaria: '',
    gamePathWotlk: INSTALL_STATES.wotlk.gamePath,
  };
  const shell = new MockShell(
    {
      get_config: () => ({ ...config }),
      set_config_value: ({ key, value }) => {
        config[String(key)] = value;
        return null;
      },
      http_get_json: ({ url }) => {
        const answer = api[routeOf(String(url))];
        if (answer === undefined) throw new Error('HTTP 404 Not Found');
        return JSON.stringify(answer);
      },
      open_url: () => null,
      get_client_install_state: ({ game }) => INSTALL_STATES[game as GameId] ?? INSTALL_STATES.cata,
      get_autologin_state: ({ game }) =>
        game === 'cata'
          ? { enabled: true, username: 'Thrallin', hasPassword: true }
          : { enabled: false, username: '', hasPassword: false },
      get_optional_package_state: () => ({ installed: false, gamePath: null, matchedPaths: [] }),
      get_vulkan_config: () => ({ ...DEFAULT_VULKAN_CONFIG }),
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
