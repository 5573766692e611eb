// Starts the probe several times and prints the medians: exec to the first statement of the page script,
// and the memory of the widget with its WebKit processes once the page is shown.
import { spawn } from 'node:child_process';

const [probe, runsText = '11'] = process.argv.slice(2);
const runs = Number(runsText);

function once() {
  return new Promise((resolve, reject) => {
    const started = process.hrtime.bigint();
    const child = spawn(probe, [], { stdio: ['ignore', 'pipe', 'ignore'] });
    let out = '';
    child.stdout.on('data', (chunk) => { out += chunk; });
    child.on('exit', (code) => {
      if (code !== 0) return reject(new Error(`probe exited with ${code}`));
      const report = JSON.parse(out.trim().split('\n').pop());
      resolve({ ms: Number(BigInt(report.mark_ns) - started) / 1e6, ...report });
    });
  });
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
};

const results = [];
for (let i = 0; i < runs; i++) results.push(await once());
console.log(`runs: ${runs}`);
console.log(`exec -> first statement of app.js: median ${median(results.map((r) => r.ms)).toFixed(1)} ms ` +
  `(min ${Math.min(...results.map((r) => r.ms)).toFixed(1)}, max ${Math.max(...results.map((r) => r.ms)).toFixed(1)})`);
console.log(`memory once shown: RSS ${(median(results.map((r) => r.rss_kb)) / 1024).toFixed(1)} MiB, ` +
  `PSS ${(median(results.map((r) => r.pss_kb)) / 1024).toFixed(1)} MiB over ${median(results.map((r) => r.processes))} processes`);
console.log(`PSS by process (last run): ${results.at(-1).per_process}`);
