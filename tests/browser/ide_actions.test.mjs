// The project actions against stand-in window functions: how every call is
// judged (missing, throwing, not a promise, rejected), Open's outcomes,
// server-mode Save and exports with their texts and arguments, the archive
// name, the busy cursor across overlapping actions, and a Build whose section
// template puts placeholders in braces.
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { after, before, test } from 'node:test';
import { CHROMIUM, launchBrowser, skip } from './lib/browser.mjs';
import { clickButton, openIde, previewLoaded, sampleProjectRecord, startIdeSite, statusText } from './ide_page.mjs';

if (!existsSync(CHROMIUM)) skip('no /usr/bin/chromium (scripts/setup installs it)');

const REFUSED = 'WARN: Nothing to export.\nINFO: Please run Build first.';

let browser;
let site;
before(async () => {
  site = await startIdeSite();
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
  await site?.close();
});

// Stand-ins that record their calls and hand out promises the test settles:
// window.calls[name] lists argument lists, window.settle(name, i, ok, value).
async function installStandIns(page) {
  await page.evaluate(() => {
    window.calls = {};
    window.pending = {};
    for (const name of ['velloricOpenProject', 'velloricSaveLocalProject', 'velloricExportLocalHtml',
                        'velloricExportLocalProject']) {
      window.calls[name] = [];
      window.pending[name] = [];
      window[name] = (...args) => {
        window.calls[name].push(args);
        return new Promise((resolve, reject) => window.pending[name].push({ resolve, reject }));
      };
    }
    window.settle = (name, i, ok, value) => {
      const p = window.pending[name][i];
      if (ok) p.resolve(value);
      else p.reject(value);
      // Let the module's reactions run before the test looks.
      return new Promise((done) => setTimeout(done, 0));
    };
  });
}
const calls = (page, name) => page.evaluate((n) => window.calls[n], name);
const settle = (page, name, i, ok, value) => page.evaluate(([n, k, o, v]) => window.settle(n, k, o, v), [name, i, ok, value]);
const busy = (page) => page.evaluate(() => document.body.getAttribute('data-busy'));
const sourceText = (page) => page.locator('.workspace > .panel:nth-child(1) textarea').inputValue();

async function openRecord(page, record) {
  await clickButton(page, 'Open Project');
  const n = (await calls(page, 'velloricOpenProject')).length;
  await settle(page, 'velloricOpenProject', n - 1, true, JSON.stringify(record));
}

async function buildAndWait(page) {
  await clickButton(page, 'Build');
  await page.waitForFunction(() => !document.querySelector('.status').textContent.startsWith('INFO: Build...'))
    .catch(async (e) => { throw new Error(`${e.message}\n${await statusText(page)}\n${page.velloricErrors}`); });
  // The whole page the build put in the preview, not the part parsed so far.
  await previewLoaded(page);
}

