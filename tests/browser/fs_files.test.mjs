// The browser script's file side in Chromium: the ZIP writer's exact layout,
// CRC-32, Base64 and hex helpers, the text-or-binary rule, the download, and
// reading a folder from the browser's directory picker.
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { after, before, test } from 'node:test';
import { crc32 } from 'node:zlib';
import { CHROMIUM, launchBrowser, skip } from './lib/browser.mjs';
import { startFsSite } from './lib/fs_site.mjs';

if (!existsSync(CHROMIUM)) skip('no /usr/bin/chromium (scripts/setup installs it)');

let browser;
let site;
let page;
before(async () => {
  site = await startFsSite();
  browser = await launchBrowser();
  page = await browser.newPage();
  await page.goto(site.url + '/');
});
after(async () => {
  await browser?.close();
  await site?.close();
});

async function zip(files) {
  const [type, bytes] = await page.evaluate(async (f) => {
    const blob = velloricCreateZip(f);
    return [blob.type, Array.from(new Uint8Array(await blob.arrayBuffer()))];
  }, files);
  assert.equal(type, 'application/zip');
  return Buffer.from(bytes);
}

const hex = (text) => Buffer.from(text.replace(/\s+/g, ''), 'hex');
const pattern = (n) => Buffer.from([...Array(n)].map((_, i) => (i * 7 + 3) & 255));

test('ZIP: two entries in the documented layout', async () => {
  const n = 300;
  const png = pattern(n);
  const bytes = await zip({
    'input.vlr': { kind: 'text', text: 'abc' },
    'SIDECAR/a.png': { kind: 'binary', base64: png.toString('base64') },
  });
  assert.equal(bytes.length, 30 + 9 + 3 + 30 + 13 + n + 46 + 9 + 46 + 13 + 22);
  const pngCrc = Buffer.alloc(4);
  pngCrc.writeUInt32LE(crc32(png));
  const size = Buffer.alloc(4);
  size.writeUInt32LE(n);
  const offset2 = Buffer.from([42, 0, 0, 0]);
  const cdOffset = Buffer.alloc(4);
  cdOffset.writeUInt32LE(42 + 43 + n);
  const expected = Buffer.concat([
    // local header 1: signature, needed 20, flags 0, stored, time 0, date 0, CRC of "abc", sizes, name length, extra 0
    hex('504b0304 1400 0000 0000 0000 0000 c2412435 03000000 03000000 0900 0000'), Buffer.from('input.vlrabc'),
    hex('504b0304 1400 0000 0000 0000 0000'), pngCrc, size, size, hex('0d00 0000'), Buffer.from('SIDECAR/a.png'), png,
    // central headers: made by 20, needed 20, flags 0, ..., comment 0, disk 0, attributes 0, local offset
    hex('504b0102 1400 1400 0000 0000 0000 0000 c2412435 03000000 03000000 0900 0000 0000 0000 0000 00000000 00000000'),
    Buffer.from('input.vlr'),
    hex('504b0102 1400 1400 0000 0000 0000 0000'), pngCrc, size, size,
    hex('0d00 0000 0000 0000 0000 00000000'), offset2, Buffer.from('SIDECAR/a.png'),
    // end record: disks 0, two entries twice, directory size 114, its offset, comment 0
    hex('504b0506 0000 0000 0200 0200 72000000'), cdOffset, hex('0000'),
  ]);
  assert.deepEqual(bytes, expected);
  assert.equal(bytes.readUInt32LE(42), 0x04034b50, 'second local header at offset 42');
});

test('ZIP: the empty archive is the end record alone', async () => {
  assert.deepEqual(await zip({}), hex('504b0506' + '00'.repeat(18)));
});

