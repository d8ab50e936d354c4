// The Web IDE on a big source, in Debian's Chromium against a real
// "velloric serve": Open, one keystroke (median and max), Build until the
// status says the preview is updated, the preview painted after it, and the
// native "velloric build" of the same project for comparison.
//
// Usage: node bench/browser/run.mjs [--bin build/velloric] [--mb 1] [--lines 27000]
//        [--keys 40] [--builds 3] [--classic-scrollbars] [--keep]
// Needs a velloric with the Web IDE built in (scripts/build-wasm, then the
// native build) and the browser tests' npm packages (scripts/setup).
import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, realpathSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const require = createRequire(join(root, 'tests/browser/package.json'));
const { chromium } = require('playwright-core');

const args = process.argv.slice(2);
const option = (name, fallback) => {
  const i = args.indexOf(name);
  return i >= 0 ? args[i + 1] : fallback;
};
const BIN = resolve(option('--bin', join(root, 'build/velloric')));
const MB = Number(option('--mb', '1'));
const LINES = Number(option('--lines', '27000'));
const KEYS = Number(option('--keys', '40'));
const BUILDS = Number(option('--builds', '3'));
const CLASSIC = args.includes('--classic-scrollbars');
const KEEP = args.includes('--keep');
// --trace PHASE (open, keys or build): records Chromium's trace during that
// phase and prints where the page's main thread spent its time.
const TRACE = option('--trace', '');

// A deterministic TEXTv1.2 source of about MB megabytes in about LINES
// lines: the sample's own sections first (its SIDECAR targets them), then
// numbered sections of paragraphs, some long enough to wrap, and lists.
export function bigSource(sample, bytes, lines) {
  let seed = 7;
  const random = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648);
  const words = ('data file system value process request server client build output input section document ' +
                 'format rule line block list item table node tree parser token stream buffer memory cache index ' +
                 'record field report version change option module package library function page link note').split(' ');
  const sentence = (n) => {
    const w = [];
    for (let i = 0; i < n; ++i) w.push(words[Math.floor(random() * words.length)]);
    const s = w.join(' ');
    return s[0].toUpperCase() + s.slice(1) + '.';
  };
  const out = [sample.trimEnd(), ''];
  let size = out.join('\n').length;
  let count = out.length;
  // Bytes per line the rest must average to land on both targets.
  const perLine = Math.max(8, Math.round((bytes - size) / Math.max(1, lines - count)));
  let section = 4;
  while (size < bytes && count < lines * 1.2) {
    const block = [`${section}. Section ${section}`, ''];
    for (let p = 0; p < 6; ++p) {
      // Two lines and a blank one share three lines' bytes; one paragraph
      // in ten is a single line long enough to wrap several times.
      const long = random() < 0.1;
      const words = (n) => Math.max(2, Math.round(n / 6.6));
      if (long) block.push(sentence(words(perLine * 3.4)), '');
      else block.push(sentence(words(perLine * 1.6)), sentence(words(perLine * 1.6)), '');
    }
    block.push('- first item of the list', '- second item with ' + sentence(4), '');
    out.push(...block);
    size += block.join('\n').length + 1;
    count += block.length;
    ++section;
  }
  return out.join('\n') + '\n';
}

