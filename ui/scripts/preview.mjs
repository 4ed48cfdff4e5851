// Serves the built page with the scripted stand-in for the native side: npm run preview
import { ensureBuild } from './ensure-build.mjs';
import { serveStatic } from './static-server.mjs';

const dist = ensureBuild();
const port = Number(process.env.PORT ?? 4173);
const { url } = await serveStatic(dist, port);
console.log(`Launcher page with sample data: ${url}?mock=1`);
console.log(`Tray page: ${url}?mock=1&tray=1`);
