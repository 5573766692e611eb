// The service's answers when no rule matches: plausible data for every REST path and GraphQL operation that
// the widget uses, kept in memory so that closing a task, pinning or logging time shows in later answers.

const ME = { id: 42, firstname: 'Jana', lastname: 'Nováková', fmtLong: 'Jana Nováková' };
const CLOSED_STATUS = 8;

function initialData() {
  return {
    projects: [
      { id: 1, name: 'Interní' },
      { id: 2, name: 'Web Fendal' },
      { id: 3, name: 'Podpora zákazníků' },
    ],
    issues: [
      issue(101, 'Opravit přihlášení do administrace', 2, today(), 2, ME.id),
      issue(102, 'Připravit nabídku pro nového klienta', 1, null, 1, ME.id),
      issue(103, 'Aktualizovat dokumentaci API', 3, '2030-01-15', 2, ME.id),
      issue(104, 'Zkontrolovat zálohy serveru', 1, '2020-03-01', 1, ME.id),
      issue(201, 'Schůzka s klientem <b>Alfa</b>', 3, null, 6, 7),
    ],
    pinnedTasks: ['103', '201'],
    timeEntries: [],
    loggedHoursBefore: 1.5, // hours of today logged before the fake started
  };
}

function issue(id, subject, projectId, dueDate, statusId, assignedToId) {
  return {
    id,
    subject,
    projectId,
    dueDate,
    statusId,
    assignedToId,
    closedAt: null,
    description: `<p>Popis úkolu <strong>${id}</strong>.</p><ul><li>první bod</li><li>druhý bod</li></ul>`,
  };
}

export function createDefaultService() {
  let data = initialData();
  const routes = [
    ['GET', /^\/v1\/api\/users\/current$/, () => ok({ user: ME })],
    ['GET', /^\/v1\/api\/issues$/, (query) => openIssues(data, query)],
    ['GET', /^\/v1\/api\/issues\/(\d+)$/, (query, [id]) => oneIssue(data, Number(id))],
    ['PUT', /^\/v1\/issues\/(\d+)\.json$/, (query, [id], body) => updateIssue(data, Number(id), body)],
    ['GET', /^\/v1\/api\/projects$/, (query) => projects(data, query)],
    ['GET', /^\/v1\/api\/enumerations$/, () => ok(enumerations())],
    ['GET', /^\/v1\/time_entries\.json$/, (query) => todaysHours(data, query)],
    ['POST', /^\/v1\/time_entries\.json$/, (query, params, body) => addTimeEntry(data, body)],
    ['GET', /^\/v1\/search\/fast\.json$/, (query) => search(data, query)],
    ['POST', /^\/graphql$/, (query, params, body) => graphql(data, body)],
  ];
  return {
    // {status, body} for a request that passed the token check.
    answer(method, path, query, bodyText) {
      for (const [routeMethod, pattern, handler] of routes) {
        const match = pattern.exec(path);
        if (match && routeMethod === method) return handler(query, match.slice(1), bodyText);
      }
      return notFound();
    },
    reset() {
      data = initialData();
    },
  };
}

const ok = (body) => ({ status: 200, body });
const notFound = () => ({ status: 404, body: { errors: ['Not found'] } });
const unprocessable = (message) => ({ status: 422, body: { errors: [message] } });

function withStatus(data, issueRecord) {
  const project = data.projects.find((p) => p.id === issueRecord.projectId);
  const { assignedToId, ...visible } = issueRecord;
  return { ...visible, projectName: project?.name ?? '' };
}

function openIssues(data, query) {
  const assignedTo = Number(query.get('assigned_to_id'));
  const limit = Number(query.get('limit') ?? 25);
  const offset = Number(query.get('offset') ?? 0);
  const open = data.issues.filter((i) => i.statusId !== CLOSED_STATUS && i.assignedToId === assignedTo);
  return ok({
    issues: open.slice(offset, offset + limit).map((i) => withStatus(data, i)),
    meta: { totalCount: open.length, offset, limit },
  });
}

function oneIssue(data, id) {
  const found = data.issues.find((i) => i.id === id);
  if (!found) return notFound();
  const closed = found.statusId === CLOSED_STATUS;
  return ok({ issue: withStatus(data, found), meta: { status: closed ? 'closed' : 'open' } });
}

function updateIssue(data, id, bodyText) {
  const found = data.issues.find((i) => i.id === id);
  if (!found) return notFound();
  const statusId = parseJson(bodyText)?.issue?.statusId;
  if (!Number.isInteger(statusId)) return unprocessable('issue.statusId must be a number');
  found.statusId = statusId;
  found.closedAt = statusId === CLOSED_STATUS ? new Date().toISOString() : null;
  return { status: 204, body: undefined };
}