// Chromium's trace of what runs between start() and stop(): the page's
// main-thread time by event name, self time (children subtracted).
async function tracer(context, page) {
  const cdp = await context.newCDPSession(page);
  const events = [];
  cdp.on('Tracing.dataCollected', (e) => events.push(...e.value));
  return {
    start: () => (process.env.PROFILE ? cdp.send('Profiler.enable').then(() => cdp.send('Profiler.start')) : cdp.send('Tracing.start', {
      categories: 'devtools.timeline,disabled-by-default-devtools.timeline,v8.execute,blink,toplevel',
      transferMode: 'ReportEvents',
    })),
    stop: async () => {
      if (process.env.PROFILE) {
        const { profile } = await cdp.send('Profiler.stop');
        const self = new Map();
        const byId = new Map(profile.nodes.map((n) => [n.id, n]));
        const dt = profile.timeDeltas;
        for (let i = 0; i < profile.samples.length; ++i) {
          const n = byId.get(profile.samples[i]);
          const name = `${n.callFrame.functionName || '(anon)'} ${n.callFrame.url.split('/').pop()}:${n.callFrame.lineNumber}`;
          self.set(name, (self.get(name) || 0) + (dt[i] || 0));
        }
        for (const [name, us] of [...self.entries()].sort((a, b) => b[1] - a[1]).slice(0, 25)) {
          console.log(`    ${(us / 1000).toFixed(1).padStart(9)} ms  ${name}`);
        }
        return;
      }
      const done = new Promise((r) => cdp.once('Tracing.tracingComplete', r));
      await cdp.send('Tracing.end');
      await done;
      // The busiest renderer main thread is the page's.
      const mains = new Set(events.filter((e) => e.name === 'thread_name' && e.args?.name === 'CrRendererMain')
        .map((e) => `${e.pid}/${e.tid}`));
      const busy = new Map();
      for (const e of events) {
        const key = `${e.pid}/${e.tid}`;
        if (e.ph === 'X' && e.dur && mains.has(key)) busy.set(key, (busy.get(key) || 0) + e.dur);
      }
      const page = [...busy.entries()].sort((a, b) => b[1] - a[1])[0]?.[0];
      const mine = events.filter((e) => e.ph === 'X' && e.dur && `${e.pid}/${e.tid}` === page)
        .sort((a, b) => a.ts - b.ts || b.dur - a.dur);
      const self = new Map();
      const stack = [];
      for (const e of mine) {
        while (stack.length && stack[stack.length - 1].ts + stack[stack.length - 1].dur <= e.ts) stack.pop();
        const parent = stack[stack.length - 1];
        if (parent) self.set(parent.name, (self.get(parent.name) || 0) - e.dur);
        self.set(e.name, (self.get(e.name) || 0) + e.dur);
        stack.push(e);
      }
      const rows = [...self.entries()].sort((a, b) => b[1] - a[1]).slice(0, 14);
      console.log('  main thread, self time by trace event:');
      for (const [name, us] of rows) console.log(`    ${(us / 1000).toFixed(1).padStart(9)} ms  ${name}`);
      // The longest layouts one by one: how many whole-page layouts a phase pays for.
      const layouts = mine.filter((e) => e.name === 'LocalFrameView::performLayout').sort((a, b) => b.dur - a.dur);
      if (process.env.LAYOUTS) for (const e of mine.filter((e) => e.name === 'Layout' && e.dur > 50000)) console.log(JSON.stringify({ at: ((e.ts - mine[0].ts) / 1000).toFixed(0), dur: (e.dur / 1000).toFixed(0), args: e.args }).slice(0, 600));
      console.log(`  layouts: ${layouts.length}, longest: ${layouts.slice(0, 8).map((e) => (e.dur / 1000).toFixed(0)).join(', ')} ms`);
    },
  };
}

// Time from each key's keydown to the next painted frame, typing at line
// 5000 of `textarea` (given `text` first when it is set).
async function keyTimes(page, textarea, text) {
  await textarea.evaluate((t, text) => {
    if (text !== undefined) t.value = text;
    let at = 0;
    for (let i = 1; i < 5000; ++i) at = t.value.indexOf('\n', at) + 1;
    t.focus();
    t.setSelectionRange(at, at);
    t.scrollTop = 4990 * 18.85;
    window.afterPaint = () => new Promise((done) => requestAnimationFrame(() => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => done(performance.now());
      channel.port2.postMessage(0);
    }));
    window.addEventListener('keydown', () => {
      const start = performance.now();
      window.benchKey = window.afterPaint().then((end) => end - start);
    }, { capture: true });
  }, text);
  await page.evaluate(() => window.afterPaint());
  const keys = [];
  for (let i = 0; i < KEYS; ++i) {
    await page.keyboard.press(i % 8 === 7 ? 'Enter' : 'x');
    keys.push(await page.evaluate(() => window.benchKey));
    await page.waitForTimeout(30);
  }
  return keys;
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

