// The project picker of the browser script in Chromium, over a stand-in
// "/api/fs/list", and Open through the local server. Screenshots of the
// picker go to $VELLORIC_SCREENSHOT_DIR (default: a folder in the temp dir).
import assert from 'node:assert/strict';
import { existsSync, mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { CHROMIUM, launchBrowser, skip } from './lib/browser.mjs';
import { answerPrompts, checkSigned, fetchesDone, makeKey, sendJson, startFsSite, trackFetches } from './lib/fs_site.mjs';

if (!existsSync(CHROMIUM)) skip('no /usr/bin/chromium (scripts/setup installs it)');

const SHOTS = process.env.VELLORIC_SCREENSHOT_DIR || join(tmpdir(), 'velloric-browser-screenshots');
mkdirSync(SHOTS, { recursive: true });

const key = makeKey();
const listings = {
  '': { path: '/home/u', directories: ['docs', 'Book', 'Ünïcode ファイル'], parent: '/home', is_project: false },
  '/home': { path: '/home', directories: ['u'], parent: '/', is_project: false },
  '/': { path: '/', directories: ['home'], parent: null, is_project: false },
  '/home/u/Book': { path: '/home/u/Book', directories: [], parent: '/home/u', is_project: true },
  'C:\\proj\\': { path: 'C:\\proj\\', directories: ['Vol 1'], parent: 'C:\\', is_project: false },
  'C:/proj/Vol 1': { path: 'C:\\proj\\Vol 1', directories: [], parent: 'C:\\proj', is_project: true },
};
listings['/home/u'] = listings[''];
const listed = [];
const opened = [];
let openReply = null;
// The listing of "/slow" waits for the test to send it; `slow` resolves to
// the sender once the request is in.
let slowRequested;
const slow = new Promise((r) => (slowRequested = r));

const routes = {
  'GET /api/health': (req, res) => sendJson(res, 200, { ok: true }),
  'POST /api/fs/list': (req, res, body) => {
    const failure = checkSigned(key.bytes, req, body);
    if (failure) return sendJson(res, 401, { ok: false, error: `API authentication failed: ${failure}` });
    const { path } = JSON.parse(body);
    listed.push(body.toString());
    const listing = listings[path];
    const answer = () => listing ? sendJson(res, 200, { ok: true, ...listing })
                                 : sendJson(res, 422, { ok: false, error: `cannot list directory: ${path}: No such file or directory` });
    if (path === '/slow') slowRequested(answer);
    else answer();
  },
  'POST /api/project/open': (req, res, body) => {
    const failure = checkSigned(key.bytes, req, body);
    if (failure) return sendJson(res, 401, { ok: false, error: `API authentication failed: ${failure}` });
    opened.push(body.toString());
    sendJson(res, 200, openReply);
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

async function openPage() {
  const page = await browser.newPage();
  answerPrompts(page).answers.push(key.text);
  await trackFetches(page);
  await page.goto(site.url + '/');
  return page;
}

// Starts the picker; its outcome lands in window.outcome.
async function startPicker(page, initial) {
  await page.evaluate((path) => {
    window.outcome = undefined;
    velloricBrowseProjectPath(path).then((p) => (window.outcome = { path: p }),
                                         (e) => (window.outcome = { error: `${e.name}: ${e.message}` }));
  }, initial);
}
const outcome = (page) => page.waitForFunction(() => window.outcome).then((h) => h.jsonValue());
const rows = (page) => page.$$eval('button', (list) => list.map((b) => b.textContent).filter((t) => t.startsWith('📁 ')));
const button = (page, name) => page.getByRole('button', { name, exact: true });
const statusText = (page, text) => page.getByText(text, { exact: true });

test('the picker lists directories, walks into a project and yields its path', async () => {
  const page = await openPage();
  listed.length = 0;
  await startPicker(page, '');
  await page.waitForSelector('text=📁 Book');
  assert.equal(listed[0], '{"path":""}');
  assert.ok(await page.getByText('Open Local Velloric Project', { exact: true }).isVisible());
  assert.equal(await page.inputValue('input'), '/home/u');
  assert.deepEqual(await rows(page), ['📁 docs', '📁 Book', '📁 Ünïcode ファイル']);
  assert.ok(await statusText(page, 'Select a directory containing input.vlr').isVisible());
  assert.equal(await button(page, 'Up').isEnabled(), true);
  assert.equal(await button(page, 'Open Project').isEnabled(), false);
  assert.equal(await button(page, 'Cancel').isEnabled(), true);
  const look = await page.evaluate(() => {
    const layer = document.body.lastElementChild;
    const dialog = layer.firstElementChild;
    const s = getComputedStyle(layer);
    const d = getComputedStyle(dialog);
    return { position: s.position, z: s.zIndex, background: s.backgroundColor, width: dialog.getBoundingClientRect().width,
             radius: d.borderTopLeftRadius, color: d.color, font: d.fontSize };
  });
  assert.deepEqual(look, { position: 'fixed', z: '10000', background: 'rgba(15, 23, 42, 0.42)', width: 760,
                           radius: '10px', color: 'rgb(17, 24, 39)', font: '14px' });
  await page.screenshot({ path: join(SHOTS, 'picker-listing.png') });

  await page.click('text=📁 Book');
  await statusText(page, 'input.vlr found — project ready').waitFor();
  assert.equal(listed.at(-1), '{"path":"/home/u/Book"}');
  assert.ok(await statusText(page, 'No subdirectories').isVisible());
  assert.equal(await button(page, 'Open Project').isEnabled(), true);
  await page.screenshot({ path: join(SHOTS, 'picker-project.png') });

  await button(page, 'Open Project').click();
  assert.deepEqual(await outcome(page), { path: '/home/u/Book' });
  assert.equal(await page.evaluate(() => document.body.children.length), 0, 'the picker is removed');
  await page.close();
});

test('typed paths, Up, failures and Windows separators', async () => {
  const page = await openPage();
  await startPicker(page, '/home/u/Book');
  await statusText(page, 'input.vlr found — project ready').waitFor();

  // A failing load empties the list and shows the message; the listing stays current.
  await page.fill('input', '  /bad  ');
  await page.press('input', 'Enter');
  await statusText(page, 'cannot list directory: /bad: No such file or directory').waitFor();
  assert.equal(listed.at(-1), '{"path":"/bad"}');
  assert.deepEqual(await rows(page), []);
  assert.equal(await page.evaluate(() => document.body.lastElementChild.firstElementChild.children[3].textContent), '');
  await page.screenshot({ path: join(SHOTS, 'picker-error.png') });

  await button(page, 'Up').click();
  await page.waitForSelector('text=📁 docs');
  assert.equal(listed.at(-1), '{"path":"/home/u"}');
  assert.equal(await page.evaluate(() => document.body.lastElementChild.firstElementChild.children[2].textContent), '');

  await page.fill('input', '/');
  await page.press('input', 'Enter');
  await page.waitForSelector('text=📁 home');
  assert.equal(await button(page, 'Up').isEnabled(), false, 'no parent above the root');

  await page.fill('input', 'C:\\proj\\');
  await page.press('input', 'Enter');
  await page.click('text=📁 Vol 1');
  await statusText(page, 'input.vlr found — project ready').waitFor();
  assert.equal(listed.at(-1), '{"path":"C:/proj/Vol 1"}');
  await button(page, 'Open Project').click();
  assert.deepEqual(await outcome(page), { path: 'C:\\proj\\Vol 1' });
  await page.close();
});

test('only the newest listing fills the picker', async () => {
  const page = await openPage();
  await startPicker(page, '/slow');
  await page.waitForSelector('text=Loading...');
  // Once "/slow" is asked the page holds the key: the next listing asks for none.
  const sendSlow = await slow;
  await page.fill('input', '/home');
  await page.press('input', 'Enter');
  await page.waitForSelector('text=📁 u');
  // The older listing arrives last; the page has had it when no reply is left.
  sendSlow();
  await fetchesDone(page);
  assert.equal(await page.inputValue('input'), '/home');
  assert.deepEqual(await rows(page), ['📁 u']);
  assert.equal(await page.evaluate(() => document.body.lastElementChild.firstElementChild.children[2].textContent), '');
  await page.close();
});

test('Escape, Cancel and a click beside the dialog cancel with AbortError', async () => {
  const page = await openPage();
  const dismissals = {
    escape: () => page.press('input', 'Escape'),
    cancel: () => button(page, 'Cancel').click(),
    outside: () => page.mouse.click(5, 5),
  };
  for (const [name, dismiss] of Object.entries(dismissals)) {
    await startPicker(page, '');
    await page.waitForSelector('text=📁 Book');
    await page.click('text=Open Local Velloric Project');  // inside the dialog: stays open
    await dismiss();
    assert.deepEqual(await outcome(page), { error: 'AbortError: Project selection cancelled' }, name);
    assert.equal(await page.evaluate(() => document.body.children.length), 0, name);
  }
  await page.close();
});

test('Open through the local server: picker from the stored path, project opened and its path stored', async () => {
  const page = await openPage();
  const files = { 'input.vlr': { kind: 'text', text: 'T', mime: 'text/plain' } };
  const cases = [
    { stored: '/home/u/Book', reply: { ok: true, project_name: 'Book', project_path: '/real/Book', files,
                                      file_names: ['input.vlr'] }, after: '/real/Book' },
    { stored: null, choose: '📁 Book', reply: { ok: true, project_name: 'Book', files: {}, file_names: [] },
      after: '/home/u/Book' },
  ];
  for (const c of cases) {
    openReply = c.reply;
    listed.length = 0;
    opened.length = 0;
    await page.evaluate((s) => {
      if (s === null) localStorage.removeItem('velloric.local.project_path');
      else localStorage.setItem('velloric.local.project_path', s);
      window.outcome = undefined;
      velloricOpenProject().then((t) => (window.outcome = { text: t }), (e) => (window.outcome = { error: e.message }));
    }, c.stored);
    await statusText(page, 'Open Local Velloric Project').waitFor();
    if (c.choose) await page.click(`text=${c.choose}`);
    await statusText(page, 'input.vlr found — project ready').waitFor();
    assert.equal(listed[0], JSON.stringify({ path: c.stored ?? '' }));
    await button(page, 'Open Project').click();
    const result = await outcome(page);
    assert.deepEqual(JSON.parse(result.text), c.reply);
    assert.deepEqual(opened, ['{"project_path":"/home/u/Book"}']);
    assert.equal(await page.evaluate(() => localStorage.getItem('velloric.local.project_path')), c.after);
  }
  await page.close();
});
