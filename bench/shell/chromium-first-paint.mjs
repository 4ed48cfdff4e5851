// The same page in headless Chromium: wall time from the browser's start to the page's
// first contentful paint, the page served from ui/dist by request interception (as the
// launcher serves it from memory). Prints one number of milliseconds.
//   node bench/shell/chromium-first-paint.mjs
import { createRequire } from 'node:module';
import { readFileSync } from 'node:fs';
import { extname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const ui = fileURLToPath(new URL('../../ui/', import.meta.url));
const { chromium } = createRequire(join(ui, 'package.json'))('playwright-core');
const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.png': 'image/png', '.jpg': 'image/jpeg', '.svg': 'image/svg+xml' };

const started = performance.now();
const browser = await chromium.launch({ executablePath: process.env.CHROMIUM_PATH || '/usr/bin/chromium', headless: true });
const page = await browser.newPage({ viewport: { width: 1280, height: 760 } });
await page.route('http://launcher.test/**', (route) => {
  const path = new URL(route.request().url()).pathname.replace(/^\/+/, '') || 'index.html';
  try {
    route.fulfill({ body: readFileSync(join(ui, 'dist', path)), contentType: types[extname(path)] || 'application/octet-stream' });
  } catch {
    route.fulfill({ status: 404, body: '' });
  }
});
await page.addInitScript(() => {
  window.__firstPaint = new Promise((resolve) => {
    new PerformanceObserver((list) => {
      if (list.getEntries().some((e) => e.name === 'first-contentful-paint')) resolve();
    }).observe({ type: 'paint', buffered: true });
  });
});
await page.goto('http://launcher.test/index.html?mock=1', { waitUntil: 'commit' });
await page.evaluate(() => window.__firstPaint);
console.log((performance.now() - started).toFixed(0));
await browser.close();
