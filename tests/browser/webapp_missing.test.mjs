// A velloric built without the Web IDE's module, as the browser meets it:
// /webapp/ shows a page (status 404) that tells how to build the IDE in.
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { CHROMIUM, launchBrowser, skip, startServe } from './lib/browser.mjs';

const BIN = process.env.VELLORIC_WITHOUT_WEBAPP_BIN;
if (!BIN || !existsSync(BIN)) skip(`no velloric built without the Web IDE (VELLORIC_WITHOUT_WEBAPP_BIN=${BIN})`);
if (!existsSync(CHROMIUM)) skip('no /usr/bin/chromium (scripts/setup installs it)');

const work = mkdtempSync(join(tmpdir(), 'velloric-no-webapp-'));
let server;
let browser;
before(async () => {
  server = await startServe(BIN, work);
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
  server?.child.kill();
  rmSync(work, { recursive: true, force: true });
});

test('the Web IDE address shows how to build the IDE', async () => {
  const page = await browser.newPage();
  for (const path of ['/', '/webapp', '/webapp/index.html']) {
    const response = await page.goto(server.url + path);
    assert.equal(response.status(), 404, path);
    assert.equal(page.url(), server.url + (path === '/' ? '/webapp/' : path));
    assert.equal(await page.title(), 'Velloric Web IDE not built in');
    const text = await page.evaluate(() => document.body.innerText);
    assert.match(text, /The Web IDE is not built into this velloric/);
    assert.equal(await page.locator('pre').innerText(), 'scripts/build-wasm && cmake --build --preset release');
  }
  await page.close();
  assert.match(server.stderr(), /^WARN: the Web IDE is not built into this velloric; .*\n$/);
});
