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
    // The run whose note panel is open: stored, so that a quit or crash while the panel shows loses nothing.
    pendingNote: null,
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
  // A stopwatch without a start in time would tick without pause and log an absurd entry: there is none.
  if (!Number.isFinite(restored.running?.start)) restored.running = null;
  // A damaged element names no task, so it holds no time that could be written: it goes, and nothing behind it
  // waits for it or counts it.
  restored.queue = restored.queue.filter(isTimeEntry);
  if (!isTimeEntry(restored.pendingNote)) restored.pendingNote = null;
  if (restored.me) claimUnowned(restored, restored.me.id);
  return restored;
}

function isTimeEntry(value) {
  return isRecord(value) && Number.isInteger(value.issueId);
}

// Entries stored before entries recorded their user belong to the user stored with them, or, when none is,
// to whoever signs in next.
function claimUnowned(record, userId) {
  for (const entry of [...record.queue, record.pendingNote]) {
    if (entry && entry.userId == null) entry.userId = userId;
  }
}

if (!SHELL) seedDemo();
const state = restoreState(load());

// Page memory: rebuilt at every load.
let activities = [];
const statuses = new Map();
let flushing = false;
let update = null;
const darkMQ = window.matchMedia('(prefers-color-scheme: dark)');

// ---- session ----------------------------------------------------------------------------------------
// A session is everything the page does and shows for one signed-in user. It ends when the user signs out or
// another user signs in; its values go with it, and so does its work: a request made for a session answers
// only while that session lasts (see `request`), so nothing it started sends, shows or stores anything more.

function newSession() {
  return {
    mine: [],
    details: new Map(),
    openId: null,
    confirmClose: null,
    // Hours logged on the day `todayOn`; on any other day the total is 0 until the service has said more.
    todayHours: 0,
    todayOn: null,
    searchHits: [],
    searchTimer: null,
    // Moves with every new search text: only the answer to the latest one counts.
    searchRound: 0,
    // At start the stored token is still being looked for, perhaps behind the keyring's unlock prompt.
    awaitingKey: false,
  };
}

let session = newSession();

// Ends the current session, and with it what it showed; the next one is `user`'s (null: signed out). A running
// stopwatch is the leaving user's: it comes back as their time entry, or null when there is none to log.
function endSession(user) {
  const leaving = state.me;
  const run = state.running;
  clearTimeout(session.searchTimer);
  session = newSession();
  Object.assign(state, { me: user, running: null, last: null, pinned: [] });
  save();
  $('search').value = '';
  setStatus('');
  return run ? runEntry(run, leaving) : null;
}

// Whose token the keyring holds, as far as the page knows: the user whose sign-in stored it, or whom the
// service named for it. Unknown (null) at every load, while a sign-in or sign-out runs and after one that
// failed, since the stored token may then have changed without the page seeing the result. Changes go out only
// while it is the signed-in user. `epoch` moves whenever it is set or forgotten.
const keyOwner = { user: null, epoch: 0 };

function setKeyOwner(user) {
  keyOwner.user = user;
  keyOwner.epoch += 1;
}

function keyIsOwn() {
  return keyOwner.user !== null && keyOwner.user.id === state.me?.id;
}

// Resolves once the page knows that the keyring holds the token of the user signed in at the call. When that
// user has left meanwhile (a sign-out, another user's sign-in), or the token is another user's, whoever waits
// here worked for a user who is gone, and goes no further; another user's token makes the page theirs.
async function ownKey() {
  if (!state.me) throw new Error('Nepřihlášeno');
  const asking = session;
  const owner = await learnKeyOwner();
  if (session !== asking) return new Promise(() => {});
  if (owner.id === state.me.id) return undefined;
  adoptKeyOwner(owner);
  return new Promise(() => {});
}

// Asks the service whose token the keyring holds once no sign-in is storing one. An answer that a sign-in or
// sign-out overtook tells nothing of the token stored now, and the question is asked again.
async function learnKeyOwner() {
  while (!keyOwner.user) {
    await signIns.last;
    if (keyOwner.user) break;
    const asked = keyOwner.epoch;
    const user = recordIn(await fetchCurrentUser(), 'user');
    if (keyOwner.epoch === asked) setKeyOwner({ id: user.id, name: displayName(user) });
  }
  return keyOwner.user;
}

// The keyring holds another user's token (a sign-in reported as failed was stored after all, say): from now on
// the page is that user's, as after their sign-in.
async function adoptKeyOwner(user) {
  signIn(user);
  await loadActivities();
  refresh();
}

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