test('ZIP: UTF-8 flag (0x0800) only on entries whose name is not ASCII, member order kept, other kinds binary', async () => {
  const name = 'z/Ünï ファイル.vlr';
  const bytes = await zip({
    [name]: { kind: 'text', text: 'é🚀' },
    'a.bin': { kind: 'other', base64: 'AAH/' },
  });
  const nameBytes = Buffer.from(name, 'utf8');
  assert.equal(bytes.readUInt16LE(6), 0x0800, 'local flags');
  assert.equal(bytes.readUInt16LE(26), nameBytes.length);
  assert.deepEqual(bytes.subarray(30, 30 + nameBytes.length), nameBytes);
  const data = Buffer.from('é🚀', 'utf8');
  assert.deepEqual(bytes.subarray(30 + nameBytes.length, 30 + nameBytes.length + data.length), data);
  assert.equal(bytes.readUInt32LE(14), crc32(data));
  const second = 30 + nameBytes.length + data.length;
  assert.equal(bytes.readUInt16LE(second + 6), 0, 'ASCII name: local flags 0');
  assert.equal(bytes.toString('utf8', second + 30, second + 35), 'a.bin');
  assert.deepEqual(bytes.subarray(second + 35, second + 38), Buffer.from([0, 1, 255]));
  const central = second + 38;
  assert.equal(bytes.readUInt32LE(central), 0x02014b50);
  assert.equal(bytes.readUInt16LE(central + 8), 0x0800, 'central flags');
  assert.deepEqual(bytes.subarray(central + 46, central + 46 + nameBytes.length), nameBytes);
  assert.equal(bytes.readUInt16LE(central + 46 + nameBytes.length + 8), 0, 'ASCII name: central flags 0');
});

test('ZIP: bad input fails instead of writing a broken or escaping archive', async () => {
  const failures = await page.evaluate(() => {
    const attempt = (f) => {
      try {
        f();
        return 'no failure';
      } catch (e) {
        return e.message;
      }
    };
    const one = (name) => attempt(() => velloricCreateZip({ [name]: { kind: 'text', text: '' } }));
    const many = (n) => {
      const files = {};
      for (let i = 0; i < n; i++) files['f' + i] = { kind: 'text', text: '' };
      return attempt(() => velloricCreateZip(files));
    };
    // Sizes beyond what a page can hold in memory go through the layout alone.
    const layout = (sizes) => attempt(() => velloricZipLayout(sizes));
    return {
      badBase64: attempt(() => velloricCreateZip({ 'a.png': { kind: 'binary', base64: 'not base64!' } })),
      longName: one('n'.repeat(65536)),
      longestName: one('n'.repeat(65535)),
      tooMany: many(65536),
      mostEntries: many(65535),
      unsafe: ['/etc/passwd', 'C:/x.vlr', 'c:x', 'a/../../b', '..', 'a/..', 'a\0b', '', '\\tmp\\x.md',
               '..\\..\\x.md', 'a\\..'].map(one),
      safe: ['a..b/c..', '.../x', 'a/.hidden', 'dir/', 'a\\b', 'a\\b..\\c'].map(one),
      // Names that unpack to one file, whichever comes first.
      repeated: [['SIDECAR/sidecar.yaml', 'SIDECAR\\sidecar.yaml'], ['a\\b', 'a/b'], ['x\\y\\z', 'x/y\\z']].map(
          (names) => attempt(() => velloricCreateZip(Object.fromEntries(names.map((n) => [n, { kind: 'text', text: n }]))))),
      fileTooLarge: layout([[1, 2 ** 32]]),
      largestFile: layout([[1, 2 ** 32 - 1 - 31]]),
      archiveTooLarge: layout([[1, 2 ** 31], [1, 2 ** 31]]),
      directoryTooLarge: layout(Array(65535).fill([65507, 0])),  // local records end at 2^32 - 1
    };
  });
  assert.notEqual(failures.badBase64, 'no failure');
  assert.equal(failures.longName, 'ZIP path is too long');
  assert.equal(failures.longestName, 'no failure');
  assert.equal(failures.tooMany, 'too many ZIP entries');
  assert.equal(failures.mostEntries, 'no failure');
  assert.deepEqual(failures.unsafe, [
    'unsafe ZIP entry name (absolute path): "/etc/passwd"',
    'unsafe ZIP entry name (absolute path): "C:/x.vlr"',
    'unsafe ZIP entry name (absolute path): "c:x"',
    'unsafe ZIP entry name (".." component): "a/../../b"',
    'unsafe ZIP entry name (".." component): ".."',
    'unsafe ZIP entry name (".." component): "a/.."',
    'unsafe ZIP entry name (NUL character): "a\\u0000b"',
    'unsafe ZIP entry name (empty name): ""',
    'unsafe ZIP entry name (absolute path): "\\\\tmp\\\\x.md"',
    'unsafe ZIP entry name (".." component): "..\\\\..\\\\x.md"',
    'unsafe ZIP entry name (".." component): "a\\\\.."',
  ]);
  assert.deepEqual(failures.safe, Array(6).fill('no failure'));
  assert.deepEqual(failures.repeated, [
    'unsafe ZIP entry name (repeats another entry): "SIDECAR\\\\sidecar.yaml"',
    'unsafe ZIP entry name (repeats another entry): "a/b"',
    'unsafe ZIP entry name (repeats another entry): "x/y\\\\z"',
  ]);
  assert.equal(failures.fileTooLarge, 'ZIP file is too large');
  assert.equal(failures.largestFile, 'no failure');
  assert.equal(failures.archiveTooLarge, 'ZIP archive is too large');
  assert.equal(failures.directoryTooLarge, 'ZIP directory is too large');
});

