// The tests' own StatusNotifierWatcher and host (tests/sni-host), run as a program: one command per line in,
// one JSON answer per line out.
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';
import path from 'node:path';
import { ENDING_LIMIT_MS, within } from './limits.mjs';

// The program answers each command at once.
const ANSWER_LIMIT_MS = 15000;
const PROGRAM = path.join(process.env.KAVRINO_BUILD_DIR, 'tests/sni-host/sni-host');

export async function startSniHost({ hostRegistered = true } = {}) {
  const child = spawn(PROGRAM, hostRegistered ? [] : ['--no-host'], { stdio: ['pipe', 'pipe', 'inherit'] });
  const exited = new Promise((resolve) => child.on('exit', resolve));
  const lines = createInterface({ input: child.stdout });
  const waiting = [];
  lines.on('line', (line) => waiting.shift()?.(JSON.parse(line)));
  const next = (what) => within(new Promise((resolve) => waiting.push(resolve)), ANSWER_LIMIT_MS, what);
  const started = await Promise.race([next('the StatusNotifierWatcher to start'), exited.then(() => ({ ready: false }))])
    .catch((error) => ({ ready: false, error }));
  if (!started.ready) {
    child.kill('SIGKILL');
    throw started.error ?? new Error('the StatusNotifierWatcher ended before it started');
  }
  return {
    // Sends one command and resolves with its answer.
    send(command) {
      const answer = next(`the answer to ${command}`);
      child.stdin.write(`${command}\n`);
      return answer;
    },
    // Ends the program: the watcher's name leaves the bus, as when a panel quits.
    async stop() {
      child.stdin.end();
      await within(exited, ENDING_LIMIT_MS, 'the StatusNotifierWatcher to end');
    },
  };
}
