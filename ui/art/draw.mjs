// Original artwork of the launcher, drawn as SVG. `render.mjs` turns these into the page's
// images and the application icons; the .svg files beside this script are its output too,
// kept for editing in a vector tool.

function rng(seed) {
  let s = seed >>> 0;
  return () => {
    s = (s * 1664525 + 1013904223) >>> 0;
    return s / 4294967296;
  };
}

const svg = (w, h, body) =>
  `<svg xmlns="http://www.w3.org/2000/svg" width="${w}" height="${h}" viewBox="0 0 ${w} ${h}">\n${body}\n</svg>\n`;

/** A jagged ridge line from left to right, closed down to the bottom edge. */
function ridge(random, w, h, base, amplitude, step, fill, extra = '') {
  let d = `M0 ${h} L0 ${base}`;
  for (let x = 0; x <= w + step; x += step) {
    const y = base - random() * amplitude;
    d += ` L${x.toFixed(0)} ${y.toFixed(0)}`;
  }
  d += ` L${w} ${h} Z`;
  return `<path d="${d}" fill="${fill}" ${extra}/>`;
}

function sparks(random, count, w, h, yMin, colours, rMax = 2.4) {
  let out = '';
  for (let i = 0; i < count; i++) {
    const x = random() * w;
    const y = yMin + random() * (h - yMin);
    const r = 0.6 + random() * rMax;
    const c = colours[Math.floor(random() * colours.length)];
    out += `<circle cx="${x.toFixed(1)}" cy="${y.toFixed(1)}" r="${r.toFixed(1)}" fill="${c}" opacity="${(0.35 + random() * 0.6).toFixed(2)}"/>`;
  }
  return out;
}

export function background() {
  const w = 1370, h = 784, r = rng(7);
  return svg(w, h, `
<defs>
  <linearGradient id="sky" x1="0" y1="0" x2="0" y2="1">
    <stop offset="0" stop-color="#0c0705"/><stop offset="0.55" stop-color="#2a1208"/><stop offset="1" stop-color="#4a1d08"/>
  </linearGradient>
  <radialGradient id="glow" cx="0.5" cy="0.78" r="0.55">
    <stop offset="0" stop-color="#ff7018" stop-opacity="0.55"/><stop offset="1" stop-color="#ff7018" stop-opacity="0"/>
  </radialGradient>
</defs>
<rect width="${w}" height="${h}" fill="url(#sky)"/>
<rect width="${w}" height="${h}" fill="url(#glow)"/>
${ridge(r, w, h, 520, 150, 46, '#1c0c06')}
${ridge(r, w, h, 610, 110, 38, '#130805')}
${ridge(r, w, h, 700, 70, 30, '#0a0403')}
<g>${sparks(r, 140, w, h, 180, ['#ffb347', '#ff7018', '#ffd36b'])}</g>`);
}

export function fondocata() {
  const w = 1672, h = 941, r = rng(11);
  let cracks = '';
  for (let i = 0; i < 9; i++) {
    let x = 120 + i * 180 + r() * 80, y = 760 + r() * 40;
    let d = `M${x.toFixed(0)} ${y.toFixed(0)}`;
    for (let k = 0; k < 7; k++) {
      x += (r() - 0.5) * 90;
      y += 22 + r() * 24;
      d += ` L${x.toFixed(0)} ${y.toFixed(0)}`;
    }
    cracks += `<path d="${d}" stroke="#ffb23a" stroke-width="${(3 + r() * 4).toFixed(1)}" fill="none" stroke-linecap="round" filter="url(#hot)"/>`;
  }
  return svg(w, h, `
<defs>
  <linearGradient id="sky" x1="0" y1="0" x2="0" y2="1">
    <stop offset="0" stop-color="#1a0604"/><stop offset="0.5" stop-color="#6b1a08"/><stop offset="0.8" stop-color="#c2410c"/><stop offset="1" stop-color="#2b0c05"/>
  </linearGradient>
  <radialGradient id="sun" cx="0.68" cy="0.55" r="0.35">
    <stop offset="0" stop-color="#ffd36b" stop-opacity="0.9"/><stop offset="0.4" stop-color="#ff7018" stop-opacity="0.45"/><stop offset="1" stop-color="#ff7018" stop-opacity="0"/>
  </radialGradient>
  <filter id="hot" x="-20%" y="-20%" width="140%" height="140%"><feGaussianBlur stdDeviation="2.5"/></filter>
</defs>
<rect width="${w}" height="${h}" fill="url(#sky)"/>
<rect width="${w}" height="${h}" fill="url(#sun)"/>
<path d="M980 300 q60 -40 130 -10 q40 -60 110 -30 q-40 10 -60 40 q60 0 90 40 q-70 -10 -120 20 q-70 -10 -150 -60 z" fill="#12050300" stroke="#1a0705" stroke-width="0"/>
<path d="M1040 330 l80 -40 l40 -70 l30 60 l90 -20 l-70 50 l40 40 l-80 -10 l-60 50 l-10 -50 z" fill="#1b0806" opacity="0.85"/>
${ridge(r, w, h, 560, 190, 60, '#3a1207')}
${ridge(r, w, h, 680, 140, 44, '#220a05')}
${ridge(r, w, h, 760, 60, 34, '#140604')}
<g>${cracks}</g>
<g>${sparks(r, 220, w, h, 120, ['#ffd36b', '#ff7018', '#ffb347', '#fff1c1'], 3)}</g>`);
}

