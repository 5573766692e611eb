// A loopback fake of the Kavrino service: default answers for its REST and GraphQL interface, scripted
// replies that override them, and a log of every request. See README.md for the rule format.
import http from 'node:http';
import https from 'node:https';

import { createDefaultService } from './defaults.mjs';
import { playReply } from './replies.mjs';
import { createRuleBook } from './rules.mjs';
import { selfSignedCertificate } from './tls.mjs';

const CONTROL_PREFIX = '/__fake/';

export async function startFakeService({ port = 0, tls = false } = {}) {
  const rules = createRuleBook();
  const service = createDefaultService();
  let log = [];
  const sockets = new Set();
  const startedAt = performance.now();

  const controls = {
    'POST /__fake/script': (body) => rules.add(parseRules(body)),
    'GET /__fake/log': () => log,
    'POST /__fake/reset': () => {
      rules.reset();
      service.reset();
      log = [];
    },
  };

  const api = {
    script: (list) => rules.add(list),
    log: () => structuredClone(log),
    reset: controls['POST /__fake/reset'],
  };

  function record(request) {
    log.push({ ...request, at: Math.round(performance.now() - startedAt) });
  }

  async function handle(req, res) {
    const body = await readBody(req);
    const [path, queryText = ''] = splitTarget(req.url);
    if (path.startsWith(CONTROL_PREFIX)) return answerControl(controls[`${req.method} ${path}`], body, res);
    record({ method: req.method, path: req.url, headers: { ...req.headers }, body: body.toString('utf8') });
    const reply = rules.replyFor(req.method, path);
    if (reply) return playReply(reply, req, res);
    const { status, body: answer } = needsToken(path) && !hasBearerToken(req)
      ? { status: 401, body: { errors: ['Unauthorized'] } }
      : service.answer(req.method, path, new URLSearchParams(queryText), body.toString('utf8'));
    return playReply({ status, body: answer }, req, res);
  }

  const credentials = tls ? selfSignedCertificate() : null;
  const server = tls ? https.createServer(credentials, handle) : http.createServer(handle);
  // Node refuses requests that it cannot parse (a lower-case or unknown method, for one) before they reach
  // the handler; they are logged from their raw bytes all the same and answered 400.
  server.on('clientError', (error, socket) => {
    const request = parseRawRequest(error.rawPacket);
    if (request) record(request);
    if (socket.writable) socket.end('HTTP/1.1 400 Bad Request\r\nConnection: close\r\nContent-Length: 0\r\n\r\n');
    else socket.destroy();
  });
  server.on('connection', (socket) => {
    sockets.add(socket);
    socket.on('close', () => sockets.delete(socket));
  });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', resolve);
  });
  const actualPort = server.address().port;
  return {
    port: actualPort,
    url: `${tls ? 'https' : 'http'}://127.0.0.1:${actualPort}`,
    // The PEM text of the throwaway certificate, for clients that are told to trust it; absent without TLS.
    certificate: credentials?.cert.toString(),
    ...api,
    close: () =>
      new Promise((resolve) => {
        server.close(() => resolve());
        for (const socket of sockets) socket.destroy(); // hanging replies included
      }),
  };
}

function answerControl(control, body, res) {
  if (!control) return sendJson(res, 404, { error: 'unknown control request' });
  try {
    return sendJson(res, 200, control(body.toString('utf8')) ?? {});
  } catch (error) {
    return sendJson(res, 400, { error: error.message });
  }
}

function parseRules(text) {
  const rules = JSON.parse(text);
  if (!Array.isArray(rules)) throw new Error('the script must be a JSON array of rules');
  return rules;
}

function sendJson(res, status, value) {
  const body = Buffer.from(JSON.stringify(value));
  res.writeHead(status, { 'content-type': 'application/json', 'content-length': body.length });
  res.end(body);
}

// The path as sent (no URL parsing: "//x" must stay a path) and the query text.
function splitTarget(target) {
  const mark = target.indexOf('?');
  return mark < 0 ? [target, ''] : [target.slice(0, mark), target.slice(mark + 1)];
}

function needsToken(path) {
  return path.startsWith('/v1/') || path === '/graphql';
}

function hasBearerToken(req) {
  return /^Bearer \S/.test(req.headers.authorization ?? '');
}

function parseRawRequest(packet) {
  if (!packet) return undefined;
  const text = packet.toString('latin1');
  const headEnd = text.indexOf('\r\n\r\n');
  const [requestLine, ...headerLines] = (headEnd < 0 ? text : text.slice(0, headEnd)).split('\r\n');
  const [method, path] = requestLine.split(' ');
  if (!method || !path) return undefined;
  const headers = {};
  for (const line of headerLines) {
    const colon = line.indexOf(':');
    if (colon > 0) headers[line.slice(0, colon).toLowerCase()] = line.slice(colon + 1).trim();
  }
  const body = headEnd < 0 ? '' : packet.subarray(headEnd + 4).toString('utf8');
  return { method, path, headers, body };
}

async function readBody(req) {
  const chunks = [];
  for await (const chunk of req) chunks.push(chunk);
  return Buffer.concat(chunks);
}
