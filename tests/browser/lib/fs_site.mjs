// A test site for the browser script: a blank page that loads web/fs.js,
// served on 127.0.0.1 together with stand-in API routes, and an
// independent check of the request signatures that fs.js makes.
import { createHash, createHmac, randomBytes } from 'node:crypto';
import { copyFileSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { serveStatic } from './browser.mjs';

export const SOURCE_DIR = process.env.VELLORIC_SOURCE_DIR || join(dirname(fileURLToPath(import.meta.url)), '../../..');
export const FS_JS = join(SOURCE_DIR, 'web/fs.js');

// Serves "/" (a page running fs.js) plus `routes` ("METHOD /path" → handler).
export async function startFsSite(routes = {}) {
  const dir = mkdtempSync(join(tmpdir(), 'velloric-fs-site-'));
  copyFileSync(FS_JS, join(dir, 'fs.js'));
  writeFileSync(join(dir, 'index.html'),
                '<!doctype html><html><head><meta charset="utf-8"><script src="/fs.js"></script></head><body></body></html>');
  const site = await serveStatic(dir, routes);
  const close = site.close;
  site.close = async () => {
    await close();
    rmSync(dir, { recursive: true, force: true });
  };
  return site;
}

export function sendJson(res, status, value) {
  res.writeHead(status, { 'Content-Type': 'application/json' });
  res.end(typeof value === 'string' ? value : JSON.stringify(value));
}

// A fresh API key: 32 bytes and their 43-character URL-safe form.
export function makeKey() {
  const bytes = randomBytes(32);
  return { bytes, text: bytes.toString('base64url') };
}

// The signature the server expects, computed here with node's crypto.
export function expectedSignature(keyBytes, method, path, nonce, body) {
  const digest = createHash('sha256').update(body).digest('hex');
  const message = `${method}\n${path.split('?')[0]}\n${nonce}\n${digest}`;
  return createHmac('sha256', keyBytes).update(message, 'utf8').digest('hex');
}

// Checks a request's signing headers; returns the failure text or null.
export function checkSigned(keyBytes, req, body) {
  const nonce = req.headers['x-velloric-nonce'];
  const signature = req.headers['x-velloric-signature'];
  if (nonce === undefined) return 'missing X-Velloric-Nonce header';
  if (signature === undefined) return 'missing X-Velloric-Signature header';
  if (signature !== expectedSignature(keyBytes, req.method, req.url, nonce, body)) return 'invalid API signature';
  return null;
}

// Answers the page's prompt dialogs from a queue (null dismisses) and keeps
// their messages.
export function answerPrompts(page) {
  const state = { answers: [], messages: [] };
  page.on('dialog', async (dialog) => {
    state.messages.push(dialog.message());
    const answer = state.answers.shift();
    if (answer === null || answer === undefined) await dialog.dismiss();
    else await dialog.accept(answer);
  });
  return state;
}

// Counts in the page the fetches whose reply has not yet been read to its
// end (the body reads are counted too). As the page's script only waits on
// these and on promise reactions between them, once the count is 0 the page
// has done all it does with every reply. Install before the page loads.
export function trackFetches(page) {
  return page.addInitScript(() => {
    const fetch = window.fetch;
    const state = (window.velloricFetches = { started: 0, open: 0 });
    const track = (promise) => {
      ++state.open;
      return promise.finally(() => --state.open);
    };
    window.fetch = (...args) => {
      ++state.started;
      return track(fetch(...args).then((response) => {
        for (const read of ['json', 'text']) {
          const original = response[read].bind(response);
          response[read] = () => track(original());
        }
        return response;
      }));
    };
  });
}

export const fetchesDone = (page) => page.waitForFunction(() => window.velloricFetches.open === 0);
export const fetchesStarted = (page) => page.evaluate(() => window.velloricFetches.started);
