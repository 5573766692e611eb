// Memory of the widget over a simulated day: its page's own functions driven fast in the real widget against
// the loopback fake service, 86,400 ticks (the stopwatch's clock moved on a second each time, so every tick
// shows a new time and each minute sends a new tray title), 480 refreshes and 200 stops, each followed by a
// new start. Memory is read after a warm-up hour and after the day, each time once garbage collection was
// forced (the page's JavaScript heap, then the free memory of both processes' allocators).
// Usage: node bench/day/run.mjs <bench-widget> <build dir> [runs, default 3]; bench/day/run builds it.
import path from 'node:path';

import { MiB, processTree, treeMemory } from '../lib/process_tree.mjs';
import {
  measureOrFail, median, signedInState, sleep, startServiceOfBuild, startWidget, storeToken,
} from '../lib/widget.mjs';

const [executable, buildDir, runsText = '3'] = process.argv.slice(2);
const runs = Number(runsText);
const extensions = path.join(path.dirname(executable), 'extensions');

// One simulated hour: 3,600 ticks, a refresh every 180 ticks and a stop every 432 ticks of the day.
const simulateHour = (hour) => `
  const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
  for (let i = 0; i < 3600; i++) {
    const second = ${hour} * 3600 + i;
    state.running.start -= 1000;
    tick();
    if (second % 180 === 0) await refresh();
    if (second % 432 === 0) {
      const id = state.running.id;
      await stop();
      await start(id);
    }
    if (i % 10 === 0) await frame();
  }
  if (!state.running) throw new Error('the stopwatch stopped running');
  return state.queue.length;`;

async function memoryAfterCollecting(widget) {
  const jsHeap = await widget.evaluate(`benchCollectGarbage();
    await window.__TRELLIS__.core.invoke('plugin:bench|release_free_memory');
    return benchHeapSize();`);
  await sleep(3000);
  return { jsHeap, ...treeMemory(processTree(widget.pid)) };
}

async function oneDay() {
  const widget = startWidget(executable, {
    pageScript: signedInState({ running: true }),
    env: { BENCH_WEB_EXTENSIONS: extensions },
  });
  try {
    await widget.pageStarted();
    await widget.evaluate(`
      for (let i = 0; i < 300 && !session.mine.length; i++) await new Promise((r) => setTimeout(r, 100));
      if (!session.mine.length) throw new Error('the first refresh loaded no tasks');`);
    await widget.evaluate(simulateHour(0));
    const before = await memoryAfterCollecting(widget);
    let queued = 0;
    for (let hour = 1; hour <= 24; hour++) queued = await widget.evaluate(simulateHour(hour));
    const after = await memoryAfterCollecting(widget);
    return { before, after, queued };
  } finally {
    await widget.stop();
  }
}

const service = await startServiceOfBuild(buildDir);
storeToken(buildDir);
const days = [];
await measureOrFail(async () => {
  for (let i = 0; i < runs; i++) days.push(await oneDay());
}, () => service.close());
const growth = (key) => median(days.map((d) => d.after[key] - d.before[key]));
console.log(`${runs} simulated days (86,400 ticks, 480 refreshes, 200 stops each); medians:`);
console.log(`  after the warm-up hour  PSS ${MiB(median(days.map((d) => d.before.pss)))} MiB`);
console.log(`  after the day           PSS ${MiB(median(days.map((d) => d.after.pss)))} MiB`);
console.log(`  growth over the day     PSS ${MiB(growth('pss'))} MiB (goal <= 5)`);
if (days.every((d) => d.before.treePss !== null))
  console.log(`                          ${MiB(growth('treePss'))} MiB counting only sharing inside the tree`);
console.log(`  of which the page's JavaScript heap ${MiB(growth('jsHeap'))} MiB`);
// Growth by process; counting only sharing inside the tree where it can, as the kernel's PSS drifts with
// whatever else runs on the machine.
const key = days.every((d) => d.before.treePss !== null) ? 'TreePss' : 'Pss';
// The UI process, the root of the tree, is the native side: every command's token read and HTTP exchange.
const uiGrowth = median(days.map((d) => d.after.perProcess[0][key] - d.before.perProcess[0][key]));
console.log(`  of which the UI process (${days[0].after.perProcess[0].name}) ${MiB(uiGrowth, 2)} MiB (${key}; goal <= 0.5)`);
for (const [i, day] of days.entries()) {
  console.log(`  day ${i + 1} (${key}): ${day.after.perProcess.map((p) => {
    const before = day.before.perProcess.find((b) => b.name === p.name);
    return `${p.name} ${before ? MiB(p[key] - before[key]) : '?'}`;
  }).join(', ')} MiB; time entries left queued: ${day.queued}`);
}
if (days.some((d) => d.queued > 0)) {
  console.log('FAILED: time entries stayed in the queue');
  process.exitCode = 1;
}
