// Shared helpers of the browser tests: Debian's Chromium driven by
// playwright-core (never a downloaded browser), and a tiny static server.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync, readFileSync, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { extname, join, normalize, sep } from 'node:path';
import { chromium } from 'playwright-core';

export const CHROMIUM = '/usr/bin/chromium';

// Exit status that CTest reads as "skipped" (SKIP_RETURN_CODE 77).
export const SKIP = 77;

export function skip(reason) {
  console.log(`SKIP: ${reason}`);
  process.exit(SKIP);
}

// Starts headless Chromium with a fresh profile that is removed on close.
// The flags keep the browser from talking to anything but the test's servers.
// With `classicScrollbars`, scroll bars take room in the layout as on a Linux
// desktop (playwright-core otherwise hides them).
export async function launchBrowser({ classicScrollbars = false } = {}) {
  const profile = mkdtempSync(join(tmpdir(), 'velloric-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    ignoreDefaultArgs: classicScrollbars ? ['--hide-scrollbars'] : [],
    // playwright-core itself adds --headless for headless: true.
    headless: true,
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--disable-dev-shm-usage',
    ],
  });
  const closeContext = context.close.bind(context);
  context.close = async () => {
    try {
      await closeContext();
    } finally {
      rmSync(profile, { recursive: true, force: true });
    }
  };
  // Browser-like surface: newPage() and close() work on the returned object.
  return context;
}

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.json': 'application/json; charset=utf-8',
  '.wasm': 'application/wasm',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
};

// Serves a folder on 127.0.0.1 (port chosen by the system). A request for
// "/" or a folder serves its index.html. `routes` may map "METHOD /path" to
// a handler (req, res, body) for the test's own stand-in endpoints.
export function serveStatic(dir, routes = {}) {
  const root = normalize(dir + sep);
  const server = createServer((req, res) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => {
      const body = Buffer.concat(chunks);
      const path = decodeURIComponent(new URL(req.url, 'http://x').pathname);
      const route = routes[`${req.method} ${path}`];
      if (route) {
        route(req, res, body);
        return;
      }
      let file = normalize(join(root, path));
      if (!file.startsWith(root) && file + sep !== root) {
        res.writeHead(400).end();
        return;
      }
      try {
        if (statSync(file).isDirectory()) file = join(file, 'index.html');
        const data = readFileSync(file);
        res.writeHead(200, {
          'Content-Type': TYPES[extname(file)] || 'application/octet-stream',
          'Cache-Control': 'no-cache',
        });
        res.end(data);
      } catch {
        res.writeHead(404, { 'Content-Type': 'text/plain' }).end('not found');
      }
    });
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      resolve({
        url: `http://127.0.0.1:${port}`,
        port,
        server,
        close: () =>
          new Promise((done) => {
            server.closeAllConnections?.();
            server.close(() => done());
          }),
      });
    });
  });
}

// Starts "velloric serve" of `bin` in `cwd` on a free port and reads its
// address and key from the banner; stderr is collected in `stderr()`.
export function startServe(bin, cwd) {
  return new Promise((resolve, reject) => {
    const child = spawn(bin, ['serve', '--no-browser', '--port', '0'], { cwd, stdio: ['ignore', 'pipe', 'pipe'] });
    let out = '';
    let err = '';
    child.stderr.on('data', (chunk) => (err += chunk));
    const timer = setTimeout(() => reject(new Error(`no banner within 20 s:\n${out}`)), 20000);
    child.stdout.on('data', (chunk) => {
      out += chunk;
      const address = /Server:\s+(http:\/\/127\.0\.0\.1:\d+)/.exec(out);
      const key = /API key:\s+([A-Za-z0-9_-]{43})/.exec(out);
      if (address && key) {
        clearTimeout(timer);
        resolve({ child, url: address[1], key: key[1], stderr: () => err });
      }
    });
    child.on('exit', (code) => reject(new Error(`velloric serve ended with ${code}:\n${out}`)));
  });
}
