// Plays one scripted reply on a request's socket, well-formed or broken on purpose.

export async function playReply(reply, req, res) {
  if (reply.delay) await sleep(reply.delay);
  if (reply.drop) return req.socket.destroy();
  if (reply.hang) return; // the socket stays open until the service closes
  if (reply.raw !== undefined) return req.socket.end(Buffer.from(reply.raw, 'latin1'));

  const headers = lowerCaseKeys(reply.headers ?? {});
  let status = reply.status ?? 200;
  if (reply.redirect !== undefined) {
    status = reply.status ?? 302;
    headers.location = reply.redirect;
  }
  if (reply.largeBody !== undefined) return streamLargeBody(res, status, headers, reply.largeBody);

  const body = bodyBytes(reply, headers);
  res.writeHead(status, { 'content-length': body.length, ...headers });
  if (reply.resetAfter === undefined) return res.end(body);
  // The head and the first part are on their way (handed to the connection, which delays nothing) before
  // the reset: the client sees a body that breaks off rather than a request that failed.
  await new Promise((resolve) => res.write(body.subarray(0, reply.resetAfter), resolve));
  req.socket.resetAndDestroy();
}

function bodyBytes(reply, headers) {
  if (reply.bodyBase64 !== undefined) return Buffer.from(reply.bodyBase64, 'base64');
  if (reply.body === undefined) return Buffer.alloc(0);
  if (typeof reply.body === 'string') return Buffer.from(reply.body, 'utf8');
  headers['content-type'] ??= 'application/json';
  return Buffer.from(JSON.stringify(reply.body), 'utf8');
}

// {size, fill}: size bytes of the fill text, made while sending so that no copy is held in memory.
function streamLargeBody(res, status, headers, { size, fill = 'x' }) {
  res.writeHead(status, { ...headers, 'content-length': size });
  const chunk = Buffer.alloc(64 * 1024, fill);
  let sent = 0;
  const pump = () => {
    while (sent < size) {
      const part = chunk.subarray(0, Math.min(chunk.length, size - sent));
      sent += part.length;
      if (!res.write(part)) return res.once('drain', pump);
    }
    res.end();
  };
  res.on('close', () => (sent = size)); // the client went away: stop making data
  pump();
}

function lowerCaseKeys(object) {
  return Object.fromEntries(Object.entries(object).map(([key, value]) => [key.toLowerCase(), value]));
}

function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}
