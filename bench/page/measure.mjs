// Runs the list benchmark in the widget's engine (the probe) and in Chromium, and prints both.
// Usage: node bench/page/measure.mjs <list-bench-probe> <substituted page dir>
import { spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

import { machineLine } from '../lib/widget.mjs';

const [probe, pageDir] = process.argv.slice(2);
const benchScript = readFileSync(new URL('render-list.js', import.meta.url), 'utf8');
const { chromium } = createRequire(new URL('../../tests/page/package.json', import.meta.url))('playwright-core');

function inWebKitGtk() {
  return new Promise((resolve, reject) => {
    const child = spawn(probe, [], { stdio: ['ignore', 'pipe', 'inherit'] });
    let out = '';
    child.stdout.on('data', (chunk) => { out += chunk; });
    child.on('exit', (code) => {
      if (code !== 0) return reject(new Error(`the probe exited with ${code}`));
      resolve(JSON.parse(out.trim().split('\n').pop()));
    });
  });
}

// The page outside the shell (its demo) at the window's size; the benchmark runs once the page has loaded.
async function inChromium() {
  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking',
      '--disable-component-update', '--no-first-run', '--disable-sync'],
  });
  try {
    const page = await browser.newPage({ viewport: { width: 340, height: 480 } });
    await page.goto(pathToFileURL(path.join(pageDir, 'index.html')).href, { waitUntil: 'load' });
    await page.evaluate(benchScript);
    return await page.evaluate(() => benchRenderList());
  } finally {
    await browser.close();
  }
}

const ms = (value) => `${value.toFixed(1)} ms`;

function print(engine, result) {
  console.log(`${engine} (${result.engine}), ${result.tasks} tasks, medians per call:`);
  for (const [query, f] of Object.entries(result.queries)) {
    console.log(`  query ${query}, ${f.rows} rows: renderList ${ms(f.call)}, with layout ${ms(f.layout)}; ` +
      `of the call, replacing the list ${ms(f.replace)}, without the inline icons ${ms(f.replaceWithoutIcons)}`);
  }
}

console.log(machineLine());
print('WebKitGTK', await inWebKitGtk());
print('Chromium', await inChromium());