export function fondopanda() {
  const w = 1024, h = 586, r = rng(23);
  let bamboo = '';
  for (let i = 0; i < 14; i++) {
    const x = (i < 7 ? 10 + i * 22 : w - 170 + (i - 7) * 24) + r() * 8;
    const top = 120 + r() * 160;
    bamboo += `<rect x="${x.toFixed(0)}" y="${top.toFixed(0)}" width="7" height="${(h - top).toFixed(0)}" rx="3" fill="#0f3d2c" opacity="0.9"/>`;
    for (let y = top + 30; y < h; y += 46) bamboo += `<rect x="${(x - 1).toFixed(0)}" y="${y.toFixed(0)}" width="9" height="3" fill="#0a2a1f"/>`;
  }
  return svg(w, h, `
<defs>
  <linearGradient id="sky" x1="0" y1="0" x2="0" y2="1">
    <stop offset="0" stop-color="#0d2a2a"/><stop offset="0.45" stop-color="#3f7f6a"/><stop offset="0.75" stop-color="#c9d9b0"/><stop offset="1" stop-color="#1f4a3a"/>
  </linearGradient>
  <linearGradient id="mist" x1="0" y1="0" x2="0" y2="1">
    <stop offset="0" stop-color="#e8f3e4" stop-opacity="0"/><stop offset="1" stop-color="#e8f3e4" stop-opacity="0.55"/>
  </linearGradient>
</defs>
<rect width="${w}" height="${h}" fill="url(#sky)"/>
<circle cx="700" cy="170" r="64" fill="#fff4d6" opacity="0.85"/>
${ridge(r, w, h, 330, 150, 70, '#4f8a75', 'opacity="0.7"')}
<rect y="260" width="${w}" height="140" fill="url(#mist)"/>
${ridge(r, w, h, 420, 110, 52, '#2c5e4d')}
<g fill="#0c2a21">
  <rect x="480" y="262" width="70" height="58"/>
  <path d="M450 268 L515 228 L580 268 Z"/><path d="M462 232 L515 198 L568 232 Z"/><path d="M478 200 L515 172 L552 200 Z"/>
  <rect x="512" y="150" width="6" height="24"/>
</g>
<rect y="380" width="${w}" height="90" fill="url(#mist)"/>
${ridge(r, w, h, 500, 50, 40, '#123528')}
<g>${bamboo}</g>`);
}

export function fondowotlk() {
  const w = 1672, h = 941, r = rng(37);
  return svg(w, h, `
<defs>
  <linearGradient id="sky" x1="0" y1="0" x2="0" y2="1">
    <stop offset="0" stop-color="#030814"/><stop offset="0.55" stop-color="#10264a"/><stop offset="1" stop-color="#6f9fcf"/>
  </linearGradient>
  <linearGradient id="aurora" x1="0" y1="0" x2="1" y2="0">
    <stop offset="0" stop-color="#34d399" stop-opacity="0"/><stop offset="0.4" stop-color="#5eead4" stop-opacity="0.45"/><stop offset="0.7" stop-color="#60a5fa" stop-opacity="0.35"/><stop offset="1" stop-color="#60a5fa" stop-opacity="0"/>
  </linearGradient>
  <linearGradient id="ice" x1="0" y1="0" x2="0" y2="1">
    <stop offset="0" stop-color="#e0f2fe"/><stop offset="1" stop-color="#5b7fa6"/>
  </linearGradient>
  <filter id="soft"><feGaussianBlur stdDeviation="18"/></filter>
</defs>
<rect width="${w}" height="${h}" fill="url(#sky)"/>
<g>${sparks(r, 160, w, 420, 0, ['#ffffff', '#bfdbfe'], 1.6)}</g>
<path d="M0 180 C300 60 600 260 900 140 S1400 60 1672 170 L1672 260 C1400 150 1000 330 700 230 S200 200 0 280 Z" fill="url(#aurora)" filter="url(#soft)"/>
${ridge(r, w, h, 640, 260, 90, '#1e3a5f')}
<g fill="#0b1830">
  <rect x="760" y="300" width="40" height="420"/><path d="M750 300 L780 150 L810 300 Z"/>
  <rect x="700" y="420" width="26" height="300"/><path d="M694 420 L713 330 L732 420 Z"/>
  <rect x="834" y="400" width="28" height="320"/><path d="M828 400 L848 300 L868 400 Z"/>
  <rect x="640" y="540" width="300" height="200"/>
</g>
${ridge(r, w, h, 760, 120, 60, 'url(#ice)', 'opacity="0.9"')}
${ridge(r, w, h, 860, 50, 40, '#dbeafe')}
<g>${sparks(r, 120, w, h, 300, ['#ffffff', '#e0f2fe'], 2.2)}</g>`);
}

