// The scene of a journey through the real widget: a notification area and a compositor on the session's
// display, the fake service on the test build's port, and widgets started with a stored state of their own,
// read and operated as a person would (./page.mjs). A journey that fails leaves behind what shows why: a
// screenshot, the widgets' standard error, the requests that the service received and the fields typed into.
import { spawnSync, execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, existsSync, readdirSync, writeFileSync } from 'node:fs';
import { homedir } from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { startFakeService } from '../../fake-service/index.mjs';
import { TOOL_LIMIT_MS } from './limits.mjs';
import { ACCESSIBLE, pageOf } from './page.mjs';
import {
  startCompositor, startWidget, startTrayHost, findMainWindow, findTrayIcon, processTree, webProcessOf, waitFor,
  xprop,
} from './widget.mjs';

export const SERVICE_PORT = Number(process.env.KAVRINO_FAKE_SERVICE_PORT);
// A token of the test build's prefix; the fake service takes any. Never printed.
export const TOKEN = 'kvr_pat_journey-0123456789abcdef';
const KEY_ITEM = ['service', 'cz.fendal.kavrino-widget', 'account', 'api-key'];
const ARTEFACTS = path.join(process.env.KAVRINO_BUILD_DIR, 'e2e-artefacts');

// The scene of the test file, whose requests a failed journey keeps.
let fileScene = null;

// A notification area, a compositor and the fake service for the journeys of one test file. The service can
// be stopped and started again (an outage); `log()` holds what every one of its runs received.
export function useScene() {
  let tray;
  let compositor;
  let service;
  let earlierLogs = [];
  const scene = {
    service: () => service,
    log: () => [...earlierLogs, ...(service?.log() ?? [])],
    async stopService() {
      earlierLogs = scene.log();
      const stopping = service;
      service = null;
      await stopping.close();
    },
    async startService() {
      service = await startFakeService({ port: SERVICE_PORT });
    },
  };
  before(async () => {
    tray = await startTrayHost();
    compositor = await startCompositor();
    await scene.startService();
  });
  after(async () => {
    await service?.close();
    await compositor?.stop();
    await tray?.stop();
  });
  fileScene = scene;
  return scene;
}

// Where a widget keeps its page's storage: a fresh one is a first start. It lies in the test session's home,
// which goes with the session.
export function freshDataHome() {
  return mkdtempSync(path.join(homedir(), 'journey-'));
}

function isGone(pid) {
  return !existsSync(`/proc/${pid}`);
}

// Starts the widget on a stored state and waits until its page has drawn the running strip. The widget joins
// `started` at once, so that it can be killed however its start went.
async function launchWidget({ dataHome, scale = 1 }, started) {
  const widget = startWidget({ env: { ...ACCESSIBLE, XDG_DATA_HOME: dataHome, GDK_SCALE: String(scale) } });
  const pid = widget.child.pid;
  let tree = [pid];
  // The widget's end is complete when WebKit's processes have ended too: only then is its storage final.
  const ended = async () => {
    const result = await widget.ended();
    await waitFor(() => tree.every(isGone), { what: "the widget's processes to end" });
    return result;
  };
  const launched = {
    ...widget,
    pid,
    dataHome,
    page: pageOf(pid, { scale }),
    ended,
    trayIcon: () => waitFor(() => findTrayIcon(pid), { what: 'the tray icon' }),
    webProcess: () => webProcessOf(pid),
    // As a crash would: the process ends at once, whatever it was doing.
    async kill() {
      if (widget.child.exitCode === null && widget.child.signalCode === null) widget.child.kill('SIGKILL');
      return ended();
    },
  };
  started.push(launched);
  launched.windowId = await waitFor(() => findMainWindow(pid), { what: 'the widget window' });
  await launched.page.control('btn-run');
  // WebKit's web and network processes run by now; the network process writes the page's storage.
  tree = processTree(pid);
  return launched;
}

// The tray icon's title, which carries the running stopwatch as H:MM (empty: none runs).
export function trayTitle(iconId) {
  return /= "(.*)"$/.exec(xprop(iconId, '_NET_WM_NAME'))?.[1] ?? '';
}

