// The session's secret store (gnome-keyring, its password "pw") as a person meets it when it is locked: it asks
// for the password with gcr's prompter, a window of its own on the session's display, which the person
// answers or dismisses. Also a count of the calls that reach the store.
import { spawn } from 'node:child_process';
import { ENDING_LIMIT_MS, within } from './limits.mjs';
import { isViewable, waitFor, x } from './widget.mjs';

const SECRET_SERVICE = 'org.freedesktop.secrets';
const DEFAULT_COLLECTION = '/org/freedesktop/secrets/aliases/default';
// gnome-keyring's prompts: the bus starts gcr's prompter under this name when the keyring needs one.
const PROMPTER = 'org.gnome.keyring.SystemPrompter';
// The calls counted by watchKeyringCalls: the keyring's prompts, and the search that begins every read.
export const PROMPT = 'org.freedesktop.Secret.Prompt.Prompt';
export const SEARCH = 'org.freedesktop.Secret.Collection.SearchItems';

function ownerPid(name) {
  try {
    const reply = x('dbus-send', '--session', '--print-reply', '--dest=org.freedesktop.DBus', '/org/freedesktop/DBus',
      'org.freedesktop.DBus.GetConnectionUnixProcessID', `string:${name}`);
    return Number(/uint32 (\d+)/.exec(reply)[1]);
  } catch {
    return 0; // nobody owns the name
  }
}

// The session's Secret Service, as the bus knows it.
export const keyringPid = () => ownerPid(SECRET_SERVICE);

// Locks the default collection, as after a desktop login that did not unlock it.
export function lockKeyring() {
  x('dbus-send', '--session', '--print-reply', `--dest=${SECRET_SERVICE}`, '/org/freedesktop/secrets',
    'org.freedesktop.Secret.Service.Lock', `array:objpath:${DEFAULT_COLLECTION}`);
}

function keyringLocked() {
  const reply = x('dbus-send', '--session', '--print-reply', `--dest=${SECRET_SERVICE}`, DEFAULT_COLLECTION,
    'org.freedesktop.DBus.Properties.Get', 'string:org.freedesktop.Secret.Collection', 'string:Locked');
  return /boolean true/.test(reply);
}

// The window of the keyring's prompt, once it shows.
export function promptWindow() {
  return waitFor(() => {
    const pid = ownerPid(PROMPTER);
    return pid > 0 && x('xdotool', 'search', '--onlyvisible', '--pid', String(pid)).split('\n')[0];
  }, { what: "the keyring's prompt" });
}

export function promptShown() {
  const pid = ownerPid(PROMPTER);
  try {
    return pid > 0 && x('xdotool', 'search', '--onlyvisible', '--pid', String(pid)) !== '';
  } catch {
    return false; // xdotool fails when it finds no window
  }
}

async function closePrompt(window, ...keys) {
  x('xdotool', 'windowfocus', '--sync', window);
  for (const key of keys) x('xdotool', ...key);
  // xwininfo fails once the window is gone.
  await waitFor(() => { try { return !isViewable(window); } catch { return true; } }, { what: 'the prompt to close' });
}

// Types the keyring's password into its prompt and confirms it; returns once the prompt has closed.
export const answerPrompt = (window) => closePrompt(window, ['type', '--delay', '20', 'pw'], ['key', 'Return']);

export const dismissPrompt = (window) => closePrompt(window, ['key', 'Escape']);

// Asks the keyring to unlock its default collection and waits for the prompt's answer, as any client may
// (Debian's Python has the GObject bindings).
const UNLOCK = `
from gi.repository import Gio, GLib
bus = Gio.bus_get_sync(Gio.BusType.SESSION)
reply = bus.call_sync('${SECRET_SERVICE}', '/org/freedesktop/secrets', 'org.freedesktop.Secret.Service', 'Unlock',
    GLib.Variant('(ao)', (['${DEFAULT_COLLECTION}'],)), GLib.VariantType('(aoo)'), 0, -1, None)
prompt = reply.unpack()[1]
if prompt != '/':
    loop = GLib.MainLoop()
    bus.signal_subscribe(None, 'org.freedesktop.Secret.Prompt', 'Completed', prompt, None, 0, lambda *_: loop.quit())
    bus.call_sync('${SECRET_SERVICE}', prompt, 'org.freedesktop.Secret.Prompt', 'Prompt', GLib.Variant('(s)', ('',)),
        None, 0, -1, None)
    loop.run()
`;

// Leaves the keyring unlocked for the tests after this one, as a person would: by answering its prompt.
export async function unlockKeyring() {
  if (!keyringLocked()) return;
  const client = spawn('/usr/bin/python3', ['-c', UNLOCK], { stdio: 'ignore' });
  const ended = new Promise((resolve) => client.on('exit', resolve));
  await answerPrompt(await promptWindow());
  await within(ended, ENDING_LIMIT_MS, 'the unlock to complete');
}

// Counts the keyring's prompts and the reads' searches that the session bus carries from now on.
export async function watchKeyringCalls() {
  const rules = [PROMPT, SEARCH].map((method) => {
    const at = method.lastIndexOf('.');
    return `type='method_call',interface='${method.slice(0, at)}',member='${method.slice(at + 1)}'`;
  });
  const monitor = spawn('dbus-monitor', ['--session', ...rules], { stdio: ['ignore', 'pipe', 'ignore'] });
  const counts = new Map();
  let started = false;
  let output = '';
  monitor.stdout.setEncoding('utf8');
  monitor.stdout.on('data', (chunk) => {
    // The monitor is told its own name first: from then on it sees every call.
    started = true;
    output += chunk;
    const lines = output.split('\n');
    output = lines.pop();
    for (const line of lines) {
      const call = /^method call .*; interface=([\w.]+); member=(\w+)$/.exec(line);
      const method = call && `${call[1]}.${call[2]}`;
      if (method) counts.set(method, (counts.get(method) ?? 0) + 1);
    }
  });
  await waitFor(() => started, { what: 'the bus monitor' });
  const exited = new Promise((resolve) => monitor.on('exit', resolve));
  return {
    count: (method) => counts.get(method) ?? 0,
    async stop() {
      monitor.kill('SIGTERM');
      await within(exited, ENDING_LIMIT_MS, 'the bus monitor to end');
    },
  };
}
