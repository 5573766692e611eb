// Starts the fake service, runs the api benchmark against it and stops the service again.
// Usage: node bench/http/run.mjs <api_bench executable>
import { spawn } from 'node:child_process';
import { once } from 'node:events';

import { startFakeService } from '../../tests/fake-service/index.mjs';
import { machineLine } from '../lib/widget.mjs';

console.log(machineLine());
const fake = await startFakeService({ port: 0 });
try {
  const bench = spawn(process.argv[2], [fake.url], { stdio: 'inherit' });
  const [code] = await once(bench, 'exit');
  process.exitCode = code ?? 1;
} finally {
  await fake.close();
}