test('CRC-32: check value and agreement with zlib', async () => {
  const big = pattern(100003);
  const [check, empty, large] = await page.evaluate(
      (b) => [velloricCrc32(velloricStrToU8('123456789')), velloricCrc32(new Uint8Array(0)),
              velloricCrc32(velloricBase64ToU8(b))],
      big.toString('base64'));
  assert.equal(check, 0xcbf43926);
  assert.equal(empty, 0);
  assert.equal(large, crc32(big));
});

test('Base64, hex and UTF-8 helpers', async () => {
  const sizes = [0, 1, 2, 3, 32767, 32768, 32769, 100001];
  const results = await page.evaluate((list) => list.map((n) => {
    const bytes = new Uint8Array(n);
    for (let i = 0; i < n; i++) bytes[i] = (i * 7 + 3) & 255;
    return velloricArrayBufferToBase64(bytes.buffer);
  }), sizes);
  sizes.forEach((n, i) => assert.equal(results[i], pattern(n).toString('base64'), `${n} bytes`));

  const other = await page.evaluate(() => ({
    hex: velloricBytesToHex(new Uint8Array([0, 1, 15, 16, 171, 255])),
    hexBuffer: velloricBytesToHex(new Uint8Array([9, 10]).buffer),
    utf8: Array.from(velloricStrToU8('aé🚀')),
    fromBase64: Array.from(velloricBase64ToU8('AAH/gA==')),
    urlSafe: Array.from(velloricBase64UrlToBytes('-_8')),
  }));
  assert.equal(other.hex, '00010f10abff');
  assert.equal(other.hexBuffer, '090a');
  assert.deepEqual(other.utf8, [...Buffer.from('aé🚀', 'utf8')]);
  assert.deepEqual(other.fromBase64, [0, 1, 255, 128]);
  assert.deepEqual(other.urlSafe, [...Buffer.from('-_8', 'base64url')]);
});

test('text or binary by file name', async () => {
  const text = ['input.vlr', 'README.MD', 'a.Yaml', 'b.yml', 'c.json', 'p.HTML', 'q.htm', 's.css', 'j.js', 'x.xml',
                'i.svg', 't.csv', 'dir.png/x.vlr'];
  const binary = ['notes.txt', 'a.png', 'Makefile', 'vlr', 'a.vlr.bak', 'x.jsx', 'dir.vlr/file', 'b.yamll'];
  const verdicts = await page.evaluate((names) => names.map((n) => velloricIsTextFile(n)), [...text, ...binary]);
  assert.deepEqual(verdicts, [...text.map(() => true), ...binary.map(() => false)]);
});

test('the archive downloads under its name, "project.zip" without one', async () => {
  const files = { 'input.vlr': { kind: 'text', text: 'T' }, 'b.bin': { kind: 'binary', base64: 'AAE=' } };
  const expected = await zip(files);
  for (const [name, suggested] of [['Book_v2027.02.03-0905.zip', 'Book_v2027.02.03-0905.zip'], ['', 'project.zip']]) {
    const download = page.waitForEvent('download');
    const returned = await page.evaluate(([n, f]) => String(velloricSaveProjectZip(n, f)), [name, files]);
    assert.equal(returned, 'undefined');
    const file = await download;
    assert.equal(file.suggestedFilename(), suggested);
    assert.deepEqual(readFileSync(await file.path()), expected);
  }
});

