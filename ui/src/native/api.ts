import type { Commands } from './commands';
import type { LauncherConfig } from './types';
import type { Deployment } from './deployment';

/** Parses the body `http_get_json` returns; its own rejections pass through unchanged. */
export async function fetchJson<T = unknown>(commands: Pick<Commands, 'httpGetJson'>, url: string): Promise<T> {
  const text = await commands.httpGetJson(url);
  try {
    return JSON.parse(text) as T;
  } catch {
    throw new Error('HTTP 500');
  }
}

export function joinApiUrl(base: string, path: string): string {
  return (base.endsWith('/') ? base.slice(0, -1) : base) + path;
}

/** The API origin in canonical form (lower-case host, no default port, no trailing slash). */
export function canonicalOrigin(origin: string): string {
  try {
    return new URL(origin).origin;
  } catch {
    return origin;
  }
}

function escapeRegExp(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
}

export interface ApiRules {
  defaultOrigin: string;
  isLocalAddress(value: string): boolean;
  isPublicSiteRoot(value: string): boolean;
}

export function apiRules(deployment: Pick<Deployment, 'apiOrigin' | 'webSite'>): ApiRules {
  const defaultOrigin = canonicalOrigin(deployment.apiOrigin);
  let siteHost = '';
  try {
    siteHost = new URL(deployment.webSite).hostname.replace(/^www\./i, '');
  } catch {
    siteHost = '';
  }
  const local = /^https?:\/\/(127\.0\.0\.1|localhost)(:\d+)?\/?$/i;
  const site = siteHost ? new RegExp(`^https?://(www\\.)?${escapeRegExp(siteHost)}/?$`, 'i') : null;
  return {
    defaultOrigin,
    isLocalAddress: (value) => local.test(value),
    isPublicSiteRoot: (value) => site !== null && site.test(value),
  };
}

/** Whatever the settings hold, the page only ever talks to the launcher API's own origin. */
export function normalizeApiBaseUrl(value: string | null | undefined, rules: ApiRules): string {
  const v = (value ?? '').trim();
  if (v === '' || rules.isLocalAddress(v) || rules.isPublicSiteRoot(v)) return rules.defaultOrigin;
  let url: URL;
  try {
    url = new URL(v);
  } catch {
    return rules.defaultOrigin;
  }
  if (url.protocol !== 'https:') return rules.defaultOrigin;
  const origin = url.origin.toLowerCase();
  return origin === rules.defaultOrigin.toLowerCase() ? origin : rules.defaultOrigin;
}

export interface Settings extends LauncherConfig {}

export function defaultSettings(rules: ApiRules): Settings {
  return { apiBaseUrl: rules.defaultOrigin, gamePath: '', downloadPath: '' };
}

/** Reads the settings; a stored API base that the rule changes is corrected in the file too. */
export async function loadSettings(
  commands: Pick<Commands, 'getConfig' | 'setConfigValue'>,
  rules: ApiRules,
): Promise<Settings> {
  const config = await commands.getConfig();
  const stored = typeof config.apiBaseUrl === 'string' ? config.apiBaseUrl.trim() : '';
  const normalized = normalizeApiBaseUrl(stored, rules);
  const settings: Settings = { ...defaultSettings(rules), ...config, apiBaseUrl: normalized };
  if (stored !== normalized) {
    // Best effort: settings read correctly are kept even when the correction cannot be written.
    try {
      await commands.setConfigValue('apiBaseUrl', normalized);
    } catch {
      // The next start corrects the file again.
    }
  }
  return settings;
}
