// No tracked time is lost, however the widget ends: round after round, the widget starts on a running
// stopwatch (or starts one), stops it or refreshes, and is killed with SIGKILL at a random moment after that,
// while the service answers its writes slowly, fails them or cuts them off. A last clean start writes what is
// left. Every run must have reached the service; runs written twice are counted and reported.
//
// make test runs a few rounds; `make crash-loop ROUNDS=50` runs more. KAVRINO_CRASH_LOOP_SEED repeats a run.
import assert from 'node:assert/strict';
import { setTimeout as sleep } from 'node:timers/promises';
import { journey, useScene, storedPageState, timeEntryPosts } from './lib/journey.mjs';
import { findNode } from './lib/page.mjs';
import { signedIn, startRun, isRunning, clockSeconds, chooseFromTrayMenu, assertHours } from './lib/steps.mjs';
import { waitFor } from './lib/widget.mjs';

// A whole number from the environment: anything else would run no round at all, or a run that no seed repeats.
function wholeNumber(name, fallback, least) {
  const text = process.env[name] || String(fallback);
  if (!/^\d+$/.test(text) || Number(text) < least) {
    throw new Error(`${name} must be a whole number of at least ${least}, not "${text}"`);
  }
  return Number(text);
}

const ROUNDS = wholeNumber('KAVRINO_CRASH_LOOP_ROUNDS', 4, 1);
const SEED = wholeNumber('KAVRINO_CRASH_LOOP_SEED', Math.floor(Math.random() * 2 ** 31), 0);
const ENTRIES = '/v1/time_entries.json';
const ACCEPTED = { status: 201, body: { timeEntry: { id: 1 } } };

const scene = useScene();

// A small seeded generator (mulberry32), so that a seed repeats a run's choices.
function randomSource(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = Math.imul(a ^ (a >>> 15), 1 | a);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 2 ** 32;
  };
}

// What the service received: every write with the reply it was given. The replies of a rule are played in
// the order the writes arrive, so the writes logged after a rule was added take its replies one by one.
function writeLedger() {
  const rules = [];
  return {
    script(replies) {
      rules.push({ from: timeEntryPosts(scene.log()).length, replies });
      scene.service().script([{ method: 'POST', path: ENTRIES, replies }]);
    },
    writes() {
      return timeEntryPosts(scene.log()).map(({ entry }, n) => {
        const rule = rules.findLast((r) => r.from <= n);
        const reply = rule.replies[Math.min(n - rule.from, rule.replies.length - 1)];
        return { issueId: entry.issueId, hours: entry.hours, accepted: reply.status === 201 };
      });
    },
    acceptedCount() {
      return this.writes().filter((w) => w.accepted).length;
    },
  };
}

// Slow acceptances (the write lands, its answer may not), server errors and cut connections.
function writeReplies(random) {
  return Array.from({ length: 8 }, () => {
    const roll = random();
    if (roll < 0.5) return { ...ACCEPTED, delay: Math.floor(random() * 1500) };
    if (roll < 0.7) return { status: 500, delay: Math.floor(random() * 500) };
    if (roll < 0.85) return { status: 503, delay: Math.floor(random() * 1000) };
    return { drop: true };
  });
}

// Half the kills fall within the first moments of the work (the page's own writes), half anywhere in it.
function killDelay(random) {
  return Math.floor(random() * (random() < 0.5 ? 400 : 4000));
}

const taskOf = (round) => ({ id: 9000 + round, subject: `Kolo ${round}`, projectId: 1, dueDate: null, statusId: 2 });

function runningTaskId(nodes) {
  return Number(/^Kolo (\d+)$/.exec(findNode(nodes, (n) => /^Kolo \d+$/.test(n.text)).text)[1]) + 9000;
}