test('Open: each way a window function can fail gives its own status and changes nothing', async () => {
  // Without the browser script its functions can be redefined at will (its
  // own are declared functions, which no test can delete).
  const page = await openIde(browser, `${site.url}/webapp/`, {
    beforeLoad: (p) => p.route(/\/fs-[0-9a-f]+\.js$/, (r) => r.fulfill({ contentType: 'text/javascript', body: '' })),
  });
  const before = await sourceText(page);
  // [how the page's velloricOpenProject behaves, expected status or /pattern/]
  const cases = [
    ['delete window.velloricOpenProject', 'ERROR: window.velloricOpenProject is not a function'],
    ['window.velloricOpenProject = 42', 'ERROR: window.velloricOpenProject is not a function'],
    [`Object.defineProperty(window, 'velloricOpenProject', { configurable: true, get() { throw new Error('no'); } })`,
     'ERROR: failed to access window.velloricOpenProject'],
    [`window.velloricOpenProject = () => { throw new Error('boom'); }`, /^ERROR: ScriptValue\(Error: boom\nError: boom\n {4}at [^]*\)$/],
    [`window.velloricOpenProject = () => { throw 'plain text'; }`, 'ERROR: plain text'],
    [`window.velloricOpenProject = () => '{}'`, 'ERROR: velloricOpenProject() did not return a Promise.'],
    [`window.velloricOpenProject = () => Promise.reject('nope')`, 'ERROR: nope'],
    [`window.velloricOpenProject = () => Promise.reject(new DOMException('Project selection cancelled', 'AbortError'))`,
     /^ERROR: ScriptValue\(AbortError: Project selection cancelled\n[^]*\)$/],
    [`window.velloricOpenProject = () => Promise.reject({ code: 7 })`, 'ERROR: ScriptValue({"code":7})'],
    [`window.velloricOpenProject = () => Promise.resolve(42)`, 'ERROR: Open Project returned non-string result.'],
    [`window.velloricOpenProject = () => Promise.resolve('{')`, /^ERROR: failed to decode project JSON: .*parse error/],
    [`window.velloricOpenProject = () => Promise.resolve('{"project_name":"x","file_names":[]}')`,
     'ERROR: failed to decode project JSON: missing member "files"'],
    [`window.velloricOpenProject = () => Promise.resolve('{"project_name":"x","files":{},"file_names":{}}')`,
     'ERROR: failed to decode project JSON: member "file_names" is not an array'],
    [`window.velloricOpenProject = () => Promise.resolve('{"project_name":"x","files":{"a":{"kind":"zip"}},"file_names":[]}')`,
     'ERROR: failed to decode project JSON: files["a"]: unknown kind "zip", expected "text" or "binary"'],
  ];
  for (const [setup, expected] of cases) {
    await page.evaluate(`delete window.velloricOpenProject; ${setup}`);
    await clickButton(page, 'Open Project');
    await page.waitForFunction(() => document.querySelector('.status').textContent !== 'INFO: Open Project...');
    const status = await statusText(page);
    if (expected instanceof RegExp) assert.match(status, expected, setup);
    else assert.equal(status, expected, setup);
  }
  assert.equal(await page.locator('.project-label').textContent(), 'Project: No project loaded');
  assert.equal(await sourceText(page), before);
  assert.equal(await busy(page), null, 'Open holds no busy mark');
  await page.close();
});

