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

// Whether a field holds the text typed into it. Of a password field the tree gives only the length.
function holds(field, text) {
  return field?.role === 'password text' ? field.length === text.length : field?.text === text;
}

// A line on a field and the text typed into it; of a password field (the token's) only the lengths.
function fieldReport(field, id, text) {
  if (!field) return `#${id}: not shown (${text.length} characters were typed into it)`;
  const focus = field.states.includes('focused') ? 'has the focus' : 'has no focus';
  if (field.role === 'password text') {
    return `#${id}, a password field, ${focus}: holds ${field.length} characters, ${text.length} were typed`;
  }
  return `#${id} ${focus}: holds ${JSON.stringify(field.text)}, ${JSON.stringify(text)} was typed`;
}

// One widget process's page. `scale` is its GDK_SCALE: the tree gives logical pixels, xdotool physical ones.
export function pageOf(pid, { scale = 1 } = {}) {
  // The text last typed into each control, by its id.
  const typed = new Map();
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

    // Types into the control as a person does: clicks into it, types once the cursor shows there, and looks
    // that the text arrived. Keys sent before the page has moved the focus to the control would go elsewhere.
    async typeInto(id, text) {
      await page.clickControl(id);
      await page.until((nodes) => findNode(nodes, (n) => n.id === id && n.states.includes('focused')),
        `the cursor in #${id}`);
      typed.set(id, text);
      x('xdotool', 'type', '--delay', '20', text);
      await page.until((nodes) => holds(findNode(nodes, (n) => n.id === id), text), `the text typed into #${id}`);
    },

    // For a failed test: each control typed into, what it holds now beside what was typed into it.
    async typedFields() {
      if (typed.size === 0) return [];
      const nodes = await page.windows();
      return [...typed].map(([id, text]) => fieldReport(findNode(nodes, (n) => n.id === id), id, text));
    },

    showsText: (pattern, what = String(pattern)) =>
      page.until((nodes) => pattern.test(shownText(nodes)) && shownText(nodes), `the page to show ${what}`),
  };
  return page;
}

export function pressKey(name) {
  x('xdotool', 'key', name);
}
