'use strict';

// ---- state ------------------------------------------------------------------------------------------
// Everything that must outlive a reload, a quit or an update lives in `state`, stored whole under STORE_KEY.

// The shell injects its API object before this script runs; without it the page is a demo in a browser.
const SHELL = window.__TRELLIS__ || null;
const invoke = SHELL ? (cmd, args) => SHELL.core.invoke(cmd, args) : mockInvoke;

const KAVR = '@KAVRINO_SERVICE_URL@/@KAVRINO_ACCOUNT_PATH@';
const STORE_KEY = 'kw:v1';
const COLLAPSED_H = 52;
const MIN_SECONDS = 1;
const CLOSED_STATUS = 8;
const RESOLVED_STATUS = 6;

const ICON = {
  play: '<svg viewBox="0 0 24 24"><path d="M8 5v14l11-7z" fill="currentColor" stroke="none"/></svg>',
  stop: '<svg viewBox="0 0 24 24"><rect x="6" y="6" width="12" height="12" rx="1.5" fill="currentColor" stroke="none"/></svg>',
  check: '<svg viewBox="0 0 24 24"><path d="M5 12l5 5L20 7"/></svg>',
  ext: '<svg viewBox="0 0 24 24"><path d="M14 4h6v6"/><path d="M20 4l-9 9"/><path d="M18 14v5a1 1 0 0 1-1 1H5a1 1 0 0 1-1-1V7a1 1 0 0 1 1-1h5"/></svg>',
  chev: '<svg viewBox="0 0 24 24"><path d="M6 9l6 6 6-6"/></svg>',
  pin: '<svg viewBox="0 0 24 24"><path d="M9 4h6l-1 6 4 4H6l4-4z"/><path d="M12 14v6"/></svg>',
};

// The members in the order in which they are stored.
function defaultState() {
  return {
    me: null,
    tab: 'mine',
    pinned: [],
    running: null,
    last: null,
    queue: [],
    activityId: 5,
    askNote: false,
    theme: 'system',
    collapsed: false,
    expandedH: 480,
  };
}

// Storage failures never reach the user: an unreadable record counts as none.
function load() {
  try {
    const stored = JSON.parse(localStorage.getItem(STORE_KEY));
    return isRecord(stored) ? stored : {};
  } catch {
    return {};
  }
}

// A failed write (storage unavailable or full) keeps the record in memory; the next save writes it all.
function save() {
  try {
    localStorage.setItem(STORE_KEY, JSON.stringify(state));
  } catch {
    // nothing to do: see above
  }
}

function isRecord(value) {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function kindOf(value) {
  if (value === null) return 'null';
  return Array.isArray(value) ? 'list' : typeof value;
}

// A stored member replaces its default whole; one of the wrong kind (a damaged or foreign record) would break
// the page later, so it keeps the default. Members without a default (pinsSynced) are kept as stored.
function restoreState(stored) {
  const restored = defaultState();
  for (const [name, value] of Object.entries(stored)) {
    const expected = Object.hasOwn(restored, name) ? kindOf(restored[name]) : null;
    const fits = expected === null || kindOf(value) === expected ||
      (expected === 'null' && isRecord(value));
    if (fits) restored[name] = value;
  }
  return restored;
}

if (!SHELL) seedDemo();
const state = restoreState(load());

// Page memory: rebuilt at every load.
let mine = [];
let activities = [];
const statuses = new Map();
let openId = null;
const details = new Map();
let confirmClose = null;
let todayHours = 0;
let searchHits = [];
let searchTimer = null;
let pendingNote = null;
let flushing = false;
let update = null;
const darkMQ = window.matchMedia('(prefers-color-scheme: dark)');

function $(id) {
  return document.getElementById(id);
}

const ENTITIES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };

// Every text from the service, the user or the store passes through here before it becomes markup.
function esc(value) {
  return value == null ? '' : String(value).replace(/[&<>"']/g, (c) => ENTITIES[c]);
}

function setStatus(text, err = false) {
  const line = $('status');
  line.textContent = text || '';
  line.classList.toggle('err', err === true);
}

// ---- texts ------------------------------------------------------------------------------------------
// Clock texts never show a second or a minute before it has fully passed; every date is a local one.

function pad(n) {
  return String(n).padStart(2, '0');
}

// A negative or unreadable count (the clock set back behind a start) reads as zero.
function clockParts(seconds) {
  const s = seconds > 0 ? seconds : 0;
  return { h: Math.floor(s / 3600), m: Math.floor(s / 60) % 60, s: Math.floor(s % 60) };
}

function fmtClock(seconds) {
  const { h, m, s } = clockParts(seconds);
  return `${h}:${pad(m)}:${pad(s)}`;
}

function fmtShort(seconds) {
  const { h, m } = clockParts(seconds);
  return `${h}:${pad(m)}`;
}

function fmtDur(seconds) {
  if (seconds >= 60) return `${fmtShort(seconds)} h`;
  return `${Math.max(1, Math.round(seconds))} s`;
}

function isoDay(when = Date.now()) {
  const d = new Date(when);
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
}

function elapsed() {
  if (!state.running) return 0;
  const seconds = (Date.now() - state.running.start) / 1000;
  return seconds > 0 ? seconds : 0;
}

function localMidnight(d) {
  return new Date(d.getFullYear(), d.getMonth(), d.getDate());
}

// Days are counted between local midnights and rounded, so a 23- or 25-hour day still counts as one.
function dueLabel(due) {
  if (!due) return '';
  const d = new Date(due);
  if (Number.isNaN(d.getTime())) return '';
  const days = Math.round((localMidnight(d) - localMidnight(new Date())) / 86400000);
  const date = `${d.getDate()}. ${d.getMonth() + 1}.`;
  if (days < 0) return `<span class="late">po termínu ${date}</span>`;
  if (days === 0) return 'dnes';
  if (days === 1) return 'zítra';
  return date;
}

// ---- requests ---------------------------------------------------------------------------------------
// The page reaches the service only through the native commands "api" and "gql", which add the token,
// retry and turn every failure into a text. Below them, every request that the page makes.

async function api(method, path, body) {
  return request('api', { method, path, body: body ?? null });
}

async function gql(query, variables) {
  return request('gql', { query, variables: variables ?? null });
}

// "401" means no usable token: the user is asked to sign in and the caller sees a Czech message.
async function request(cmd, args) {
  try {
    return await invoke(cmd, args);
  } catch (e) {
    const text = typeof e === 'string' ? e : String(e?.message ?? e);
    if (text === '401') {
      showLogin();
      throw new Error('Nepřihlášeno');
    }
    throw new Error(text);
  }
}

function fetchMyIssues(offset) {
  return api('GET', `/api/issues?scope=open&assigned_to_id=${state.me.id}&limit=100&offset=${offset}`);
}

function fetchProjectNames(ids) {
  return api('GET', `/api/projects?ids=${ids.join(',')}&fields=id,name&limit=100`);
}

function fetchTodayHours() {
  const day = isoDay();
  return api('GET', `/time_entries.json?users[]=${state.me.id}&from=${day}&to=${day}&limit=1`);
}

function fetchIssue(id) {
  return api('GET', `/api/issues/${id}?without_journals=1`);
}

function fetchEnumerations() {
  return api('GET', '/api/enumerations');
}

// encodeURIComponent leaves exactly A-Z a-z 0-9 - _ . ! ~ * ' ( ) as they are, so the text can neither
// end the parameter nor add one.
function fetchSearch(q) {
  return api('GET', `/search/fast.json?q=${encodeURIComponent(q)}&limit=15`);
}

function postTimeEntry({ issueId, hours, spentOn, activityId, comments }) {
  return api('POST', '/time_entries.json', { timeEntry: { issueId, hours, spentOn, activityId, comments } });
}

function putIssueClosed(id) {
  return api('PUT', `/issues/${id}.json`, { issue: { statusId: CLOSED_STATUS } });
}

function fetchPinIds() {
  return gql('{ me { preferences { pinnedTasks } } }');
}

function mutatePin(id, pin) {
  const field = pin ? 'pinTask' : 'unpinTask';
  return gql(`mutation P($id: ID) { ${field}(id: $id) { pinnedTasks } }`, { id: `Task:${id}` });
}

// ---- detail -----------------------------------------------------------------------------------------
// A task's status, description and buttons, opened under its row in the list. Descriptions are written by
// anyone who may edit the task, and this page can call the native commands: the description is rebuilt from
// an allow-list before it becomes markup, never filtered in place.

const ALLOWED = new Set(['P', 'BR', 'B', 'STRONG', 'I', 'EM', 'U', 'S', 'UL', 'OL', 'LI', 'H1', 'H2', 'H3',
  'BLOCKQUOTE', 'PRE', 'CODE', 'SPAN', 'DIV']);
// Their content would only make sense as what they are, so it goes with them.
const DROPPED = new Set(['SCRIPT', 'STYLE', 'IFRAME', 'OBJECT', 'IMG', 'SVG']);

function detailHtml(t) {
  const d = details.get(t.id);
  const closed = t.closed === true || d?.closed === true;
  const asking = confirmClose === t.id;
  const close = closed ? '' : `<button class="btn${asking ? ' danger' : ''}" data-act="close">${ICON.check}` +
    `${asking ? 'Opravdu uzavřít?' : 'Uzavřít'}</button>`;
  return `<div class="detail">${detailBody(d)}<div class="detail-btns">${close}` +
    `<button class="btn" data-act="open">${ICON.ext}Kavrinově</button></div></div>`;
}

function detailBody(d) {
  if (!d) return '<div class="muted">Načítám popis…</div>';
  if (d.error !== undefined) return `<div class="err">${esc(d.error)}</div>`;
  const status = d.status ? `<div class="muted">Stav: ${esc(d.status)}</div>` : '';
  const description = d.html ? `<div class="desc">${d.html}</div>` : '<div class="muted">Úkol nemá popis.</div>';
  return status + description;
}

// The text is parsed in a document of its own, where nothing runs or loads, and only text and allowed
// elements without their attributes are carried over into a new tree.
function sanitize(html) {
  const parsed = new DOMParser().parseFromString(`<div>${html ?? ''}</div>`, 'text/html');
  const clean = parsed.createElement('div');
  copyAllowed(parsed.body.firstChild, clean);
  return trimTrailingEmptyParagraphs(clean.innerHTML);
}

function copyAllowed(from, into) {
  for (const node of from.childNodes) {
    if (node.nodeType === Node.TEXT_NODE) {
      into.append(node.data);
    } else if (node.nodeType === Node.ELEMENT_NODE) {
      const name = node.localName.toUpperCase();
      if (DROPPED.has(name)) continue;
      if (!ALLOWED.has(name)) {
        copyAllowed(node, into);
        continue;
      }
      const copy = into.ownerDocument.createElement(name === 'DIV' ? 'P' : name);
      if (name === 'LI') markChecklistItem(node, copy);
      copyAllowed(node, copy);
      into.append(copy);
    }
  }
}

// Checklists come from the service's editor as list items with data-list "checked" or "unchecked".
function markChecklistItem(item, copy) {
  const list = item.getAttribute('data-list') ?? '';
  if (list === 'checked') copy.classList.add('done');
  if (list.includes('checked')) copy.classList.add('check');
}

// Editors leave empty paragraphs at the end of a text. Cut from the end one paragraph at a time: a single
// regular expression anchored at the end takes quadratic time on a long run of them.
function trimTrailingEmptyParagraphs(html) {
  let end = html.length;
  while (html.endsWith('</p>', end)) {
    const start = html.lastIndexOf('<p>', end - 4);
    if (start < 0 || !/^(?:\s|&nbsp;|<br>)*$/.test(html.slice(start + 3, end - 4))) break;
    end = start;
  }
  return html.slice(0, end);
}

async function toggleDetail(id) {
  confirmClose = null;
  openId = openId === id ? null : id;
  renderList();
  revealOpen();
  const known = details.get(id);
  if (openId !== id || (known && known.error === undefined)) return;
  details.set(id, await loadDetail(id));
  if (openId !== id) return;
  renderList();
  revealOpen();
}

async function loadDetail(id) {
  try {
    const { issue } = await fetchIssue(id);
    return { html: sanitize(issue.description), status: statuses.get(issue.statusId) ?? '', closed: isClosed(issue) };
  } catch (e) {
    return { error: `Popis se nenačetl: ${e.message}` };
  }
}

function isClosed(issue) {
  return issue.meta?.status === 'closed' || Boolean(issue.closedAt);
}

function revealOpen() {
  document.querySelector('.entry.open')?.scrollIntoView({ block: 'nearest' });
}

// The first call only arms the button; a second call on the same task closes it. Opening or closing any
// detail in between disarms it.
async function closeTask(id) {
  if (confirmClose !== id) {
    confirmClose = id;
    renderList();
    return;
  }
  confirmClose = null;
  // The running time belongs to the task: it is logged before the task is closed.
  if (state.running?.id === id) await stop();
  try {
    await putIssueClosed(id);
    markClosed(id);
    setStatus('Úkol uzavřen');
  } catch (e) {
    setStatus(`Uzavření selhalo: ${e.message}`, true);
  }
  render();
}

function markClosed(id) {
  mine = mine.filter((t) => t.id !== id);
  for (const pin of state.pinned) if (pin.id === id) pin.closed = true;
  const known = details.get(id);
  if (known) Object.assign(known, { closed: true, status: statuses.get(CLOSED_STATUS) ?? 'Uzavřeno' });
  // A closed task leaves "Moje úkoly"; among the pins it stays, and so does its open detail.
  if (state.tab === 'mine' && openId === id) openId = null;
  save();
}

function openInKavrino(id) {
  invoke('open_url', { url: `${KAVR}/tasks/${id}` }).catch(() => {});
}

// ---- panels -----------------------------------------------------------------------------------------

function showLogin() {
  $('login').hidden = false;
  $('settings').hidden = true;
}

// ---- demo -------------------------------------------------------------------------------------------
// In an ordinary browser the page answers its own commands with fixed data, so that its look can be tried
// without the native side. The answers keep no state: everything is built anew on every call.

function demoUser() {
  return { id: 3, firstname: 'Tereza', lastname: 'Vrbová' };
}

function demoProjects() {
  return [
    { id: 838, name: 'Pekárna U Mlýna' },
    { id: 900, name: 'Zahradnictví Lipová' },
    { id: 901, name: 'Autoservis Hrubý' },
    { id: 902, name: 'Knihkupectví Na Rohu' },
    { id: 759, name: '0) Interní záležitosti' },
  ];
}

// Due dates lie whole calendar days from now, written the way the service writes them (UTC, with Z).
function demoTasks() {
  const project = (id) => demoProjects().find((p) => p.id === id).name;
  const inDays = (n) => {
    const d = new Date();
    d.setDate(d.getDate() + n);
    return d.toISOString();
  };
  return [
    { id: 81700, subject: `Úprava objednávkového formuláře - ${project(838)}`, projectId: 838, dueDate: inDays(1) },
    { id: 81811, subject: `Jarní katalog rostlin - ${project(900)}`, projectId: 900, dueDate: inDays(0) },
    { id: 81812, subject: `Oprava exportu faktur - ${project(901)}`, projectId: 901, dueDate: inDays(-2) },
    { id: 81813, subject: `Newsletter k výprodeji - ${project(902)}`, projectId: 902, dueDate: inDays(4) },
    { id: 28338, subject: 'Porady a interní komunikace', projectId: 759, dueDate: null },
    { id: 82894, subject: 'Inventura licencí', projectId: 759, dueDate: inDays(0), statusId: RESOLVED_STATUS },
  ];
}

// Exercises the description sanitiser: markup to keep, a checklist, and an image and a script to drop.
const DEMO_DESCRIPTION = '<p><strong>Zadání:</strong></p><p>Připravit podklady a projít je s klientem.</p><ul><li data-list="unchecked">Návrh rozvržení</li><li data-list="checked">Schválení textů</li></ul><p><img src="invalid:image" onerror="document.title=1">Konec</p><script>document.title=2</script>';

// Signs the demo in with one pin on the first visit; a stored record is never replaced.
function seedDemo() {
  try {
    if (localStorage.getItem(STORE_KEY) !== null) return;
    const task = demoTasks().find((t) => t.id === 81811);
    const { name: projectName } = demoProjects().find((p) => p.id === task.projectId);
    const { id, firstname, lastname } = demoUser();
    const seed = { me: { id, name: `${firstname} ${lastname}` }, pinned: [{ id: task.id, subject: task.subject, projectName }] };
    localStorage.setItem(STORE_KEY, JSON.stringify(seed));
  } catch {
    // storage unavailable: the page starts with the defaults
  }
}

async function mockInvoke(cmd, args) {
  if (cmd === 'has_key') return true;
  if (cmd === 'set_key') {
    const { id, firstname, lastname } = demoUser();
    return { user: { id, firstname, lastname, fmtLong: `${firstname} ${lastname}` } };
  }
  if (cmd === 'gql') {
    return String(args?.query ?? '').startsWith('{') ? { me: { preferences: { pinnedTasks: [81811] } } } : {};
  }
  if (cmd !== 'api') return null;
  return mockApi(String(args?.path ?? ''));
}

function mockApi(path) {
  const tasks = demoTasks();
  if (path.startsWith('/api/issues?')) return { issues: tasks, meta: { totalCount: tasks.length } };
  if (path.startsWith('/api/issues/')) {
    const id = path.split('/')[3].split('?')[0];
    const task = tasks.find((t) => String(t.id) === id) || tasks[0];
    return { issue: { ...task, statusId: 2, description: DEMO_DESCRIPTION, meta: { status: 'open' } } };
  }
  if (path.startsWith('/issues/')) return null;
  if (path.startsWith('/api/projects')) return { projects: demoProjects() };
  if (path.startsWith('/time_entries.json?')) return { meta: { totalHours: 5.2 } };
  if (path.startsWith('/search/fast')) {
    return {
      results: [{
        id: 54882, subject: 'Dovolená', projectName: '0) Interní záležitosti', resultType: 'issue',
        meta: { status: 'open' },
      }],
    };
  }
  if (path.startsWith('/api/enumerations')) {
    return {
      timeEntryActivities: [{ id: 5, name: 'Fakturovaný', isDefault: true }, { id: 10, name: 'Interní hodiny' }],
      issueStatuses: [{ id: 2, name: 'Řeší se' }, { id: 8, name: 'Uzavřeno' }],
    };
  }
  return {};
}
