// Start-up and memory of the widget beside the floor of WebKitGTK (bench/startup/minimal_webkit.cpp) in an
// opaque window without compositing and in a translucent one with GL compositing (as the widget's), all
// loading the same page, started in turns: exec to the first statement of the page's script, and the memory
// of each process tree 3 s later (the widget signed in, its lists loaded from the loopback fake service).
// Usage: node bench/startup/run.mjs <bench-widget> <minimal-webkit> <build dir> [runs, default 11]
import path from 'node:path';

import { MiB, processTree, treeMemory } from '../lib/process_tree.mjs';
import {
  measureOrFail, median, signedInState, sleep, startServiceOfBuild, startWidget, storeToken,
} from '../lib/widget.mjs';

const [widgetExe, minimalExe, buildDir, runsText = '11'] = process.argv.slice(2);
const runs = Number(runsText);
const probePage = path.join(path.dirname(widgetExe), 'page');

const programs = {
  widget: () => startWidget(widgetExe, { pageScript: signedInState() }),
  minimal: () => startWidget(minimalExe, { args: [probePage] }),
  translucent: () => startWidget(minimalExe, { args: ['--transparent', probePage] }),
};
const names = {
  widget: 'widget',
  minimal: 'minimal WebKitGTK, opaque',
  translucent: 'minimal WebKitGTK, translucent',
};

async function once(start) {
  const program = start();
  try {
    const ms = (await program.pageStarted()) / 1e6;
    await sleep(3000);
    return { ms, ...treeMemory(processTree(program.pid)) };
  } finally {
    await program.stop();
  }
}

const service = await startServiceOfBuild(buildDir);
storeToken(buildDir);
const results = Object.fromEntries(Object.keys(programs).map((name) => [name, []]));
await measureOrFail(async () => {
  for (const start of Object.values(programs)) await once(start); // warm-up: caches, the session's services
  for (let i = 0; i < runs; i++) for (const [name, start] of Object.entries(programs)) results[name].push(await once(start));
}, () => service.close());
const med = (name, key) => median(results[name].map((r) => r[key]));
const range = (name) => `min ${Math.min(...results[name].map((r) => r.ms)).toFixed(0)}, max ${Math.max(...results[name].map((r) => r.ms)).toFixed(0)}`;
const ratio = med('widget', 'ms') / med('minimal', 'ms');
console.log(`${runs} runs each, in turns; medians:`);
console.log('exec -> first statement of app.js');
for (const name of Object.keys(programs))
  console.log(`  ${names[name].padEnd(32)} ${med(name, 'ms').toFixed(0)} ms (${range(name)})`);
console.log(`  widget / minimal, opaque         ${ratio.toFixed(2)}  (goal <= 0.8)`);
console.log('memory 3 s after the page started, whole process tree (goal for the widget: PSS <= 120 MiB)');
for (const name of Object.keys(programs)) {
  const tree = results[name].every((r) => r.treePss !== null) ? `, ${MiB(med(name, 'treePss'))} MiB counting only sharing inside the tree` : '';
  console.log(`  ${names[name].padEnd(32)} PSS ${MiB(med(name, 'pss'))} MiB, RSS ${MiB(med(name, 'rss'))} MiB${tree}`);
}
const last = results.widget.at(-1);
console.log(`  widget by process (last run): ${last.perProcess.map((p) => `${p.name} PSS ${MiB(p.Pss)}`).join(', ')}`);