// A directory handle like the browser's, over File objects made in the page.
const FAKE_PICKER = () => {
  const dir = (name, children) => ({
    kind: 'directory',
    name,
    async *entries() {
      for (const child of children) yield [child.name, child];
    },
  });
  const file = (name, parts, type) => ({ kind: 'file', name, getFile: async () => new File(parts, name, { type }) });
  const root = dir('Book', [
    file('zeta.md', ['# z'], 'text/markdown'),
    dir('SIDECAR', [
      file('sidecar.yaml', ['render:\n'], ''),
      dir('assets', [file('a.png', [new Uint8Array([0, 1, 2, 255])], 'image/png')]),
    ]),
    file('input.vlr', ['Title ü\n'], ''),
    file('notes.txt', ['hi'], 'text/plain'),
    dir('empty', []),
    file('.hidden', ['x'], ''),
    file('Book.final_ast.html', ['<p>'], 'text/html'),
  ]);
  window.pickerCalls = [];
  window.showDirectoryPicker = async (options) => {
    window.pickerCalls.push(options);
    if (window.cancelPicker) throw new DOMException('The user aborted a request.', 'AbortError');
    return root;
  };
};

test('a browser folder is read whole: text and binary records, folders listed, names sorted', async () => {
  await page.evaluate(FAKE_PICKER);
  // No health route on this site: Open falls back to the browser folder.
  const text = await page.evaluate(() => velloricOpenProject());
  const project = JSON.parse(text);
  assert.deepEqual(Object.keys(project), ['project_name', 'files', 'file_names']);
  assert.equal(project.project_name, 'Book');
  assert.deepEqual(project.files, {
    'zeta.md': { kind: 'text', text: '# z', mime: 'text/markdown' },
    'SIDECAR/sidecar.yaml': { kind: 'text', text: 'render:\n', mime: '' },
    'SIDECAR/assets/a.png': { kind: 'binary', base64: 'AAEC/w==', mime: 'image/png' },
    'input.vlr': { kind: 'text', text: 'Title ü\n', mime: '' },
    'notes.txt': { kind: 'binary', base64: 'aGk=', mime: 'text/plain' },
    '.hidden': { kind: 'binary', base64: 'eA==', mime: '' },
    'Book.final_ast.html': { kind: 'text', text: '<p>', mime: 'text/html' },
  });
  // Walk order: a folder's contents come before its later siblings.
  assert.deepEqual(Object.keys(project.files).slice(0, 3), ['zeta.md', 'SIDECAR/sidecar.yaml', 'SIDECAR/assets/a.png']);
  assert.deepEqual(project.file_names, [
    '.hidden', 'Book.final_ast.html', 'SIDECAR', 'SIDECAR/assets', 'SIDECAR/assets/a.png', 'SIDECAR/sidecar.yaml',
    'empty', 'input.vlr', 'notes.txt', 'zeta.md',
  ]);
  assert.deepEqual(await page.evaluate(() => window.pickerCalls), [{ mode: 'read' }]);

  const cancelled = await page.evaluate(async () => {
    window.cancelPicker = true;
    try {
      await velloricOpenProject();
      return 'opened';
    } catch (e) {
      return `${e.name}: ${e.message}`;
    }
  });
  assert.equal(cancelled, 'AbortError: The user aborted a request.');
});

test('a browser folder over 1024 MiB is refused from the file sizes, before any file is read', async () => {
  const outcome = await page.evaluate(async () => {
    window.reads = 0;
    const file = (name, size) => ({
      kind: 'file',
      name,
      getFile: async () => ({ size, type: '', text: async () => (++window.reads, ''), arrayBuffer: async () => (++window.reads, new ArrayBuffer(0)) }),
    });
    const folder = (files) => ({ kind: 'directory', name: 'Big', async *entries() { for (const f of files) yield [f.name, f]; } });
    const open = async (files) => {
      window.showDirectoryPicker = async () => folder(files);
      try {
        return JSON.parse(await velloricOpenProject()).file_names;
      } catch (e) {
        return e.message;
      }
    };
    const MiB = 1024 * 1024;
    return {
      atLimit: await open([file('input.vlr', 0), file('a.bin', 1000 * MiB), file('b.bin', 24 * MiB)]),
      readsAtLimit: window.reads,
      over: await open([file('input.vlr', 10), file('a.bin', 1000 * MiB), file('b.bin', 24 * MiB)]),
      readsOver: window.reads,
    };
  });
  assert.deepEqual(outcome, {
    atLimit: ['a.bin', 'b.bin', 'input.vlr'],
    readsAtLimit: 3,
    over: 'project content exceeds 1024 MiB limit',
    readsOver: 3,
  });
});
