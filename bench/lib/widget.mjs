// Runs the benchmark build of the widget (bench/widget) and talks to it: its output lines are JSON objects,
// and each line written to it is the body of an async function that runs in its page.
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';

import { startFakeService } from '../../tests/fake-service/index.mjs';

export const TOKEN_PREFIX_SETTING = 'KAVRINO_TOKEN_PREFIX';

export function cacheSetting(buildDir, name) {
  const cache = fs.readFileSync(path.join(buildDir, 'CMakeCache.txt'), 'utf8');
  const m = new RegExp(`^${name}:[A-Z]+=(.*)$`, 'm').exec(cache);
  if (!m) throw new Error(`${name} is not set in ${buildDir}`);
  return m[1];
}

// The fake service on the port that the build's service address names.
export async function startServiceOfBuild(buildDir) {
  const url = new URL(cacheSetting(buildDir, 'KAVRINO_SERVICE_URL'));
  if (url.hostname !== '127.0.0.1') throw new Error(`the build talks to ${url.origin}, not to a loopback service`);
  return startFakeService({ port: Number(url.port) });
}

// A token in the session's secret store, where the widget looks for it; the fake service takes any.
export function storeToken(buildDir) {
  const token = `${cacheSetting(buildDir, TOKEN_PREFIX_SETTING)}bench-token`;
  execFileSync('secret-tool', ['store', '--label=bench', 'service', 'cz.fendal.kavrino-widget', 'account', 'api-key'],
    { input: token });
}

// A page script that stores a signed-in user and, optionally, a stopwatch that started a while ago, before
// the page reads its stored state.
export function signedInState({ running = false } = {}) {
  const state = {
    me: { id: 42, name: 'Jana Nováková' },
    running: running
      ? { id: 101, subject: 'Opravit přihlášení do administrace', projectName: 'Web Fendal', start: Date.now() - 3_600_000 }
      : null,
  };
  return `localStorage.setItem('kw:v1', ${JSON.stringify(JSON.stringify(state))});`;
}

function writeTemporary(text) {
  const file = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'bench-')), 'page-script.js');
  fs.writeFileSync(file, text);
  return file;
}

// Starts the benchmark widget; `pageScript` (a text) runs in its page before the page's own script. Other
// programs that speak the same lines take their arguments as `args`.
export function startWidget(executable, { pageScript = null, args = [], env = {} } = {}) {
  if (pageScript) args = [writeTemporary(pageScript)];
  const started = process.hrtime.bigint();
  const child = spawn(executable, args, { stdio: ['pipe', 'pipe', 'inherit'], env: { ...process.env, ...env } });
  const lines = [];
  const waiting = [];
  readline.createInterface({ input: child.stdout }).on('line', (line) => {
    const value = JSON.parse(line);
    const at = waiting.findIndex((w) => w.accepts(value));
    if (at >= 0) waiting.splice(at, 1)[0].resolve(value);
    else lines.push(value);
  });
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  exited.then(({ code, signal }) => {
    for (const w of waiting.splice(0)) w.reject(new Error(`the widget ended (${code ?? signal})`));
  });

  function next(accepts) {
    const at = lines.findIndex(accepts);
    if (at >= 0) return Promise.resolve(lines.splice(at, 1)[0]);
    return new Promise((resolve, reject) => waiting.push({ accepts, resolve, reject }));
  }

  const program = {
    pid: child.pid,
    started,
    // How the program's window was made (see-through or opaque, and WebKit's hardware-acceleration policy),
    // once its page has started.
    rendering: null,
    // The moment the page's script began, in ns after the start of the process.
    async pageStarted() {
      const mark = await next((v) => v.event === 'mark');
      program.rendering = mark.rendering;
      return Number(BigInt(mark.at_ns) - started);
    },
    // Runs `body` as an async function in the page; resolves with its JSON value or rejects with its error.
    async evaluate(body) {
      child.stdin.write(`${body.replace(/\n/g, ' ')}\n`);
      const answer = await next((v) => 'result' in v || 'error' in v);
      if ('error' in answer) throw new Error(answer.error);
      return answer.result;
    },
    async stop() {
      child.stdin.end();
      const { code, signal } = await exited;
      if (code !== 0) throw new Error(`the widget ended with ${code ?? signal}`);
    },
  };
  return program;
}

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

export function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

// The lines that every report begins with: the machine and how busy it is.
export function machineLine() {
  const [one, five] = os.loadavg();
  return `machine: ${os.cpus().length} cores, load average ${one.toFixed(1)} (1 min) ${five.toFixed(1)} (5 min)`;
}

// Runs the measurements and then the clean-up; prints the machine line, and when a measured call failed says
// so and exits non-zero, so that no figure is reported from a broken run.
export async function measureOrFail(measure, cleanUp) {
  let failure = null;
  try {
    await measure();
  } catch (error) {
    failure = error;
  } finally {
    await cleanUp();
  }
  console.log(machineLine());
  if (failure) {
    console.log(`FAILED: ${failure.message}`);
    process.exit(1);
  }
}
