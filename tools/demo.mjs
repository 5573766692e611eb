// Starts the widget of a test build against a local stand-in of the service (tests/fake-service with its
// default data), in a home directory, D-Bus session and keyring of its own, so that the user's own token and
// stored state are never touched. Ctrl+C stops everything it started.
// Usage: node tools/demo.mjs <test build dir> <port>   (the port named by the build's service address)
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { startFakeService } from '../tests/fake-service/index.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const [buildDir, port] = process.argv.slice(2);
if (!buildDir || !/^\d+$/.test(port ?? '')) {
  console.error('usage: node tools/demo.mjs <test build dir> <port>');
  process.exit(2);
}

// A build setting as CMake recorded it.
function buildSetting(name) {
  const cache = readFileSync(path.join(buildDir, 'CMakeCache.txt'), 'utf8');
  return cache.match(new RegExp(`^${name}:[A-Z]+=(.*)$`, 'm'))?.[1];
}

// The user's XDG directories would lead the widget and the keyring back to the user's own files.
function privateEnvironment(home) {
  const env = { ...process.env, HOME: home };
  for (const name of ['XDG_DATA_HOME', 'XDG_CONFIG_HOME', 'XDG_CACHE_HOME', 'XDG_STATE_HOME', 'XDG_RUNTIME_DIR',
    'DBUS_SESSION_BUS_ADDRESS']) {
    delete env[name];
  }
  return env;
}

const service = await startFakeService({ port: Number(port) }).catch((error) => {
  console.error(`the stand-in of the service cannot listen on port ${port}: ${error.message}`);
  process.exit(1);
});
const home = mkdtempSync(path.join(tmpdir(), 'kavrino-demo-'));
console.log(`Kavrino widget: a demo against a local stand-in of the service at ${service.url}.
It keeps its token and data in ${home}, with a D-Bus session and keyring of its own.
Sign in with this token, which the stand-in accepts: ${buildSetting('KAVRINO_TOKEN_PREFIX')}demo-token
Ctrl+C ends the demo.`);

// A process group of its own, so that stopping it reaches the bus, the keyring and the widget's web processes.
const session = spawn('dbus-run-session',
  ['--', path.join(root, 'tests/in-keyring-session'), path.join(buildDir, 'native/kavrino-widget')],
  { env: privateEnvironment(home), stdio: 'inherit', detached: true });
const ended = once(session, 'exit');

let stopping = false;
async function stop() {
  if (stopping) return;
  stopping = true;
  if (session.exitCode === null && session.signalCode === null) process.kill(-session.pid, 'SIGTERM');
  const [code] = await ended;
  await service.close();
  rmSync(home, { recursive: true, force: true });
  process.exit(code ?? 0);
}
process.on('SIGINT', stop);
process.on('SIGTERM', stop);
ended.then(stop);
