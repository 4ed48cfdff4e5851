// Renders the artwork into the page's images and the application icons:
//   node art/render.mjs
// The outputs are committed, so the page builds without running this.
import { mkdirSync, writeFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { Resvg } from '@resvg/resvg-js';
import jpeg from 'jpeg-js';
import * as draw from './draw.mjs';

const here = (path) => fileURLToPath(new URL(path, import.meta.url));
const imagesDir = here('../src/assets/images/');
const iconsDir = here('../icons/');
const svgDir = here('./svg/');
for (const dir of [imagesDir, iconsDir, svgDir]) mkdirSync(dir, { recursive: true });

function rasterize(source, width) {
  const resvg = new Resvg(source, {
    fitTo: width ? { mode: 'width', value: width } : { mode: 'original' },
    font: { loadSystemFonts: false },
  });
  return resvg.render();
}

function toJpeg(rendered, quality = 82) {
  const { width, height } = rendered;
  return jpeg.encode({ data: Buffer.from(rendered.pixels), width, height }, quality).data;
}

// name → [drawing, output file, format]; fondowotlk keeps its .jpg name but holds a PNG picture.
const images = [
  ['background', 'background.jpg', 'jpeg'],
  ['fondocata', 'fondocata.jpg', 'jpeg'],
  ['fondopanda', 'fondopanda.jpg', 'jpeg'],
  ['fondowotlk', 'fondowotlk.jpg', 'png'],
  ['icon', 'icon.png', 'png'],
  ['cataclysm', 'cataclysm.png', 'png'],
  ['pandaria', 'pandaria.png', 'png'],
  ['wotlk', 'wotlk.png', 'png'],
  ['alliance', 'alliance.png', 'png'],
  ['horde', 'horde.png', 'png'],
];

for (const [name, file, format] of images) {
  const source = draw[name]();
  writeFileSync(`${svgDir}${name}.svg`, source);
  const rendered = rasterize(source);
  const bytes = format === 'jpeg' ? toJpeg(rendered) : rendered.asPng();
  writeFileSync(`${imagesDir}${file}`, bytes);
  console.log(`${file}: ${rendered.width} x ${rendered.height}, ${bytes.length} bytes`);
}

// Window and tray icons: the mark centred on a square transparent canvas.
const squareIcon = (size) => {
  const inner = draw.icon().replace(/^<svg[^>]*>/, '').replace(/<\/svg>\s*$/, '');
  const scale = size / 256;
  const offset = ((256 - 171) / 2) * scale;
  return `<svg xmlns="http://www.w3.org/2000/svg" width="${size}" height="${size}" viewBox="0 0 ${size} ${size}">` +
    `<g transform="translate(0 ${offset}) scale(${scale})">${inner}</g></svg>`;
};

const pngs = [];
for (const size of [16, 32, 48, 256]) {
  const png = rasterize(squareIcon(size)).asPng();
  writeFileSync(`${iconsDir}icon-${size}.png`, png);
  pngs.push({ size, png });
}

// ICO container with PNG-compressed entries (accepted by Windows since Vista).
const header = Buffer.alloc(6);
header.writeUInt16LE(0, 0);
header.writeUInt16LE(1, 2);
header.writeUInt16LE(pngs.length, 4);
const entries = [];
let offset = 6 + 16 * pngs.length;
for (const { size, png } of pngs) {
  const entry = Buffer.alloc(16);
  entry.writeUInt8(size >= 256 ? 0 : size, 0);
  entry.writeUInt8(size >= 256 ? 0 : size, 1);
  entry.writeUInt8(0, 2);
  entry.writeUInt8(0, 3);
  entry.writeUInt16LE(1, 4);
  entry.writeUInt16LE(32, 6);
  entry.writeUInt32LE(png.length, 8);
  entry.writeUInt32LE(offset, 12);
  offset += png.length;
  entries.push(entry);
}
writeFileSync(`${iconsDir}icon.ico`, Buffer.concat([header, ...entries, ...pngs.map((p) => p.png)]));
console.log('icons: 16, 32, 48, 256 px and icon.ico');
