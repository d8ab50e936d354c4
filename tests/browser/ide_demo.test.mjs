// Demo mode, on the host that the module's demo-test build names: the
// embedded demo project, Validate, Build with its deferral and preview
// scrolling, and the browser-mode downloads (Export HTML and the ZIP of
// Export Project with the edited texts).
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { CHROMIUM, launchBrowser, skip } from './lib/browser.mjs';
import { clickButton, openIde, previewLoaded, routeDemoSite, SOURCE_DIR, statusText } from './ide_page.mjs';

if (!existsSync(CHROMIUM)) skip('no /usr/bin/chromium (scripts/setup installs it)');

const SOURCE = '.workspace > .panel:nth-child(1) textarea';
const SIDECAR = '.workspace > .panel:nth-child(3) textarea';
// The lines in which the demo's source differs from the sample's.
const DEMO_LINES = {
  5: ' Version: v2026.08.27',
  12: 'This document demonstrates how SIDECAR can extend a clean TEXT source without mixing visual or rich-document details into the narrative text.',
  14: 'The source text stays simple. The richer behavior is delegated to the SIDECAR layer.',
  18: 'The SIDECAR layer can inject richer elements into selected sections while the TEXT source keeps only sections, paragraphs, and simple lists.',
  26: 'Section-relative placement uses position start or end when the injected element belongs naturally at a section boundary. Exact paragraph or block selectors remain available when precise placement is required.',
  32: '2.1 Section-relative Placement',
  36: 'The second paragraph is also plain source text.',
  60: 'A good demo keeps the TEXT source readable while SIDECAR shows how richer structure can be added around it.',
};

let browser;
let url;
before(async () => {
  browser = await launchBrowser();
  url = await routeDemoSite(browser);
});
after(async () => {
  await browser?.close();
});

const openDemo = () =>
  openIde(browser, url, { beforeLoad: (p) => p.clock.setFixedTime(new Date(2027, 1, 3, 9, 5, 59)) });

async function build(page) {
  const started = await page.evaluate(() => {
    [...document.querySelectorAll('.toolbar button')].find((b) => b.textContent === 'Build').click();
    // The click has redrawn already; the work waits for its timer.
    return [document.querySelector('.status').textContent, document.body.getAttribute('data-busy')];
  });
  assert.deepEqual(started, ['INFO: Build...', 'true']);
  await page.waitForFunction(() => document.querySelector('.status').textContent !== 'INFO: Build...');
  assert.equal(await page.evaluate(() => document.body.getAttribute('data-busy')), null);
  // The page the build put in the preview (or its error page) has loaded,
  // and the shell's scroll for it is on its way.
  await previewLoaded(page);
  return statusText(page);
}

// Local file headers of a stored ZIP: name -> data.
function zipEntries(bytes) {
  const entries = {};
  let at = 0;
  while (bytes.readUInt32LE(at) === 0x04034b50) {
    const size = bytes.readUInt32LE(at + 18);
    const nameLength = bytes.readUInt16LE(at + 26);
    const name = bytes.subarray(at + 30, at + 30 + nameLength).toString('utf8');
    const start = at + 30 + nameLength + bytes.readUInt16LE(at + 28);
    entries[name] = bytes.subarray(start, start + size);
    at = start + size;
  }
  return entries;
}

test('the demo project: name, status, the demo source and the sample SIDECAR', async () => {
  const page = await openDemo();
  assert.equal(await page.locator('.project-label').textContent(), 'Project: SIDECAR_capability_demo');
  assert.equal(await statusText(page),
    "INFO: Velloric Web IDE started.\nOK: Embedded demo project 'SIDECAR_capability_demo' loaded.\n" +
    'INFO: Edit the source, then Validate and Build. Use Export Project to download your copy.');
  const source = await page.locator(SOURCE).inputValue();
  assert.equal(Buffer.byteLength(source, 'utf8'), 2101);
  assert.equal(source.split('\n').length - 1, 60);
  const sample = readFileSync(join(SOURCE_DIR, 'assets/sample/input.vlr'), 'utf8').split('\n');
  const demo = source.split('\n');
  for (let i = 0; i < demo.length; ++i) assert.equal(demo[i], DEMO_LINES[i + 1] ?? sample[i], `line ${i + 1}`);
  assert.equal(await page.locator(SIDECAR).inputValue(),
    readFileSync(join(SOURCE_DIR, 'assets/sample/SIDECAR/sidecar.yaml'), 'utf8'));
  assert.match(await page.locator('iframe').evaluate((f) => f.srcdoc), /<h1>Project loaded<\/h1>/);

  await clickButton(page, 'Save');
  assert.equal(await statusText(page), 'INFO: Save via server is available in Velloric Local mode.');
  await clickButton(page, 'Export HTML');
  assert.equal(await statusText(page), 'WARN: Nothing to export.\nINFO: Please run Build first.');
  await clickButton(page, 'Validate');
  const validate = (await statusText(page)).split('\n');
  assert.equal(validate[0], 'INFO: Validate requested.');
  for (const line of ['OK: TEXTv1 parse successful.', 'OK: SIDECAR/sidecar.yaml content present.',
                      'OK: SIDECAR/css present.', 'OK: SIDECAR/templates present.', 'OK: SIDECAR/assets present.']) {
    assert.ok(validate.includes(line), `${line} in ${validate.join('\n')}`);
  }
  assert.equal(await page.evaluate(() => document.body.getAttribute('data-busy')), null);
  await page.close();
});