// One round: the widget starts, runs or goes on running a stopwatch, and dies at a random moment after the
// stop or refresh that it was given. A run's stop is the last one clicked for it: an earlier one was undone.
async function crashRound({ launch, dataHome, round, random, ledger, figures }) {
  const task = taskOf(round);
  scene.service().script([{ method: 'GET', path: '/v1/api/issues',
    replies: [{ delay: Math.floor(random() * 600), body: { issues: [task], meta: { totalCount: 1 } } }] }]);
  ledger.script(writeReplies(random));
  const widget = await launch({ dataHome });
  const { page } = widget;
  const nodes = await page.windows();
  if (isRunning(nodes)) {
    const id = runningTaskId(nodes);
    assert.ok(figures.runs.has(id), `a run of task ${id} that was never started`);
    figures.startedRunning += 1;
    if (figures.stopsClicked.delete(id)) figures.stopsUndone += 1;
  } else {
    figures.runs.set(task.id, { began: await startRun(page, task.subject) });
    await page.until((now) => clockSeconds(now) >= 1, 'a run of a second');
  }
  const trigger = random() < 0.65 ? 'btn-run' : 'btn-refresh';
  const running = runningTaskId(await page.windows());
  if (trigger === 'btn-run') figures.stopsClicked.add(running);
  const clicked = Date.now();
  await page.clickControl(trigger);
  await sleep(killDelay(random)); // the moment of the crash, not a verdict
  const killed = widget.kill();
  // The signal is sent: the page has stopped the run by now, or never will.
  if (trigger === 'btn-run') figures.runs.get(running).stopped = { clicked, seen: Date.now() };
  await killed;
  figures.kills += 1;
}

// Clean starts until nothing is stored as running or queued: each stops what runs, has the queue written
// (the refresh button brings an entry that waited behind a running flush) and quits through the tray menu.
async function writeWhatIsLeft({ launch, dataHome, ledger, figures }) {
  ledger.script([ACCEPTED]);
  for (let start = 0; start < 5; start++) {
    const stored = storedPageState(dataHome);
    if (!stored.running && stored.queue.length === 0) return;
    let expected = ledger.acceptedCount() + stored.queue.length;
    const widget = await launch({ dataHome });
    const nodes = await widget.page.windows();
    if (isRunning(nodes)) {
      const clicked = Date.now();
      await widget.page.clickControl('btn-run');
      await widget.page.until((now) => !isRunning(now), 'the strip to stop');
      figures.runs.get(runningTaskId(nodes)).stopped = { clicked, seen: Date.now() };
      expected += 1;
    }
    await waitFor(async () => {
      if (ledger.acceptedCount() >= expected) return true;
      await widget.page.clickControl('btn-refresh');
      return false;
    }, { what: 'the queue to be written', timeout: 60000, interval: 2000 });
    await chooseFromTrayMenu(widget, 'Ukoncit');
    await widget.ended();
  }
  assert.fail('the stored queue did not empty');
}

journey(`crash loop: ${ROUNDS} kills at random moments lose no run (seed ${SEED})`, async ({ launch, t }) => {
  const random = randomSource(SEED);
  const first = await signedIn(launch);
  await first.kill();
  const { dataHome } = first;
  const ledger = writeLedger();
  // runs: task id -> the moments between which the run began and those between which its stop was made.
  const figures = { runs: new Map(), stopsClicked: new Set(), kills: 0, startedRunning: 0, stopsUndone: 0 };
  for (let round = 1; round <= ROUNDS; round++) await crashRound({ launch, dataHome, round, random, ledger, figures });
  await writeWhatIsLeft({ launch, dataHome, ledger, figures });

  const writes = ledger.writes();
  const acceptedOf = (id) => writes.filter((w) => w.accepted && w.issueId === id).length;
  const runs = [...figures.runs.keys()];
  const lost = runs.filter((id) => acceptedOf(id) === 0);
  const twice = runs.filter((id) => acceptedOf(id) > 1);
  t.diagnostic(`rounds ${ROUNDS}, kills ${figures.kills}, seed ${SEED}`);
  t.diagnostic(`starts on a running stopwatch ${figures.startedRunning}, of them after a stop that the kill undid ` +
    `${figures.stopsUndone}`);
  t.diagnostic(`runs (entries expected) ${runs.length}, written ${runs.length - lost.length}, lost ${lost.length}, ` +
    `written more than once ${twice.length} (${writes.filter((w) => w.accepted).length} accepted writes, ` +
    `${writes.length} writes in all)`);
  assert.equal(figures.kills, ROUNDS, 'a kill in every round');
  assert.deepEqual(lost, [], 'runs that never reached the service');
  assert.ok(writes.every((w) => figures.runs.has(w.issueId)), 'a write of a run that was never started');
  // Every write of a run carries its whole time, from its start to the stop that stuck, across every restart.
  for (const { issueId, hours } of writes.filter((w) => w.accepted)) {
    const { began, stopped } = figures.runs.get(issueId);
    assert.ok(stopped, `a write of task ${issueId}, whose run was never stopped`);
    assertHours(hours, began, stopped);
  }
});
