// Fails the build when the page's script and stylesheet grow past the budget (images aside).
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { gzipSync } from 'node:zlib';

const BUDGET_BYTES = 100 * 1000;
const dist = fileURLToPath(new URL('../dist/', import.meta.url));

function* files(dir) {
  for (const name of readdirSync(dir)) {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) yield* files(path);
    else yield path;
  }
}

let total = 0;
for (const path of files(dist)) {
  if (!/\.(js|css)$/.test(path)) continue;
  total += gzipSync(readFileSync(path), { level: 9 }).length;
}

const figure = `${(total / 1000).toFixed(1)} KB`;
if (total > BUDGET_BYTES) {
  console.error(`page size: JS+CSS gzipped ${figure}, over the ${BUDGET_BYTES / 1000} KB budget`);
  process.exit(1);
}
console.log(`page size: JS+CSS gzipped ${figure} (budget ${BUDGET_BYTES / 1000} KB)`);