test('Build in demo mode: preview, scrolling with the caret, then the browser-mode downloads', async () => {
  const page = await openDemo();
  // An edit that the archive must carry.
  await page.locator(SOURCE).fill((await page.locator(SOURCE).inputValue()).replace('2.1 Section-relative', '2.1 Edited'));
  const status = await build(page);
  assert.match(status, /^INFO: Build requested\.\nOK: TEXTv1 parse successful\.\n/);
  assert.match(status, /\nINFO: Preview updated\.\nINFO: Export HTML file name: SIDECAR_capability_demo\.html$/);
  const frame = page.frameLocator('iframe');
  assert.match(await frame.locator('#sec-2-1').textContent(), /2\.1\s+Edited Placement/);

  // The preview follows the caret: the first section at line 1, the end of
  // the last section on the last line. The frame has an opaque origin, so
  // the test looks at it from inside.
  const inFrame = await (await page.locator('iframe').elementHandle()).contentFrame();
  const scrollY = () => inFrame.evaluate(() => window.scrollY);
  const caretAt = (offset) => page.evaluate(([sel, at]) => {
    const ta = document.querySelector(sel);
    ta.focus();
    const to = at < 0 ? ta.value.length : at;
    ta.setSelectionRange(to, to);
    ta.dispatchEvent(new Event('select'));
  }, [SOURCE, offset]);
  await caretAt(0);
  // The scroll arrives as a message after the one for the load (to the
  // end, where the caret stood): wait until the frame stands at the top of
  // the first section, as far as the page can scroll.
  await inFrame.waitForFunction(() => {
    const top = document.getElementById('sec-1').getBoundingClientRect().top + window.scrollY;
    const most = document.scrollingElement.scrollHeight - window.innerHeight;
    return Math.abs(window.scrollY - Math.min(Math.max(0, top), most)) <= 1;
  }).catch(async (e) => {
    const at = await inFrame.evaluate(() =>
      [window.scrollY, document.getElementById('sec-1').getBoundingClientRect().top + window.scrollY]);
    throw new Error(`${e.message}\npreview scrolled to ${at[0]}, its first section starts at ${at[1]}`);
  });
  const top = await scrollY();
  await caretAt(-1);
  await inFrame.waitForFunction((y) => window.scrollY > y + 100, top);
  // The line numbers scrolled with the text.
  const scrolled = await page.evaluate((sel) => {
    const ta = document.querySelector(sel);
    return [ta.scrollTop, ta.previousElementSibling.scrollTop];
  }, SOURCE);
  assert.ok(scrolled[0] > 0 && Math.abs(scrolled[0] - scrolled[1]) <= 1, `${scrolled}`);
  // What the shell asks of the frame: the section's anchor and the progress.
  await inFrame.evaluate(() => {
    window.calls = [];
    window.velloricPreviewScrollToSectionProgress = (...args) => window.calls.push(args);
  });
  await caretAt(0);
  await caretAt(-1);
  await inFrame.waitForFunction(() => window.calls.length === 2);
  const asked = await inFrame.evaluate(() => window.calls);
  assert.deepEqual(asked[0], ['sec-1', 0]);
  assert.equal(asked[1][1], 1);
  assert.match(asked[1][0], /^sec-\d+(-\d+)*$/);
  assert.equal(await frame.locator(`#${asked[1][0]}`).count(), 1);
  await page.screenshot({ path: `${process.env.VELLORIC_SCREENSHOT_DIR || '/tmp'}/velloric-ide-demo-build.png` });

  // Export HTML downloads the built page, without the preview runtime.
  const [html] = await Promise.all([page.waitForEvent('download'), clickButton(page, 'Export HTML')]);
  assert.equal(html.suggestedFilename(), 'SIDECAR_capability_demo.html');
  const page_ = readFileSync(await html.path(), 'utf8');
  assert.ok(page_.includes('id="sec-2-1"') && !page_.includes('data-velloric-preview-runtime'), page_.slice(0, 300));
  assert.equal(await statusText(page), 'OK: Export HTML completed.\nINFO: File name: SIDECAR_capability_demo.html');

  // Export Project downloads a ZIP (the browser script's writer) with the edited texts.
  const [zip] = await Promise.all([page.waitForEvent('download'), clickButton(page, 'Export Project')]);
  assert.equal(zip.suggestedFilename(), 'SIDECAR_capability_demo_v2027.02.03-0905.zip');
  assert.equal(await statusText(page), 'OK: Export Project completed.\nINFO: File name: SIDECAR_capability_demo_v2027.02.03-0905.zip');
  const entries = zipEntries(readFileSync(await zip.path()));
  assert.equal(Object.keys(entries).length, 23);
  assert.equal(entries['input.vlr'].toString('utf8'), await page.locator(SOURCE).inputValue());
  assert.deepEqual(entries['SIDECAR/css/blocks.css'], readFileSync(join(SOURCE_DIR, 'assets/sample/SIDECAR/css/blocks.css')));
  assert.deepEqual(page.velloricErrors, []);
  await page.close();
});

test('a failed Build shows the error page and makes Export HTML refuse again', async () => {
  const page = await openDemo();
  assert.match(await build(page), /INFO: Export HTML file name: /);
  const lines = (await page.locator(SOURCE).inputValue()).split('\n');
  lines[2] = `\t${lines[2]}`;
  await page.locator(SOURCE).fill(lines.join('\n'));
  const status = await build(page);
  assert.match(status, /^INFO: Build requested\.\nERROR: Build failed during parse: Line 3: /);
  const message = status.split('ERROR: Build failed during parse: ')[1];
  assert.equal(await page.frameLocator('iframe').locator('pre').textContent(), `ERROR: ${message}`);
  await clickButton(page, 'Export HTML');
  assert.equal(await statusText(page), 'WARN: Nothing to export.\nINFO: Please run Build first.');
  await page.close();
});
