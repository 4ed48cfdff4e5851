import { describe, expect, it } from 'vitest';
import { apiRules, fetchJson, joinApiUrl, loadSettings, normalizeApiBaseUrl } from './api';
import { NativeError } from './bridge';

const rules = apiRules({ apiOrigin: 'https://launcher-api.example.test', webSite: 'https://www.example.test' });
const DEFAULT = 'https://launcher-api.example.test';

describe('normalizeApiBaseUrl', () => {
  it.each([
    ['', DEFAULT],
    ['   ', DEFAULT],
    [null, DEFAULT],
    [undefined, DEFAULT],
    ['http://127.0.0.1:8000', DEFAULT],
    ['HTTPS://LOCALHOST/', DEFAULT],
    ['http://localhost', DEFAULT],
    ['https://www.example.test', DEFAULT],
    ['http://example.test/', DEFAULT],
    ['HTTPS://WWW.EXAMPLE.TEST/', DEFAULT],
    ['not a url', DEFAULT],
    ['http://launcher-api.example.test', DEFAULT],
    ['https://evil.example.test', DEFAULT],
    ['https://launcher-api.example.test.evil.test', DEFAULT],
    ['ftp://launcher-api.example.test', DEFAULT],
    [DEFAULT, DEFAULT],
    [`${DEFAULT}/`, DEFAULT],
    [`${DEFAULT}/api/launcher`, DEFAULT],
    ['  https://Launcher-API.example.test:443/v2?x=1  ', DEFAULT],
    ['https://launcher-api.example.test:8443', DEFAULT],
  ])('%o becomes %o', (value, expected) => {
    expect(normalizeApiBaseUrl(value, rules)).toBe(expected);
  });

  it('keeps the default origin in canonical form even when the profile spells it in capitals', () => {
    const upper = apiRules({ apiOrigin: 'https://Launcher-API.Example.test', webSite: 'https://www.example.test' });
    expect(upper.defaultOrigin).toBe('https://launcher-api.example.test');
    expect(normalizeApiBaseUrl('https://launcher-api.example.test', upper)).toBe('https://launcher-api.example.test');
  });
});

describe('joinApiUrl', () => {
  it.each([
    [DEFAULT, '/api/launcher/config', `${DEFAULT}/api/launcher/config`],
    [`${DEFAULT}/`, '/api/launcher/config', `${DEFAULT}/api/launcher/config`],
    [`${DEFAULT}//`, '/api/x', `${DEFAULT}//api/x`],
    ['', '/api/x', '/api/x'],
  ])('%o + %o', (base, path, expected) => {
    expect(joinApiUrl(base, path)).toBe(expected);
  });
});

describe('fetchJson', () => {
  it('parses the body text', async () => {
    const commands = { httpGetJson: async () => '{"data":[1,2]}' };
    await expect(fetchJson(commands, 'https://x')).resolves.toEqual({ data: [1, 2] });
  });

  it('turns a body that is not JSON into "HTTP 500"', async () => {
    const commands = { httpGetJson: async () => '<html>Bad gateway</html>' };
    await expect(fetchJson(commands, 'https://x')).rejects.toThrow(new Error('HTTP 500'));
  });

  it('passes the native rejection through unchanged, so callers can spot "HTTP 404"', async () => {
    const failure = new NativeError('HTTP 404 Not Found');
    const commands = { httpGetJson: () => Promise.reject(failure) };
    await expect(fetchJson(commands, 'https://x')).rejects.toBe(failure);
  });
});

describe('loadSettings', () => {
  function fakeCommands(apiBaseUrl: unknown) {
    const writes: [string, string][] = [];
    return {
      writes,
      commands: {
        getConfig: async () => ({ apiBaseUrl: apiBaseUrl as string, gamePath: 'C:\\Cata', downloadPath: '', gamePathWotlk: 'C:\\W' }),
        setConfigValue: async (key: string, value: string) => {
          writes.push([key, value]);
          return null;
        },
      },
    };
  }

  it.each([
    ['', true],
    ['http://localhost:3000/', true],
    ['https://www.example.test/', true],
    ['http://launcher-api.example.test', true],
    ['https://other.example.test', true],
    [`${DEFAULT}/api`, true],
    [`  ${DEFAULT}  `, false],
    [DEFAULT, false],
  ])('stored %o: written back = %o', async (stored, writesBack) => {
    const { commands, writes } = fakeCommands(stored);
    const settings = await loadSettings(commands, rules);
    expect(settings.apiBaseUrl).toBe(DEFAULT);
    expect(writes).toEqual(writesBack ? [['apiBaseUrl', DEFAULT]] : []);
  });

  it('overlays the whole stored record on the defaults', async () => {
    const { commands } = fakeCommands(DEFAULT);
    await expect(loadSettings(commands, rules)).resolves.toEqual({
      apiBaseUrl: DEFAULT,
      gamePath: 'C:\\Cata',
      downloadPath: '',
      gamePathWotlk: 'C:\\W',
    });
  });
});
