// Round trips of the page's calls in the real widget, timed by the page itself: has_key (a secret-store read
// on every call) and a sequential api call to the loopback fake service, each beside its baselines: the
// bridge alone (a platform call that touches neither store nor network), the bridge with two bare round trips
// to the Secret Service (the least that a read of the token in two calls costs), and plain libcurl to the
// same route.
// The page's clock ticks in whole milliseconds, so calls are timed in batches and each batch gives its mean.
// Usage: node bench/calls/run.mjs <bench-widget> <build dir> [rounds, default 40]; bench/calls/run builds it.
import { measureOrFail, median, startServiceOfBuild, startWidget, storeToken } from '../lib/widget.mjs';

const [executable, buildDir, roundsText = '40'] = process.argv.slice(2);
const rounds = Number(roundsText);
const batch = 25;
const route = '/api/users/current';

const calls = {
  bridge: `await window.__TRELLIS__.core.invoke('plugin:app|version')`,
  store_floor: `await window.__TRELLIS__.core.invoke('plugin:bench|ping_secret_service')`,
  has_key: `if (await window.__TRELLIS__.core.invoke('has_key') !== true) throw new Error('has_key did not find the token')`,
  api: `await window.__TRELLIS__.core.invoke('api', { method: 'GET', path: '${route}' })`,
};

// Milliseconds per call, the mean of one batch.
const timeBatch = (call) => `
  const start = performance.now();
  for (let i = 0; i < ${batch}; i++) { ${call}; }
  return (performance.now() - start) / ${batch};`;

const service = await startServiceOfBuild(buildDir);
storeToken(buildDir);
const samples = { bridge: [], store_floor: [], has_key: [], api: [], curl: [] };
await measureOrFail(async () => {
  const widget = startWidget(executable);
  try {
    await widget.pageStarted();
    for (const call of Object.values(calls)) await widget.evaluate(timeBatch(call)); // warm-up
    let curlFailures = 0;
    for (let round = 0; round < rounds; round++) {
      for (const [name, call] of Object.entries(calls)) samples[name].push(await widget.evaluate(timeBatch(call)));
      const curl = await widget.evaluate(
        `return await window.__TRELLIS__.core.invoke('plugin:bench|plain_curl', { path: '${route}', calls: ${batch} })`);
      samples.curl.push(curl.median_ms);
      curlFailures += curl.failures;
    }
    if (curlFailures) throw new Error(`${curlFailures} plain libcurl calls failed`);
  } finally {
    await widget.stop();
  }
}, () => service.close());

const ms = (name) => median(samples[name]);
console.log(`${rounds} rounds of ${batch} sequential calls each, interleaved; medians of the rounds, per call:`);
console.log(`  bridge alone (plugin:app|version)  ${ms('bridge').toFixed(3)} ms`);
console.log(`  bridge + 2 store round trips       ${ms('store_floor').toFixed(3)} ms  (D-Bus Peer.Ping to the Secret Service)`);
console.log(`  has_key                            ${ms('has_key').toFixed(3)} ms  (goal <= 1 ms)`);
console.log(`  api GET ${route}       ${ms('api').toFixed(3)} ms`);
console.log(`  plain libcurl, same route          ${ms('curl').toFixed(3)} ms  (a fresh handle per request)`);
console.log(`  api over plain libcurl             ${(ms('api') - ms('curl')).toFixed(3)} ms  (goal <= 1.5 ms)`);
console.log(`  least possible over plain libcurl  ${ms('store_floor').toFixed(3)} ms  (bridge + 2 store round trips)`);
