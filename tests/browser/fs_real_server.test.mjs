// The browser script against the real "velloric serve": the banner's key is
// pasted at the prompt, and signed calls list folders, open, save and export
// a project made by "velloric init". The page runs the current web/fs.js at
// the server's own origin, so it does not depend on a packed Web IDE.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, realpathSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { CHROMIUM, launchBrowser, skip, startServe } from './lib/browser.mjs';
import { answerPrompts, FS_JS } from './lib/fs_site.mjs';

const BIN = process.env.VELLORIC_BIN;
if (!BIN || !existsSync(BIN)) skip(`no velloric program (VELLORIC_BIN=${BIN})`);
if (!existsSync(CHROMIUM)) skip('no /usr/bin/chromium (scripts/setup installs it)');

const work = realpathSync(mkdtempSync(join(tmpdir(), 'velloric-real-server-')));
const project = join(work, 'Book');
let server;
let url;
let apiKey;
let browser;

before(async () => {
  const init = spawnSync(BIN, ['init', 'Book'], { cwd: work, encoding: 'utf8' });
  assert.equal(init.status, 0, init.stderr);
  ({ child: server, url, key: apiKey } = await startServe(BIN, work));
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
  server?.kill();
  rmSync(work, { recursive: true, force: true });
});

// A page at the server's origin running web/fs.js; other paths reach the server.
async function openPage(answers) {
  const page = await browser.newPage();
  const prompts = answerPrompts(page);
  prompts.answers.push(...answers);
  await page.route(`${url}/fs-test`, (route) => route.fulfill({
    contentType: 'text/html; charset=utf-8',
    body: `<!doctype html><meta charset="utf-8"><script>${readFileSync(FS_JS, 'utf8')}</script>` +
          '<div id="velloric-version-label">Velloric Web IDE · v2026.9.12-1345</div>',
  }));
  await page.goto(`${url}/fs-test`);
  return { page, prompts };
}

const call = (page, fn, ...args) => page.evaluate(async ([name, list]) => {
  try {
    return { value: await window[name](...list) };
  } catch (e) {
    return { error: e.message };
  }
}, [fn, args]);

test('signed listing, Open through the picker, Save and export against the real server', async () => {
  const { page, prompts } = await openPage([apiKey]);
  await page.waitForFunction(() => document.getElementById('velloric-version-label').textContent !== 'Velloric Web IDE · v2026.9.12-1345');
  assert.equal(await page.textContent('#velloric-version-label'), 'Velloric · v2026.10.10-820');

  const listing = await call(page, 'velloricServerJson', '/api/fs/list', { path: project });
  assert.equal(listing.value?.is_project, true, JSON.stringify(listing));
  assert.deepEqual(prompts.messages.length, 1);

  // Open: the picker starts in the server's folder, which holds Book.
  await page.evaluate(() => {
    window.outcome = undefined;
    velloricOpenProject().then((t) => (window.outcome = { text: t }), (e) => (window.outcome = { error: e.message }));
  });
  await page.click('text=📁 Book');
  await page.getByText('input.vlr found — project ready', { exact: true }).waitFor();
  await page.getByRole('button', { name: 'Open Project', exact: true }).click();
  const opened = await page.waitForFunction(() => window.outcome).then((h) => h.jsonValue());
  const reply = JSON.parse(opened.text);
  assert.equal(reply.ok, true);
  assert.equal(reply.project_name, 'Book');
  assert.equal(reply.files['input.vlr'].text, readFileSync(join(project, 'input.vlr'), 'utf8'));
  assert.ok(reply.file_names.includes('SIDECAR/sidecar.yaml'));
  assert.equal(await page.evaluate(() => localStorage.getItem('velloric.local.project_path')), reply.project_path);

  const source = readFileSync(join(project, 'input.vlr'), 'utf8') + '\nAn added paragraph ü.\n';
  const sidecar = readFileSync(join(project, 'SIDECAR/sidecar.yaml'), 'utf8') + '# saved\n';
  const saved = await call(page, 'velloricSaveLocalProject', reply.project_path, source, sidecar);
  assert.deepEqual(saved, { value: JSON.stringify({ ok: true, project_path: reply.project_path }) });
  assert.equal(readFileSync(join(project, 'input.vlr'), 'utf8'), source);
  assert.equal(readFileSync(join(project, 'SIDECAR/sidecar.yaml'), 'utf8'), sidecar);

  const exported = await call(page, 'velloricExportLocalHtml', reply.project_path, 'Book-export.html');
  assert.equal(JSON.parse(exported.value ?? '{}').ok, true, JSON.stringify(exported));
  assert.match(readFileSync(join(project, 'Book-export.html'), 'utf8'), /An added paragraph ü\./);
  assert.equal(prompts.messages.length, 1, 'the key is asked once');
  await page.close();
});

test('Save into a project without a SIDECAR folder writes nothing and says why', async () => {
  const bare = join(work, 'Bare');
  mkdirSync(bare);
  writeFileSync(join(bare, 'input.vlr'), 'before\n');
  const { page } = await openPage([apiKey]);
  const saved = await call(page, 'velloricSaveLocalProject', bare, 'after\n', 'render: {}\n');
  assert.deepEqual(saved, { error: 'project has no SIDECAR folder for SIDECAR/sidecar.yaml; nothing was saved' });
  assert.equal(readFileSync(join(bare, 'input.vlr'), 'utf8'), 'before\n');
  assert.equal(existsSync(join(bare, 'SIDECAR')), false);
  await page.close();
});

test('a wrong key is refused by the server with its own text', async () => {
  const { page } = await openPage([Buffer.alloc(32, 1).toString('base64url')]);
  const result = await call(page, 'velloricServerJson', '/api/fs/list', { path: '' });
  assert.deepEqual(result, { error: 'API authentication failed: invalid API signature' });
  await page.close();
});

test('the server hands out the packed Web IDE, which starts and shows the server version', async (t) => {
  const packed = process.env.VELLORIC_WEBAPP_DIR;
  if (!packed || !existsSync(join(packed, 'index.html'))) return t.skip('no packed Web IDE in this build');
  const page = await browser.newPage();
  const problems = [];
  page.on('pageerror', (e) => problems.push(e.message));
  page.on('response', (r) => r.status() >= 400 && !r.url().endsWith('/favicon.ico') && problems.push(`${r.status()} ${r.url()}`));
  const response = await page.goto(`${url}/webapp/`);
  assert.equal(response.headers()['content-type'], 'text/html; charset=utf-8');
  assert.deepEqual(Buffer.from(await response.body()), readFileSync(join(packed, 'index.html')));
  await page.waitForFunction(() => window.wasmBindings, null, { timeout: 60000 });
  await page.waitForFunction(() => document.getElementById('velloric-version-label')?.textContent === 'Velloric · v2026.10.10-820');
  assert.deepEqual(problems, []);
  await page.close();
});
