// What a window shows, read from the X server as a person would see it: its pixels, the box of the pixels of
// one colour in a part of it, the text in a part of it (by OCR), and screenshots kept as test artefacts.
import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { TOOL_LIMIT_MS } from './limits.mjs';

const QUIET = { stdio: ['pipe', 'pipe', 'ignore'], maxBuffer: 64 << 20, timeout: TOOL_LIMIT_MS };

// The window's image as a binary PPM.
function windowImage(id) {
  return execFileSync('xwdtopnm', [], { ...QUIET, input: execFileSync('xwd', ['-silent', '-id', String(id)], QUIET) });
}

// The window's pixels: { width, height, rgb(x, y) => [r, g, b] }.
export function capture(id) {
  const ppm = windowImage(id);
  // "P6 <width> <height> 255" and one white-space character, then the pixels.
  const header = ppm.subarray(0, 64).toString('latin1').match(/^P6\s+(\d+)\s+(\d+)\s+255\s/);
  if (!header) throw new Error('the screenshot is not a PPM image');
  const [, width, height] = header.map(Number);
  const start = header[0].length;
  return {
    width,
    height,
    rgb: (x, y) => [...ppm.subarray(start + (y * width + x) * 3, start + (y * width + x) * 3 + 3)],
  };
}

// The smallest box ({x, y, width, height}, window coordinates) around the pixels of `band` (rows from top to
// bottom) for which `matches([r, g, b])` holds, or null when there are none.
export function boxOf(shot, { top, bottom }, matches) {
  let box = null;
  for (let y = Math.max(0, top); y < Math.min(shot.height, bottom); y++) {
    for (let x = 0; x < shot.width; x++) {
      if (!matches(shot.rgb(x, y))) continue;
      box ??= { left: x, right: x, top: y, bottom: y };
      box.left = Math.min(box.left, x);
      box.right = Math.max(box.right, x);
      box.bottom = y;
    }
  }
  return box && { x: box.left, y: box.top, width: box.right - box.left + 1, height: box.bottom - box.top + 1 };
}

// The one line of text that a window shows, or that `band` of it shows (rows from `top`, `height` of them), read
// by OCR. Small text reads better twice as large.
export function readText(id, band) {
  let image = windowImage(id);
  if (band) {
    image = execFileSync('pnmcut', ['-top', String(band.top), '-height', String(band.height)], { ...QUIET, input: image });
    image = execFileSync('pamscale', ['2'], { ...QUIET, input: image });
  }
  return execFileSync('tesseract', ['stdin', 'stdout', '--psm', '7'], { ...QUIET, input: image, encoding: 'utf8' })
    .trim();
}

// Keeps the window's screenshot as <build>/e2e-artefacts/<name>.png, for a test that failed.
export function keepScreenshot(id, name) {
  const dir = path.join(process.env.KAVRINO_BUILD_DIR, 'e2e-artefacts');
  mkdirSync(dir, { recursive: true });
  const file = path.join(dir, `${name.replace(/[^a-zA-Z0-9-]+/g, '-')}.png`);
  writeFileSync(file, execFileSync('pnmtopng', [], { ...QUIET, input: windowImage(id) }));
  return file;
}
