// Serves the build's substituted page on 127.0.0.1 under the shell's content-security policy and opens it in
// Debian's Chromium: in demo mode (no shell API object) or with a scripted stand-in of the shell's API.
// Every page gets a browser context of its own, so every test starts with an empty local storage.
import { createServer } from 'node:http';
import { createHash } from 'node:crypto';
import { readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, afterEach, before } from 'node:test';
import { chromium } from 'playwright-core';

export const STORE_KEY = 'kw:v1';

export const pageDir = process.env.KAVRINO_PAGE_DIR;
if (!pageDir) throw new Error('KAVRINO_PAGE_DIR is not set: run the page tests through tests/run-all');

export function pageFile(name) {
  return readFileSync(path.join(pageDir, name), 'utf8');
}

const CONTENT_TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.svg': 'image/svg+xml',
};

// The policy the shell sends with the page: the configured directives plus the script's hash.
export const CSP = "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; script-src 'self' " +
  `'sha256-${createHash('sha256').update(readFileSync(path.join(pageDir, 'app.js'))).digest('base64')}'`;

function startServer() {
  const files = new Map(readdirSync(pageDir).map((name) => [`/${name}`, readFileSync(path.join(pageDir, name))]));
  const server = createServer((req, res) => {
    const key = new URL(req.url, 'http://127.0.0.1').pathname;
    const body = files.get(key);
    if (key === '/favicon.ico') {
      res.writeHead(204).end(); // Chromium asks for it on its own; the shell never does
      return;
    }
    if (!body) {
      res.writeHead(404).end();
      return;
    }
    const headers = { 'Content-Type': CONTENT_TYPES[path.extname(key)] ?? 'application/octet-stream' };
    if (key.endsWith('.html')) headers['Content-Security-Policy'] = CSP;
    res.writeHead(200, headers).end(body);
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => resolve(server));
  });
}

// The shell's own page scripts run against a scripted native side: they post their JSON messages into the
// channel below instead of WebKit's. `replies` maps a command (or "plugin:<plugin>|<command>") to { value } or
// { error } (the rejection text); a test may instead set window.__fake.respond = (cmd, args) => reply, whose
// answer (a reply or a promise of one) wins when it is not undefined. The page's calls are recorded in
// window.__fake.calls as { cmd, args }.
function installFakeChannel(replies) {
  const fake = { calls: [], replies, respond: null, held: {} };
  window.__fake = fake;
  const answer = async (cmd, args) => {
    let reply = (fake.respond && await fake.respond(cmd, args)) ?? fake.replies[cmd];
    if (reply && 'hold' in reply) reply = await new Promise((resolve) => { (fake.held[reply.hold] ||= []).push(resolve); });
    if (reply && 'error' in reply) return JSON.stringify({ err: reply.error });
    return JSON.stringify({ ok: reply ? reply.value ?? null : null });
  };
  window.webkit = {
    messageHandlers: {
      trellis: {
        postMessage(text) {
          const { cmd, payload } = JSON.parse(text);
          fake.calls.push({ cmd, args: payload });
          return answer(cmd, payload);
        },
      },
    },
  };
}

const SHELL_SCRIPTS = ['api.js', 'updater.js', 'process.js']
  .map((name) => fileURLToPath(new URL(`../../shell/js/${name}`, import.meta.url)));

function watchPolicyViolations() {
  window.__violations = [];
  document.addEventListener('securitypolicyviolation', (e) => {
    window.__violations.push(`${e.violatedDirective}: ${e.blockedURI || e.sample}`);
  });
}

// Playwright waits up to 3 minutes for the browser, longer than a page file may take; it starts in seconds.
const LAUNCH_LIMIT_MS = 30000;
// What the helpers below wait for in the page happens within moments.
const PAGE_WAIT_LIMIT_MS = 10000;

// Waits until `fn(arg)` holds in the page; a limit reached names what was awaited.
async function waitInPage(page, what, fn, arg) {
  try {
    await page.waitForFunction(fn, arg, { timeout: PAGE_WAIT_LIMIT_MS });
  } catch (error) {
    if (error.name !== 'TimeoutError') throw error;
    throw new Error(`timed out after ${PAGE_WAIT_LIMIT_MS / 1000} s waiting for ${what}`);
  }
}

const CHROMIUM_ARGS = ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking',
  '--disable-component-update', '--no-first-run', '--disable-sync'];