/** The launcher's mark: an anvil struck by a flame, inside a wide shield (256 × 171). */
export function icon() {
  return svg(256, 171, `
<defs>
  <linearGradient id="metal" x1="0" y1="0" x2="0" y2="1">
    <stop offset="0" stop-color="#6b7280"/><stop offset="0.5" stop-color="#374151"/><stop offset="1" stop-color="#111827"/>
  </linearGradient>
  <linearGradient id="flame" x1="0" y1="1" x2="0" y2="0">
    <stop offset="0" stop-color="#ff7018"/><stop offset="0.6" stop-color="#ffb347"/><stop offset="1" stop-color="#ffd36b"/>
  </linearGradient>
  <linearGradient id="rim" x1="0" y1="0" x2="1" y2="1">
    <stop offset="0" stop-color="#f2d98b"/><stop offset="1" stop-color="#8a6d2a"/>
  </linearGradient>
</defs>
<path d="M128 6 L236 30 Q236 118 128 165 Q20 118 20 30 Z" fill="#140b07" stroke="url(#rim)" stroke-width="8" stroke-linejoin="round"/>
<path d="M128 26 C110 48 102 60 110 80 C96 74 92 60 96 50 C80 66 82 92 100 104 L156 104 C174 92 176 66 160 50 C164 60 160 74 146 80 C154 60 146 48 128 26 Z" fill="url(#flame)"/>
<path d="M64 104 L192 104 L192 116 C170 118 160 122 154 132 L166 146 L90 146 L102 132 C96 122 86 118 64 116 Z" fill="url(#metal)" stroke="#c9a44c" stroke-width="3" stroke-linejoin="round"/>
<path d="M40 104 L64 104 L64 112 Z" fill="url(#metal)"/>`);
}

function emblemFrame(id, light, dark, inner) {
  return svg(160, 179, `
<defs>
  <linearGradient id="${id}g" x1="0" y1="0" x2="0" y2="1">
    <stop offset="0" stop-color="${light}"/><stop offset="1" stop-color="${dark}"/>
  </linearGradient>
  <linearGradient id="${id}rim" x1="0" y1="0" x2="1" y2="1">
    <stop offset="0" stop-color="#f2d98b"/><stop offset="1" stop-color="#8a6d2a"/>
  </linearGradient>
</defs>
<path d="M80 6 L150 34 L150 104 Q150 150 80 173 Q10 150 10 104 L10 34 Z" fill="url(#${id}g)" stroke="url(#${id}rim)" stroke-width="6" stroke-linejoin="round"/>
${inner}`);
}

/** A cracked, burning world. */
export function cataclysm() {
  return emblemFrame('c', '#7c2d12', '#1c0a05', `
<circle cx="80" cy="90" r="44" fill="#2b0f06" stroke="#ff7018" stroke-width="4"/>
<path d="M58 62 L76 84 L66 96 L88 112 L80 130" stroke="#ffd36b" stroke-width="6" fill="none" stroke-linejoin="round" stroke-linecap="round"/>
<path d="M98 58 L90 78 L104 92" stroke="#ffb347" stroke-width="4" fill="none" stroke-linecap="round"/>
<path d="M40 42 Q80 20 120 42" stroke="#ff7018" stroke-width="5" fill="none" stroke-linecap="round"/>`);
}

