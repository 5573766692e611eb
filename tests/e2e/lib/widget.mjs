// Drives the real widget inside the test session (tests/with-session): start it, find its window, read
// window properties with xdotool/xprop, and stop it.
import { spawn, spawnSync, execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { setTimeout as sleep } from 'node:timers/promises';
import { ENDING_LIMIT_MS, TOOL_LIMIT_MS, within } from './limits.mjs';

export const WIDGET = process.env.KAVRINO_WIDGET;
const X_PING = `${process.env.KAVRINO_BUILD_DIR}/tests/e2e/x-ping`;

// Runs one of the session's tools and returns its output. A failure names the tool and its first argument
// only: the others may be text typed into the widget, the token among it.
export function x(command, ...args) {
  try {
    return execFileSync(command, args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'], timeout: TOOL_LIMIT_MS })
      .trim();
  } catch (error) {
    const tool = [command, args[0]].filter(Boolean).join(' ');
    if (error.code === 'ETIMEDOUT') throw new Error(`${tool} did not end within ${TOOL_LIMIT_MS / 1000} s`);
    throw new Error(`${tool} failed (${error.status ?? error.signal}): ${String(error.stderr ?? '').trim()}`);
  }
}

// Looks again and again until `check` gives something truthy, and returns that. Each look is bounded by the
// tools it runs; a limit reached names what was awaited and why the last look failed, if it did.
export async function waitFor(check, { timeout = 15000, interval = 100, what = 'condition' } = {}) {
  const deadline = Date.now() + timeout;
  for (;;) {
    let failure = '';
    try {
      const value = await check();
      if (value) return value;
    } catch (error) {
      failure = ` (the last look failed: ${error.message})`; // not yet
    }
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}${failure}`);
    await sleep(interval);
  }
}

// Starts the widget (the build's, or a copy at `executable`); `exited` resolves with {code, signal, stderr} when
// it ends, `ended()` too, or fails when it has not ended within 20 s.
export function startWidget({ env = {}, args = [], executable = WIDGET } = {}) {
  const child = spawn(executable, args, { env: { ...process.env, ...env }, stdio: ['ignore', 'pipe', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (chunk) => { stderr += chunk; });
  child.stdout.resume();
  const exited = new Promise((resolve) => {
    child.on('exit', (code, signal) => resolve({ code, signal, stderr }));
  });
  const ended = (what = 'the widget to end') => within(exited, ENDING_LIMIT_MS, what);
  return {
    child,
    exited,
    ended,
    stderr: () => stderr,
    // A widget that does not end on SIGTERM fails the test, and is not left behind.
    async stop() {
      if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
      return ended('the widget to end on SIGTERM').catch((error) => {
        child.kill('SIGKILL');
        throw error;
      });
    },
  };
}

// The process and every process it started (WebKit's web and network processes), deepest first.
export function processTree(pid) {
  // ps finds nothing (and fails) for a process without children.
  const children = spawnSync('ps', ['-o', 'pid=', '--ppid', String(pid)], { encoding: 'utf8', timeout: TOOL_LIMIT_MS })
    .stdout.split('\n').map((line) => line.trim()).filter(Boolean).map(Number);
  return [...children.flatMap(processTree), pid];
}

// WebKit's web process, which runs the page (the kernel keeps 15 characters of its name).
function isWebProcess(pid) {
  try {
    return readFileSync(`/proc/${pid}/comm`, 'utf8').trim() === 'WebKitWebProces';
  } catch {
    return false; // ended meanwhile
  }
}

// The WebKit web process of the widget with the given pid.
export function webProcessOf(pid) {
  return processTree(pid).find(isWebProcess);
}

// The id of the widget's visible top-level window (the page's window, titled by the configuration).
export function findMainWindow(pid) {
  // --all: xdotool matches any one of the conditions by default.
  const ids = x('xdotool', 'search', '--all', '--onlyvisible', '--pid', String(pid), '--name', 'Kavrinov')
    .split('\n');
  return ids.find(Boolean);
}

// Every widget window on the screen, whichever process shows it.
export function widgetWindows() {
  return x('xdotool', 'search', '--onlyvisible', '--name', 'Kavrinov').split('\n').filter(Boolean);
}

export function geometry(id) {
  const values = Object.fromEntries(
    x('xdotool', 'getwindowgeometry', '--shell', id).split('\n').map((line) => line.split('=')),
  );
  return { x: +values.X, y: +values.Y, width: +values.WIDTH, height: +values.HEIGHT };
}

export function xprop(id, ...properties) {
  return x('xprop', '-id', id, ...properties);
}

// Returns once the widget has handled every input that reached it before this call: it answers a ping on one
// of its windows only after the events ahead of the ping. What the input changed can then be read at once.
export function handled(id) {
  x(X_PING, id);
}

// The one line of text that a window shows, read from its pixels by OCR: X holds no text of a tooltip.
export { readText } from './screen.mjs';

export function isViewable(id) {
  return /Map State: IsViewable/.test(x('xwininfo', '-id', id));
}

// Presses and releases a mouse button (1 left, 3 right) at a point of the screen, as a person would.
export function clickAt(point, button = 1) {
  x('xdotool', 'mousemove', String(Math.round(point.x)), String(Math.round(point.y)));
  x('xdotool', 'click', String(button));
}

export function centre(rect) {
  return { x: rect.x + rect.width / 2, y: rect.y + rect.height / 2 };
}

// Starts the notification area that hosts tray icons (XEmbed) at one end of a screen edge (`align` right is
// the bottom end of a left or right edge). Like a panel, it asks a window manager to keep its strip free.
export async function startTrayHost({ edge = 'top', align = 'right' } = {}) {
  const child = spawn('trayer', ['--edge', edge, '--align', align, '--widthtype', 'pixel', '--width', '120',
    '--height', '28', '--SetDockType', 'true', '--SetPartialStrut', 'true', '--expand', 'false'],
  { stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  for (const stream of [child.stdout, child.stderr]) stream.on('data', (chunk) => { output += chunk; });
  let ended = null;
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => {
    ended = code ?? signal;
    resolve();
  }));
  // One that showed later would hold the tray's selection for the tests after this one.
  await waitFor(() => ended !== null || x('xdotool', 'search', '--onlyvisible', '--class', 'trayer'),
    { what: 'the tray host' }).catch((error) => {
    child.kill('SIGKILL');
    error.message += `: ${output}`;
    throw error;
  });
  if (ended !== null) throw new Error(`the tray host ended (${ended}) before it showed: ${output}`);
  return {
    async stop() {
      if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
      await within(exited, ENDING_LIMIT_MS, 'the tray host to end');
    },
  };
}

function numberOfDesktops() {
  return Number(x('xprop', '-root', '_NET_NUMBER_OF_DESKTOPS').split('=')[1]);
}

// Starts a window manager (openbox) and returns once it manages the screen: it publishes the work area and
// moves windows for their clients (_NET_WM_MOVERESIZE). `settled()` returns once it has handled everything that
// reached it before the call: it is asked to change the number of desktops, which it does only after all that.
// stop() also ends a window manager that a test stopped (SIGSTOP).
export async function startWindowManager() {
  const child = spawn('openbox', ['--sm-disable'], { stdio: 'ignore' });
  const exited = new Promise((resolve) => child.on('exit', resolve));
  await waitFor(() => /_NET_WORKAREA/.test(x('xprop', '-root', '_NET_SUPPORTED')), { what: 'the window manager' })
    .catch((error) => {
      child.kill('SIGKILL');
      throw error;
    });
  const desktops = numberOfDesktops();
  return {
    pid: child.pid,
    async settled() {
      const asked = numberOfDesktops() === desktops ? desktops + 1 : desktops;
      x('xdotool', 'set_num_desktops', String(asked));
      await waitFor(() => numberOfDesktops() === asked, { what: 'the window manager to handle what reached it' });
    },
    async stop() {
      if (child.exitCode === null && child.signalCode === null) {
        child.kill('SIGTERM');
        child.kill('SIGCONT');
      }
      await within(exited, ENDING_LIMIT_MS, 'the window manager to end');
    },
  };
}

// The window by which the compositing manager owns the screen's compositing selection, or null.
function compositorWindow() {
  try {
    return x('xdotool', 'search', '--name', '^xcompmgr$') || null;
  } catch {
    return null; // xdotool fails when it finds nothing
  }
}

// Starts a compositing manager (translucent windows then look as they do on a desktop) and returns once the
// screen counts as composited, so that a window made after this call is made for it; stop() returns once
// the screen is plain again.
export async function startCompositor() {
  const child = spawn('xcompmgr', [], { stdio: 'ignore' });
  const exited = new Promise((resolve) => child.on('exit', resolve));
  await waitFor(compositorWindow, { what: 'the compositing manager' }).catch((error) => {
    child.kill('SIGKILL');
    throw error;
  });
  return {
    async stop() {
      if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
      await within(exited, ENDING_LIMIT_MS, 'the compositing manager to end');
      await waitFor(() => !compositorWindow(), { what: "the compositing manager's window to go" });
    },
  };
}

// The viewable windows whose property holds the given text: of one process, or of all when no pid is given.
function windowsWith(pid, property, pattern) {
  const search = pid === undefined ? ['--onlyvisible', '--name', ''] : ['--pid', String(pid)];
  return x('xdotool', 'search', ...search).split('\n').filter(Boolean)
    .filter((id) => isViewable(id) && pattern.test(xprop(id, property)));
}

const TRAY_ICON = /_XEMBED_INFO\(_XEMBED_INFO\) =/;

// The process's tray icon once a notification area has embedded it.
export function findTrayIcon(pid) {
  return windowsWith(pid, '_XEMBED_INFO', TRAY_ICON)[0];
}

// Every icon in the notification area, whichever process shows it.
export function trayIcons() {
  return windowsWith(undefined, '_XEMBED_INFO', TRAY_ICON);
}

// The process's open popup menu or tooltip.
export function findPopup(pid, type) {
  return windowsWith(pid, '_NET_WM_WINDOW_TYPE', new RegExp(`_NET_WM_WINDOW_TYPE_${type}\\b`))[0];
}