function projects(data, query) {
  const ids = (query.get('ids') ?? '').split(',').filter(Boolean).map(Number);
  return ok({ projects: data.projects.filter((p) => ids.includes(p.id)).map(({ id, name }) => ({ id, name })) });
}

function enumerations() {
  return {
    timeEntryActivities: [
      { id: 9, name: 'Vývoj', isDefault: true },
      { id: 10, name: 'Konzultace', isDefault: false },
      { id: 11, name: 'Administrativa', isDefault: false },
    ],
    issueStatuses: [
      { id: 1, name: 'Nový' },
      { id: 2, name: 'Ve stavu řešení' },
      { id: 6, name: 'Vyřešený' },
      { id: CLOSED_STATUS, name: 'Uzavřený' },
    ],
  };
}

function todaysHours(data, query) {
  const from = query.get('from');
  const to = query.get('to');
  const inRange = data.timeEntries.filter((e) => (!from || e.spentOn >= from) && (!to || e.spentOn <= to));
  const logged = inRange.reduce((sum, e) => sum + e.hours, 0);
  const before = from === today() && to === today() ? data.loggedHoursBefore : 0;
  return ok({ timeEntries: inRange.slice(0, Number(query.get('limit') ?? 25)), meta: { totalHours: before + logged } });
}

function addTimeEntry(data, bodyText) {
  const entry = parseJson(bodyText)?.timeEntry;
  const valid =
    entry &&
    Number.isInteger(entry.issueId) &&
    typeof entry.hours === 'number' &&
    entry.hours > 0 &&
    /^\d{4}-\d{2}-\d{2}$/.test(entry.spentOn ?? '') &&
    Number.isInteger(entry.activityId);
  if (!valid) return unprocessable('timeEntry needs issueId, hours, spentOn and activityId');
  const saved = { id: 5000 + data.timeEntries.length, comments: '', ...entry, userId: ME.id };
  data.timeEntries.push(saved);
  return { status: 201, body: { timeEntry: saved } };
}

function search(data, query) {
  const text = (query.get('q') ?? '').toLocaleLowerCase('cs');
  const limit = Number(query.get('limit') ?? 25);
  const hits = data.issues
    .filter((i) => i.subject.toLocaleLowerCase('cs').includes(text))
    .map((i) => ({
      ...withStatus(data, i),
      resultType: 'issue',
      meta: { status: i.statusId === CLOSED_STATUS ? 'closed' : 'open' },
    }));
  const projectHits = data.projects
    .filter((p) => p.name.toLocaleLowerCase('cs').includes(text))
    .map((p) => ({ id: p.id, subject: p.name, projectName: p.name, dueDate: null, resultType: 'project', meta: { status: 'open' } }));
  return ok({ results: [...hits, ...projectHits].slice(0, limit) });
}

function graphql(data, bodyText) {
  const request = parseJson(bodyText);
  const text = typeof request?.query === 'string' ? request.query : '';
  const mutation = /\b(pinTask|unpinTask)\s*\(/.exec(text);
  if (mutation) return pinMutation(data, mutation[1], request.variables);
  if (/\bme\b/.test(text) && text.includes('pinnedTasks')) {
    return ok({ data: { me: { preferences: { pinnedTasks: data.pinnedTasks } } } });
  }
  return ok({ errors: [{ message: 'Cannot query this operation', extensions: { code: 'GRAPHQL_VALIDATION_FAILED' } }] });
}

function pinMutation(data, field, variables) {
  const id = /^Task:(\d+)$/.exec(variables?.id ?? '')?.[1];
  if (!id) return ok({ errors: [{ message: `Invalid task id`, extensions: { code: 'BAD_USER_INPUT' } }] });
  const pinned = data.pinnedTasks.includes(id);
  if (field === 'pinTask' && pinned) return ok({ errors: [{ message: `Task ${id} is already pinned` }] });
  if (field === 'unpinTask' && !pinned) return ok({ errors: [{ message: `Task ${id} is not pinned` }] });
  data.pinnedTasks = field === 'pinTask' ? [...data.pinnedTasks, id] : data.pinnedTasks.filter((p) => p !== id);
  return ok({ data: { [field]: { pinnedTasks: data.pinnedTasks } } });
}

function parseJson(text) {
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

// Today's local date, YYYY-MM-DD, as the page writes it.
function today() {
  const now = new Date();
  const pad = (n) => String(n).padStart(2, '0');
  return `${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}`;
}
