// Runs the WebAssembly core under node and checks it against the same calls
// made by the native build of the core (native_core) on the same files.
// Each case of data/cases.json names a call (parse, merge, render), its input
// files and what the result must hold beyond agreeing with the native one.
// Usage: node check.js <velloric_core.js> <native_core> <data dir>
// Exits 77 (skip) when the module has not been built.
'use strict';
const fs = require('fs');
const path = require('path');
const { execFileSync } = require('child_process');

const [modulePath, nativeTool, dataDir] = process.argv.slice(2);
const wasmPath = modulePath.replace(/\.js$/, '.wasm');
if (!fs.existsSync(modulePath) || !fs.existsSync(wasmPath)) {
  console.log(`SKIP: WebAssembly core not built (${modulePath}); run scripts/build-wasm`);
  process.exit(77);
}

let failures = 0;
function fail(name, message) {
  failures++;
  console.log(`FAIL ${name}: ${message}`);
}

// Every node id in the tree, in document order, restricted to block ids.
function nodeIds(value, out = []) {
  if (Array.isArray(value)) {
    value.forEach((v) => nodeIds(v, out));
  } else if (value && typeof value === 'object') {
    if (typeof value.node_id === 'string' && value.node_id !== 'doc') out.push(value.node_id);
    // cover fields are not blocks
    for (const [k, v] of Object.entries(value)) if (k !== 'cover') nodeIds(v, out);
  }
  return out;
}

function native(args) {
  return execFileSync(nativeTool, args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] });
}

(async () => {
  const createVelloricCore = require(path.resolve(modulePath));
  // emscripten 3.1.6 would fetch() the .wasm by file path, which node's fetch refuses.
  const core = await createVelloricCore({ wasmBinary: fs.readFileSync(wasmPath), print() {}, printErr() {} });
  for (const exported of ['parse_text', 'merge', 'render']) {
    if (typeof core[exported] !== 'function') fail('exports', `the module lacks ${exported}`);
  }

  const cases = JSON.parse(fs.readFileSync(path.join(dataDir, 'cases.json'), 'utf8'));
  let ran = 0;
  for (const c of cases) {
    ran++;
    const sourceFile = path.join(dataDir, c.source);
    const source = fs.readFileSync(sourceFile, 'utf8');
    let got;
    let want;
    if (c.call === 'parse') {
      got = core.parse_text(source);
      want = native(['parse', sourceFile]);
    } else {
      const sidecarFile = path.join(dataDir, c.sidecar);
      const sidecar = fs.readFileSync(sidecarFile, 'utf8');
      const mode = c.strict ? 'strict' : 'lenient';
      if (c.call === 'merge') {
        got = core.merge(source, sidecar, c.strict);
        want = native(['merge', sourceFile, sidecarFile, mode]);
      } else {
        got = core.render(source, sidecar, c.strict, c.profile);
        want = native(['render', sourceFile, sidecarFile, mode, c.profile]);
      }
    }
    if (got !== want) {
      fail(c.name, `wasm and native differ (a stale module? run scripts/build-wasm)\n--- wasm\n${got}\n--- native\n${want}`);
      continue;
    }
    let value;
    try {
      value = JSON.parse(got);
    } catch (e) {
      fail(c.name, `not JSON (${e.message}): ${got.slice(0, 200)}`);
      continue;
    }
    if (c.node_ids) {
      if ('error' in value) fail(c.name, `unexpected error: ${value.error}`);
      else if (JSON.stringify(nodeIds(value)) !== JSON.stringify(c.node_ids))
        fail(c.name, `node ids ${JSON.stringify(nodeIds(value))}, expected ${JSON.stringify(c.node_ids)}`);
    }
    for (const piece of c.html_contains || []) {
      if (typeof value.html !== 'string') fail(c.name, `no page: ${got.slice(0, 200)}`);
      else if (!value.html.includes(piece)) fail(c.name, `page lacks ${JSON.stringify(piece)}`);
    }
    if (c.error !== undefined && value.error !== c.error)
      fail(c.name, `error ${JSON.stringify(value.error)}, expected ${JSON.stringify(c.error)}`);
    if (c.error_prefix !== undefined && !(typeof value.error === 'string' && value.error.startsWith(c.error_prefix)))
      fail(c.name, `error ${JSON.stringify(value.error)}, expected to start with ${JSON.stringify(c.error_prefix)}`);
  }
  if (failures) process.exit(1);
  console.log(`ok: ${ran} cases agree between the WebAssembly and the native core`);
})().catch((e) => {
  console.log(`FAIL: ${e && e.stack ? e.stack : e}`);
  process.exit(1);
});
