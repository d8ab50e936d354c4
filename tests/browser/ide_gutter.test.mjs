// Line numbers that match the text: every gutter row is as tall as its line
// really is in the text area, with overlay and with classic scroll bars, at
// several window widths, after a splitter drag and while typing. The real
// height comes from a text area of the same style and width, independent of
// the editor's own measuring. Also: unsaved edits are never dropped silently.
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { after, before, test } from 'node:test';
import { CHROMIUM, launchBrowser, skip } from './lib/browser.mjs';
import { clickButton, openIde, startIdeSite, statusText } from './ide_page.mjs';

if (!existsSync(CHROMIUM)) skip('no /usr/bin/chromium (scripts/setup installs it)');

let site;
before(async () => {
  site = await startIdeSite();
});
after(async () => {
  await site?.close();
});

const EDITORS = '.workspace > .panel .panel-body > div';

// Lines of every kind that wrap differently: short, just under and over a
// line's width, long prose, one long word, wide characters, empty ones.
function sampleText(lines) {
  const kinds = [
    (i) => `${i}. Section heading ${i}`,
    () => '',
    (i) => `Prose ${i} `.padEnd(40 + (i % 7) * 9, 'word '),
    (i) => 'x'.repeat(50 + (i % 13) * 3),
    () => 'A paragraph long enough to wrap over several rows of the editor, '.repeat(3),
    () => 'unbrokenwordwithoutanyspace'.repeat(6),
    () => '한국어 텍스트와 漢字 그리고 emoji 😀 in one line that is long enough to wrap somewhere.',
    () => '\tindented with a tab and some trailing text',
  ];
  const out = [];
  for (let i = 0; i < lines; ++i) out.push(kinds[i % kinds.length](i));
  return out.join('\n');
}

// For both editors: the rows whose cumulative height differs from where the
// line really ends in the text area by more than a pixel (scrollHeight is
// whole pixels), plus the row and line counts.
function checkGutters(page) {
  return page.evaluate((selector) => [...document.querySelectorAll(selector)].map((editor) => {
    const [gutter, textarea] = editor.children;
    const rows = [...gutter.firstElementChild.children].map((r) => r.getBoundingClientRect().height);
    const probe = textarea.cloneNode();
    // The text's own box: the text area's width without its scroll bar.
    Object.assign(probe.style, { flex: 'none', position: 'absolute', visibility: 'hidden', overflow: 'hidden',
                                 width: `${textarea.clientWidth}px`, height: '0px' });
    document.body.appendChild(probe);
    const lines = textarea.value.split('\n');
    const wrong = [];
    let sum = 0;
    for (let i = 0; i < lines.length; ++i) {
      probe.value = lines.slice(0, i + 1).join('\n');
      sum += rows[i] ?? 0;
      const real = probe.scrollHeight - 20; // its padding, 10px above and below
      if (Math.abs(sum - real) > 1) wrong.push(`row ${i + 1}: ${sum.toFixed(2)} vs ${real}`);
    }
    probe.remove();
    return { rows: rows.length, lines: lines.length, wrong: wrong.slice(0, 5),
             scrollBar: textarea.offsetWidth - textarea.clientWidth };
  }), EDITORS);
}

async function assertExact(page, when) {
  const editors = await checkGutters(page);
  for (const [i, e] of editors.entries()) {
    assert.equal(e.rows, e.lines, `${when}, editor ${i + 1}: one row per line`);
    assert.deepEqual(e.wrong, [], `${when}, editor ${i + 1}`);
  }
  return editors;
}

// Opens a project whose two texts come from a stand-in of the browser script.
async function openProject(page, source, sidecar, projectPath) {
  await page.evaluate(([source, sidecar, projectPath]) => {
    window.velloricOpenProject = () => Promise.resolve(JSON.stringify({
      project_name: 'Gutters',
      ...(projectPath ? { project_path: projectPath } : {}),
      files: { 'input.vlr': { kind: 'text', text: source }, 'SIDECAR/sidecar.yaml': { kind: 'text', text: sidecar } },
      file_names: ['SIDECAR', 'SIDECAR/sidecar.yaml', 'input.vlr'],
    }));
  }, [source, sidecar, projectPath]);
  await clickButton(page, 'Open Project');
  await page.waitForFunction(() => document.querySelector('.project-label').textContent === 'Project: Gutters');
}

async function dragSplitter(page, toX) {
  const s = await page.locator('.splitter').first().boundingBox();
  await page.mouse.move(s.x + 3, s.y + 50);
  await page.mouse.down();
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(r, 50)))));
  await page.mouse.move(toX, s.y + 50, { steps: 2 });
  await page.mouse.up();
}

