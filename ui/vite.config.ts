import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import type { Plugin } from 'vite';
import { defineConfig } from 'vitest/config';
import preact from '@preact/preset-vite';

const DEPLOYMENT_KEYS = [
  'apiOrigin',
  'webSite',
  'gameServerAddress',
  'realmlistHost',
  'chatSite',
  'chatCdn',
  'guildId',
  'fileHostDomain',
] as const;

/**
 * The deployment profile is the one file the native constants are generated from too,
 * so the page reads it at build time instead of keeping its own copy of the values.
 */
function deploymentProfile(): Plugin {
  const virtualId = 'virtual:deployment';
  const resolvedId = '\0' + virtualId;
  const profile = process.env.IRONVALE_PROFILE || 'production';
  const file = fileURLToPath(new URL(`../deploy/${profile}.json`, import.meta.url));
  return {
    name: 'ironvale-deployment-profile',
    resolveId(id) {
      return id === virtualId ? resolvedId : undefined;
    },
    load(id) {
      if (id !== resolvedId) return undefined;
      this.addWatchFile(file);
      const raw = JSON.parse(readFileSync(file, 'utf8')) as Record<string, unknown>;
      const values: Record<string, string> = {};
      for (const key of DEPLOYMENT_KEYS) {
        const value = raw[key];
        if (typeof value !== 'string' || value === '') {
          throw new Error(`deployment profile "${profile}" lacks the text value "${key}"`);
        }
        values[key] = value;
      }
      return `export default ${JSON.stringify(values)};`;
    },
  };
}

export default defineConfig({
  base: './',
  plugins: [deploymentProfile(), preact()],
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsDir: 'assets',
    // Images stay files of their own: the size budget counts script and stylesheet only.
    assetsInlineLimit: 0,
    target: 'es2020',
    modulePreload: { polyfill: false },
  },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.{ts,tsx}'],
    setupFiles: ['./src/test-setup.ts'],
    restoreMocks: true,
  },
});
