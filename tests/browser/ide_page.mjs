// Shared by the ide_*.test.mjs files: the packed Web IDE served under
// /webapp/ on 127.0.0.1, a page of it that has started, and a demo-mode site
// on the host that the module's demo-test build names.
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { serveStatic, skip } from './lib/browser.mjs';

export const WEBAPP_DIR = process.env.VELLORIC_WEBAPP_DIR;
export const WASM_BUILD_DIR = process.env.VELLORIC_WASM_BUILD_DIR;
export const SOURCE_DIR = process.env.VELLORIC_SOURCE_DIR || new URL('../..', import.meta.url).pathname;
export const DEMO_HOST = 'velloric-demo.test';

export function requirePackedIde() {
  if (!WEBAPP_DIR || !existsSync(join(WEBAPP_DIR, 'index.html'))) {
    skip(`no packed Web IDE in ${WEBAPP_DIR} (build the WebAssembly module, then the native build)`);
  }
  // The stand-in module of a build without emscripten draws no shell.
  const loader = readdirSync(WEBAPP_DIR).find((f) => /^velloric-webapp-[0-9a-f]{16}\.js$/.test(f));
  if (!loader || !readFileSync(join(WEBAPP_DIR, loader), 'utf8').includes('createVelloricWebapp')) {
    skip('the packed Web IDE carries a stand-in module, not the editor shell');
  }
}

// Serves the packed files under /webapp/ (the page names its assets by
// absolute paths there) plus any extra files given by name.
export async function startIdeSite(extraFiles = {}) {
  requirePackedIde();
  const root = mkdtempSync(join(tmpdir(), 'velloric-ide-'));
  symlinkSync(WEBAPP_DIR, join(root, 'webapp'));
  for (const [name, text] of Object.entries(extraFiles)) writeFileSync(join(root, name), text);
  const site = await serveStatic(root);
  const close = site.close;
  site.close = async () => {
    await close();
    rmSync(root, { recursive: true, force: true });
  };
  return site;
}

// A page of the IDE that has started and whose first preview has loaded;
// console errors and page errors are collected in page.velloricErrors.
export async function openIde(context, url, { width = 1400, height = 800, beforeLoad } = {}) {
  const page = await context.newPage();
  if (beforeLoad) await beforeLoad(page);
  // Each load of the preview notes the page it loaded once the shell has
  // answered it: the note is taken by a listener put on the frame while the
  // event passes the document, so it runs after the shell's own.
  await page.addInitScript(() => {
    if (window !== window.top) return;
    document.addEventListener('load', (event) => {
      const frame = event.target;
      if (frame.tagName !== 'IFRAME') return;
      frame.addEventListener('load', () => (window.velloricPreviewLoaded = frame.srcdoc), { once: true });
    }, true);
  });
  page.velloricErrors = [];
  page.on('pageerror', (e) => page.velloricErrors.push(e.message));
  page.on('console', (m) => {
    if (m.type() === 'error' && !m.text().includes('Failed to load resource')) page.velloricErrors.push(m.text());
  });
  await page.setViewportSize({ width, height });
  await page.goto(url);
  await page.waitForFunction(() => window.wasmBindings !== undefined && document.querySelector('.ide'), null, {
    timeout: 30000,
  });
  await previewLoaded(page);
  return page;
}

// Waits until the page the preview shows now has loaded and the shell has
// answered the load: its scroll to the caret is posted to the frame (which
// may not have handled it yet).
export const previewLoaded = (page) =>
  page.waitForFunction(() => window.velloricPreviewLoaded === document.querySelector('iframe').srcdoc);

// The demo-mode site: the demo-test module (its only difference is the demo
// host name) with the packed stylesheet and browser script, answered by
// the browser context itself for http://velloric-demo.test/.
export async function routeDemoSite(context) {
  requirePackedIde();
  const module = join(WASM_BUILD_DIR || '', 'webapp-module-demo-test');
  if (!existsSync(join(module, 'velloric_webapp.wasm'))) skip(`no demo-test module in ${module}`);
  const packed = readdirSync(WEBAPP_DIR);
  const style = packed.find((f) => /^style-.*\.css$/.test(f));
  const script = packed.find((f) => /^fs-.*\.js$/.test(f));
  const files = {
    '/webapp/': [
      'text/html; charset=utf-8',
      `<!doctype html><html><head><meta charset="utf-8"><title>Velloric Web IDE</title>
<link rel="stylesheet" href="/webapp/${style}"><script src="/webapp/${script}"></script></head>
<body><div id="app"></div><script type="module">
import init, * as bindings from "/webapp/loader.js";
await init({module_or_path: "/webapp/module.wasm"});
window.wasmBindings = bindings;
</script></body></html>`,
    ],
    [`/webapp/${style}`]: ['text/css; charset=utf-8', readFileSync(join(WEBAPP_DIR, style))],
    [`/webapp/${script}`]: ['text/javascript; charset=utf-8', readFileSync(join(WEBAPP_DIR, script))],
    '/webapp/loader.js': ['text/javascript; charset=utf-8', readFileSync(join(module, 'velloric_webapp.js'))],
    '/webapp/module.wasm': ['application/wasm', readFileSync(join(module, 'velloric_webapp.wasm'))],
  };
  await context.route(`http://${DEMO_HOST}/**`, (route) => {
    const path = new URL(route.request().url()).pathname;
    const file = files[path];
    if (!file) return route.fulfill({ status: 404, body: 'not found' });
    return route.fulfill({ status: 200, contentType: file[0], body: file[1] });
  });
  return `http://${DEMO_HOST}/webapp/`;
}

// The sample project (assets/sample) as an Open record: every file as text.
export function sampleProjectRecord(name, projectPath) {
  const root = join(SOURCE_DIR, 'assets/sample');
  const files = {};
  const walk = (dir, prefix) => {
    for (const entry of readdirSync(dir, { withFileTypes: true })) {
      const rel = prefix ? `${prefix}/${entry.name}` : entry.name;
      if (entry.isDirectory()) walk(join(dir, entry.name), rel);
      else files[rel] = { kind: 'text', text: readFileSync(join(dir, entry.name), 'utf8'), mime: '' };
    }
  };
  walk(root, '');
  const record = { project_name: name, files, file_names: Object.keys(files).sort() };
  if (projectPath !== undefined) record.project_path = projectPath;
  return record;
}

// Resizes the page and waits for its resize event: the shell's listener
// comes first, so it has answered the new size by then.
export async function resizePage(page, size) {
  await page.evaluate(() => {
    window.velloricResized = new Promise((done) => addEventListener('resize', done, { once: true }));
  });
  await page.setViewportSize(size);
  await page.evaluate(() => window.velloricResized);
}

export const statusText = (page) => page.locator('.status').textContent();
export const clickButton = (page, label) => page.getByRole('button', { name: label, exact: true }).click();