test('Open from a browser folder: missing input.vlr starts from the placeholder, a prebuilt page, then browser-mode Save and Export HTML', async () => {
  const page = await openIde(browser, `${site.url}/webapp/`);
  await installStandIns(page);
  await page.locator('.workspace > .panel:nth-child(1) textarea').fill('kept text');
  // The edit is unsaved: Open asks before it replaces the editors.
  page.once('dialog', (d) => d.accept());
  const prebuilt = '<!doctype html><html><head><title>B</title></head><body><h1>Prebuilt</h1></body></html>';
  await clickButton(page, 'Open Project');
  assert.equal(await statusText(page), 'INFO: Open Project...');
  assert.equal(await busy(page), null);
  await settle(page, 'velloricOpenProject', 0, true, JSON.stringify({
    project_name: 'Book',
    files: {
      'SIDECAR/sidecar.yaml': { kind: 'text', text: 'render: {}\n', mime: 'text/yaml' },
      'Book.final_ast.html': { kind: 'text', text: prebuilt, mime: 'text/html' },
      'SIDECAR/a.png': { kind: 'binary', base64: 'AAEC' }, // no "mime": allowed
    },
    file_names: ['Book.final_ast.html', 'SIDECAR', 'SIDECAR/a.png', 'SIDECAR/sidecar.yaml'],
  }));
  assert.equal(await statusText(page),
    "OK: Opened project directory 'Book'.\nWARN: input.vlr not found.\nOK: Loaded SIDECAR/sidecar.yaml");
  assert.equal(await page.locator('.project-label').textContent(), 'Project: Book');
  // The previous project's text is not carried into this one.
  const placeholder = await sourceText(page);
  assert.match(placeholder, /^Open a project directory first\.\n\nPurpose:\n- This editor shows the project-local input\.vlr\n/);
  assert.equal(await page.locator('.workspace > .panel:nth-child(3) textarea').inputValue(), 'render: {}\n');
  const srcdoc = await page.locator('iframe').evaluate((f) => f.srcdoc);
  assert.ok(srcdoc.includes('<h1>Prebuilt</h1>') && srcdoc.includes('data-velloric-preview-runtime="1"'), srcdoc);
  await page.frameLocator('iframe').locator('h1', { hasText: 'Prebuilt' }).waitFor();

  await clickButton(page, 'Export HTML');
  assert.equal(await statusText(page), REFUSED);
  await clickButton(page, 'Save');
  assert.equal(await statusText(page), 'INFO: Save via server is available in Velloric Local mode.');
  assert.equal((await calls(page, 'velloricSaveLocalProject')).length, 0);

  // Browser-mode Export Project hands the live files to the ZIP writer.
  await page.evaluate(() => {
    window.zipCalls = [];
    window.velloricSaveProjectZip = (name, files) => { window.zipCalls.push([name, files]); };
  });
  await clickButton(page, 'Export Project');
  const [[name, files]] = await page.evaluate(() => window.zipCalls);
  assert.match(name, /^Book_v\d{4}\.\d\d\.\d\d-\d{4}\.zip$/);
  assert.deepEqual(files, {
    'Book.final_ast.html': { kind: 'text', text: prebuilt },
    'SIDECAR/a.png': { kind: 'binary', base64: 'AAEC' },
    'SIDECAR/sidecar.yaml': { kind: 'text', text: 'render: {}\n' },
    'input.vlr': { kind: 'text', text: placeholder },
  });
  assert.equal(await statusText(page), `OK: Export Project completed.\nINFO: File name: ${name}`);
  await page.evaluate(() => { window.velloricSaveProjectZip = () => { throw 'disk full'; }; });
  await clickButton(page, 'Export Project');
  assert.equal(await statusText(page), 'ERROR: Export Project failed: disk full');
  assert.equal(await busy(page), null);
  await page.close();
});

