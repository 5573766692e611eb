// What a process and its descendants cost the machine, read from /proc: CPU time from the scheduler's own
// accounting (nanoseconds on the CPU per thread, not 10 ms ticks) and memory (RSS, PSS).
import fs from 'node:fs';

function read(path) {
  try {
    return fs.readFileSync(path, 'utf8');
  } catch {
    return null; // the process or thread has ended
  }
}

function parentOf(pid) {
  const stat = read(`/proc/${pid}/stat`);
  // The command name may hold spaces and parentheses; the fields after its last ')' are fixed.
  return stat ? Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]) : null;
}

export function processName(pid) {
  return read(`/proc/${pid}/comm`)?.trim() ?? '?';
}

// The process and all its descendants, parents before children.
export function processTree(root) {
  const children = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    const parent = parentOf(entry);
    if (parent === null) continue;
    if (!children.has(parent)) children.set(parent, []);
    children.get(parent).push(Number(entry));
  }
  const tree = [root];
  for (let i = 0; i < tree.length; i++) tree.push(...(children.get(tree[i]) ?? []));
  return tree;
}

// The nearest ancestor's child with this command name: the X server or the compositor of the session that
// runs the benchmark.
export function findInSession(name) {
  for (let pid = process.pid; pid > 1; pid = parentOf(pid)) {
    const found = processTree(pid).find((p) => processName(p) === name);
    if (found) return found;
  }
  return null;
}

function threadCpuNs(pid) {
  const times = new Map();
  let threads = [];
  try {
    threads = fs.readdirSync(`/proc/${pid}/task`);
  } catch {
    return times;
  }
  for (const tid of threads) {
    const schedstat = read(`/proc/${pid}/task/${tid}/schedstat`);
    const name = read(`/proc/${pid}/task/${tid}/comm`)?.trim() ?? '?';
    if (schedstat) times.set(`${pid}/${tid}`, { ns: Number(schedstat.split(' ')[0]), name: `${processName(pid)}/${name}` });
  }
  return times;
}

// Accumulates the CPU time of groups of processes (each group given as a function that names its pids, so
// that processes started later count too) while it polls once a second; a thread that ends between two
// polls loses at most its last second.
export function startCpuMeter(groups) {
  const first = new Map();
  const last = new Map();
  const names = new Map();
  function poll() {
    for (const [group, pidsOf] of Object.entries(groups)) {
      for (const pid of pidsOf()) {
        for (const [thread, { ns, name }] of threadCpuNs(pid)) {
          const key = `${group}:${thread}`;
          if (!first.has(key)) first.set(key, ns);
          last.set(key, ns);
          names.set(key, `${group}:${name}`);
        }
      }
    }
  }
  poll();
  const timer = setInterval(poll, 1000);
  const started = process.hrtime.bigint();
  return {
    // {group: CPU nanoseconds}; {"group:process/thread": CPU nanoseconds}, threads of one name summed; and
    // the wall time in nanoseconds.
    stop() {
      poll();
      clearInterval(timer);
      const wallNs = Number(process.hrtime.bigint() - started);
      const cpuNs = Object.fromEntries(Object.keys(groups).map((g) => [g, 0]));
      const threadNs = {};
      for (const [key, ns] of last) {
        cpuNs[key.slice(0, key.indexOf(':'))] += ns - first.get(key);
        threadNs[names.get(key)] = (threadNs[names.get(key)] ?? 0) + ns - first.get(key);
      }
      return { cpuNs, threadNs, wallNs };
    },
  };
}

function rollup(pid) {
  const fields = {};
  for (const line of (read(`/proc/${pid}/smaps_rollup`) ?? '').split('\n')) {
    const m = /^(\w+):\s+(\d+) kB/.exec(line);
    if (m) fields[m[1]] = Number(m[2]) * 1024;
  }
  return fields;
}

// The physical pages that a process has mapped, one frame number per resident page (needs root: without
// it the kernel hides frame numbers, and this gives null).
function residentFrames(pid) {
  const frames = [];
  let pagemap;
  try {
    pagemap = fs.openSync(`/proc/${pid}/pagemap`, 'r');
  } catch {
    return null;
  }
  try {
    let range = null;
    for (const line of (read(`/proc/${pid}/smaps`) ?? '').split('\n')) {
      const head = /^([0-9a-f]+)-([0-9a-f]+) /.exec(line);
      if (head) range = [parseInt(head[1], 16), parseInt(head[2], 16)];
      const rss = /^Rss:\s+(\d+) kB/.exec(line);
      if (!rss || Number(rss[1]) === 0) continue;
      const pages = (range[1] - range[0]) / 4096;
      const buffer = Buffer.alloc(pages * 8);
      fs.readSync(pagemap, buffer, 0, buffer.length, (range[0] / 4096) * 8);
      for (let i = 0; i < pages; i++) {
        const entry = buffer.readBigUInt64LE(i * 8);
        if (entry >> 63n) frames.push(entry & ((1n << 55n) - 1n));
      }
    }
  } finally {
    fs.closeSync(pagemap);
  }
  if (frames.length && frames.every((f) => f === 0n)) return null;
  return frames;
}

// Memory of a process tree in bytes: rss and pss as the kernel counts them, and treePss, the PSS that the
// tree would have if no other process on the machine shared its pages (a page shared by n processes of the
// tree counts 1/n to each). The kernel's PSS also divides library pages among unrelated processes, so it
// drifts with whatever else runs; treePss does not (null without root).
export function treeMemory(pids) {
  const perProcess = pids.map((pid) => ({ pid, name: processName(pid), ...rollup(pid) }));
  const frames = pids.map(residentFrames);
  let treePss = null;
  if (frames.every(Boolean)) {
    const sharers = new Map();
    for (const list of frames) for (const f of new Set(list)) sharers.set(f, (sharers.get(f) ?? 0) + 1);
    perProcess.forEach((p, i) => {
      p.TreePss = frames[i].reduce((sum, f) => sum + 4096 / sharers.get(f), 0);
    });
    treePss = perProcess.reduce((sum, p) => sum + p.TreePss, 0);
  }
  return {
    rss: perProcess.reduce((sum, p) => sum + (p.Rss ?? 0), 0),
    pss: perProcess.reduce((sum, p) => sum + (p.Pss ?? 0), 0),
    treePss,
    perProcess,
  };
}

export const MiB = (bytes, digits = 1) => (bytes / 2 ** 20).toFixed(digits);
