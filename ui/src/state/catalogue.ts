import type { GameId } from '../native/types';
import type { Settings } from '../native/api';
import background from '../assets/images/background.jpg';
import fondocata from '../assets/images/fondocata.jpg';
import fondopanda from '../assets/images/fondopanda.jpg';
import fondowotlk from '../assets/images/fondowotlk.jpg';
import cataclysmLogo from '../assets/images/cataclysm.png';
import pandariaLogo from '../assets/images/pandaria.png';
import wotlkLogo from '../assets/images/wotlk.png';
import iconImage from '../assets/images/icon.png';
import allianceImage from '../assets/images/alliance.png';
import hordeImage from '../assets/images/horde.png';

export const IMAGES = {
  background,
  icon: iconImage,
  cataclysm: cataclysmLogo,
  pandaria: pandariaLogo,
  wotlk: wotlkLogo,
  alliance: allianceImage,
  horde: hordeImage,
} as const;

export interface GameEntry {
  id: GameId;
  name: string;
  title: string;
  expansion: string;
  accent: string;
  cover: string;
  heroCover: string;
  heroMessage: string;
}

export const GAME_CATALOGUE: readonly GameEntry[] = [
  {
    id: 'cata',
    name: 'Cataclysm',
    title: 'CATA 4.3.4',
    expansion: '4.3.4',
    accent: '#ff7018',
    cover: cataclysmLogo,
    heroCover: fondocata,
    heroMessage:
      'El mundo que conocias ha sido desgarrado por el Cataclismo: Alamuerte ha despertado y Azeroth arde bajo sus alas. ' +
      'Reune a tus aliados, recorre mazmorras renovadas, derrota a los senores de las bandas y gana tu gloria en las arenas. ' +
      'Azeroth necesita campeones: es tu momento de responder a la llamada.',
  },
  {
    id: 'pandaria',
    name: 'Pandaria',
    title: 'PANDARIA 5.4.8',
    expansion: '5.4.8',
    accent: '#34d399',
    cover: pandariaLogo,
    heroCover: fondopanda,
    heroMessage:
      'Las brumas se han disipado y un continente olvidado aparece en el horizonte. Explora los bosques de jade, los templos ' +
      'antiguos y las cumbres nevadas de Pandaria, y sigue la senda del Monje para dominar el equilibrio entre cuerpo y espiritu. Tu leyenda comienza entre la niebla.',
  },
  {
    id: 'wotlk',
    name: 'WotLK',
    title: 'WOTLK 3.3.5A',
    expansion: '3.3.5a',
    accent: '#60a5fa',
    cover: wotlkLogo,
    heroCover: fondowotlk,
    heroMessage:
      'Llega el nuevo reino progresivo de Morvane-WoW. La aventura empieza en The Burning Crusade con nivel maximo 70 y ' +
      'avanza fase a fase hasta Wrath of the Lich King. Crea a tu heroe desde el principio y vive cada etapa del viaje junto a toda la comunidad.',
  },
];

export const GAME_IDS: readonly GameId[] = GAME_CATALOGUE.map((game) => game.id);

export const NO_SELECTION_HERO_MESSAGE =
  'El Cuerno de Guerra ha sonado. Los campeones regresan al campo de batalla. Es hora de escribir una nueva era en Morvane-WoW. Entra al juego y deja tu huella.';

export function gameEntry(id: GameId): GameEntry {
  return GAME_CATALOGUE.find((game) => game.id === id) ?? GAME_CATALOGUE[0]!;
}

interface GameTable {
  settingsField: 'gamePath' | 'gamePathPandaria' | 'gamePathWotlk';
  configKey: string;
  clientFolderName: string;
  manifestPath: string;
  installLabel: string;
  repairDetail: string;
}

const GAME_TABLES: Record<GameId, GameTable> = {
  cata: {
    settingsField: 'gamePath',
    configKey: 'gamePath',
    clientFolderName: 'Cataclysm',
    manifestPath: '/api/launcher/downloads/manifest',
    installLabel: 'Cliente full',
    repairDetail: 'Cliente base',
  },
  pandaria: {
    settingsField: 'gamePathPandaria',
    configKey: 'pandariaGamePath',
    clientFolderName: 'Pandaria',
    manifestPath: '/api/launcher/games/pandaria/downloads/manifest',
    installLabel: 'Cliente Pandaria',
    repairDetail: 'Cliente Pandaria',
  },
  wotlk: {
    settingsField: 'gamePathWotlk',
    configKey: 'wotlkGamePath',
    clientFolderName: 'Wotlk',
    manifestPath: '/api/launcher/games/wotlk/downloads/manifest',
    installLabel: 'Cliente WotLK',
    repairDetail: 'Cliente WotLK',
  },
};

export function gameTable(id: GameId): GameTable {
  return GAME_TABLES[id];
}

export function configuredGamePath(settings: Settings, id: GameId): string {
  const value = settings[GAME_TABLES[id].settingsField];
  return typeof value === 'string' ? value : '';
}

export function configKeyForGame(id: GameId): string {
  return GAME_TABLES[id].configKey;
}

export function clientFolderName(id: GameId): string {
  return GAME_TABLES[id].clientFolderName;
}

export function clientManifestPath(id: GameId): string {
  return GAME_TABLES[id].manifestPath;
}

export const PACKAGE_KINDS = ['textures-hd', 'addons-pack', 'chatbot', 'arena1v1', 'globalchat', 'patch-mpq'] as const;
export type PackageKind = (typeof PACKAGE_KINDS)[number];

export function packageManifestPath(kind: PackageKind, game: GameId): string {
  const path = `/api/launcher/packages/${kind}/manifest`;
  return game === 'cata' ? path : `${path}?game=${game}`;
}
