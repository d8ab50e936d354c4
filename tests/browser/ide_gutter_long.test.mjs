// Line numbers on a long source: every gutter row's top stays beside its
// line's top at any depth, the last line included. A row that is right on
// its own can still be wrong by the sum of the rows above it, so this test
// compares tops, not heights: the gutter row's top on screen against where
// the line really starts, taken from a second text area of the same style
// and width that holds the lines above (its scrollHeight less its padding),
// never from the editor's own measuring mirror. The source is long enough
// (about a million px of wrapped text) that Chromium's own geometry goes
// coarser than its layout grid far down the page.
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { after, before, test } from 'node:test';
import { CHROMIUM, launchBrowser, skip } from './lib/browser.mjs';
import { clickButton, openIde, startIdeSite } from './ide_page.mjs';

if (!existsSync(CHROMIUM)) skip('no /usr/bin/chromium (scripts/setup installs it)');

let site;
before(async () => {
  site = await startIdeSite();
});
after(async () => {
  await site?.close();
});

const EDITOR = '.workspace > .panel .panel-body > div';
const LINES = 21000;

// A deterministic source of chapters like the sample's: numbered headings,
// empty lines, paragraphs of one to several wrapped rows, list items, a
// line of wide characters, an unbroken word.
function longSource(lines) {
  const words = 'source text sidecar section paragraph render inject selector layer block range list note ' +
                'rich document narrative element mechanism capability chapter example';
  const vocabulary = words.split(' ');
  let seed = 11;
  const next = () => (seed = (seed * 1103515245 + 12345) % 2147483648);
  const sentence = (count) => {
    const out = [];
    for (let i = 0; i < count; ++i) out.push(vocabulary[next() % vocabulary.length]);
    return `${out.join(' ')}.`;
  };
  const out = [];
  for (let chapter = 1; out.length < lines; ++chapter) {
    out.push(`${chapter}. Chapter ${chapter}`, '');
    for (let p = 0; p < 5; ++p) out.push(`The ${sentence(4 + (next() % 60))}`, '');
    out.push(`- ${sentence(3)}`, `- ${sentence(12)}`, '');
    if (chapter % 3 === 0) out.push('한국어 텍스트와 漢字 mixed with words in one line that wraps somewhere in the editor.', '');
    if (chapter % 4 === 0) out.push('unbrokenwordwithoutanyspace'.repeat(5), '');
  }
  return out.slice(0, lines).join('\n');
}

// For the source editor: at each depth, where the gutter row's top is on
// screen against where its line's top is (the text area's top, padding and
// scroll, plus the height of the lines above in a probe text area of the
// same style and width); the same for the last row's bottom. Also the row
// and line counts and the scroll bar's width.
function measureTops(page) {
  return page.evaluate((selector) => {
    const [gutter, textarea] = document.querySelector(selector).children;
    const rows = gutter.firstElementChild.children;
    const lines = textarea.value.split('\n');
    const count = lines.length;
    const probe = textarea.cloneNode();
    // The text's own box: the text area's width without its scroll bar.
    Object.assign(probe.style, { flex: 'none', position: 'absolute', visibility: 'hidden', overflow: 'hidden',
                                 width: `${textarea.clientWidth}px`, height: '0px' });
    document.body.appendChild(probe);
    const style = getComputedStyle(textarea);
    const paddingTop = parseFloat(style.paddingTop);
    const padding = paddingTop + parseFloat(style.paddingBottom);
    // Height of lines [0, n) as the text area lays them out; kept for the
    // next check, as laying out most of a megabyte takes a while.
    const known = (window.velloricProbeHeights ??= new Map());
    const above = (n) => {
      if (n === 0) return 0;
      const text = lines.slice(0, n).join('\n');
      const key = `${textarea.clientWidth} ${text}`;
      if (!known.has(key)) {
        probe.value = text;
        known.set(key, probe.scrollHeight - padding);
      }
      return known.get(key);
    };
    const textTop = textarea.getBoundingClientRect().top + textarea.clientTop + paddingTop - textarea.scrollTop;
    // Near the top, then deeper than 2^19 px (past line 12 000 or so) where
    // the page's geometry is coarse, and the last lines; fixed depths, so
    // that after typing at the end only the last ones are probed anew.
    const depths = [...new Set([0, 1, 2000, 10000, 17000, 19500, count - 2, count - 1])]
      .filter((d) => d >= 0 && d < count).sort((a, b) => a - b);
    const places = [];
    if (rows.length === count) {
      for (const d of depths) {
        const line = above(d);
        places.push({ line: d + 1, text: line, row: +(rows[d].getBoundingClientRect().top - textTop).toFixed(3) });
      }
      const last = rows[count - 1].getBoundingClientRect().bottom - textTop;
      places.push({ line: 'bottom', text: above(count), row: +last.toFixed(3) });
    }
    probe.remove();
    return { rows: rows.length, lines: count, places, width: textarea.clientWidth,
             scrollBar: textarea.offsetWidth - textarea.clientWidth,
             scrollTop: textarea.scrollTop, gutterScrollTop: gutter.scrollTop };
  }, EDITOR);
}

// What is wrong at this point, as lines of text (none when all is right).
async function checkTops(page, when) {
  const m = await measureTops(page);
  if (m.rows !== m.lines) return { m, wrong: [`${when}: ${m.rows} rows for ${m.lines} lines`] };
  const table = m.places.map((p) => `line ${p.line}: row ${p.row} text ${p.text} (${(p.row - p.text).toFixed(3)})`);
  const off = m.places.some((p) => !(Math.abs(p.row - p.text) <= 1));
  return { m, wrong: off ? [`${when}, rows' tops against the lines' tops:\n    ${table.join('\n    ')}`] : [] };
}

