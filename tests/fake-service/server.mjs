// The fake service as a process for tests that are not written in JavaScript.
// Usage: node server.mjs [--port N] [--tls]
// Prints one JSON line {"port": N, "url": "...", "certificate": "<PEM, with --tls>"} once it listens; ends on
// SIGTERM or when stdin closes.
import { startFakeService } from './index.mjs';

function parseArguments(args) {
  const options = { port: 0, tls: false };
  for (let i = 0; i < args.length; i++) {
    if (args[i] === '--tls') options.tls = true;
    else if (args[i] === '--port' && /^\d+$/.test(args[i + 1] ?? '')) options.port = Number(args[++i]);
    else {
      process.stderr.write(`unknown argument ${args[i]}\nusage: node server.mjs [--port N] [--tls]\n`);
      process.exit(2);
    }
  }
  return options;
}

const service = await startFakeService(parseArguments(process.argv.slice(2)));
process.stdout.write(`${JSON.stringify({ port: service.port, url: service.url, certificate: service.certificate })}\n`);

const stop = async () => {
  await service.close();
  process.exit(0);
};
process.on('SIGTERM', stop);
process.stdin.on('end', stop);
process.stdin.resume();
