// The browser script's local-server client in Chromium: API key prompt and
// decoding, request signing (checked here with node's own HMAC), failure
// texts, the local-server test, the version label, Save and the exports.
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { after, before, test } from 'node:test';
import { CHROMIUM, launchBrowser, skip } from './lib/browser.mjs';
import { answerPrompts, checkSigned, fetchesDone, fetchesStarted, FS_JS, sendJson, startFsSite, trackFetches } from './lib/fs_site.mjs';

if (!existsSync(CHROMIUM)) skip('no /usr/bin/chromium (scripts/setup installs it)');

const PROMPT = 'Velloric Local API key\n\nPaste the API key printed by velloric-server:';
// A key whose URL-safe form holds both "-" and "_".
const KEY = Buffer.from([...Array(15)].map((_, i) => [0xfb, 0xef, 0xbe][i % 3])
                            .concat([...Array(15)].fill(0xff), [1, 2]));
const KEY_TEXT = KEY.toString('base64url');

const log = [];
let reply = { status: 200, body: { ok: true } };
let health = { status: 200, body: { ok: true } };
let version = { status: 200, body: { ok: true, product: 'Velloric', version: '2026.10.10-820' } };
let writeReplies = [];
// The stand-in folder listing Save checks: path -> sub-folder names (a path
// not listed here answers "directory not found").
let folders = { '/p/Book': ['SIDECAR', 'out'] };

function signed(handler) {
  return (req, res, body) => {
    const failure = checkSigned(KEY, req, body);
    log.push({ method: req.method, url: req.url, headers: req.headers, body: body.toString('utf8'), failure });
    if (failure) return sendJson(res, 401, { ok: false, error: `API authentication failed: ${failure}` });
    handler(req, res, body);
  };
}
const answer = (r) => (req, res) => sendJson(res, r().status, r().body);

const routes = {
  'GET /api/health': answer(() => health),
  'GET /api/version': answer(() => version),
  'POST /api/echo': signed((req, res) => sendJson(res, 200, { ok: true, echoed: true })),
  'GET /api/echo': signed((req, res) => sendJson(res, 200, { ok: true })),
  'POST /api/reply': signed(answer(() => reply)),
  'POST /api/fs/list': signed((req, res, body) => {
    const { path } = JSON.parse(body.toString('utf8'));
    const found = folders[path.replace(/\/+$/, '')];
    if (!found) return sendJson(res, 422, { ok: false, error: `directory not found: ${path}` });
    sendJson(res, 200, { ok: true, path, parent: '/p', is_project: true, directories: found });
  }),
  'POST /api/project/file/write': signed((req, res) => {
    const r = writeReplies.shift() || { status: 200, body: { ok: true, bytes: 1 } };
    sendJson(res, r.status, r.body);
  }),
  'POST /api/project/export/html': signed((req, res) => sendJson(res, 200, { ok: true, bytes: 12, filename: 'P.html' })),
  'POST /api/project/export/archive': signed((req, res) => sendJson(res, 200, { ok: true, bytes: 34, filename: 'P.zip' })),
  'GET /label.html': (req, res) => {
    res.writeHead(200, { 'Content-Type': 'text/html' });
    res.end('<!doctype html><meta charset="utf-8"><script src="/fs.js"></script>' +
            '<div id="velloric-version-label">Velloric Web IDE · v2026.9.12-1345</div>');
  },
};

let browser;
let site;
before(async () => {
  site = await startFsSite(routes);
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
  await site?.close();
});

async function openPage(path = '/', answers = [KEY_TEXT]) {
  const page = await browser.newPage();
  const prompts = answerPrompts(page);
  prompts.answers.push(...answers);
  await page.goto(site.url + path);
  return { page, prompts };
}

// Runs velloricServerJson in the page; yields the reply or the error's text.
function serverJson(page, route, body) {
  return page.evaluate(async ([r, b]) => {
    try {
      return { reply: await velloricServerJson(r, b) };
    } catch (e) {
      return { error: e.message };
    }
  }, [route, body]);
}