// Logged hours are multiples of 0.001 and sums of them. Times 3,600 in floating point they can fall just short
// of a whole second (2.05 h gives 7,379.999… s), which the clock texts would floor to the minute before: counted
// in whole milliseconds first, they are exact.
function hoursToSeconds(hours) {
  return Math.round(hours * 3600000) / 1000;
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

// A due text without a time of day names a calendar day, which begins at local midnight wherever the widget
// is: the standard parse would make it midnight UTC, the evening before west of it.
function dueDate(due) {
  const day = /^(\d{4})-(\d{2})-(\d{2})$/.exec(due ?? '');
  return day ? new Date(day[1], day[2] - 1, day[3]) : new Date(due ?? NaN);
}

// Days are counted between local midnights and rounded, so a 23- or 25-hour day still counts as one.
function dueLabel(due) {
  if (!due) return '';
  const d = dueDate(due);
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

function api(method, path, body) {
  return request('api', apiArgs(method, path, body));
}

function gql(query, variables) {
  return request('gql', { query, variables: variables ?? null });
}

function apiArgs(method, path, body) {
  return { method, path, body: body ?? null };
}

// Commands reject with their text itself; the page's own failures are Error objects.
function errorText(e) {
  return typeof e === 'string' ? e : String(e?.message ?? e);
}

// A request for the current session. Once that session has ended, its answer, whatever it is, is dropped and
// whoever waits for it is never resumed: work for a user who has left stops at its next wait, with no check of
// its own.
function request(cmd, args) {
  const owner = session;
  return new Promise((resolve, reject) => {
    call(cmd, args, owner).then(
      (value) => { if (owner === session) resolve(value); },
      (e) => { if (owner === session) reject(e); });
  });
}

// "401" means no usable token: the user is asked to sign in, if the session that asked still lasts, and the
// caller sees a Czech message.
async function call(cmd, args, owner) {
  try {
    return await invoke(cmd, args);
  } catch (e) {
    const text = errorText(e);
    if (text !== '401') throw new Error(text);
    if (owner === session) showLogin();
    throw new Error('Nepřihlášeno');
  }
}

// The key check's own request: whose token the keyring holds.
function fetchCurrentUser() {
  return api('GET', '/api/users/current');
}

function fetchMyIssues(offset) {
  return api('GET', `/api/issues?scope=open&assigned_to_id=${state.me.id}&limit=100&offset=${offset}`);
}

function fetchProjectNames(ids) {
  return api('GET', `/api/projects?ids=${ids.join(',')}&fields=id,name&limit=100`);
}

function fetchTodayHours(day) {
  return api('GET', `/time_entries.json?users[]=${state.me.id}&from=${day}&to=${day}&limit=1`);
}

function fetchIssue(id) {
  return api('GET', `/api/issues/${id}?without_journals=1`);
}

// A task counts as closed by its status text or by a close time, whichever the service filled in.
function isClosed(issue) {
  return issue.meta?.status === 'closed' || Boolean(issue.closedAt);
}

function fetchEnumerations() {
  return api('GET', '/api/enumerations');
}

// encodeURIComponent leaves exactly A-Z a-z 0-9 - _ . ! ~ * ' ( ) as they are, so the text can neither
// end the parameter nor add one.
function fetchSearch(q) {
  return api('GET', `/search/fast.json?q=${encodeURIComponent(q)}&limit=15`);
}

// The queue's writes are not the session's: the answer always arrives, so that an accepted entry leaves the
// queue even when its session has ended meanwhile.
function postTimeEntry({ issueId, hours, spentOn, activityId, comments }, owner) {
  const timeEntry = { issueId, hours, spentOn, activityId, comments };
  return call('api', apiArgs('POST', '/time_entries.json', { timeEntry }), owner);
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

// Reading replies: an absent list is empty and an absent count is 0, but a reply that is not an object, or a
// member of the wrong kind, fails the step that reads it.
const UNREADABLE = 'Nečitelná odpověď služby';

function recordIn(reply, name) {
  const value = isRecord(reply) ? reply[name] : undefined;
  if (!isRecord(value)) throw new Error(UNREADABLE);
  return value;
}

function listIn(reply, name) {
  if (!isRecord(reply)) throw new Error(UNREADABLE);
  const value = reply[name] ?? [];
  if (!Array.isArray(value)) throw new Error(UNREADABLE);
  return value;
}

function countIn(reply, name) {
  const value = isRecord(reply) ? reply[name] ?? 0 : 0;
  if (typeof value !== 'number') throw new Error(UNREADABLE);
  return value;
}

function projectNamesIn(reply) {
  return new Map(listIn(reply, 'projects').map((p) => [p.id, p.name]));
}

// ---- stopwatch --------------------------------------------------------------------------------------
// One stopwatch at a time. Its start is stored, so a run goes on across reloads, quits and restarts.

function taskOf(id) {
  const same = (t) => t.id === id;
  return session.mine.find(same) ?? state.pinned.find(same) ?? session.searchHits.find(same) ??
    (state.last && same(state.last) ? state.last : null);
}

// A start on the running task is a stop; a start on another one first stops the running run completely.
async function start(id) {
  if (state.running?.id === id) return stop();
  const task = taskOf(id);
  if (!task) return;
  if (state.running) await stop();
  state.running = { id: task.id, subject: task.subject, projectName: task.projectName ?? '', start: Date.now() };
  save();
  render();
  tick();
}

// The cleared stopwatch and the run's entry (queued, or waiting for its note) are saved in one write, so no
// crash can fall between them and drop the run.
async function stop() {
  const run = state.running;
  if (!run) return;
  state.running = null;
  state.last = { id: run.id, subject: run.subject, projectName: run.projectName };
  logRun(runEntry(run, state.me));
  render();
  tick();
}

// The run as a time entry of `user`, the one signed in when it stopped; null, said in the status line, when it
// is too short to count.
function runEntry(run, user) {
  const ms = Date.now() - run.start;
  if (!(ms / 1000 >= MIN_SECONDS)) {
    setStatus('Kratší než sekunda, nezapsáno');
    return null;
  }
  return {
    issueId: run.id,
    hours: Math.max(0.001, Math.round(ms / 3600) / 1000),
    spentOn: isoDay(run.start),
    activityId: state.activityId,
    comments: '',
    subject: run.subject,
    userId: user?.id ?? null,
  };
}

function logRun(entry) {
  if (!entry) save();
  else if (state.askNote) openNote(entry);
  else enqueue(entry);
}

// The tray title goes out only when its H:MM text changes: at load, at starts and stops, once a minute.
function tick() {
  scheduleTick();
  const seconds = elapsed();
  const title = state.running ? fmtShort(seconds) : '';
  if (title !== tick.lastTitle) {
    tick.lastTitle = title;
    invoke('set_tray_title', { title }).catch(() => {});
    tick.footDue = true;
  }
  // A hidden window shows nothing, so its texts wait for the tick that comes when it shows again.
  if (document.hidden) return;
  const clock = $('running').querySelector('.clock');
  const text = state.running ? fmtClock(seconds) : '0:00:00';
  // Writing the same text would still lay out and repaint the strip: with no stopwatch running, nothing does.
  if (clock && clock.textContent !== text) clock.textContent = text;
  if (!tick.footDue) return;
  tick.footDue = false;
  renderFoot();
}

// The next tick is due when the clock's second turns, or, while the window is hidden and only the tray title
// can be seen, when its minute turns. With no stopwatch running nothing changes, so none is due. An idle or
// hidden widget thus wakes nobody every second.
function scheduleTick() {
  clearTimeout(scheduleTick.timer);
  if (!state.running) return;
  const period = document.hidden ? 60000 : 1000;
  const into = (Date.now() - state.running.start) % period;
  scheduleTick.timer = setTimeout(tick, period - (into < 0 ? into + period : into));
}

// The strip can start the last task again, also when it is in no list any more.
function renderRunning() {
  const strip = $('running');
  const run = state.running;
  const task = run ?? state.last;
  strip.classList.toggle('idle', !run);
  const label = run ? esc(run.projectName) || 'Běží' : 'Nic neběží';
  const name = task
    ? `<div class="name" data-open="${esc(task.id)}" title="Otevřít v Kavrinově">${esc(task.subject)}</div>`
    : '<div class="name" data-trellis-drag-region>Vyber úkol a spusť stopky</div>';
  strip.innerHTML =
    `<button id="btn-run" class="play${run ? ' on' : ''}" aria-label="${run ? 'Zastavit' : 'Spustit'}"` +
    `${task ? '' : ' disabled'}>${run ? ICON.stop : ICON.play}</button>` +
    `<div class="info" data-trellis-drag-region><div class="label" data-trellis-drag-region>${label}</div>${name}</div>` +
    '<div class="clock" data-trellis-drag-region>0:00:00</div>';
  $('btn-run').addEventListener('click', () => (state.running ? stop() : start(task.id)));
  if (task) strip.querySelector('.name').addEventListener('click', () => openInKavrino(task.id));
  tick();
}

// Redrawn at midnight too, when the day's total drops to what the new day holds.
function renderFoot() {
  $('today').textContent = state.me ? `Dnes ${fmtShort(hoursToSeconds(hoursToday()) + elapsed())} h` : '';
  clearTimeout(renderFoot.atMidnight);
  const now = new Date();
  const midnight = new Date(now.getFullYear(), now.getMonth(), now.getDate() + 1);
  renderFoot.atMidnight = setTimeout(renderFoot, midnight - now);
}

function hoursToday() {
  return session.todayOn === isoDay() ? session.todayHours : 0;
}

// A total belongs to its day: an entry written for today adds to today's, never to an earlier day's.
function addToday(hours) {
  session.todayHours = hoursToday() + hours;
  session.todayOn = isoDay();
}

// ---- queue ------------------------------------------------------------------------------------------
// Stopped runs wait in the stored queue until the service has accepted them: written at least once, oldest
// first, one at a time.

function enqueue(entry) {
  state.queue.push(entry);
  save();
  flushQueue();
}

// Works on the queue as it was at the start; entries added meanwhile wait for the next flush. Each entry is
// written with the token of its own user: only while that user is signed in and the page knows that the
// keyring holds their token (a refresh finds that out). One flush at a time, also across the end of a session,
// so that no entry is sent again while its answer is still due.
async function flushQueue() {
  if (!state.queue.length) return;
  // Nobody is signed in: every entry waits for a sign-in, and the line says how many do.
  if (!state.me) return setStatus(`Čeká na zápis: ${state.queue.length}`, true);
  if (flushing) return;
  flushing = true;
  try {
    for (const entry of [...state.queue]) {
      if (isOwn(entry) && keyIsOwn()) await writeEntry(entry);
    }
  } finally {
    flushing = false;
    renderFoot();
  }
}

function isOwn(entry) {
  return entry.userId === state.me?.id;
}

// An accepted entry leaves the queue whenever the answer comes; what it says is shown only in the session
// that sent it.
async function writeEntry(entry) {
  const owner = session;
  try {
    await postTimeEntry(entry, owner);
  } catch {
    if (owner === session) setStatus(`Čeká na zápis: ${state.queue.filter(isOwn).length}`, true);
    return;
  }
  const at = state.queue.indexOf(entry);
  if (at >= 0) state.queue.splice(at, 1);
  save();
  if (owner !== session) return;
  if (entry.spentOn === isoDay()) addToday(entry.hours);
  setStatus(`Zapsáno ${fmtDur(hoursToSeconds(entry.hours))}`);
}

// At most one run waits for its note; a second stop queues the first without one.
function openNote(entry) {
  const earlier = state.pendingNote;
  state.pendingNote = entry;
  if (earlier) enqueue(earlier);
  else save();
  showNote(entry);
}

function showNote(entry) {
  $('note-task').textContent = `${entry.subject} · ${fmtDur(hoursToSeconds(entry.hours))}`;
  $('note-text').value = '';
  if (state.collapsed) setCollapsed(false);
  $('note').hidden = false;
  $('note-text').focus();
}

function closeNote(takeText) {
  const entry = state.pendingNote;
  if (!entry) return;
  if (takeText) entry.comments = $('note-text').value.trim();
  state.pendingNote = null;
  $('note').hidden = true;
  enqueue(entry);
}

// ---- refresh ----------------------------------------------------------------------------------------

// Each step replaces what it loaded before the next begins; a failed step ends the refresh there, shows its
// message and leaves the queue unsent.
async function refresh() {
  if (!state.me) return;
  setStatus('Načítám…');
  let loaded = false;
  try {
    await ownKey();
    const issues = await fetchOpenIssues();
    const names = await fetchProjectNameMap(uniqueIds(issues.map((i) => i.projectId)));
    session.mine = issues
      .filter((i) => i.statusId !== RESOLVED_STATUS)
      .map((i) => ({ id: i.id, subject: i.subject, projectName: names.get(i.projectId) ?? '', due: i.dueDate ?? null }))
      .sort(byDueThenSubject);
    await refreshPinned();
    const day = isoDay();
    const reply = await fetchTodayHours(day);
    Object.assign(session, { todayHours: countIn(reply?.meta, 'totalHours'), todayOn: day });
    setStatus('');
    flushQueue();
    loaded = true;
  } catch (e) {
    setStatus(e.message, true);
  }
  render();
  if (loaded) await closeIdleLogin();
}

// The timer's and the focus's refreshes wait until the start knows whether a token is stored: the check may be
// waiting for the user to answer the keyring's unlock prompt.
function refreshInBackground() {
  if (!session.awaitingKey) refresh();
}

// At most ten pages of 100: a short page does not end the paging, the total or an empty page does.
async function fetchOpenIssues() {
  const issues = [];
  for (let offset = 0; offset < 1000; offset += 100) {
    const reply = await fetchMyIssues(offset);
    const page = listIn(reply, 'issues');
    issues.push(...page);
    if (!page.length || issues.length >= countIn(reply.meta, 'totalCount')) break;
  }
  return issues;
}

function uniqueIds(ids) {
  return [...new Set(ids.filter((id) => id != null))];
}

async function fetchProjectNameMap(ids) {
  const names = new Map();
  for (let i = 0; i < ids.length; i += 100) {
    for (const [id, name] of projectNamesIn(await fetchProjectNames(ids.slice(i, i + 100)))) names.set(id, name);
  }
  return names;
}

const czech = new Intl.Collator('cs');

// Undated tasks, and dates that cannot be read, come after every dated one.
function dueTime(due) {
  const t = due ? dueDate(due).getTime() : NaN;
  return Number.isNaN(t) ? Infinity : t;
}

function byDueThenSubject(a, b) {
  const [da, db] = [dueTime(a.due), dueTime(b.due)];
  if (da !== db) return da < db ? -1 : 1;
  return czech.compare(a.subject ?? '', b.subject ?? '');
}

// Silent: the work type stays unless the service no longer offers it.
async function loadActivities() {
  try {
    const reply = await fetchEnumerations();
    const types = listIn(reply, 'timeEntryActivities');
    const named = listIn(reply, 'issueStatuses');
    activities = types;
    for (const s of named) statuses.set(s.id, s.name);
    if (!activities.some((a) => a.id === state.activityId)) {
      state.activityId = (activities.find((a) => a.isDefault === true) ?? activities[0])?.id ?? 5;
    }
  } catch {
    // a "401" has opened the sign-in panel already; nothing else is shown
  }
}

// ---- pins -------------------------------------------------------------------------------------------
// The pins belong to the service; the page keeps a copy with the details it shows.

// Like a close, a pin goes out only with the signed-in user's own token.
async function pinRemote(id, pin) {
  await ownKey();
  try {
    await mutatePin(id, pin);
  } catch (e) {
    if (!/already pinned|not pinned/i.test(e.message)) throw e;
  }
}

async function refreshPinned() {
  let ids;
  try {
    ids = pinIdsIn(await fetchPinIds());
  } catch (e) {
    setStatus(`Připnuté se nenačetly: ${e.message}`, true);
    return;
  }
  if (state.pinsSynced !== true) await pushLocalPins(ids);
  const known = new Map(state.pinned.map((p) => [p.id, p]));
  const pins = ids.map((id) => known.get(id) ?? { id, subject: `Úkol #${id}`, projectName: '' });
  await Promise.all(pins.map(fillPin));
  await namePinProjects(pins);
  state.pinned = pins;
  save();
}

function pinIdsIn(data) {
  const me = recordIn(data, 'me');
  const ids = listIn(me.preferences ?? {}, 'pinnedTasks').map(Number).filter(Number.isFinite);
  return [...new Set(ids)];
}

// Pins made only in the page reach the service once; one that cannot be pushed leaves the list.
async function pushLocalPins(ids) {
  for (const pin of [...state.pinned]) {
    if (ids.includes(pin.id)) continue;
    try {
      await pinRemote(pin.id, true);
      ids.push(pin.id);
    } catch {
      // dropped with the rest of the list's unknown pins
    }
  }
  state.pinsSynced = true;
}

async function fillPin(pin) {
  try {
    const issue = recordIn(await fetchIssue(pin.id), 'issue');
    Object.assign(pin, {
      subject: issue.subject,
      projectId: issue.projectId,
      due: issue.dueDate ?? null,
      closed: isClosed(issue),
      resolved: issue.statusId === RESOLVED_STATUS,
    });
    const own = session.mine.find((t) => t.id === pin.id);
    if (own) pin.projectName = own.projectName;
  } catch {
    // the pin keeps what it had
  }
}

// A pin keeps its project name once it has one; the missing ones come in one request.
async function namePinProjects(pins) {
  const unnamed = pins.filter((p) => p.projectId != null && !p.projectName);
  if (!unnamed.length) return;
  try {
    const names = projectNamesIn(await fetchProjectNames(uniqueIds(unnamed.map((p) => p.projectId))));
    for (const pin of unnamed) if (names.has(pin.projectId)) pin.projectName = names.get(pin.projectId);
  } catch {
    // names stay empty until a later refresh
  }
}

// The page changes at once; a refusal by the service puts the old list back.
async function togglePin(id) {
  const before = [...state.pinned];
  const pinning = !state.pinned.some((p) => p.id === id);
  if (pinning) {
    const task = taskOf(id);
    if (!task) return;
    state.pinned.push({ id: task.id, subject: task.subject, projectName: task.projectName, due: task.due ?? null });
  } else {
    state.pinned = state.pinned.filter((p) => p.id !== id);
  }
  save();
  render();
  try {
    await pinRemote(id, pinning);
  } catch (e) {
    state.pinned = before;
    save();
    render();
    setStatus(`${pinning ? 'Připnutí' : 'Odepnutí'} selhalo: ${e.message}`, true);
  }
}

// ---- list -------------------------------------------------------------------------------------------

function render() {
  $('app').classList.toggle('collapsed', state.collapsed);
  for (const tab of document.querySelectorAll('.tab')) tab.classList.toggle('active', tab.dataset.tab === state.tab);
  $('count-mine').textContent = session.mine.length || '';
  $('count-pinned').textContent = state.pinned.length || '';
  $('search').placeholder = state.tab === 'pinned' ? 'Najít úkol k připnutí' : 'Hledat v mých úkolech';
  renderRunning();
  renderList();
  renderFoot();
}

const PINS_HINT = 'Žádné připnuté úkoly. Připni je v Kavrinově, nebo tady špendlíkem v Mých úkolech či přes hledání nahoře.';

// The whole list is built as one text and replaces the old one at once: it runs on every keystroke.
function renderList() {
  const query = $('search').value.trim().toLowerCase();
  const matches = (t) => !query || `${t.subject ?? ''} ${t.projectName ?? ''}`.toLowerCase().includes(query);
  $('list').innerHTML = state.tab === 'mine' ? mineHtml(query, matches) : pinnedHtml(query, matches);
}

function emptyHtml(text) {
  return `<div class="empty">${text}</div>`;
}

function mineHtml(query, matches) {
  return session.mine.filter(matches).map(itemHtml).join('') || emptyHtml(query ? 'Nic nenalezeno' : 'Žádné otevřené úkoly');
}

// Service hits follow the pins, without the tasks that are pinned already.
function pinnedHtml(query, matches) {
  if (!state.pinned.length && !query) return emptyHtml(PINS_HINT);
  const pinIds = new Set(state.pinned.map((p) => p.id));
  const extra = query ? session.searchHits.filter((h) => !pinIds.has(h.id)) : [];
  const pins = state.pinned.filter(matches).map(itemHtml).join('');
  const hits = extra.length ? `<div class="section">Další úkoly v Kavrinově</div>${extra.map(itemHtml).join('')}` : '';
  return pins + hits || emptyHtml('Nic nenalezeno');
}

function itemHtml(t) {
  const running = state.running?.id === t.id;
  const pinned = state.pinned.some((p) => p.id === t.id);
  const open = session.openId === t.id;
  const pinLabel = pinned ? 'Odepnout' : 'Připnout';
  const meta = [esc(t.projectName), dueLabel(t.due), t.closed ? 'uzavřeno' : t.resolved ? 'vyřešeno' : '']
    .filter(Boolean).join(' · ');
  return `<div class="entry${open ? ' open' : ''}" data-id="${esc(t.id)}">` +
    `<div class="item${running ? ' current' : ''}">` +
    `<button class="play${running ? ' on' : ''}" data-act="run" aria-label="${running ? 'Zastavit' : 'Spustit'}">` +
    `${running ? ICON.stop : ICON.play}</button>` +
    `<div class="info" data-act="toggle"><div class="subj">${esc(t.subject)}</div><div class="meta">${meta}</div></div>` +
    `<button class="pin${pinned ? ' on' : ''}" data-act="pin" title="${pinLabel}" aria-label="${pinLabel}">${ICON.pin}</button>` +
    `<button class="chev" data-act="toggle" aria-label="${open ? 'Sbalit' : 'Rozbalit'}">${ICON.chev}</button>` +
    `</div>${open ? detailHtml(t) : ''}</div>`;
}

// Only the answer to the latest search counts: a slower answer to an older text would replace newer hits.
async function searchAll(q) {
  const round = ++session.searchRound;
  const hits = await findTasks(q);
  if (round !== session.searchRound) return;
  session.searchHits = hits;
  renderList();
}

async function findTasks(q) {
  if ([...q].length < 2) return [];
  try {
    return listIn(await fetchSearch(q), 'results')
      .filter((r) => r.resultType === 'issue' && r.meta?.status !== 'closed')
      .map((r) => ({ id: r.id, subject: r.subject, projectName: r.projectName, due: r.dueDate ?? null }));
  } catch {
    return [];
  }
}

// ---- detail -----------------------------------------------------------------------------------------
// A task's status, description and buttons, opened under its row in the list. Descriptions are written by
// anyone who may edit the task, and this page can call the native commands: the description is rebuilt from
// an allow-list before it becomes markup, never filtered in place.

const ALLOWED = new Set(['P', 'BR', 'B', 'STRONG', 'I', 'EM', 'U', 'S', 'UL', 'OL', 'LI', 'H1', 'H2', 'H3',
  'BLOCKQUOTE', 'PRE', 'CODE', 'SPAN', 'DIV']);
// These go with everything inside them: their content is code, styling or embedded media, not text to read.
const DROPPED = new Set(['SCRIPT', 'STYLE', 'IFRAME', 'OBJECT', 'IMG', 'SVG']);

function detailHtml(t) {
  const d = session.details.get(t.id);
  const closed = t.closed === true || d?.closed === true;
  const asking = session.confirmClose === t.id;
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
  // A frameset in the text takes the place of the body, the wrapper with it: then nothing is left to show.
  const wrapper = parsed.body.firstChild;
  if (wrapper) copyAllowed(wrapper, clean);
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
  session.confirmClose = null;
  session.openId = session.openId === id ? null : id;
  renderList();
  revealOpen();
  // A loaded detail is never asked for again in the session; a failed one is, and shows its error until the
  // answer comes.
  const known = session.details.get(id);
  if (session.openId !== id || (known && known.error === undefined)) return;
  const loaded = await loadDetail(id);
  session.details.set(id, loaded);
  if (session.openId !== id) return;
  renderList();
  revealOpen();
}

async function loadDetail(id) {
  try {
    const issue = recordIn(await fetchIssue(id), 'issue');
    return { html: sanitize(issue.description), status: statuses.get(issue.statusId) ?? '', closed: isClosed(issue) };
  } catch (e) {
    return { error: `Popis se nenačetl: ${e.message}` };
  }
}

function revealOpen() {
  document.querySelector('.entry.open')?.scrollIntoView({ block: 'nearest' });
}

// The first call only arms the button; a second call on the same task closes it. Opening or closing any
// detail in between disarms it.
async function closeTask(id) {
  if (session.confirmClose !== id) {
    session.confirmClose = id;
    renderList();
    return;
  }
  session.confirmClose = null;
  // The running time belongs to the task: it is logged before the task is closed.
  if (state.running?.id === id) await stop();
  try {
    await ownKey();
    await putIssueClosed(id);
    markClosed(id);
    setStatus('Úkol uzavřen');
  } catch (e) {
    setStatus(`Uzavření selhalo: ${e.message}`, true);
  }
  render();
}

function markClosed(id) {
  session.mine = session.mine.filter((t) => t.id !== id);
  for (const pin of state.pinned) if (pin.id === id) pin.closed = true;
  const known = session.details.get(id);
  if (known) Object.assign(known, { closed: true, status: statuses.get(CLOSED_STATUS) ?? 'Uzavřeno' });
  // A closed task leaves "Moje úkoly"; among the pins it stays, and so does its open detail.
  if (state.tab === 'mine' && session.openId === id) session.openId = null;
  save();
}

function openInKavrino(id) {
  invoke('open_url', { url: `${KAVR}/tasks/${id}` }).catch(() => {});
}

// ---- panels -----------------------------------------------------------------------------------------

// Leaves the typed key, the error line, the note panel and the stored user as they are.
function showLogin() {
  $('login').hidden = false;
  $('settings').hidden = true;
  if (state.collapsed) setCollapsed(false);
}

// The sign-in whose answer is awaited; a sign-out drops it.
let signingIn = null;

// The key goes out exactly as typed: the native side trims and checks it, and its texts are shown unchanged.
// The button is disabled while a sign-in runs, and the key's Enter then does nothing either.
async function login() {
  if (signingIn) return;
  const attempt = {};
  signingIn = attempt;
  setKeyOwner(null);
  $('login-err').textContent = '';
  $('btn-login').disabled = true;
  try {
    const reply = await storeKey($('key').value, attempt);
    // A sign-out came after it: that click wins.
    if (signingIn !== attempt) return;
    const user = recordIn(reply, 'user');
    const me = { id: user.id, name: displayName(user) };
    setKeyOwner(me);
    signIn(me);
    closeLogin();
    await loadActivities();
    refresh();
  } catch (e) {
    // Failed as it may be, the sign-in may still have stored its token: a keyring that answers late does.
    setKeyOwner(null);
    if (signingIn === attempt) $('login-err').textContent = errorText(e);
  } finally {
    if (signingIn === attempt) endSignIn();
  }
}

function closeLogin() {
  $('key').value = '';
  $('login').hidden = true;
}

// A refresh that succeeded shows that the stored token works (the keyring answers again, or was unlocked
// elsewhere): the sign-in panel has nothing left to ask, unless the user is signing in or has typed a key.
// The work types come first, as after a sign-in.
async function closeIdleLogin() {
  if (!loginIdle()) return;
  await loadActivities();
  if (loginIdle()) closeLogin();
}

function loginIdle() {
  return !$('login').hidden && !signingIn && $('key').value === '';
}

function endSignIn() {
  signingIn = null;
  $('btn-login').disabled = false;
}

// The same user signing in again (after a refused token) keeps the session and its work; anyone else begins a
// new one, and a stopwatch still running becomes the previous user's entry. A run waiting for its note is its
// own user's to describe: for anyone else it is queued without one, as a further stop would.
function signIn(me) {
  const entry = state.me?.id === me.id ? null : endSession(me);
  state.me = me;
  claimUnowned(state, me.id);
  if (state.pendingNote && state.pendingNote.userId !== me.id) closeNote(false);
  save();
  render();
  if (entry) enqueue(entry);
}

// Sign-ins take turns, and the native side writes a sign-in's token only once the service has accepted it. A
// sign-out removes the token at once; when it overtook a sign-in, the removal is sent again once that sign-in's
// write is done, so the later click wins and no token stays behind. `last` settles once no sign-in is storing
// a token.
const signIns = { last: Promise.resolve() };

function storeKey(key, attempt) {
  const done = signIns.last.then(async () => {
    if (signingIn !== attempt) return null;
    const reply = await invoke('set_key', { key });
    if (signingIn !== attempt) await invoke('clear_key').catch(() => {});
    return reply;
  });
  signIns.last = done.catch(() => {});
  return done;
}

function displayName(user) {
  if (typeof user.fmtLong === 'string' && user.fmtLong) return user.fmtLong;
  return `${user.firstname ?? ''} ${user.lastname ?? ''}`;
}

function openSettings() {
  $('activity').innerHTML = activities
    .map((a) => `<option value="${esc(a.id)}"${a.id === state.activityId ? ' selected' : ''}>${esc(a.name)}</option>`)
    .join('');
  $('ask-note').checked = state.askNote === true;
  $('theme').value = state.theme || 'system';
  $('who').textContent = state.me ? `Přihlášen: ${state.me.name}` : '';
  SHELL?.app?.getVersion().then((version) => { $('version').textContent = `Verze ${version}`; }, () => {});
  $('settings').hidden = false;
}

// "Hotovo": the work type and the note prompt count only from here; the theme has counted since its change.
function closeSettings() {
  const activityId = Number($('activity').value);
  if (activityId) state.activityId = activityId;
  state.askNote = $('ask-note').checked;
  state.theme = $('theme').value;
  applyTheme();
  save();
  $('settings').hidden = true;
}

function chooseTheme() {
  state.theme = $('theme').value;
  applyTheme();
  save();
}

// The session ends at the click: the sign-in panel shows at once, and a running run waits, as its user's entry,
// for their next sign-in. The queue stays. A sign-in still under way is overtaken.
async function logout() {
  const entry = endSession(null);
  endSignIn();
  setKeyOwner(null);
  render();
  showLogin();
  logRun(entry);
  try {
    await invoke('clear_key');
  } catch {
    // the page signs out all the same; the next start finds no user
  }
}

// ---- theme ------------------------------------------------------------------------------------------

function resolvedTheme() {
  if (state.theme !== 'system') return state.theme;
  return darkMQ.matches ? 'dark' : 'light';
}

// The window's own theme follows the same choice, so the system draws it light or dark to match.
function applyTheme() {
  document.documentElement.dataset.theme = resolvedTheme();
  if (SHELL) {
    SHELL.window.getCurrentWindow().setTheme(state.theme === 'system' ? null : state.theme).catch(() => {});
  } else {
    document.documentElement.classList.add('no-vibrancy');
  }
}

function toggleTheme() {
  state.theme = resolvedTheme() === 'dark' ? 'light' : 'dark';
  save();
  applyTheme();
  if (!$('settings').hidden) $('theme').value = state.theme;
}

// Sizes are logical: the window reports physical pixels, which the scale factor turns into logical ones.
async function setCollapsed(collapsed) {
  state.collapsed = collapsed;
  save();
  render();
  if (!SHELL) return;
  try {
    const win = SHELL.window.getCurrentWindow();
    const scale = await win.scaleFactor();
    const size = await win.innerSize();
    const width = Math.round(size.width / scale);
    if (collapsed) {
      state.expandedH = Math.max(260, Math.round(size.height / scale));
      save();
    }
    const height = collapsed ? COLLAPSED_H : state.expandedH || 480;
    await win.setSize(new SHELL.dpi.LogicalSize(width, height));
  } catch {
    // the page has changed already; the window keeps its size
  }
}

// ---- updates ----------------------------------------------------------------------------------------

async function checkUpdate() {
  if (!SHELL?.updater) return;
  try {
    const found = await SHELL.updater.check();
    if (found) {
      update = found;
      renderUpdate();
    }
  } catch {
    // the next check comes with the timer
  }
}

function renderUpdate(text) {
  const button = $('update');
  button.hidden = !update;
  if (update) button.textContent = text ?? `Nová verze ${update.version}, nainstalovat`;
}

async function installUpdate() {
  if (!update || installUpdate.busy) return;
  installUpdate.busy = true;
  renderUpdate('Stahuji novou verzi…');
  try {
    await update.downloadAndInstall();
    await SHELL.process.relaunch();
  } catch (e) {
    installUpdate.busy = false;
    renderUpdate();
    setStatus(`Aktualizace selhala: ${errorText(e)}`, true);
  }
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

// The service's answer about the user whose token is stored, for the key check and for the page.
function demoCurrentUser() {
  const { id, firstname, lastname } = demoUser();
  return { user: { id, firstname, lastname, fmtLong: `${firstname} ${lastname}` } };
}

async function mockInvoke(cmd, args) {
  if (cmd === 'has_key') return true;
  if (cmd === 'set_key') return demoCurrentUser();
  if (cmd === 'gql') {
    return String(args?.query ?? '').startsWith('{') ? { me: { preferences: { pinnedTasks: [81811] } } } : {};
  }
  if (cmd !== 'api') return null;
  return mockApi(String(args?.path ?? ''));
}

function mockApi(path) {
  const tasks = demoTasks();
  if (path === '/api/users/current') return demoCurrentUser();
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

// ---- start-up ---------------------------------------------------------------------------------------
// The timers and the controls are live before the token check answers, so a slow native side hangs nothing.

async function init() {
  applyTheme();
  bind();
  render();
  if (state.pendingNote) showNote(state.pendingNote);
  setInterval(refreshInBackground, 180000);
  checkUpdate();
  setInterval(checkUpdate, 14400000);
  // A signed-out widget never asks for the token, and so never raises the keyring's unlock prompt at start.
  if (!state.me) {
    showLogin();
    return;
  }
  session.awaitingKey = true;
  const hasKey = await request('has_key').catch(() => false);
  session.awaitingKey = false;
  if (!hasKey) {
    showLogin();
    return;
  }
  if (state.collapsed && SHELL) setCollapsed(true);
  await loadActivities();
  refresh.at = Date.now();
  refresh();
}

function bind() {
  for (const tab of document.querySelectorAll('.tab')) tab.addEventListener('click', () => switchTab(tab.dataset.tab));
  $('list').addEventListener('click', onListClick);
  $('search').addEventListener('input', onSearchInput);
  $('btn-refresh').addEventListener('click', () => refresh());
  $('btn-collapse').addEventListener('click', () => setCollapsed(!state.collapsed));
  $('btn-hide').addEventListener('click', hideWindow);
  $('btn-settings').addEventListener('click', openSettings);
  $('btn-theme').addEventListener('click', toggleTheme);
  $('update').addEventListener('click', () => installUpdate());
  $('theme').addEventListener('change', chooseTheme);
  $('btn-settings-close').addEventListener('click', closeSettings);
  $('btn-logout').addEventListener('click', () => logout());
  $('btn-login').addEventListener('click', () => login());
  onEnter($('key'), login);
  $('btn-note-save').addEventListener('click', () => closeNote(true));
  $('btn-note-skip').addEventListener('click', () => closeNote(false));
  onEnter($('note-text'), () => closeNote(true));
  window.addEventListener('focus', onWindowFocus);
  document.addEventListener('visibilitychange', tick);
}

function onEnter(input, action) {
  input.addEventListener('keydown', (e) => {
    if (e.key === 'Enter') action();
  });
}

// A search still waiting to be sent, or for its answer, belongs to the tab that is left.
function switchTab(tab) {
  clearTimeout(session.searchTimer);
  session.searchRound += 1;
  state.tab = tab;
  $('search').value = '';
  session.searchHits = [];
  save();
  render();
}

// The list's markup is replaced on every render, so its clicks are read here by the action they name.
function onListClick(e) {
  const control = e.target.closest('[data-act]');
  const entry = e.target.closest('.entry');
  if (!control || !entry) return;
  const id = Number(entry.dataset.id);
  switch (control.dataset.act) {
    case 'pin': return togglePin(id);
    case 'run': return start(id);
    case 'toggle': return toggleDetail(id);
    case 'close': return closeTask(id);
    case 'open': return openInKavrino(id);
  }
}

// Only the pinned tab asks the service, once the typing has paused. A new text makes any answer still due
// for an older one stale.
function onSearchInput() {
  session.searchRound += 1;
  renderList();
  if (state.tab !== 'pinned') return;
  clearTimeout(session.searchTimer);
  session.searchTimer = setTimeout(() => searchAll($('search').value.trim()), 300);
}

function hideWindow() {
  SHELL?.window.getCurrentWindow().hide().catch(() => {});
}

// Coming back to the widget after a minute or more brings the lists up to date; so does coming back after the
// clock was set back, which would otherwise hold the refresh off until it passed the old time again.
function onWindowFocus() {
  const now = Date.now();
  const since = now - (refresh.at ?? 0);
  if (since >= 0 && since <= 60000) return;
  refresh.at = now;
  refreshInBackground();
}

darkMQ.addEventListener('change', applyTheme);
init();