// Registers the browser and the server for the calling test file and returns `open`.
//
// open(options) loads the page in a fresh context and resolves with { page, errors }:
// - shell: replies of the scripted native side behind the shell's page scripts; absent means demo mode;
// - routes: replies by route (see serve) that win over `shell` from the page's first call on;
// - stored: a text put under the page's storage key before the script first runs (not again on a reload);
// - now: a fixed wall-clock time (Date or ms) for Date.now and new Date;
// - timers: the page's clock and timers stand still at `now` and move only when the test runs them
//   (page.clock.runFor);
// - timezoneId, viewport, colorScheme: of the context (default Europe/Prague, 340 x 480 as the window, dark);
// - bypassCSP: the page's content-security policy is not enforced, so that markup which would run shows it.
// `errors` collects console errors and uncaught exceptions; a test that leaves any there fails.
export function usePage() {
  let browser;
  let server;
  let opened = [];

  before(async () => {
    server = await startServer();
    browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: CHROMIUM_ARGS, timeout: LAUNCH_LIMIT_MS });
  });

  after(async () => {
    await browser?.close();
    await new Promise((resolve) => server ? server.close(resolve) : resolve());
  });

  afterEach(async () => {
    const pages = opened;
    opened = [];
    await Promise.all(pages.map(({ context }) => context.close()));
    const errors = pages.flatMap((p) => p.errors);
    if (errors.length) throw new Error(`the page reported errors:\n${errors.join('\n')}`);
  });

  return async function open({
    shell, routes, stored, now, timers = false, timezoneId = 'Europe/Prague', viewport, colorScheme = 'dark',
    bypassCSP = false,
  } = {}) {
    const context = await browser.newContext({
      timezoneId, colorScheme, viewport: viewport ?? { width: 340, height: 480 }, bypassCSP,
    });
    const page = await context.newPage();
    const errors = [];
    opened.push({ context, errors });
    page.on('console', (msg) => { if (msg.type() === 'error') errors.push(msg.text()); });
    page.on('pageerror', (err) => errors.push(String(err)));
    await page.addInitScript(watchPolicyViolations);
    if (shell) {
      await page.addInitScript(installFakeChannel, shell);
      for (const script of SHELL_SCRIPTS) await page.addInitScript({ path: script });
      if (routes) await page.addInitScript(answerByRoute, routes);
    }
    if (stored !== undefined) {
      // Only at the first load: a reload must find what the page itself stored.
      await page.addInitScript(([key, text]) => {
        if (sessionStorage.getItem('stored-once')) return;
        sessionStorage.setItem('stored-once', '1');
        localStorage.setItem(key, text);
      }, [STORE_KEY, stored]);
    }
    if (timers) {
      // The installed clock runs until it is paused, and a pause may only go forward: started a minute early,
      // it is paused at `now` however long a busy machine takes between the two calls.
      await page.clock.install({ time: new Date(now).getTime() - 60e3 });
      await page.clock.pauseAt(now);
    } else if (now !== undefined) {
      await page.clock.setFixedTime(now);
    }
    await page.goto(`http://127.0.0.1:${server.address().port}/index.html`);
    return { page, errors };
  };
}

// The text stored under the page's key, or null.
export function storedText(page) {
  return page.evaluate((key) => localStorage.getItem(key), STORE_KEY);
}

// Waits until the page's start-up has shown the sign-in panel (no user stored) or asked for the token and
// acted on the answer, then forgets the calls made so far, so that a test sees only the calls of what it does
// next.
export async function startedUp(page) {
  await waitInPage(page, 'the start-up: the sign-in panel or the token check',
    () => !$('login').hidden || window.__fake.calls.some((c) => c.cmd === 'has_key'));
  await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 0)));
  await page.evaluate(() => { window.__fake.calls.length = 0; });
}

// As after a refresh that found the stored user's own token in the keyring: from now on the page sends the
// user's changes (time entries, pins, closes) with it.
export function knowOwnKey(page) {
  return page.evaluate(() => setKeyOwner(state.me));
}

// Answers the page's commands by route: `routes` is a list of [prefix, reply], first match wins, where the key
// matched is "GET /path?query" for api, "gql <query text>" for gql, and the command name for anything else.
// A reply is { value } or { error }, or { hold: name } to keep the call waiting until release(page, name, reply).
export async function serve(page, routes) {
  await page.evaluate(answerByRoute, routes);
}

function answerByRoute(routes) {
  window.__fake.respond = (cmd, args) => {
    const key = cmd === 'api' ? `${args.method} ${args.path}` : cmd === 'gql' ? `gql ${args.query}` : cmd;
    return routes.find(([prefix]) => key.startsWith(prefix))?.[1];
  };
}

// Answers the oldest call held under `name`; resolves once there was one to answer.
export async function release(page, name, reply = { value: null }) {
  await waitInPage(page, `a call held under "${name}"`, (n) => window.__fake.held?.[n]?.length > 0, name);
  await page.evaluate(([n, r]) => window.__fake.held[n].shift()(r), [name, reply]);
}

// The recorded calls, optionally only those of one command.
export function callsOf(page, cmd) {
  return page.evaluate((c) => window.__fake.calls.filter((call) => !c || call.cmd === c), cmd);
}

// Lets every promise the page has settled run its continuations, and one round of timers.
export function settle(page) {
  return page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 0)));
}
