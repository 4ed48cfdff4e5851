// Builds the page when dist/ is missing or older than any source file.
import { execSync } from 'node:child_process';
import { existsSync, readdirSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

const ui = fileURLToPath(new URL('..', import.meta.url));

function newest(path) {
  const stat = statSync(path);
  if (!stat.isDirectory()) return stat.mtimeMs;
  let latest = stat.mtimeMs;
  for (const name of readdirSync(path)) latest = Math.max(latest, newest(join(path, name)));
  return latest;
}

export function ensureBuild() {
  const built = join(ui, 'dist', 'index.html');
  const sources = ['src', 'index.html', 'vite.config.ts', join('..', 'deploy')].map((p) => join(ui, p));
  const stale =
    !existsSync(built) ||
    sources.some((source) => existsSync(source) && newest(source) > statSync(built).mtimeMs);
  if (stale) execSync('npm run build', { cwd: ui, stdio: 'inherit' });
  return join(ui, 'dist');
}