for (const classicScrollbars of [false, true]) {
  test(`gutter rows match the text, ${classicScrollbars ? 'classic' : 'overlay'} scroll bars`, async () => {
    const browser = await launchBrowser({ classicScrollbars });
    try {
      const page = await openIde(browser, `${site.url}/webapp/`, { width: 1280, height: 800 });
      await assertExact(page, 'at start');
      await openProject(page, sampleText(90), sampleText(70).replaceAll('. Section', ': section'));
      const opened = await assertExact(page, 'after Open at 1280');
      // The text overflows the editor, so a classic scroll bar takes room.
      assert.equal(opened[0].scrollBar > 0, classicScrollbars, `scroll bar width ${opened[0].scrollBar}`);

      for (const width of [1024, 1440, 1280]) {
        await page.setViewportSize({ width, height: 800 });
        await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
        await assertExact(page, `after a resize to ${width}`);
      }
      await dragSplitter(page, 380);
      await assertExact(page, 'after a splitter drag');

      // Typing long wrapping lines, in the middle and at the end.
      const textarea = page.locator(`${EDITORS} > textarea`).first();
      await textarea.evaluate((t) => {
        t.focus();
        const at = t.value.indexOf('\n', t.value.length / 2);
        t.setSelectionRange(at, at);
      });
      await page.keyboard.type(` ${'typed words that wrap '.repeat(8)}`);
      await page.keyboard.press('Enter');
      await page.keyboard.type('a new line');
      await assertExact(page, 'after typing in the middle');
      await textarea.evaluate((t) => t.setSelectionRange(t.value.length, t.value.length));
      await page.keyboard.press('Enter');
      await page.keyboard.type('wrapping '.repeat(30));
      await assertExact(page, 'after typing at the end');
      // Removing lines (a selection over several lines, then Backspace).
      await textarea.evaluate((t) => t.setSelectionRange(10, t.value.indexOf('\n', 400)));
      await page.keyboard.press('Backspace');
      await assertExact(page, 'after deleting lines');
      await page.keyboard.press('Control+z');
      await assertExact(page, 'after undo');
      assert.deepEqual(page.velloricErrors, []);
      await page.close();
    } finally {
      await browser.close();
    }
  });
}

test('unsaved edits: Open asks first, Save clears them, leaving the page asks', async () => {
  const browser = await launchBrowser();
  try {
    const page = await openIde(browser, `${site.url}/webapp/`);
    const dialogs = [];
    let answer = false;
    page.on('dialog', (d) => {
      dialogs.push([d.type(), d.message()]);
      if (answer) d.accept();
      else d.dismiss();
    });
    // Nothing edited yet: Open does not ask.
    await openProject(page, 'first\n', 'a: 1\n', '/projects/Gutters');
    assert.deepEqual(dialogs, []);
    await page.evaluate(() => {
      window.saves = [];
      window.velloricSaveLocalProject = (...args) => new Promise((resolve) => window.saves.push({ args, resolve }));
    });

    const source = page.locator(`${EDITORS} > textarea`).first();
    await source.click();
    await page.keyboard.type(' edited');
    const edited = await source.inputValue();
    assert.match(edited, / edited/);
    const status = await statusText(page);
    // Cancel keeps everything: the texts, the status, and no Open is started.
    await page.evaluate(() => {
      window.opened = 0;
      const open = window.velloricOpenProject;
      window.velloricOpenProject = () => (window.opened++, open());
    });
    await clickButton(page, 'Open Project');
    assert.deepEqual(dialogs, [['confirm',
      'The editors hold changes that are not saved. Open another project and discard them?']]);
    assert.equal(await page.evaluate(() => window.opened), 0);
    assert.equal(await source.inputValue(), edited);
    assert.equal(await statusText(page), status);

    // A Save that succeeds clears them; an edit made while it runs does not.
    await clickButton(page, 'Save');
    await source.focus();
    await page.keyboard.type('!');
    await page.evaluate(() => window.saves[0].resolve('{"ok":true}'));
    await page.waitForFunction(() => document.querySelector('.status').textContent.startsWith('OK: Saved'));
    await clickButton(page, 'Open Project');
    assert.equal(dialogs.length, 2, 'the edit typed during the save is still unsaved');
    await clickButton(page, 'Save');
    await page.evaluate(() => window.saves[1].resolve('{"ok":true}'));
    await page.waitForFunction(() => window.saves.length === 2 && document.querySelector('.status').textContent.startsWith('OK: Saved'));
    await clickButton(page, 'Open Project');
    await page.waitForFunction(() => window.opened === 1);
    assert.equal(dialogs.length, 2, 'saved: Open does not ask');

    // Leaving with unsaved edits brings up the browser's own question
    // (close does not wait for it). It is dismissed: the page stays.
    await source.click();
    await page.keyboard.type('more');
    await Promise.all([page.waitForEvent('dialog'), page.close({ runBeforeUnload: true })]);
    assert.equal(dialogs.at(-1)?.[0], 'beforeunload', JSON.stringify(dialogs));

    // Without edits, nothing is asked.
    const clean = await openIde(browser, `${site.url}/webapp/`);
    let asked = false;
    clean.on('dialog', (d) => {
      asked = true;
      d.accept();
    });
    // A question would come before the page goes.
    await Promise.all([clean.waitForEvent('close'), clean.close({ runBeforeUnload: true })]);
    assert.equal(asked, false);
  } finally {
    await browser.close();
  }
});