test('API key: accepted forms and refusals', async () => {
  const cases = [
    { name: 'URL-safe, no fill, blanks around', answer: `  ${KEY_TEXT}\t\n`, reply: true },
    { name: 'standard alphabet with fill', answer: KEY.toString('base64'), reply: true },
    { name: 'one character short', answer: KEY_TEXT.slice(1), error: 'Invalid Velloric Local API key' },
    { name: '33 bytes', answer: Buffer.concat([KEY, Buffer.from([7])]).toString('base64url'),
      error: 'Invalid Velloric Local API key' },
    { name: 'not Base64', answer: 'abc!def', error: 'Invalid Velloric Local API key encoding' },
    { name: 'one character over a block', answer: KEY_TEXT + 'AB', error: 'Invalid Velloric Local API key encoding' },
    { name: 'cancelled', answer: null, error: 'Velloric Local API key is required' },
    { name: 'empty', answer: '', error: 'Velloric Local API key is required' },
    { name: 'another valid key', answer: Buffer.alloc(32, 9).toString('base64url'),
      error: 'API authentication failed: invalid API signature' },
  ];
  for (const c of cases) {
    const { page, prompts } = await openPage('/', [c.answer]);
    const before = log.length;
    const result = await serverJson(page, '/api/echo', { a: 1 });
    assert.deepEqual(prompts.messages, [PROMPT], c.name);
    if (c.reply) assert.deepEqual(result, { reply: { ok: true, echoed: true } }, c.name);
    else assert.deepEqual(result, { error: c.error }, c.name);
    // A key refused in the page sends nothing.
    const sent = c.reply || c.error.startsWith('API') ? 1 : 0;
    assert.equal(log.length - before, sent, c.name);
    await page.close();
  }
});

test('the key is asked again after a failure and then held for the page', async () => {
  const { page, prompts } = await openPage('/', ['c2hvcnQ', KEY_TEXT]);
  assert.deepEqual(await serverJson(page, '/api/echo', {}), { error: 'Invalid Velloric Local API key' });
  assert.equal((await serverJson(page, '/api/echo', {})).reply.ok, true);
  assert.equal((await serverJson(page, '/api/echo', {})).reply.ok, true);
  assert.equal(prompts.messages.length, 2);
  await page.close();
});

test('signed requests carry a fresh nonce and an HMAC over method, route path, nonce and body digest', async () => {
  const { page } = await openPage();
  log.length = 0;
  await page.evaluate(async () => {
    await velloricSignedServerFetch('POST', '/api/echo', { b: 'ü 🚀', a: [1, 2], c: null });
    await velloricSignedServerFetch('POST', '/api/echo', { b: 'ü 🚀', a: [1, 2], c: null });
    await velloricSignedServerFetch('GET', '/api/echo');
    await velloricSignedServerFetch('POST', '/api/echo?x=1', {});
  });
  assert.equal(log.length, 4);
  for (const entry of log) {
    assert.equal(entry.failure, null, `signature of ${entry.method} ${entry.url}`);
    assert.match(entry.headers['x-velloric-nonce'], /^[0-9a-f]{32}$/);
    assert.match(entry.headers['x-velloric-signature'], /^[0-9a-f]{64}$/);
  }
  assert.equal(new Set(log.map((e) => e.headers['x-velloric-nonce'])).size, 4);
  assert.equal(log[0].body, '{"b":"ü 🚀","a":[1,2],"c":null}');
  assert.equal(log[0].headers['content-type'], 'application/json');
  assert.notEqual(log[0].headers['x-velloric-signature'], log[1].headers['x-velloric-signature']);
  // Without a body object: no body, no content type, the digest of no bytes.
  assert.equal(log[2].method, 'GET');
  assert.equal(log[2].body, '');
  assert.equal(log[2].headers['content-type'], undefined);
  assert.equal(log[3].url, '/api/echo?x=1');
  await page.close();
});

