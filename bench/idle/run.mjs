// The idle cost of the widget: CPU time of its process tree (the widget and WebKit's processes) over a
// stretch of minutes each, with a stopwatch running and the window shown, then hidden, and with no stopwatch;
// beside them the floor of WebKitGTK for a running clock: the minimal WebKitGTK program (bench/startup)
// showing one text that changes every second, in an opaque window without compositing and in a translucent
// one with GL compositing. Everything runs on a screen with a compositing manager, where the widget's window
// is see-through. The X server's and the compositor's CPU time in the same stretches are reported too, and how
// each program's window was made. CPU time is the scheduler's own per-thread accounting, not 10 ms ticks.
// Usage: node bench/idle/run.mjs <bench-widget> <minimal-webkit> <build dir> [minutes per stretch, default 10]
import path from 'node:path';

import { startCompositor } from '../../tests/e2e/lib/widget.mjs';
import { findInSession, processTree, startCpuMeter } from '../lib/process_tree.mjs';
import {
  measureOrFail, signedInState, sleep, startServiceOfBuild, startWidget, storeToken,
} from '../lib/widget.mjs';

const [widgetExe, minimalExe, buildDir, minutesText = '10'] = process.argv.slice(2);
const stretchMs = Number(minutesText) * 60_000;
const floorPage = path.join(path.dirname(new URL(import.meta.url).pathname), 'floor-page');

// CPU use over one stretch, as a percentage of one core for each group, and how the program's window was made.
async function measure(program) {
  const meter = startCpuMeter({
    tree: () => processTree(program.pid),
    xserver: () => [findInSession('Xvfb')].filter(Boolean),
    compositor: () => [findInSession('xcompmgr')].filter(Boolean),
  });
  await sleep(stretchMs);
  const { cpuNs, threadNs, wallNs } = meter.stop();
  const share = (ns) => (100 * ns) / wallNs;
  const shares = Object.fromEntries(Object.entries(cpuNs).map(([group, ns]) => [group, share(ns)]));
  // Where the tree's time went: its busiest threads.
  shares.busiest = Object.entries(threadNs)
    .filter(([name]) => name.startsWith('tree:'))
    .sort((a, b) => b[1] - a[1])
    .slice(0, 4)
    .map(([name, ns]) => `${name.slice('tree:'.length)} ${share(ns).toFixed(3)} %`);
  shares.rendering = program.rendering;
  return shares;
}

// Waits until the page's first refresh has ended and start-up work has died down.
async function settle(widget) {
  await widget.pageStarted();
  await widget.evaluate(`
    for (let i = 0; i < 300 && document.getElementById('status').textContent !== ''; i++)
      await new Promise((r) => setTimeout(r, 100));`);
  await sleep(20_000);
}

async function measureWidget(running, results) {
  const widget = startWidget(widgetExe, { pageScript: signedInState({ running }) });
  try {
    await settle(widget);
    if (!running) {
      results.push(['widget, no stopwatch, window shown', await measure(widget)]);
      return;
    }
    results.push(['widget, stopwatch running, window shown', await measure(widget), 0.2]);
    await widget.evaluate('await window.__TRELLIS__.window.getCurrentWindow().hide();');
    await sleep(5000);
    results.push(['widget, stopwatch running, window hidden', await measure(widget), 0.05]);
  } finally {
    await widget.stop();
  }
}

async function measureFloor(what, options, results) {
  const minimal = startWidget(minimalExe, { args: [...options, floorPage] });
  try {
    await minimal.pageStarted();
    await sleep(20_000);
    results.push([what, await measure(minimal)]);
  } finally {
    await minimal.stop();
  }
}

const compositor = await startCompositor();
const service = await startServiceOfBuild(buildDir);
storeToken(buildDir);
const results = [];
await measureOrFail(async () => {
  await measureWidget(true, results);
  await measureWidget(false, results);
  await measureFloor('floor: 1 text/s, opaque, no compositing', [], results);
  await measureFloor('floor: 1 text/s, translucent, compositing', ['--transparent'], results);
}, async () => {
  await service.close();
  await compositor.stop();
});
console.log(`CPU time as a share of one core, ${minutesText} min per stretch:`);
for (const [what, shares, goal] of results) {
  const verdict = goal === undefined ? '' : `  (goal <= ${goal} %: ${shares.tree <= goal ? 'met' : 'NOT met'})`;
  console.log(`  ${what.padEnd(45)} ${shares.tree.toFixed(3)} %   X server ${shares.xserver.toFixed(3)} %   ` +
    `compositor ${shares.compositor.toFixed(3)} %${verdict}`);
  console.log(`    ${shares.rendering}; busiest threads: ${shares.busiest.join(', ')}`);
}