export function storedToken() {
  try {
    return execFileSync('secret-tool', ['lookup', ...KEY_ITEM],
      { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'], timeout: TOOL_LIMIT_MS });
  } catch {
    return null; // no such item
  }
}

export function forgetStoredToken() {
  // secret-tool fails when there is nothing to clear: that is the state wanted.
  spawnSync('secret-tool', ['clear', ...KEY_ITEM], { stdio: 'ignore', timeout: TOOL_LIMIT_MS });
}

// The time entries that reached the service, as it parsed their bodies, with the text as sent.
export function timeEntryPosts(log) {
  return log.filter((r) => r.method === 'POST' && r.path === '/v1/time_entries.json')
    .map((r) => ({ text: r.body, entry: JSON.parse(r.body).timeEntry }));
}

// The page's stored record as the widget left it, in WebKit's local-storage database: a table of keys and
// UTF-16 values. Read and written only while no widget runs on it.
function pageStore(dataHome) {
  const file = readdirSync(dataHome, { recursive: true }).find((name) => name.endsWith('.localstorage'));
  return (sql) => execFileSync('sqlite3', [path.join(dataHome, file), sql], { encoding: 'utf8', timeout: TOOL_LIMIT_MS })
    .trim();
}

export function storedPageState(dataHome) {
  const hex = pageStore(dataHome)("SELECT hex(value) FROM ItemTable WHERE key = 'kw:v1'");
  return JSON.parse(Buffer.from(hex, 'hex').toString('utf16le'));
}

// Changes the stored record as an earlier session could have left it.
export function changeStoredPageState(dataHome, change) {
  const state = storedPageState(dataHome);
  change(state);
  const hex = Buffer.from(JSON.stringify(state), 'utf16le').toString('hex');
  pageStore(dataHome)(`UPDATE ItemTable SET value = X'${hex}' WHERE key = 'kw:v1'`);
}

export function screenshot(name) {
  mkdirSync(ARTEFACTS, { recursive: true });
  const file = path.join(ARTEFACTS, `${name}.png`);
  execFileSync('sh', ['-c', 'xwd -root -silent | xwdtopnm 2>/dev/null | pnmtopng > "$1"', 'sh', file],
    { timeout: TOOL_LIMIT_MS });
  return file;
}

// One line a request: when it came (ms since the service started), what it asked and whether it carried a
// token (never the token).
function requestLines(log) {
  return log.map((r) => `${String(r.at).padStart(7)} ms  ${r.method} ${r.path}  ` +
    `token: ${/^Bearer \S/.test(r.headers.authorization ?? '') ? 'yes' : 'no'}\n`).join('');
}

// Beside the screenshot: the standard error of the test's widgets and the service's requests, when it has one.
export function keepWidgetArtefacts(name, { stderr, log }) {
  mkdirSync(ARTEFACTS, { recursive: true });
  writeFileSync(artefactFile(name, 'stderr'), stderr);
  if (log) writeFileSync(artefactFile(name, 'requests'), requestLines(log));
  return artefactFile(name, '*');
}

function artefactFile(name, kind) {
  return path.join(ARTEFACTS, `${name}.${kind}.txt`);
}

// A journey's: each widget's standard error, the fields typed into, and the scene's requests.
async function keepArtefacts(name, widgets) {
  const sections = await Promise.all(widgets.map(async (widget, n) => {
    const fields = await widget.page.typedFields().catch((error) => [`not read: ${error.message}`]);
    return { head: `== widget ${n + 1} (pid ${widget.pid})\n`, stderr: widget.stderr(), fields: fields.join('\n') };
  }));
  const kept = keepWidgetArtefacts(name,
    { stderr: sections.map((s) => s.head + s.stderr).join('\n'), log: fileScene?.log() });
  const typedInto = sections.filter((s) => s.fields);
  if (typedInto.length) {
    writeFileSync(artefactFile(name, 'fields'), typedInto.map((s) => `${s.head}${s.fields}\n`).join(''));
  }
  return kept;
}

// A test that keeps a screenshot of the whole screen and the artefacts above when it fails, named after it.
// The journey starts its widgets through `launch`, so that they are still on the screen for the screenshot
// and are killed after it.
export function journey(name, body) {
  test(name, async (t) => {
    const widgets = [];
    const launch = (options) => launchWidget(options, widgets);
    try {
      await body({ launch, t });
    } catch (error) {
      const base = name.replace(/[^\p{L}\p{N}]+/gu, '-').replace(/^-|-$/g, '');
      t.diagnostic(`screenshot: ${screenshot(base)}`);
      t.diagnostic(`artefacts: ${await keepArtefacts(base, widgets)}`);
      throw error;
    } finally {
      for (const widget of widgets) await widget.kill();
    }
  });
}