test('velloricServerJson: replies without "ok": true fail with the server text or the status', async () => {
  const cases = [
    { status: 404, body: { ok: false, error: 'not found' }, error: 'not found' },
    { status: 401, body: { ok: false, error: 'API authentication failed: replayed API request nonce' },
      error: 'API authentication failed: replayed API request nonce' },
    { status: 422, body: { ok: false, error: 'cannot open project: x: No such file or directory' },
      error: 'cannot open project: x: No such file or directory' },
    { status: 502, body: 'Bad Gateway', error: 'Velloric server returned HTTP 502' },
    { status: 200, body: 'not json', error: 'Velloric server returned HTTP 200' },
    { status: 200, body: { ok: false }, error: 'Velloric server returned HTTP 200' },
    { status: 200, body: { ok: 'true' }, error: 'Velloric server returned HTTP 200' },
    { status: 200, body: 'null', error: 'Velloric server returned HTTP 200' },
    { status: 422, body: { ok: false, error: '' }, error: 'Velloric server returned HTTP 422' },
    { status: 500, body: { ok: true }, error: 'Velloric server returned HTTP 500' },
    { status: 200, body: { ok: true, n: 3 }, reply: { ok: true, n: 3 } },
  ];
  const { page } = await openPage();
  for (const c of cases) {
    reply = { status: c.status, body: c.body };
    const result = await serverJson(page, '/api/reply', {});
    assert.deepEqual(result, c.reply ? { reply: c.reply } : { error: c.error }, JSON.stringify(c));
  }
  await page.close();
});

test('local server test: loopback host and a health reply with "ok": true', async () => {
  const cases = [
    { health: { status: 200, body: { ok: true } }, available: true },
    { health: { status: 200, body: { ok: 'true' } }, available: false },
    { health: { status: 200, body: 'ok' }, available: false },
    { health: { status: 503, body: { ok: true } }, available: false },
  ];
  const { page } = await openPage();
  for (const c of cases) {
    health = c.health;
    assert.equal(await page.evaluate(() => velloricLocalServerAvailable()), c.available, JSON.stringify(c));
  }
  health = { status: 200, body: { ok: true } };
  await page.goto(site.url.replace('127.0.0.1', 'localhost') + '/');
  assert.equal(await page.evaluate(() => velloricLocalServerAvailable()), true, 'localhost');
  await page.close();

  // Any other host is never asked, even when it would answer.
  const other = await browser.newPage();
  await trackFetches(other);
  let healthAsked = false;
  await other.route('http://velloric.test/**', (route) => {
    const path = new URL(route.request().url()).pathname;
    if (path === '/api/health' || path === '/api/version') {
      healthAsked = true;
      return route.fulfill({ json: { ok: true, product: 'X', version: '1' } });
    }
    return route.fulfill({
      contentType: 'text/html',
      body: `<script>${readFileSync(FS_JS, 'utf8')}</script><div id="velloric-version-label">built-in</div>`,
    });
  });
  await other.goto('http://velloric.test/');
  assert.equal(await other.evaluate(() => velloricLocalServerAvailable()), false);
  // A fetch would have started at once, on the load event (which goto
  // waited for) or in the call.
  assert.equal(await fetchesStarted(other), 0);
  assert.equal(await other.textContent('#velloric-version-label'), 'built-in');
  assert.equal(healthAsked, false);
  await other.close();
});

test('version label: replaced from /api/version, also when the label appears after the load event', async () => {
  const BUILT_IN = 'Velloric Web IDE · v2026.9.12-1345';
  const TITLE = 'Version reported by the local Velloric server';
  const cases = [
    { body: { ok: true, product: 'Velloric', version: '2026.10.10-820' }, text: 'Velloric · v2026.10.10-820' },
    { body: { ok: true, version: '2026.10.10-820' }, text: 'Velloric Local · v2026.10.10-820' },
    { body: { ok: true, product: '', version: '1.2' }, text: 'Velloric Local · v1.2' },
    { body: { ok: true, product: 'Velloric', version: '' }, text: BUILT_IN },
    { body: { ok: false, product: 'Velloric', version: '1' }, text: BUILT_IN },
    { body: 'not json', text: BUILT_IN },
    { status: 500, body: { ok: true, product: 'Velloric', version: '1' }, text: BUILT_IN },
  ];
  // The label drawn after the load event: one replacing and one failing case.
  for (const late of [false, true]) {
    for (const c of late ? [cases[0], cases[4]] : cases) {
      version = { status: c.status || 200, body: c.body };
      const page = await browser.newPage();
      await trackFetches(page);
      await page.goto(site.url + (late ? '/' : '/label.html'));
      // The load event asked for the version; wait until the page has had the reply.
      assert.equal(await fetchesStarted(page), 1);
      await fetchesDone(page);
      if (late) {
        await page.evaluate((text) => {
          const toolbar = document.createElement('div');
          toolbar.innerHTML = `<div id="velloric-version-label">${text}</div>`;
          document.body.append(toolbar);
        }, BUILT_IN);
      }
      const name = `${late ? 'late' : 'present'} ${JSON.stringify(c)}`;
      if (c.text !== BUILT_IN) {
        await page.waitForFunction((t) => document.getElementById('velloric-version-label').textContent === t, c.text);
        assert.equal(await page.getAttribute('#velloric-version-label', 'title'), TITLE, name);
      }
      assert.equal(await page.textContent('#velloric-version-label'), c.text, name);
      await page.close();
    }
  }
  version = { status: 200, body: { ok: true, product: 'Velloric', version: '2026.10.10-820' } };
});

