// The tests' own StatusNotifierWatcher and host (tests/sni-host), run as a program: one command per line in,
// one JSON answer per line out.
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';
import path from 'node:path';

const PROGRAM = path.join(process.env.KAVRINO_BUILD_DIR, 'tests/sni-host/sni-host');

export async function startSniHost({ hostRegistered = true } = {}) {
  const child = spawn(PROGRAM, hostRegistered ? [] : ['--no-host'], { stdio: ['pipe', 'pipe', 'inherit'] });
  const exited = new Promise((resolve) => child.on('exit', resolve));
  const lines = createInterface({ input: child.stdout });
  const waiting = [];
  lines.on('line', (line) => waiting.shift()?.(JSON.parse(line)));
  const next = () => new Promise((resolve) => waiting.push(resolve));
  const ready = await Promise.race([next(), exited.then(() => ({ ready: false }))]);
  if (!ready.ready) throw new Error('the StatusNotifierWatcher did not start');
  return {
    // Sends one command and resolves with its answer.
    send(command) {
      const answer = next();
      child.stdin.write(`${command}\n`);
      return answer;
    },
    // Ends the program: the watcher's name leaves the bus, as when a panel quits.
    async stop() {
      child.stdin.end();
      await exited;
    },
  };
}
