// The widget's page as a person meets it: read through the accessibility tree (what a screen reader gets:
// roles, names, texts, and where each control sits on the screen) and operated with the pointer and the
// keyboard through xdotool. The page's controls are found by their element ids, which WebKit passes on.
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { clickAt, centre, waitFor, x } from './widget.mjs';

const run = promisify(execFile);
const TREE_SCRIPT = new URL('./accessible_tree.py', import.meta.url).pathname;
// Debian's Python, which has the AT-SPI bindings (python3-gi, gir1.2-atspi-2.0).
const PYTHON = '/usr/bin/python3';

// The test session turns the accessibility bridge off for every other program; the widget needs it on.
export const ACCESSIBLE = { NO_AT_BRIDGE: '0', GTK_A11Y: 'atspi' };

// The longest read of the tree: the deepest hostile description takes 40 s on a loaded machine.
const TREE_READ_LIMIT_MS = 120000;

// The process's windows as accessible nodes, extents in logical screen pixels.
async function accessibleWindows(pid) {
  let stdout;
  try {
    ({ stdout } = await run(PYTHON, [TREE_SCRIPT, String(pid)],
      { maxBuffer: 16 * 1024 * 1024, timeout: TREE_READ_LIMIT_MS }));
  } catch (error) {
    if (error.signal) throw new Error(`the accessibility tree was not read within ${TREE_READ_LIMIT_MS / 1000} s`);
    // Python's last line says why: the exception.
    throw new Error(`the accessibility tree was not read: ${error.stderr.trim().split('\n').at(-1)}`);
  }
  return JSON.parse(stdout);
}

export function* allNodes(nodes) {
  for (const node of nodes) {
    yield node;
    yield* allNodes(node.children);
  }
}

export function findNode(nodes, matches) {
  for (const node of allNodes(nodes)) if (matches(node)) return node;
  return undefined;
}

// Every text the page shows, in document order, one line per node that holds text.
export function shownText(nodes) {
  return [...allNodes(nodes)].map((node) => node.text.replace(/\uFFFC/g, '').trim()).filter(Boolean).join('\n');
}

// One widget process's page. `scale` is its GDK_SCALE: the tree gives logical pixels, xdotool physical ones.
export function pageOf(pid, { scale = 1 } = {}) {
  const page = {
    windows: () => accessibleWindows(pid),

    // Waits until `check` returns something truthy for the page as it is then, and returns that.
    async until(check, what, timeout = 20000) {
      return waitFor(async () => check(await page.windows()), { what, timeout, interval: 200 });
    },

    control: (id) => page.until((nodes) => findNode(nodes, (n) => n.id === id && n.width > 0), `the control #${id}`),

    click(node) {
      const point = centre(node);
      clickAt({ x: point.x * scale, y: point.y * scale });
    },

    async clickControl(id) {
      page.click(await page.control(id));
    },

    // Types into the control, as a person who clicked into it first.
    async typeInto(id, text) {
      await page.clickControl(id);
      x('xdotool', 'type', '--delay', '20', text);
    },

    showsText: (pattern, what = String(pattern)) =>
      page.until((nodes) => pattern.test(shownText(nodes)) && shownText(nodes), `the page to show ${what}`),
  };
  return page;
}

export function pressKey(name) {
  x('xdotool', 'key', name);
}