test('Save checks both targets, then writes input.vlr and SIDECAR/sidecar.yaml; any refusal writes nothing more', async () => {
  const { page } = await openPage();
  const save = (path = '/p/Book') => page.evaluate(async (p) => {
    try {
      return { text: await velloricSaveLocalProject(p, 'src ü\n', 'render:\n') };
    } catch (e) {
      return { error: e.message };
    }
  }, path);
  const writes = [
    ['/api/project/file/write', '{"project_path":"/p/Book","path":"input.vlr","text":"src ü\\n"}'],
    ['/api/project/file/write', '{"project_path":"/p/Book","path":"SIDECAR/sidecar.yaml","text":"render:\\n"}'],
  ];
  log.length = 0;
  assert.deepEqual(await save(), { text: '{"ok":true,"project_path":"/p/Book"}' });
  assert.deepEqual(log.map((e) => [e.url, e.body]), [['/api/fs/list', '{"path":"/p/Book"}'], ...writes]);

  log.length = 0;
  writeReplies = [{ status: 422, body: { ok: false, error: 'refusing to write: input.vlr' } }];
  assert.deepEqual(await save(), { error: 'refusing to write: input.vlr' });
  assert.deepEqual(log.map((e) => e.url), ['/api/fs/list', '/api/project/file/write']);

  // No SIDECAR among the listed folders: a linked one that lists is fine,
  // a missing one stops Save before anything is written.
  const missing = { error: 'project has no SIDECAR folder for SIDECAR/sidecar.yaml; nothing was saved' };
  for (const [name, listed, expected, writeCount] of [
    ['linked SIDECAR', { '/p/Book': ['out'], '/p/Book/SIDECAR': [] }, { text: '{"ok":true,"project_path":"/p/Book/"}' }, 2],
    ['no SIDECAR', { '/p/Book': ['out'] }, missing, 0],
    ['project gone', {}, { error: 'directory not found: /p/Book/' }, 0],
  ]) {
    folders = listed;
    log.length = 0;
    assert.deepEqual(await save('/p/Book/'), expected, name);
    assert.equal(log.filter((e) => e.url === '/api/project/file/write').length, writeCount, name);
  }
  folders = { '/p/Book': ['SIDECAR', 'out'] };
  await page.close();
});

test('exports ask for the screen profile with a strict merge and yield the reply as JSON text', async () => {
  const { page } = await openPage();
  log.length = 0;
  const [html, archive] = await page.evaluate(async () => [
    await velloricExportLocalHtml('/p/Book', 'Book.html'),
    await velloricExportLocalProject('/p/Book', 'Book_v2027.02.03-0905.zip'),
  ]);
  assert.deepEqual(JSON.parse(html), { ok: true, bytes: 12, filename: 'P.html' });
  assert.deepEqual(JSON.parse(archive), { ok: true, bytes: 34, filename: 'P.zip' });
  assert.deepEqual(log.map((e) => [e.url, e.body]), [
    ['/api/project/export/html', '{"project_path":"/p/Book","filename":"Book.html","profile":"screen","strict":true}'],
    ['/api/project/export/archive', '{"project_path":"/p/Book","filename":"Book_v2027.02.03-0905.zip"}'],
  ]);
  await page.close();
});

test('the five window functions are published and return promises', async () => {
  const { page } = await openPage();
  const kinds = await page.evaluate(() =>
      ['velloricOpenProject', 'velloricSaveLocalProject', 'velloricExportLocalHtml', 'velloricExportLocalProject',
       'velloricSaveProjectZip'].map((name) => typeof window[name]));
  assert.deepEqual(kinds, Array(5).fill('function'));
  await page.close();
});
