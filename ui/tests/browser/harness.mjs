// Shared set-up of the page tests: the built page on a loopback server and headless Chromium.
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { serveStatic } from '../../scripts/static-server.mjs';

export const RESULTS_DIR = fileURLToPath(new URL('../../test-results/', import.meta.url));
const DIST = fileURLToPath(new URL('../../dist/', import.meta.url));
const CHROMIUM = process.env.CHROMIUM_PATH || '/usr/bin/chromium';

export async function startHarness() {
  mkdirSync(RESULTS_DIR, { recursive: true });
  const { server, url } = await serveStatic(DIST);
  const profileDir = mkdtempSync(join(tmpdir(), 'ironvale-page-tests-'));
  // Chromium gets a fresh, empty profile of its own for every run.
  const context = await chromium.launchPersistentContext(profileDir, {
    executablePath: CHROMIUM,
    headless: true,
    viewport: { width: 1280, height: 760 },
    args: [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
  return {
    url,
    async newPage(query = '?mock=1', viewport = { width: 1280, height: 760 }) {
      const page = await context.newPage();
      await page.setViewportSize(viewport);
      const problems = [];
      page.on('pageerror', (error) => problems.push(String(error)));
      page.on('console', (message) => {
        if (message.type() === 'error') problems.push(message.text());
      });
      await page.goto(url + query);
      return { page, problems, close: () => page.close() };
    },
    async stop() {
      await context.close();
      await new Promise((resolve) => server.close(resolve));
      rmSync(profileDir, { recursive: true, force: true });
    },
  };
}

/** The window's usual size and its minimum. */
export const SIZES = [
  { width: 1280, height: 760 },
  { width: 1120, height: 650 },
];

export function screenshotPath(name) {
  return join(RESULTS_DIR, `${name}.png`);
}
