// The editor shell in Chromium: its element tree, texts and inline styles,
// gutter rows that follow wrapped lines, the caret line, the splitters'
// clamps and the start without a body.
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { after, before, test } from 'node:test';
import { CHROMIUM, launchBrowser, skip } from './lib/browser.mjs';
import { openIde, resizePage, startIdeSite, statusText } from './ide_page.mjs';

if (!existsSync(CHROMIUM)) skip('no /usr/bin/chromium (scripts/setup installs it)');

const FONTS =
  "'Noto Sans Mono CJK KR', 'Noto Sans CJK KR', 'Noto Sans KR', 'Nanum Gothic Coding', 'Nanum Gothic', " +
  "'Malgun Gothic', 'Apple SD Gothic Neo', 'Noto Sans Mono', 'Noto Sans', 'DejaVu Sans Mono', 'DejaVu Sans', " +
  'ui-monospace, SFMono-Regular, Menlo, Consolas, monospace';
const SOURCE_PLACEHOLDER =
  'Open a project directory first.\n\nPurpose:\n- This editor shows the project-local input.vlr\n' +
  '- You can edit the TEXTv1.2 source here\n- Build uses only the currently loaded project files\n';
const SIDECAR_PLACEHOLDER =
  'Open a project directory first.\n\nPurpose:\n- This editor shows SIDECAR/sidecar.yaml\n' +
  '- Templates, CSS, and assets come only from the project directory\n' +
  '- No fallback HTML or CSS is embedded in the web application\n';
const NO_PROJECT_PAGE =
  '<!doctype html>\n<html>\n<head><meta charset="utf-8"><title>Velloric Web</title></head>\n<body>\n' +
  '  <h1>No project loaded</h1>\n  <p>Open a project directory first.</p>\n</body>\n</html>\n';

let browser;
let site;
before(async () => {
  const noBody =
    '<!doctype html><html><head><meta charset="utf-8"></head><body><script type="module">' +
    'const page = await (await fetch("/webapp/")).text();' +
    'const loader = page.match(/import init, \\* as bindings from "([^"]+)"/)[1];' +
    'const wasm = page.match(/module_or_path: "([^"]+)"/)[1];' +
    'const { default: init } = await import(loader);' +
    'document.body.remove();' +
    'try { await init({ module_or_path: wasm }); window.outcome = "started"; }' +
    'catch (e) { window.outcome = e.message; }' +
    '</script></body></html>';
  site = await startIdeSite({ 'nobody.html': noBody });
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
  await site?.close();
});

// The source editor's parts, by their place in the tree.
const EDITOR = '.workspace > .panel:nth-child(1) .panel-body > div';

async function setSource(page, text) {
  await page.locator(`${EDITOR} > textarea`).fill(text);
}

// Gutter rows of the source editor: number, style, height on screen.
function gutterRows(page) {
  return page.evaluate((sel) => {
    const rows = [...document.querySelector(`${sel} > div:first-child > div`).children];
    return rows.map((r) => ({ text: r.textContent, style: r.getAttribute('style'), height: r.getBoundingClientRect().height }));
  }, EDITOR);
}

const highlighted = (rows) => rows.filter((r) => r.style.includes('background: #e5e7eb')).map((r) => Number(r.text));

