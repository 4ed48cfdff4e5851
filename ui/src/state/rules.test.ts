import { describe, expect, it } from 'vitest';
import {
  communityInviteUrl,
  communityWidgetUrl,
  defaultServerInfo,
  factionShares,
  guildIconUrl,
  inviteCode,
  mergeServerConfig,
  newsCategory,
  realmDisplayName,
  realmLogo,
  realmVersionLabel,
} from './rules';

describe('factionShares', () => {
  it.each([
    [null, 50, 50],
    [undefined, 50, 50],
    [{ alliance: 0, horde: 0 }, 50, 50],
    [{ alliance: 3, horde: 1 }, 75, 25],
    [{ alliance: 1, horde: 2 }, 33, 67],
    [{ alliance: 2, horde: 1 }, 67, 33],
    [{ alliance: 1, horde: 0 }, 100, 0],
    [{ alliance: 0, horde: 5 }, 0, 100],
    [{ alliance: 1, horde: 7 }, 13, 87],
  ])('%o gives %i / %i', (balance, alliance, horde) => {
    expect(factionShares(balance)).toEqual({ alliance, horde });
  });
});

describe('realmVersionLabel', () => {
  it.each([
    [{ version: '5.4.8', gamebuild: 12340 }, '5.4.8'],
    [{ version: '', gamebuild: 12340 }, '3.3.5a'],
    [{ version: null, gamebuild: 13930 }, '3.3.5a'],
    [{ version: undefined, gamebuild: 15595 }, '4.3.4'],
    [{ version: '', gamebuild: 5875 }, '1.12.1'],
    [{ version: '', gamebuild: 12345 }, null],
    [{ version: '', gamebuild: null }, null],
    [{}, null],
  ])('%o reads %o', (realm, expected) => {
    expect(realmVersionLabel(realm)).toBe(expected);
  });
});

describe('realm rows', () => {
  it.each([
    ['panda', 'pandaria'],
    ['pandaria', 'pandaria'],
    ['cata', 'cata'],
    ['cataclysm', 'cata'],
    ['wotlk', 'wotlk'],
    ['classic', 'wotlk'],
    [null, 'wotlk'],
    [undefined, 'wotlk'],
  ])('expansion %o shows the %s logo', (expansion, logo) => {
    expect(realmLogo(expansion)).toBe(logo);
  });

  it.each([
    [{ realmId: 7, realmName: null }, 'Reino 7'],
    [{ realmId: 7, realmName: '' }, 'Reino 7'],
    [{ realmId: 'eu-2' }, 'Reino eu-2'],
    [{ realmId: 1, realmName: 'Morvane' }, 'Morvane'],
  ])('%o is named %o', (realm, name) => {
    expect(realmDisplayName(realm)).toBe(name);
  });

  it.each([
    ['', 'Noticia'],
    [null, 'Noticia'],
    ['Evento', 'Evento'],
  ])('news category %o reads %o', (category, expected) => {
    expect(newsCategory(category)).toBe(expected);
  });
});

describe('mergeServerConfig', () => {
  const defaults = defaultServerInfo('https://www.example.test');

  it('derives the default links from the public web site', () => {
    expect(defaults.links).toEqual({
      website: 'https://www.example.test',
      store: 'https://www.example.test/store',
      forum: 'https://www.example.test/dashboard/forum',
      register: 'https://www.example.test/register',
      bugreport: 'https://www.example.test/bugs',
      facebook: '',
      discord: '',
      whatsapp: '',
    });
  });

  it('overlays the answer on the defaults, links member by member', () => {
    const merged = mergeServerConfig(defaults, {
      serverName: 'Otro',
      lastUpdate: '2025-01-01',
      links: { store: 'https://shop.test', facebook: 'https://fb.test/x', whatsapp: '' },
    });
    expect(merged.serverName).toBe('Otro');
    expect(merged.publicUrl).toBe('https://www.example.test');
    expect(merged.lastUpdate).toBe('2025-01-01');
    expect(merged.links).toEqual({ ...defaults.links, store: 'https://shop.test', facebook: 'https://fb.test/x' });
  });

  it.each([
    ['no links', { serverName: 'Otro' }],
    ['links not an object', { serverName: 'Otro', links: 'x' }],
    ['not an object', ['x']],
    ['null', null],
  ])('refuses an answer with %s', (_, response) => {
    expect(() => mergeServerConfig(defaults, response)).toThrow();
  });

  it('ignores members of the wrong type instead of showing them', () => {
    const merged = mergeServerConfig(defaults, { serverName: null, links: { store: 5 } });
    expect(merged.serverName).toBe('Morvane-WoW');
    expect(merged.links.store).toBe(defaults.links.store);
  });
});

describe('community addresses', () => {
  const hosts = { chatSite: 'https://chat.test', chatCdn: 'https://cdn.chat.test', guildId: '12 34' };

  it.each([
    ['https://discord.gg/morvane', 'morvane'],
    ['https://chat.test/invite/abc123/', 'abc123'],
    ['https://chat.test/invite/abc%20x', 'abc x'],
    ['https://chat.test/', null],
    ['not a url', null],
    ['', null],
    [null, null],
  ])('invite %o has code %o', (invite, code) => {
    expect(inviteCode(invite)).toBe(code);
  });

  it('builds the widget, invite and icon addresses with encoded parts', () => {
    expect(communityWidgetUrl(hosts)).toBe('https://chat.test/api/guilds/12%2034/widget.json');
    expect(communityInviteUrl(hosts, 'a b')).toBe('https://chat.test/api/invites/a%20b?with_counts=true');
    expect(guildIconUrl(hosts, '99', 'abc')).toBe('https://cdn.chat.test/icons/99/abc.png?size=64');
  });
});
