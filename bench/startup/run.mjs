// Start-up and memory of the widget beside the floor of WebKitGTK (bench/startup/minimal_webkit.cpp), all
// loading the same page, started in turns: exec to the first statement of the page's script, and the memory
// of each process tree 3 s later (the widget signed in, its lists loaded from the loopback fake service). The
// widget's window follows the screen, so it runs on a plain screen and on one with a compositing manager,
// each beside its floor there: an opaque window without compositing, and a translucent one with GL
// compositing. Each program's line says how its window was made.
// Usage: node bench/startup/run.mjs <bench-widget> <minimal-webkit> <build dir> [runs, default 11]
import path from 'node:path';

import { startCompositor } from '../../tests/e2e/lib/widget.mjs';
import { MiB, processTree, treeMemory } from '../lib/process_tree.mjs';
import {
  measureOrFail, median, signedInState, sleep, startServiceOfBuild, startWidget, storeToken,
} from '../lib/widget.mjs';

const [widgetExe, minimalExe, buildDir, runsText = '11'] = process.argv.slice(2);
const runs = Number(runsText);
const probePage = path.join(path.dirname(widgetExe), 'page');

const startTheWidget = () => startWidget(widgetExe, { pageScript: signedInState() });
const programs = {
  widget: { name: 'widget, plain screen', start: startTheWidget },
  minimal: { name: 'minimal WebKitGTK, opaque', start: () => startWidget(minimalExe, { args: [probePage] }) },
  composited: { name: 'widget, compositor', composited: true, start: startTheWidget },
  translucent: {
    name: 'minimal WebKitGTK, translucent',
    composited: true,
    start: () => startWidget(minimalExe, { args: ['--transparent', probePage] }),
  },
};

async function once({ start, composited }) {
  const compositor = composited ? await startCompositor() : null;
  const program = start();
  try {
    const ms = (await program.pageStarted()) / 1e6;
    await sleep(3000);
    return { ms, rendering: program.rendering, ...treeMemory(processTree(program.pid)) };
  } finally {
    await program.stop();
    await compositor?.stop();
  }
}

const service = await startServiceOfBuild(buildDir);
storeToken(buildDir);
const results = Object.fromEntries(Object.keys(programs).map((name) => [name, []]));
await measureOrFail(async () => {
  for (const program of Object.values(programs)) await once(program); // warm-up: caches, the session's services
  for (let i = 0; i < runs; i++) {
    for (const [name, program] of Object.entries(programs)) results[name].push(await once(program));
  }
}, () => service.close());
const med = (name, key) => median(results[name].map((r) => r[key]));
const range = (name) => `min ${Math.min(...results[name].map((r) => r.ms)).toFixed(0)}, max ${Math.max(...results[name].map((r) => r.ms)).toFixed(0)}`;
const label = (name) => programs[name].name.padEnd(32);
// Each widget figure as a multiple of the same figure of the floor it ran beside.
const floors = [['widget', 'minimal'], ['composited', 'translucent']];
const ratio = (widget, floor, key) => (med(widget, key) / med(floor, key)).toFixed(2);
const perFloor = (widget) => `${programs[widget].name} / floor`.padEnd(32);
const hasTreePss = (name) => results[name].every((r) => r.treePss !== null);
console.log(`${runs} runs each, in turns; medians:`);
console.log('rendering');
for (const name of Object.keys(programs))
  console.log(`  ${label(name)} ${[...new Set(results[name].map((r) => r.rendering))].join(' | ')}`);
console.log('exec -> first statement of app.js');
for (const name of Object.keys(programs))
  console.log(`  ${label(name)} ${med(name, 'ms').toFixed(0)} ms (${range(name)})`);
for (const [widget, floor] of floors)
  console.log(`  ${perFloor(widget)} ${ratio(widget, floor, 'ms')}`);
console.log('memory 3 s after the page started, whole process tree');
for (const name of Object.keys(programs)) {
  const tree = hasTreePss(name) ? `, ${MiB(med(name, 'treePss'))} MiB counting only sharing inside the tree` : '';
  console.log(`  ${label(name)} PSS ${MiB(med(name, 'pss'))} MiB, RSS ${MiB(med(name, 'rss'))} MiB${tree}`);
}
for (const [widget, floor] of floors) {
  const tree = hasTreePss(widget) && hasTreePss(floor) ? `, counting only sharing inside the tree ${ratio(widget, floor, 'treePss')}` : '';
  console.log(`  ${perFloor(widget)} PSS ${ratio(widget, floor, 'pss')}, RSS ${ratio(widget, floor, 'rss')}${tree}`);
}
for (const name of ['widget', 'composited']) {
  const last = results[name].at(-1);
  console.log(`  ${programs[name].name} by process (last run): ${last.perProcess.map((p) => `${p.name} PSS ${MiB(p.Pss)}`).join(', ')}`);
}