/** A jade sun over mist and a leaf. */
export function pandaria() {
  return emblemFrame('p', '#065f46', '#04231b', `
<circle cx="80" cy="82" r="34" fill="#34d399" opacity="0.9"/>
<circle cx="80" cy="82" r="24" fill="#065f46"/>
<path d="M62 96 C62 70 88 58 100 66 C96 88 80 100 62 96 Z" fill="#a7f3d0"/>
<path d="M30 124 Q55 112 80 124 T130 124" stroke="#d1fae5" stroke-width="5" fill="none" stroke-linecap="round"/>
<path d="M40 140 Q60 130 80 140 T120 140" stroke="#6ee7b7" stroke-width="4" fill="none" stroke-linecap="round"/>`);
}

/** A frozen crown above an ice spire. */
export function wotlk() {
  return emblemFrame('w', '#1e3a8a', '#0a1430', `
<path d="M44 74 L56 46 L68 66 L80 36 L92 66 L104 46 L116 74 Z" fill="#bfdbfe" stroke="#60a5fa" stroke-width="3" stroke-linejoin="round"/>
<rect x="44" y="74" width="72" height="10" fill="#93c5fd"/>
<path d="M80 92 L94 118 L80 156 L66 118 Z" fill="#e0f2fe" stroke="#60a5fa" stroke-width="3" stroke-linejoin="round"/>
<path d="M50 110 L64 120 M110 110 L96 120" stroke="#93c5fd" stroke-width="4" stroke-linecap="round"/>`);
}

/** Blue crest: a shield with a rising star and chevrons. */
export function alliance() {
  return svg(437, 437, `
<defs>
  <linearGradient id="ab" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="#3d7ec4"/><stop offset="1" stop-color="#0f2a52"/></linearGradient>
  <linearGradient id="ag" x1="0" y1="0" x2="1" y2="1"><stop offset="0" stop-color="#fde68a"/><stop offset="1" stop-color="#b08a2e"/></linearGradient>
</defs>
<path d="M218 20 L390 70 L390 210 Q390 340 218 417 Q46 340 46 210 L46 70 Z" fill="url(#ab)" stroke="url(#ag)" stroke-width="18" stroke-linejoin="round"/>
<path d="M218 82 L238 140 L300 140 L250 176 L268 236 L218 200 L168 236 L186 176 L136 140 L198 140 Z" fill="url(#ag)"/>
<path d="M110 262 L218 318 L326 262" stroke="url(#ag)" stroke-width="22" fill="none" stroke-linejoin="round" stroke-linecap="round"/>
<path d="M140 310 L218 352 L296 310" stroke="url(#ag)" stroke-width="16" fill="none" stroke-linejoin="round" stroke-linecap="round"/>`);
}

/** Red crest: a spiked ring around crossed blades. */
export function horde() {
  let spikes = '';
  for (let i = 0; i < 12; i++) {
    const a = (i / 12) * Math.PI * 2;
    const x1 = 218 + Math.cos(a - 0.12) * 150, y1 = 218 + Math.sin(a - 0.12) * 150;
    const x2 = 218 + Math.cos(a) * 205, y2 = 218 + Math.sin(a) * 205;
    const x3 = 218 + Math.cos(a + 0.12) * 150, y3 = 218 + Math.sin(a + 0.12) * 150;
    spikes += `<path d="M${x1.toFixed(1)} ${y1.toFixed(1)} L${x2.toFixed(1)} ${y2.toFixed(1)} L${x3.toFixed(1)} ${y3.toFixed(1)} Z" fill="#7f1d1d" stroke="#2a0a06" stroke-width="4"/>`;
  }
  return svg(437, 437, `
<defs>
  <radialGradient id="hr" cx="0.5" cy="0.45" r="0.6"><stop offset="0" stop-color="#d9553f"/><stop offset="1" stop-color="#5c130c"/></radialGradient>
</defs>
${spikes}
<circle cx="218" cy="218" r="158" fill="url(#hr)" stroke="#2a0a06" stroke-width="10"/>
<g stroke="#1c0604" stroke-width="20" stroke-linecap="round">
  <path d="M130 300 L306 124"/><path d="M306 300 L130 124"/>
</g>
<path d="M286 104 Q336 110 326 160 L300 136 Z M151 104 Q101 110 111 160 L137 136 Z" fill="#e7d3b0" stroke="#1c0604" stroke-width="6"/>
<path d="M218 170 L254 218 L218 266 L182 218 Z" fill="#e7d3b0" stroke="#1c0604" stroke-width="8"/>`);
}