const settle = (page) =>
  page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(r, 30)))));

async function dragSplitter(page, toX) {
  const s = await page.locator('.splitter').first().boundingBox();
  await page.mouse.move(s.x + 3, s.y + 50);
  await page.mouse.down();
  await settle(page);
  await page.mouse.move(toX, s.y + 50, { steps: 2 });
  await page.mouse.up();
}

const textarea = (page) => page.locator(`${EDITOR} > textarea`).first();

// What happens before each check, in order, on one page: each step starts
// from where the one before it left the editor.
const STEPS = [
  ['after Open', async () => {}],
  ['after Ctrl+End', async (page) => {
    await textarea(page).focus();
    await page.keyboard.press('Control+End');
  }],
  ['after Ctrl+Home', async (page) => {
    await page.keyboard.press('Control+Home');
  }],
  ['after typing at the end', async (page) => {
    // A key in a megabyte of text takes the browser a tenth of a second:
    // the long line comes in as one editing command (one input event, as
    // a paste), the rest as keys. (Playwright's insertText takes seconds.)
    await page.keyboard.press('Control+End');
    await page.keyboard.press('Enter');
    await page.evaluate((text) => document.execCommand('insertText', false, text),
                        'words typed at the end that wrap over rows '.repeat(3));
    await page.keyboard.type(' more');
    await page.keyboard.press('Enter');
    await page.keyboard.type('last');
  }],
  ['after typing deep in the text', async (page) => {
    // Line 18 000, far down: its rows change, the rows below move.
    await textarea(page).evaluate((t) => {
      let at = 0;
      for (let line = 1; line < 18000; ++line) at = t.value.indexOf('\n', at) + 1;
      t.setSelectionRange(at, at);
    });
    await page.evaluate((text) => document.execCommand('insertText', false, text),
                        'a paragraph typed far down that wraps over rows '.repeat(3));
    await page.keyboard.press('Enter');
    await page.keyboard.type('new');
  }],
  ['after a window resize to 1024', async (page) => {
    await page.setViewportSize({ width: 1024, height: 800 });
  }],
  ['after a window resize to 1440', async (page) => {
    await page.setViewportSize({ width: 1440, height: 800 });
  }],
  ['after a splitter drag', async (page) => {
    await dragSplitter(page, 340);
  }],
  ['after Ctrl+End at the new width', async (page) => {
    await textarea(page).focus();
    await page.keyboard.press('Control+End');
  }],
];

for (const classicScrollbars of [false, true]) {
  const kind = classicScrollbars ? 'classic' : 'overlay';
  test(`gutter rows beside their lines on a ${LINES}-line source, ${kind} scroll bars`, async (t) => {
    const browser = await launchBrowser({ classicScrollbars });
    try {
      const page = await openIde(browser, `${site.url}/webapp/`, { width: 1280, height: 800 });
      const source = longSource(LINES);
      await page.evaluate((source) => {
        window.velloricOpenProject = () => Promise.resolve(JSON.stringify({
          project_name: 'Long',
          files: { 'input.vlr': { kind: 'text', text: source }, 'SIDECAR/sidecar.yaml': { kind: 'text', text: 'a: 1\n' } },
          file_names: ['SIDECAR', 'SIDECAR/sidecar.yaml', 'input.vlr'],
        }));
      }, source);
      await clickButton(page, 'Open Project');
      await page.waitForFunction(() => document.querySelector('.project-label').textContent === 'Project: Long');
      // Every step is checked before the test judges, so a failure shows them all.
      const wrong = [];
      let widthBefore;
      for (const [when, step] of STEPS) {
        const start = performance.now();
        await step(page);
        await settle(page);
        const { m, wrong: here } = await checkTops(page, when);
        wrong.push(...here);
        const worst = Math.max(...m.places.map((p) => Math.abs(p.row - p.text)));
        t.diagnostic(`${when}: rows at most ${worst.toFixed(3)} px from their lines (${Math.round(performance.now() - start)} ms)`);
        if (when === 'after Open') {
          // Far enough down for the coarse geometry, and a classic scroll bar takes room.
          assert.ok(m.places.at(-1).text > 600000, `text height ${m.places.at(-1).text}`);
          assert.equal(m.scrollBar > 0, classicScrollbars, `scroll bar width ${m.scrollBar}`);
        }
        if (when === 'after typing at the end') assert.equal(m.lines, LINES + 2, 'the typed lines are in');
        if (when.startsWith('after Ctrl+End')) assert.ok(m.scrollTop > 600000, `${when}: scrolled to ${m.scrollTop}`);
        // (The browser brings the caret into view, which may stop short of 0.)
        if (when === 'after Ctrl+Home') assert.ok(m.scrollTop < 40, `${when}: scrolled to ${m.scrollTop}`);
        if (when === 'after typing deep in the text') assert.equal(m.lines, LINES + 3, 'the typed line is in');
        if (when === 'after a window resize to 1024' || when === 'after a splitter drag') {
          assert.ok(m.width < widthBefore - 50, `${when}: the text narrowed from ${widthBefore} to ${m.width}`);
        }
        widthBefore = m.width;
        if (m.gutterScrollTop !== m.scrollTop) {
          wrong.push(`${when}: gutter scrolled to ${m.gutterScrollTop}, text to ${m.scrollTop}`);
        }
      }
      assert.deepEqual(wrong, [], `${kind} scroll bars:\n  ${wrong.join('\n  ')}`);
      assert.deepEqual(page.velloricErrors, []);
      await page.close();
    } finally {
      await browser.close();
    }
  });
}