function startServer(cwd) {
  return new Promise((done, fail) => {
    const child = spawn(BIN, ['serve', '--no-browser', '--port', '0'], { cwd, stdio: ['ignore', 'pipe', 'pipe'] });
    let out = '';
    child.stdout.on('data', (chunk) => {
      out += chunk;
      const address = /Web IDE:\s+(http:\/\/127\.0\.0\.1:\d+\/webapp\/)/.exec(out);
      const key = /API key:\s+([A-Za-z0-9_-]{43})/.exec(out);
      if (address && key) done({ child, url: address[1], key: key[1] });
    });
    child.on('exit', (code) => fail(new Error(`velloric serve ended with ${code}:\n${out}`)));
  });
}

async function main() {
  const work = realpathSync(mkdtempSync(join(tmpdir(), 'velloric-bench-browser-')));
  const project = join(work, 'Big');
  const init = spawnSync(BIN, ['init', project], { encoding: 'utf8' });
  if (init.status !== 0) throw new Error(init.stderr);
  const sample = spawnSync('cat', [join(project, 'input.vlr')], { encoding: 'utf8' }).stdout;
  const source = bigSource(sample, MB * 1_000_000, LINES);
  writeFileSync(join(project, 'input.vlr'), source);
  const sourceLines = source.split('\n').length;

  // The native build of the same project, as a whole process.
  const native = [];
  for (let i = 0; i < 5; ++i) {
    const t = process.hrtime.bigint();
    const r = spawnSync(BIN, ['build', project], { encoding: 'utf8' });
    native.push(Number(process.hrtime.bigint() - t) / 1e6);
    if (r.status !== 0) throw new Error(r.stderr);
  }
  // Open also shows a page built earlier; start without one, as after init.
  for (const f of ['Big.html', 'Big.final_ast.html']) rmSync(join(project, f), { force: true });

  const server = await startServer(work);
  const profile = mkdtempSync(join(tmpdir(), 'velloric-chromium-'));
  const flags = ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
                 '--disable-component-update', '--disable-sync', '--disable-dev-shm-usage'];
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: flags,
    ignoreDefaultArgs: CLASSIC ? ['--hide-scrollbars'] : [],
    viewport: { width: 1440, height: 900 },
  });
  try {
    const page = await context.newPage();
    page.on('dialog', (d) => (d.type() === 'prompt' ? d.accept(server.key) : d.accept()).catch(() => {}));
    page.on('crash', () => console.log('the page crashed'));
    const trace = await tracer(context, page);
    await page.goto(server.url);
    await page.waitForFunction(() => document.querySelector('.ide'), null, { timeout: 60000 });
    await page.evaluate(() => {
      // Timestamps of status changes and of each frame painted after them.
      window.benchMarks = [];
      new MutationObserver(() => {
        window.benchMarks.push({ at: performance.now(), status: document.querySelector('.status').textContent });
      }).observe(document.body, { subtree: true, childList: true, characterData: true });
      // The moment after the next frame has been painted.
      window.afterPaint = () => new Promise((done) => requestAnimationFrame(() => {
        const channel = new MessageChannel();
        channel.port1.onmessage = () => done(performance.now());
        channel.port2.postMessage(0);
      }));
    });

    // Open through the folder picker.
    await page.getByRole('button', { name: 'Open Project', exact: true }).click();
    await page.click('text=📁 Big');
    await page.getByText('input.vlr found — project ready', { exact: true }).waitFor();
    if (TRACE === 'open') await trace.start();
    const openStart = await page.evaluate(() => performance.now());
    await page.locator('button:text-is("Open Project")').last().click();
    await page.waitForFunction(() => /OK: Loaded input\.vlr/.test(document.querySelector('.status').textContent),
                               null, { timeout: 120000 });
    const openEnd = await page.evaluate(() => window.afterPaint());
    const open = openEnd - openStart;
    if (TRACE === 'open') await trace.stop();
    const gutterRows = await page.evaluate(() => document.querySelector('.panel-body > div > div > div').children.length);
    const ms = (x) => `${x.toFixed(1)} ms`;
    console.log(`source: ${(source.length / 1e6).toFixed(2)} MB, ${sourceLines} lines; gutter rows after Open: ${gutterRows}` +
                `; scrollbars: ${CLASSIC ? 'classic' : 'overlay'}`);
    console.log(`native velloric build:      median ${ms(median(native))}`);
    console.log(`Open:                       ${ms(open)}`);

    // Keystrokes at line 5000 of the source editor.
    const textarea = page.locator('.workspace > .panel:nth-child(1) textarea');
    if (TRACE === 'keys') await trace.start();
    const keys = await keyTimes(page, textarea);
    if (TRACE === 'keys') await trace.stop();
    console.log(`keystroke to paint:         median ${ms(median(keys))}, max ${ms(Math.max(...keys))} (${keys.length} keys)`);
    // The same keys in a bare text area of the same style, size and text:
    // what the browser itself spends, whatever the page around it does.
    const bare = await context.newPage();
    const style = await textarea.evaluate((t) => {
      const r = t.getBoundingClientRect();
      return `${t.getAttribute('style')} width:${r.width}px; height:${r.height}px; box-sizing:border-box;`;
    });
    await bare.setContent(`<!doctype html><meta charset="utf-8"><body style="margin:0">` +
                          `<textarea spellcheck="false" wrap="soft" style="${style.replaceAll('"', '&quot;')}"></textarea>`);
    const floor = await keyTimes(bare, bare.locator('textarea'), source);
    console.log(`  bare text area, same keys: median ${ms(median(floor))}, max ${ms(Math.max(...floor))}`);
    await bare.close();

    // Build, until the status says the preview is updated, then the preview painted.
    const builds = [];
    const painted = [];
    if (TRACE === 'build') await trace.start();
    for (let i = 0; i < BUILDS; ++i) {
      // A Build of unchanged texts keeps the preview as it is (nothing to
      // reload), so every Build after the first follows an edit, as in use.
      if (i > 0) {
        await textarea.focus();
        await page.keyboard.press('x');
        await page.evaluate(() => window.afterPaint());
      }
      await page.evaluate(() => {
        window.benchMarks = [];
        window.previewLoaded = new Promise((done) => {
          document.querySelector('.preview-frame').addEventListener('load', () => done(window.afterPaint()), { once: true });
        });
      });
      const start = await page.evaluate(() => performance.now());
      await page.getByRole('button', { name: 'Build', exact: true }).click();
      await page.waitForFunction(() => window.benchMarks.some((m) => m.status.includes('INFO: Preview updated.')),
                                 null, { timeout: 120000 });
      const updated = await page.evaluate(() => window.benchMarks.find((m) => m.status.includes('INFO: Preview updated.')).at);
      const shown = await page.evaluate(() => window.previewLoaded);
      builds.push(updated - start);
      painted.push(shown - updated);
    }
    if (TRACE === 'build') await trace.stop();
    console.log(`Build to "Preview updated": median ${ms(median(builds))} (${builds.map((b) => b.toFixed(0)).join(', ')})` +
                `; Build / native = ${(median(builds) / median(native)).toFixed(2)}`);
    console.log(`preview painted after it:   median ${ms(median(painted))} (${painted.map((b) => b.toFixed(0)).join(', ')})`);
  } finally {
    await context.close();
    rmSync(profile, { recursive: true, force: true });
    server.child.kill();
    if (!KEEP) rmSync(work, { recursive: true, force: true });
    else console.log(`project kept in ${project}`);
  }
}

await main();