test('browser-mode downloads: a plain file name, and a project path that would leave the archive is refused', async () => {
  const page = await openIde(browser, `${site.url}/webapp/`, {
    beforeLoad: (p) => p.clock.setFixedTime(new Date(2027, 1, 3, 9, 5, 30)),
  });
  await installStandIns(page);
  const record = sampleProjectRecord('../x\\y');
  await openRecord(page, { ...record, files: { ...record.files, '../evil.vlr': { kind: 'text', text: 'x' } } });
  await buildAndWait(page);
  const [html] = await Promise.all([page.waitForEvent('download'), clickButton(page, 'Export HTML')]);
  assert.equal(html.suggestedFilename(), '_x_y.html');
  assert.equal(await statusText(page), 'OK: Export HTML completed.\nINFO: File name: _x_y.html');

  let downloads = 0;
  page.on('download', () => ++downloads);
  await clickButton(page, 'Export Project');
  assert.match(await statusText(page),
    /^ERROR: Export Project failed: ScriptValue\(Error: unsafe ZIP entry name \("\.\." component\): "\.\.\/evil\.vlr"\n/);
  assert.equal(await busy(page), null);
  // Downloads start in the order of their clicks: one that the refused
  // export had started would come before this one.
  const [next] = await Promise.all([page.waitForEvent('download'), clickButton(page, 'Export HTML')]);
  assert.equal(next.suggestedFilename(), '_x_y.html');
  assert.equal(downloads, 1);
  await page.close();
});

test('server mode: Save, Export HTML and Export Project call the server functions and report', async () => {
  const page = await openIde(browser, `${site.url}/webapp/`, {
    beforeLoad: (p) => p.clock.setFixedTime(new Date(2027, 1, 3, 9, 5, 30)),
  });
  await installStandIns(page);
  await openRecord(page, sampleProjectRecord('Book', '/projects/Book'));
  assert.match(await statusText(page), /^OK: Opened project directory 'Book'\.\nOK: Loaded input\.vlr\nOK: Loaded SIDECAR\/sidecar\.yaml$/);
  const edited = `Edited Title\n${(await sourceText(page)).split('\n').slice(1).join('\n')}`;
  await page.locator('.workspace > .panel:nth-child(1) textarea').fill(edited);
  const sidecar = await page.locator('.workspace > .panel:nth-child(3) textarea').inputValue();

  // Save: its three arguments, busy until the promise settles.
  await clickButton(page, 'Save');
  assert.equal(await statusText(page), 'INFO: Save...');
  assert.equal(await busy(page), 'true');
  assert.deepEqual((await calls(page, 'velloricSaveLocalProject'))[0], ['/projects/Book', edited, sidecar]);
  await settle(page, 'velloricSaveLocalProject', 0, true, '{"ok":true}');
  assert.equal(await statusText(page), 'OK: Saved input.vlr and SIDECAR/sidecar.yaml via Velloric server.');
  assert.equal(await busy(page), null);

  await clickButton(page, 'Save');
  await page.evaluate(() => window.settle('velloricSaveLocalProject', 1, false, new Error('Velloric Local API key is required')));
  assert.match(await statusText(page), /^ERROR: Save failed: ScriptValue\(Error: Velloric Local API key is required\nError: Velloric Local API key is required\n[^]*\)$/);
  assert.equal(await busy(page), null);

  await page.evaluate(() => { window.velloricSaveLocalProject = () => 'saved'; });
  await clickButton(page, 'Save');
  assert.equal(await statusText(page), 'ERROR: Save did not return a Promise.');
  assert.equal(await busy(page), null);
  await installStandIns(page);

  // Export HTML: refused until a Build succeeds, then save first and export.
  await clickButton(page, 'Export HTML');
  assert.equal(await statusText(page), REFUSED);
  await buildAndWait(page);
  assert.match(await statusText(page), /INFO: Export HTML file name: Book\.html$/);
  await clickButton(page, 'Export HTML');
  assert.equal(await statusText(page), 'INFO: Save and Export HTML via server...');
  await settle(page, 'velloricSaveLocalProject', 0, true, '{}');
  assert.deepEqual(await calls(page, 'velloricExportLocalHtml'), [['/projects/Book', 'Book.html']]);
  assert.equal(await busy(page), 'true');
  await settle(page, 'velloricExportLocalHtml', 0, true, '{"ok":true,"bytes":12}');
  assert.equal(await statusText(page), 'OK: Export HTML completed via server.\nINFO: {"ok":true,"bytes":12}');
  assert.equal(await busy(page), null);

  // A refused save stops the export; a non-text result names the file.
  await clickButton(page, 'Export HTML');
  await settle(page, 'velloricSaveLocalProject', 1, false, 'write refused');
  assert.equal(await statusText(page), 'ERROR: Save before export failed: write refused');
  assert.equal((await calls(page, 'velloricExportLocalHtml')).length, 1);
  await clickButton(page, 'Export HTML');
  await settle(page, 'velloricSaveLocalProject', 2, true, '{}');
  await settle(page, 'velloricExportLocalHtml', 1, true, { not: 'text' });
  assert.equal(await statusText(page), 'OK: Export HTML completed via server.\nINFO: Book.html');
  await clickButton(page, 'Export HTML');
  await settle(page, 'velloricSaveLocalProject', 3, true, '{}');
  await settle(page, 'velloricExportLocalHtml', 2, false, 'render failed');
  assert.equal(await statusText(page), 'ERROR: Export HTML failed: render failed');

  // Export Project: the archive is named by the local time, zero-padded.
  await clickButton(page, 'Export Project');
  assert.equal(await statusText(page), 'INFO: Save and Export Project via server...');
  await settle(page, 'velloricSaveLocalProject', 4, true, '{}');
  assert.deepEqual(await calls(page, 'velloricExportLocalProject'), [['/projects/Book', 'Book_v2027.02.03-0905.zip']]);
  await settle(page, 'velloricExportLocalProject', 0, true, '{"ok":true}');
  assert.equal(await statusText(page), 'OK: Export Project completed via server.\nINFO: {"ok":true}');
  // Files the server left out are named under the OK line, as they read.
  await clickButton(page, 'Export Project');
  await settle(page, 'velloricSaveLocalProject', 5, true, '{}');
  const partial = JSON.stringify({ ok: true, skipped: [
    { path: '..\\x.md', reason: '".." component' },
    { path: 'nu\\xff.md', reason: 'not valid UTF-8, reads like another path' }] });
  await settle(page, 'velloricExportLocalProject', 1, true, partial);
  assert.equal(await statusText(page), 'OK: Export Project completed via server.\nWARN: 2 files left out of the archive:\n' +
    `WARN: ..\\x.md (".." component)\nWARN: nu\\xff.md (not valid UTF-8, reads like another path)\nINFO: ${partial}`);
  await page.evaluate(() => { window.velloricExportLocalProject = () => null; });
  await clickButton(page, 'Export Project');
  await settle(page, 'velloricSaveLocalProject', 6, true, '{}');
  assert.equal(await statusText(page), 'ERROR: Export Project did not return a Promise.');
  assert.equal(await busy(page), null);
  assert.deepEqual(page.velloricErrors, []);
  await page.close();
});

test('two overlapping actions keep the busy cursor until the second ends; Open takes none', async () => {
  const page = await openIde(browser, `${site.url}/webapp/`);
  await installStandIns(page);
  await openRecord(page, sampleProjectRecord('Book', '/projects/Book'));
  await clickButton(page, 'Save');
  await clickButton(page, 'Export Project');
  assert.equal(await busy(page), 'true');
  await settle(page, 'velloricSaveLocalProject', 0, true, '{}'); // Save ends
  assert.equal(await statusText(page), 'OK: Saved input.vlr and SIDECAR/sidecar.yaml via Velloric server.');
  assert.equal(await busy(page), 'true', 'Export Project still runs');
  await settle(page, 'velloricSaveLocalProject', 1, true, '{}');
  assert.equal(await busy(page), 'true');
  await clickButton(page, 'Open Project'); // waits, but holds no mark
  await settle(page, 'velloricExportLocalProject', 0, true, 'done');
  assert.equal(await busy(page), null);
  assert.equal(await statusText(page), 'OK: Export Project completed via server.\nINFO: done');
  assert.equal(await page.evaluate(() => getComputedStyle(document.querySelector('.toolbar button')).cursor), 'default');
  await settle(page, 'velloricOpenProject', 1, false, 'cancelled');
  assert.equal(await statusText(page), 'ERROR: cancelled');
  assert.equal(await busy(page), null);
  await page.close();
});

test('the preview cannot reach the IDE; scroll sync reaches it by a strictly checked message', async () => {
  const page = await openIde(browser, `${site.url}/webapp/`);
  await installStandIns(page);
  const record = sampleProjectRecord('Book', '/projects/Book');
  // A project template whose script tries to use the IDE page around it.
  const probe = `<script>
(function () {
  var found = {};
  var attempts = {
    document: function () { return parent.document.title; },
    signedFetch: function () { return parent.velloricSignedServerFetch; },
    bindings: function () { return parent.wasmBindings; },
    storage: function () { return window.localStorage.length; },
  };
  for (var name in attempts) {
    try { found[name] = 'reached ' + typeof attempts[name](); } catch (e) { found[name] = 'blocked ' + e.name; }
  }
  document.documentElement.setAttribute('data-probe', JSON.stringify(found));
})();
</script>`;
  const base = record.files['SIDECAR/templates/base.html'];
  base.text = base.text.replace('</body>', `${probe}\n</body>`);
  await openRecord(page, record);
  await buildAndWait(page);
  const frame = await (await page.locator('iframe').elementHandle()).contentFrame();
  await frame.waitForSelector('html[data-probe]', { state: 'attached' });
  assert.deepEqual(JSON.parse(await frame.evaluate(() => document.documentElement.dataset.probe)), {
    document: 'blocked SecurityError',
    signedFetch: 'blocked SecurityError',
    bindings: 'blocked SecurityError',
    storage: 'blocked SecurityError',
  });

  // The shell's caret moves arrive as messages; anything else is ignored.
  await frame.evaluate(() => {
    window.calls = [];
    window.velloricPreviewScrollToSectionProgress = (...args) => window.calls.push(args);
  });
  // The shell's scroll for the load may not have arrived yet: a message
  // posted after it arrives after it, and then the record starts afresh.
  await page.evaluate(() => document.querySelector('iframe').contentWindow.postMessage(
    { type: 'velloric-preview-scroll', id: 'sec-marker', progress: 0 }, '*'));
  await frame.waitForFunction(() => window.calls.some(([id]) => id === 'sec-marker'));
  await frame.evaluate(() => { window.calls = []; });
  await page.evaluate(() => {
    const target = document.querySelector('iframe').contentWindow;
    for (const message of [
      { type: 'velloric-preview-scroll', id: 'sec-2', progress: 0.5, extra: 1 },
      { type: 'velloric-preview-scroll', id: 'sec-2', progress: '0.5' },
      { type: 'velloric-preview-scroll', id: 2, progress: 0.5 },
      { type: 'other', id: 'sec-2', progress: 0.5 },
      ['velloric-preview-scroll', 'sec-2', 0.5],
      'velloric-preview-scroll',
      { type: 'velloric-preview-scroll', id: 'sec-2', progress: 0.25 },
    ]) {
      target.postMessage(message, '*');
    }
  });
  // The frame posting to itself is not its parent either.
  await frame.evaluate(() => window.postMessage({ type: 'velloric-preview-scroll', id: 'sec-9', progress: 0 }, '*'));
  const source = page.locator('.workspace > .panel:nth-child(1) textarea');
  await source.evaluate((ta) => {
    ta.focus();
    ta.setSelectionRange(ta.value.length, ta.value.length);
    ta.dispatchEvent(new Event('select'));
  });
  await frame.waitForFunction(() => window.calls.length >= 2);
  const calls = await frame.evaluate(() => window.calls);
  assert.deepEqual(calls[0], ['sec-2', 0.25]);
  assert.equal(calls.length, 2);
  assert.equal(calls[1][1], 1);
  assert.deepEqual(page.velloricErrors, []);
  await page.close();
});

test('Build keeps every section title when the section template puts a placeholder in braces', async () => {
  const page = await openIde(browser, `${site.url}/webapp/`);
  await installStandIns(page);
  const record = sampleProjectRecord('Book', '/projects/Book');
  const section = record.files['SIDECAR/templates/section.html'];
  // Double braces, as other template languages write them.
  section.text = section.text.replace('id="{ANCHOR}"', 'id="{ANCHOR}" data-anchor="{{ANCHOR}}"');
  assert.ok(section.text.includes('{{ANCHOR}}'));
  await openRecord(page, record);
  await buildAndWait(page);
  const frame = await (await page.locator('iframe').elementHandle()).contentFrame();
  await frame.waitForSelector('section.vlr-section', { state: 'attached' });
  const sections = await frame.$$eval('section.vlr-section', (all) => all.map((s) => ({
    id: s.id,
    anchor: s.getAttribute('data-anchor'),
    number: s.querySelector('.vlr-secnum')?.textContent,
    title: s.querySelector('.vlr-title')?.textContent,
  })));
  assert.equal(sections.length, 9);
  for (const s of sections) {
    assert.equal(s.anchor, `{${s.id}}`);
    assert.match(s.number, /^\d+(\.\d+)*\.?$/, JSON.stringify(s));
    assert.notEqual(s.title.trim(), '', JSON.stringify(s));
  }
  assert.deepEqual(page.velloricErrors, []);
  await page.close();
});