test('element tree, texts and inline styles of the shell', async () => {
  const page = await openIde(browser, `${site.url}/webapp/`);
  const tree = await page.evaluate(() => {
    const ide = document.body.firstElementChild;
    const toolbar = ide.children[0];
    const workspace = ide.children[1];
    const editor = workspace.children[0].querySelector('.panel-body > div');
    const [gutter, textarea, mirror] = editor.children;
    const frame = workspace.querySelector('iframe');
    return {
      bodyChildren: [...document.body.children].map((e) => `${e.tagName}.${e.className}`),
      app: document.getElementById('app') !== null,
      ideChildren: [...ide.children].map((e) => e.className),
      toolbar: [...toolbar.children].map((e) => [e.tagName, e.id, e.className, e.textContent]),
      workspaceStyle: workspace.getAttribute('style'),
      workspaceChildren: [...workspace.children].map((e) => e.className),
      titles: [...workspace.querySelectorAll('.panel-title')].map((e) => e.textContent),
      editorStyle: editor.getAttribute('style'),
      gutterStyle: gutter.getAttribute('style'),
      gutterInner: gutter.firstElementChild.getAttribute('style'),
      textarea: [textarea.tagName, textarea.className, textarea.getAttribute('spellcheck'), textarea.getAttribute('wrap'),
                 textarea.getAttribute('style')],
      mirror: [mirror.getAttribute('aria-hidden'), mirror.getAttribute('style')],
      textareaTextWidth: textarea.clientWidth,
      mirrorLines: [...mirror.children].map((e) => [e.getAttribute('style'), e.textContent]),
      sourceValue: textarea.value,
      sidecarValue: workspace.children[2].querySelector('textarea').value,
      frame: [frame.className, frame.getAttribute('sandbox'), frame.srcdoc],
      // The frame's origin is opaque: this page cannot look into it.
      frameDocument: frame.contentDocument,
    };
  });
  assert.deepEqual(tree.bodyChildren, ['DIV.ide']);
  assert.equal(tree.app, false, 'the page placeholder div#app is replaced');
  assert.deepEqual(tree.ideChildren, ['toolbar', 'workspace', 'status']);
  const button = (label) => ['BUTTON', '', '', label];
  assert.deepEqual(tree.toolbar, [
    button('Open Project'), button('Save'), button('Validate'), button('Build'), button('Export HTML'),
    button('Export Project'), ['DIV', '', 'spacer', ''],
    ['DIV', 'velloric-version-label', 'version-label', 'Velloric Web IDE · v2026.9.12-1345'],
    ['DIV', '', 'project-label', 'Project: No project loaded'],
  ]);
  assert.equal(tree.workspaceStyle, 'grid-template-columns: 520px 6px 420px 6px minmax(320px, 1fr);');
  assert.deepEqual(tree.workspaceChildren, ['panel', 'splitter', 'panel', 'splitter', 'panel']);
  assert.deepEqual(tree.titles, ['TEXTv1.2 / input.vlr', 'SIDECAR / sidecar.yaml', 'Rendered HTML Preview']);
  assert.equal(tree.editorStyle, `position:relative; display:flex; height:100%; min-height:0; overflow:hidden; font-family: ${FONTS}; font-size: 13px; line-height: 1.45;`);
  assert.equal(tree.gutterStyle, 'width: 56px; flex: 0 0 56px; overflow:hidden; text-align:right; border-right:1px solid #d1d5db; background:#f8fafc; user-select:none;');
  assert.equal(tree.gutterInner, 'padding: 10px 0;');
  assert.deepEqual(tree.textarea, ['TEXTAREA', 'editor', 'false', 'soft',
    `flex:1; min-width:0; border:0; outline:none; resize:none; font-family: ${FONTS}; font-size: 13px; line-height: 1.45; padding: 10px 12px; white-space: pre-wrap; overflow-wrap: anywhere; word-break: break-word;`]);
  // The mirror is as wide as the text area's text with its padding (its
  // scroll bar, if it shows one, left out), so lines wrap alike.
  assert.deepEqual(tree.mirror, ['true',
    `position:absolute; left:56px; width:${tree.textareaTextWidth}px; top:0; visibility:hidden; pointer-events:none; box-sizing:border-box; padding:10px 12px; font-family: ${FONTS}; font-size: 13px; line-height: 1.45; white-space: pre-wrap; overflow-wrap: anywhere; word-break: break-word;`]);
  // One mirror line per logical line; empty lines hold a no-break space.
  assert.deepEqual(tree.mirrorLines.map((l) => l[1]), SOURCE_PLACEHOLDER.split('\n').map((l) => l || '\u00a0'));
  assert.ok(tree.mirrorLines.every((l) => l[0] === 'box-sizing:border-box;'));
  assert.equal(tree.sourceValue, SOURCE_PLACEHOLDER);
  assert.equal(tree.sidecarValue, SIDECAR_PLACEHOLDER);
  assert.deepEqual(tree.frame, ['preview-frame', 'allow-scripts', NO_PROJECT_PAGE]);
  assert.equal(tree.frameDocument, null);
  assert.equal(await page.frameLocator('iframe').locator('h1').textContent(), 'No project loaded');
  assert.equal(await statusText(page),
    'INFO: Velloric Web IDE started.\nINFO: No project loaded.\n' +
    'INFO: Use Open Project to load input.vlr and SIDECAR/sidecar.yaml from a project directory.');
  // The placeholder's 7 lines: 7 rows, the caret's row 1 highlighted.
  const rows = await gutterRows(page);
  assert.deepEqual(rows.map((r) => r.text), ['1', '2', '3', '4', '5', '6', '7']);
  assert.match(rows[0].style, /^height: \d+\.\d\dpx; padding: 0 8px; color: #111827; background: #e5e7eb; box-sizing: border-box;$/);
  assert.match(rows[1].style, /^height: \d+\.\d\dpx; padding: 0 8px; color: #6b7280; box-sizing: border-box;$/);
  assert.deepEqual(page.velloricErrors, []);
  await page.screenshot({ path: `${process.env.VELLORIC_SCREENSHOT_DIR || '/tmp'}/velloric-ide-start.png` });
  await page.close();
});

test('gutter rows follow the wrapped height of each line, also after a splitter moves', async () => {
  const page = await openIde(browser, `${site.url}/webapp/`);
  await setSource(page, `first\n${'wrapping words '.repeat(30)}\nthird`);
  const rows = await gutterRows(page);
  const mirror = await page.evaluate((sel) =>
    [...document.querySelector(`${sel} > div:last-child`).children].map((e) => e.getBoundingClientRect().height), EDITOR);
  assert.deepEqual(rows.map((r) => r.text), ['1', '2', '3']);
  assert.equal(mirror.length, 3);
  assert.ok(mirror[1] > 2 * mirror[0], `line 2 wraps (${mirror})`);
  for (let i = 0; i < 3; ++i) assert.ok(Math.abs(rows[i].height - mirror[i]) < 0.5, `row ${i + 1}: ${rows[i].height} vs ${mirror[i]}`);
  // The number column lines up with the text: row 3 starts where line 3 does.
  const tops = await page.evaluate((sel) => {
    const gutter = document.querySelector(`${sel} > div:first-child > div`).children[2].getBoundingClientRect().top;
    const line = document.querySelector(`${sel} > div:last-child`).children[2].getBoundingClientRect().top;
    return [gutter, line];
  }, EDITOR);
  assert.ok(Math.abs(tops[0] - tops[1]) < 1, `row 3 at ${tops[0]}, line 3 at ${tops[1]}`);

  // A narrower panel wraps line 2 onto more rows; the gutter follows.
  const splitter = await page.locator('.splitter').first().boundingBox();
  await page.mouse.move(splitter.x + 3, splitter.y + 100);
  await page.mouse.down();
  await page.mouse.move(300, splitter.y + 100);
  await page.mouse.up();
  const narrow = await gutterRows(page);
  assert.ok(narrow[1].height > rows[1].height + 10, `${narrow[1].height} after ${rows[1].height}`);
  assert.ok(Math.abs(narrow[0].height - rows[0].height) < 0.5);

  await setSource(page, '');
  const empty = await gutterRows(page);
  assert.deepEqual(empty.map((r) => r.text), ['1']);
  assert.deepEqual(page.velloricErrors, []);
  await page.close();
});

test('caret line counts UTF-16 units like the browser, with é and characters outside the BMP', async () => {
  const page = await openIde(browser, `${site.url}/webapp/`);
  const cases = [
    // text, caret in UTF-16 units, line
    ['ééé\nb\nc', 4, 2], // counting bytes would stop inside line 1
    ['😀😀\nb\nc', 4, 1], // end of line 1: counting code points would pass the line feed
    ['😀😀\nb\nc', 5, 2],
    ['😀😀\nb\nc', 7, 3],
    ['a\n\n\n', 3, 3],
    ['a\n\n\n', 4, 4],
  ];
  for (const [text, caret, line] of cases) {
    await setSource(page, text);
    await page.evaluate(([sel, at]) => {
      const ta = document.querySelector(`${sel} > textarea`);
      ta.focus();
      ta.setSelectionRange(at, at);
      ta.dispatchEvent(new KeyboardEvent('keyup', { key: 'Shift' }));
    }, [EDITOR, caret]);
    assert.deepEqual(highlighted(await gutterRows(page)), [line], `${JSON.stringify(text)} at ${caret}`);
  }

  // Typing moves the highlighted row with the caret; so does a click.
  await setSource(page, '');
  await page.locator(`${EDITOR} > textarea`).click();
  await page.keyboard.type('one\ntwo\nthree');
  assert.deepEqual(highlighted(await gutterRows(page)), [3]);
  const box = await page.locator(`${EDITOR} > div:last-child > div`).first().boundingBox();
  await page.mouse.click(box.x + 5, box.y + box.height / 2);
  assert.deepEqual(highlighted(await gutterRows(page)), [1]);
  await page.close();
});

test('splitters: drag clamps and the end of a drag', async () => {
  const page = await openIde(browser, `${site.url}/webapp/`, { width: 1000 });
  const columns = () => page.locator('.workspace').getAttribute('style');
  const drag = async (index, toX, release = true) => {
    const s = await page.locator('.splitter').nth(index).boundingBox();
    await page.mouse.move(s.x + 3, s.y + 50);
    await page.mouse.down();
    // The preview frame lives in its own process: the browser routes moves
    // over it by hit-test data that catches up with the drag's style a frame
    // later. A person never moves within that frame; the test waits it out.
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(r, 50)))));
    await page.mouse.move(toX, s.y + 50, { steps: 2 });
    if (release) await page.mouse.up();
    return s.y + 50;
  };
  const width = await page.evaluate(() => document.querySelector('.workspace').getBoundingClientRect().width);
  assert.equal(width, 1000);
  // A narrow window narrows the editors so the preview keeps its 320 pixels:
  // 1000 − 592 = 408, then max(1000 − 408 − 332, 260) = 260.
  assert.equal(await columns(), 'grid-template-columns: 408px 6px 260px 6px minmax(320px, 1fr);');
  await drag(0, 2);
  assert.equal(await columns(), 'grid-template-columns: 260px 6px 260px 6px minmax(320px, 1fr);');
  await drag(0, 999);
  assert.equal(await columns(), 'grid-template-columns: 408px 6px 260px 6px minmax(320px, 1fr);'); // 1000 − 592
  await page.setViewportSize({ width: 1400, height: 800 });
  await drag(0, 520);
  assert.equal(await columns(), 'grid-template-columns: 520px 6px 260px 6px minmax(320px, 1fr);');
  await drag(1, 1399);
  assert.equal(await columns(), 'grid-template-columns: 520px 6px 548px 6px minmax(320px, 1fr);'); // 1400 − 520 − 332
  await drag(1, 1000);
  assert.equal(await columns(), 'grid-template-columns: 520px 6px 474px 6px minmax(320px, 1fr);'); // 1000 − 520 − 6
  await drag(1, 600);
  assert.equal(await columns(), 'grid-template-columns: 520px 6px 260px 6px minmax(320px, 1fr);');
  // Narrowing the window narrows the editors; widening it again leaves them.
  await drag(1, 1000);
  await page.setViewportSize({ width: 1000, height: 800 });
  await page.waitForFunction(() => document.querySelector('.workspace').getAttribute('style').startsWith('grid-template-columns: 408px'));
  assert.equal(await columns(), 'grid-template-columns: 408px 6px 260px 6px minmax(320px, 1fr);');
  // (What the shell does on the wider window happens on the resize event.)
  await resizePage(page, { width: 1400, height: 800 });
  assert.equal(await columns(), 'grid-template-columns: 408px 6px 260px 6px minmax(320px, 1fr);');

  const y = await drag(0, 700, false);
  assert.equal(await columns(), 'grid-template-columns: 700px 6px 260px 6px minmax(320px, 1fr);');
  await page.mouse.move(700, 10); // over the toolbar
  await page.mouse.move(400, y);
  await page.mouse.up();
  assert.equal(await columns(), 'grid-template-columns: 700px 6px 260px 6px minmax(320px, 1fr);');
  // Moving without a drag changes nothing.
  await page.mouse.move(300, y);
  assert.equal(await columns(), 'grid-template-columns: 700px 6px 260px 6px minmax(320px, 1fr);');
  await page.close();
});

test('a document without a body stops the start with "no body node found"', async () => {
  const page = await browser.newPage();
  const messages = [];
  page.on('console', (m) => messages.push([m.type(), m.text()]));
  await page.goto(`${site.url}/nobody.html`);
  await page.waitForFunction(() => window.outcome !== undefined, null, { timeout: 30000 });
  assert.equal(await page.evaluate(() => window.outcome), 'no body node found');
  assert.ok(messages.some(([type, text]) => type === 'error' && text === 'no body node found'), JSON.stringify(messages));
  await page.close();
});
