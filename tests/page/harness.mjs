// Serves the build's substituted page on 127.0.0.1 under the shell's content-security policy and opens it in
// Debian's Chromium: in demo mode (no shell API object) or with a scripted stand-in of the shell's API.
// Every page gets a browser context of its own, so every test starts with an empty local storage.
import { createServer } from 'node:http';
import { createHash } from 'node:crypto';
import { readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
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

// A stand-in of the shell's API object. `replies` maps a command to { value } or { error } (the rejection
// text); the page's calls are recorded in window.__fake.calls, and tests may change the replies later.
function installFakeShell(replies) {
  const fake = { calls: [], replies };
  window.__fake = fake;
  window.__TRELLIS__ = {
    core: {
      invoke(cmd, args) {
        fake.calls.push({ cmd, args: JSON.parse(JSON.stringify(args ?? null)) });
        const reply = fake.replies[cmd];
        if (reply && 'error' in reply) return Promise.reject(reply.error);
        return Promise.resolve(reply ? reply.value : null);
      },
    },
  };
}

function watchPolicyViolations() {
  window.__violations = [];
  document.addEventListener('securitypolicyviolation', (e) => {
    window.__violations.push(`${e.violatedDirective}: ${e.blockedURI || e.sample}`);
  });
}

const CHROMIUM_ARGS = ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking',
  '--disable-component-update', '--no-first-run', '--disable-sync'];

// Registers the browser and the server for the calling test file and returns `open`.
//
// open(options) loads the page in a fresh context and resolves with { page, errors }:
// - shell: replies of the scripted shell API object; absent means demo mode;
// - stored: a text put under the page's storage key before the script runs, at every load of the page;
// - now: a fixed wall-clock time (Date or ms) for Date.now and new Date;
// - timezoneId, viewport: of the context (default Europe/Prague, 340 x 480, the window's size);
// - bypassCSP: the page's content-security policy is not enforced, so that markup which would run shows it.
// `errors` collects console errors and uncaught exceptions; a test that leaves any there fails.
export function usePage() {
  let browser;
  let server;
  let opened = [];

  before(async () => {
    server = await startServer();
    browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: CHROMIUM_ARGS });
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

  return async function open({ shell, stored, now, timezoneId = 'Europe/Prague', viewport, bypassCSP = false } = {}) {
    const context = await browser.newContext({
      timezoneId, viewport: viewport ?? { width: 340, height: 480 }, bypassCSP,
    });
    const page = await context.newPage();
    const errors = [];
    opened.push({ context, errors });
    page.on('console', (msg) => { if (msg.type() === 'error') errors.push(msg.text()); });
    page.on('pageerror', (err) => errors.push(String(err)));
    await page.addInitScript(watchPolicyViolations);
    if (shell) await page.addInitScript(installFakeShell, shell);
    if (stored !== undefined) {
      await page.addInitScript(([key, text]) => localStorage.setItem(key, text), [STORE_KEY, stored]);
    }
    if (now !== undefined) await page.clock.setFixedTime(now);
    await page.goto(`http://127.0.0.1:${server.address().port}/index.html`);
    return { page, errors };
  };
}

// The text stored under the page's key, or null.
export function storedText(page) {
  return page.evaluate((key) => localStorage.getItem(key), STORE_KEY);
}
