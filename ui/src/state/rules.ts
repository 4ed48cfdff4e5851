import type { Deployment } from '../native/deployment';
import type { GameId } from '../native/types';
import type { FactionBalance, RealmStatus, ServerInfo, ServerLinks } from './api-types';

export function defaultServerInfo(webSite: string): ServerInfo {
  return {
    serverName: 'Morvane-WoW',
    publicUrl: webSite,
    links: {
      website: webSite,
      store: `${webSite}/store`,
      forum: `${webSite}/dashboard/forum`,
      register: `${webSite}/register`,
      bugreport: `${webSite}/bugs`,
      facebook: '',
      discord: '',
      whatsapp: '',
    },
    lastUpdate: '',
  };
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/** Overlays the server's config on the defaults; an answer without `links` is refused (throws). */
export function mergeServerConfig(defaults: ServerInfo, response: unknown): ServerInfo {
  if (!isRecord(response) || !isRecord(response.links)) {
    throw new Error('server config without links');
  }
  const merged: ServerInfo = { ...defaults, links: { ...defaults.links } };
  for (const key of ['serverName', 'publicUrl', 'lastUpdate'] as const) {
    const value = response[key];
    if (typeof value === 'string') merged[key] = value;
  }
  const links = response.links;
  for (const key of Object.keys(defaults.links) as (keyof ServerLinks)[]) {
    const value = links[key];
    if (typeof value === 'string') merged.links[key] = value;
  }
  const whatsapp = links.whatsapp;
  merged.links.whatsapp = typeof whatsapp === 'string' && whatsapp !== '' ? whatsapp : '';
  return merged;
}

export const REALM_BUILD_VERSIONS: Readonly<Record<number, string>> = {
  5875: '1.12.1',
  6005: '1.12.2',
  6141: '1.12.3',
  8606: '2.4.3',
  9947: '3.1.3',
  10505: '3.2.2',
  11159: '3.3.0',
  11403: '3.3.2',
  11723: '3.3.3',
  12340: '3.3.5a',
  13623: '4.0.6',
  13930: '3.3.5a',
  14545: '4.2.2',
  15595: '4.3.4',
  18414: '5.4.8',
};

export function realmVersionLabel(realm: Pick<RealmStatus, 'version' | 'gamebuild'>): string | null {
  if (typeof realm.version === 'string' && realm.version !== '') return realm.version;
  if (typeof realm.gamebuild === 'number' && Object.hasOwn(REALM_BUILD_VERSIONS, realm.gamebuild)) {
    return REALM_BUILD_VERSIONS[realm.gamebuild] ?? null;
  }
  return null;
}

export interface FactionShares {
  alliance: number;
  horde: number;
}

export function factionShares(balance: FactionBalance | null | undefined): FactionShares {
  const a = Number(balance?.alliance ?? 0);
  const h = Number(balance?.horde ?? 0);
  const total = a + h;
  if (!(total > 0)) return { alliance: 50, horde: 50 };
  const alliance = Math.round((a / total) * 100);
  return { alliance, horde: 100 - alliance };
}

/** Which expansion logo a realm row shows. */
export function realmLogo(expansion: string | null | undefined): GameId {
  if (expansion === 'panda' || expansion === 'pandaria') return 'pandaria';
  if (expansion === 'cata' || expansion === 'cataclysm') return 'cata';
  return 'wotlk';
}

export function realmDisplayName(realm: Pick<RealmStatus, 'realmName' | 'realmId'>): string {
  return realm.realmName ? realm.realmName : `Reino ${realm.realmId}`;
}

export function newsCategory(category: string | null | undefined): string {
  return category ? category : 'Noticia';
}

/** The invite code is the last non-empty path segment of the invite address. */
export function inviteCode(instantInvite: string | null | undefined): string | null {
  if (!instantInvite) return null;
  let url: URL;
  try {
    url = new URL(instantInvite);
  } catch {
    return null;
  }
  const segments = url.pathname.split('/').filter((segment) => segment !== '');
  const last = segments[segments.length - 1];
  if (!last) return null;
  try {
    return decodeURIComponent(last);
  } catch {
    return last;
  }
}

type ChatHosts = Pick<Deployment, 'chatSite' | 'chatCdn' | 'guildId'>;

function trimSlash(host: string): string {
  return host.replace(/\/+$/, '');
}

export function communityWidgetUrl(hosts: ChatHosts): string {
  return `${trimSlash(hosts.chatSite)}/api/guilds/${encodeURIComponent(hosts.guildId)}/widget.json`;
}

export function communityInviteUrl(hosts: ChatHosts, code: string): string {
  return `${trimSlash(hosts.chatSite)}/api/invites/${encodeURIComponent(code)}?with_counts=true`;
}

export function guildIconUrl(hosts: ChatHosts, guildId: string, icon: string): string {
  return `${trimSlash(hosts.chatCdn)}/icons/${encodeURIComponent(guildId)}/${encodeURIComponent(icon)}.png?size=64`;
}

/** First letter of a name, in capitals, for the round placeholders. */
export function initial(name: string | null | undefined): string {
  const first = (name ?? '').trim().charAt(0);
  return first.toUpperCase();
}
