// Scripted answers: a rule matches a request by method and path, and plays its replies in order, the last
// one repeating. Rules added later take precedence, so a test can override what an earlier script set up.

export function createRuleBook() {
  let rules = [];
  return {
    add(list) {
      const checked = list.map(checkRule);
      rules.push(...checked.map((rule) => ({ ...rule, used: 0 })));
    },
    reset() {
      rules = [];
    },
    // The next reply of the newest rule that matches, or undefined when none does.
    replyFor(method, path) {
      for (let i = rules.length - 1; i >= 0; i--) {
        const rule = rules[i];
        if (!matches(rule, method, path)) continue;
        const reply = rule.replies[Math.min(rule.used, rule.replies.length - 1)];
        rule.used += 1;
        return reply;
      }
      return undefined;
    },
  };
}

function matches(rule, method, path) {
  if (rule.method !== undefined && rule.method !== method) return false;
  return rule.path !== undefined ? rule.path === path : path.startsWith(rule.prefix);
}

const REPLY_KEYS = new Set([
  'status', 'body', 'bodyBase64', 'headers', 'delay', 'redirect', 'drop', 'hang', 'raw', 'resetAfter',
  'largeBody',
]);

function checkRule(rule, index) {
  const where = `rule ${index}`;
  if (typeof rule !== 'object' || rule === null) throw new Error(`${where}: not an object`);
  if ((typeof rule.path === 'string') === (typeof rule.prefix === 'string')) {
    throw new Error(`${where}: give exactly one of "path" and "prefix" (a string)`);
  }
  if (rule.method !== undefined && typeof rule.method !== 'string') throw new Error(`${where}: "method" must be a string`);
  if (!Array.isArray(rule.replies) || rule.replies.length === 0) {
    throw new Error(`${where}: "replies" must be a non-empty array`);
  }
  rule.replies.forEach((reply, n) => {
    if (typeof reply !== 'object' || reply === null) throw new Error(`${where}, reply ${n}: not an object`);
    const unknown = Object.keys(reply).filter((key) => !REPLY_KEYS.has(key));
    if (unknown.length) throw new Error(`${where}, reply ${n}: unknown ${unknown.join(', ')}`);
  });
  return { method: rule.method, path: rule.path, prefix: rule.prefix, replies: rule.replies };
}
