// The packed Web IDE (<build>/webapp): five files named by content tags, the
// page pinning each asset with its SHA-384 digest, and the page loading in
// Chromium with every integrity check passing (and failing on a changed file).
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { cpSync, existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { CHROMIUM, launchBrowser, serveStatic, skip } from './lib/browser.mjs';
import { SOURCE_DIR } from './lib/fs_site.mjs';

const WEBAPP = process.env.VELLORIC_WEBAPP_DIR;
if (!WEBAPP || !existsSync(join(WEBAPP, 'index.html'))) {
  skip(`no packed Web IDE in ${WEBAPP} (the WebAssembly module is not built: scripts/build-wasm)`);
}
if (!existsSync(CHROMIUM)) skip('no /usr/bin/chromium (scripts/setup installs it)');

const sha256 = (bytes) => createHash('sha256').update(bytes).digest();
const tag = (bytes) => sha256(bytes).toString('hex').slice(0, 16);
const sri = (bytes) => 'sha384-' + createHash('sha384').update(bytes).digest('base64');
const read = (name) => readFileSync(join(WEBAPP, name));

const names = readdirSync(WEBAPP).sort();
const find = (re) => names.find((n) => re.test(n));

test('five files, named by tags of their content', () => {
  assert.equal(names.length, 5, names.join(' '));
  const style = find(/^style-[0-9a-f]{16}\.css$/);
  const script = find(/^fs-[0-9a-f]{16}\.js$/);
  const loader = find(/^velloric-webapp-[0-9a-f]{16}\.js$/);
  const module = find(/^velloric-webapp-[0-9a-f]{16}_bg\.wasm$/);
  assert.ok(style && script && loader && module && names.includes('index.html'), names.join(' '));
  assert.deepEqual(read(style), readFileSync(join(SOURCE_DIR, 'web/style.css')));
  assert.deepEqual(read(script), readFileSync(join(SOURCE_DIR, 'web/fs.js')));
  assert.equal(style, `style-${tag(read(style))}.css`);
  assert.equal(script, `fs-${tag(read(script))}.js`);
  const shared = tag(Buffer.concat([sha256(read(loader)), sha256(read(module))]));
  assert.equal(loader, `velloric-webapp-${shared}.js`);
  assert.equal(module, `velloric-webapp-${shared}_bg.wasm`);
  assert.deepEqual(read(module).subarray(0, 4), Buffer.from('\0asm', 'latin1'));
});

test('the page names and pins every asset', () => {
  const style = find(/^style-/);
  const script = find(/^fs-/);
  const loader = find(/^velloric-webapp-.*\.js$/);
  const module = find(/\.wasm$/);
  const expected = `<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>Velloric Web IDE</title>
<link rel="stylesheet" href="/webapp/${style}" integrity="${sri(read(style))}">
<script src="/webapp/${script}" integrity="${sri(read(script))}"></script>
<link rel="modulepreload" href="/webapp/${loader}" integrity="${sri(read(loader))}" crossorigin="anonymous">
<link rel="preload" href="/webapp/${module}" as="fetch" type="application/wasm" integrity="${sri(read(module))}" crossorigin="anonymous">
</head>
<body>
<div id="app"></div>
<script type="module">
import init, * as bindings from "/webapp/${loader}";
await init({module_or_path: "/webapp/${module}"});
window.wasmBindings = bindings;
</script>
</body>
</html>
`;
  assert.equal(read('index.html').toString('utf8'), expected);
});

let browser;
let root;
const servers = [];
before(async () => {
  browser = await launchBrowser();
  root = mkdtempSync(join(tmpdir(), 'velloric-webapp-site-'));
});
after(async () => {
  await browser?.close();
  for (const server of servers) await server.close();
  rmSync(root, { recursive: true, force: true });
});

// Serves `dir` under /webapp/ and loads `path`; collects console errors and
// failed responses.
async function load(dir, path) {
  const site = join(root, String(Math.random()).slice(2));
  cpSync(dir, join(site, 'webapp'), { recursive: true });
  const server = await serveStatic(site, {
    'GET /api/version': (req, res) => {
      res.writeHead(200, { 'Content-Type': 'application/json' });
      res.end('{"ok":true,"product":"Velloric","version":"test"}');
    },
  });
  servers.push(server);
  const page = await browser.newPage();
  const problems = [];
  // Failed loads are reported by URL below; the browser's own favicon request is not ours.
  page.on('console', (m) => m.type() === 'error' && !/^Failed to load resource/.test(m.text()) && problems.push(m.text()));
  page.on('pageerror', (e) => problems.push(e.message));
  page.on('response', (r) => r.status() >= 400 && !r.url().endsWith('/favicon.ico') && problems.push(`${r.status()} ${r.url()}`));
  await page.goto(server.url + path);
  return { page, problems, close: () => page.close() };
}

test('the page loads its assets with passing integrity checks and starts the module', async () => {
  for (const path of ['/webapp/', '/webapp']) {
    const { page, problems, close } = await load(WEBAPP, path);
    await page.waitForFunction(() => window.wasmBindings, null, { timeout: 60000 });
    const state = await page.evaluate(() => ({
      background: getComputedStyle(document.documentElement).backgroundColor,
      functions: ['velloricOpenProject', 'velloricSaveLocalProject', 'velloricExportLocalHtml',
                  'velloricExportLocalProject', 'velloricSaveProjectZip'].every((n) => typeof window[n] === 'function'),
      hasDefault: typeof window.wasmBindings.default === 'function',
      standin: window.wasmBindings.standin === true,
      answer: window.wasmBindings.standin ? window.wasmBindings.answer() : null,
    }));
    assert.deepEqual(problems, [], path);
    assert.equal(state.background, 'rgb(247, 247, 247)', path);
    assert.equal(state.functions, true, path);
    assert.equal(state.hasDefault, true, path);
    // The module draws the toolbar; the browser script then puts the server's version in its label.
    await page.waitForFunction(() => document.getElementById('velloric-version-label')?.textContent === 'Velloric · vtest');
    if (state.standin) assert.equal(state.answer, 42);
    await close();
  }
});

test('a changed stylesheet or script is refused by its integrity check', async () => {
  const changed = join(root, 'changed');
  cpSync(WEBAPP, changed, { recursive: true });
  const style = find(/^style-/);
  const script = find(/^fs-/);
  writeFileSync(join(changed, style), Buffer.concat([read(style), Buffer.from('\n')]));
  writeFileSync(join(changed, script), Buffer.concat([read(script), Buffer.from('\n')]));
  const { page, problems, close } = await load(changed, '/webapp/');
  await page.waitForLoadState('load');
  const state = await page.evaluate(() => ({
    background: getComputedStyle(document.documentElement).backgroundColor,
    script: typeof window.velloricOpenProject,
  }));
  assert.notEqual(state.background, 'rgb(247, 247, 247)');
  assert.equal(state.script, 'undefined');
  assert.equal(problems.filter((p) => /integrity/i.test(p)).length, 2, problems.join('\n'));
  assert.equal(problems.filter((p) => /integrity/i.test(p) && p.includes(style)).length, 1, problems.join('\n'));
  await close();
});
