// Velloric Web IDE browser script: the only way from the page to the local
// disk. Talks to the local Velloric server through its signed JSON API, or
// reads a folder the user picks in the browser, and writes ZIP archives.
//
// A classic script that runs before the WebAssembly module starts. The module
// finds the five window functions at the end of this file by name.
'use strict';

const VELLORIC_PROJECT_PATH_KEY = 'velloric.local.project_path';
const VELLORIC_VERSION_LABEL_ID = 'velloric-version-label';
const VELLORIC_TEXT_EXTENSIONS = [
  '.vlr', '.md', '.yaml', '.yml', '.json', '.html', '.htm', '.css', '.js', '.xml', '.svg', '.csv',
];

// The imported HMAC key; held for the life of the page once a valid key was given.
let velloricApiKey = null;
// CRC-32 lookup table, built at the first use.
let velloricCrcTable = null;

// ---------------------------------------------------------------------------
// Local server and version label

function velloricIsLoopbackHost() {
  const host = window.location.hostname;
  // URLs write the IPv6 loopback host in brackets.
  return host === '127.0.0.1' || host === 'localhost' || host === '::1' || host === '[::1]';
}

async function velloricLocalServerAvailable() {
  if (!velloricIsLoopbackHost()) return false;
  try {
    const response = await fetch('/api/health', {cache: 'no-store'});
    if (!response.ok) return false;
    const reply = await response.json();
    return reply !== null && typeof reply === 'object' && reply.ok === true;
  } catch (_) {
    return false;
  }
}

function velloricVersionLabelElement() {
  return document.getElementById(VELLORIC_VERSION_LABEL_ID);
}

async function velloricRefreshVersionLabel() {
  if (!velloricIsLoopbackHost()) return;
  let text;
  try {
    const response = await fetch('/api/version', {cache: 'no-store'});
    if (!response.ok) return;
    const reply = await response.json();
    if (reply === null || typeof reply !== 'object' || reply.ok !== true) return;
    if (typeof reply.version !== 'string' || reply.version === '') return;
    const product = typeof reply.product === 'string' && reply.product !== '' ? reply.product : 'Velloric Local';
    text = product + ' · v' + reply.version;
  } catch (_) {
    return;  // the built-in label stays
  }
  const apply = (element) => {
    element.textContent = text;
    element.title = 'Version reported by the local Velloric server';
  };
  const element = velloricVersionLabelElement();
  if (element) {
    apply(element);
    return;
  }
  // The module draws the toolbar later; wait for the label to appear.
  const observer = new MutationObserver(() => {
    const later = velloricVersionLabelElement();
    if (later) {
      observer.disconnect();
      apply(later);
    }
  });
  observer.observe(document, {childList: true, subtree: true});
}

window.addEventListener('load', () => {
  velloricRefreshVersionLabel();
});

// ---------------------------------------------------------------------------
// API key and request signing

// URL-safe Base64, with or without "=" fill, to bytes.
function velloricBase64UrlToBytes(text) {
  let standard = text.replace(/-/g, '+').replace(/_/g, '/');
  while (standard.length % 4 !== 0) standard += '=';
  let binary;
  try {
    binary = atob(standard);
  } catch (_) {
    throw new Error('Invalid Velloric Local API key encoding');
  }
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

function velloricBytesToHex(bytes) {
  const view = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
  let hex = '';
  for (let i = 0; i < view.length; i++) hex += view[i].toString(16).padStart(2, '0');
  return hex;
}

async function velloricGetApiKey() {
  if (velloricApiKey) return velloricApiKey;
  const answer = window.prompt('Velloric Local API key\n\nPaste the API key printed by velloric-server:');
  if (answer === null || answer === undefined || answer === '') {
    throw new Error('Velloric Local API key is required');
  }
  const bytes = velloricBase64UrlToBytes(String(answer).trim());
  if (bytes.length !== 32) throw new Error('Invalid Velloric Local API key');
  const key = await crypto.subtle.importKey('raw', bytes, {name: 'HMAC', hash: 'SHA-256'}, false, ['sign']);
  // Two requests that asked at once both hold a valid key; keep the first.
  if (!velloricApiKey) velloricApiKey = key;
  return velloricApiKey;
}

async function velloricSignedServerFetch(method, path, body) {
  const key = await velloricGetApiKey();
  const hasBody = body !== undefined && body !== null;
  const bodyText = hasBody ? JSON.stringify(body) : '';
  const bodyBytes = new TextEncoder().encode(bodyText);
  const bodyDigest = velloricBytesToHex(await crypto.subtle.digest('SHA-256', bodyBytes));
  const nonce = velloricBytesToHex(crypto.getRandomValues(new Uint8Array(16)));
  // The server signs the route path, which stops before any query.
  const routePath = String(path).split('?')[0];
  const message = method + '\n' + routePath + '\n' + nonce + '\n' + bodyDigest;
  const signature = velloricBytesToHex(await crypto.subtle.sign('HMAC', key, new TextEncoder().encode(message)));
  const headers = {'X-Velloric-Nonce': nonce, 'X-Velloric-Signature': signature};
  if (hasBody) headers['Content-Type'] = 'application/json';
  return fetch(path, {method, headers, body: hasBody ? bodyBytes : undefined, cache: 'no-store'});
}

async function velloricServerJson(route, body) {
  const response = await velloricSignedServerFetch('POST', route, body);
  let reply = null;
  try {
    reply = JSON.parse(await response.text());
  } catch (_) {
    reply = null;
  }
  const isObject = reply !== null && typeof reply === 'object';
  if (!response.ok || !isObject || reply.ok !== true) {
    if (isObject && typeof reply.error === 'string' && reply.error !== '') throw new Error(reply.error);
    throw new Error('Velloric server returned HTTP ' + response.status);
  }
  return reply;
}

// ---------------------------------------------------------------------------
// Project picker

function velloricElement(tag, style, text) {
  const element = document.createElement(tag);
  if (style) element.style.cssText = style;
  if (text !== undefined) element.textContent = text;
  return element;
}

function velloricBrowseProjectPath(initialPath) {
  return new Promise((resolve, reject) => {
    const layer = velloricElement(
        'div',
        'position:fixed; inset:0; z-index:10000; background:rgba(15,23,42,.42); display:flex;' +
            ' align-items:center; justify-content:center; padding:24px; box-sizing:border-box;');
    const dialog = velloricElement(
        'div',
        'width:min(760px, 92vw); max-height:80vh; box-sizing:border-box; display:flex; flex-direction:column;' +
            ' gap:10px; padding:18px 20px; background:#ffffff; border-radius:10px;' +
            ' box-shadow:0 24px 64px rgba(15,23,42,.35), 0 4px 14px rgba(15,23,42,.2);' +
            ' font:14px system-ui, -apple-system, "Segoe UI", sans-serif; color:#111827;');
    dialog.setAttribute('role', 'dialog');
    dialog.setAttribute('aria-modal', 'true');
    const heading = velloricElement('div', 'font-size:16px; font-weight:650;', 'Open Local Velloric Project');
    const input = velloricElement(
        'input',
        'width:100%; box-sizing:border-box; padding:7px 9px; font:13px ui-monospace, monospace;' +
            ' border:1px solid #cbd5e1; border-radius:6px;');
    input.type = 'text';
    input.spellcheck = false;
    input.value = initialPath || '';
    const errorLine = velloricElement('div', 'font-size:12px; color:#b91c1c; min-height:18px; white-space:pre-wrap;');
    const list = velloricElement(
        'div',
        'overflow:auto; min-height:220px; max-height:45vh; border:1px solid #d1d5db; border-radius:6px;' +
            ' padding:4px; box-sizing:border-box;');
    const footer = velloricElement('div', 'display:flex; align-items:center; gap:8px;');
    const buttonStyle = 'font:13px system-ui, sans-serif; padding:6px 12px; border:1px solid #cbd5e1;' +
        ' border-radius:6px; background:#f8fafc; color:#111827;';
    const upButton = velloricElement('button', buttonStyle, 'Up');
    const projectStatus = velloricElement('div', 'flex:1; font-size:12px; color:#64748b;');
    const cancelButton = velloricElement('button', buttonStyle, 'Cancel');
    const openButton = velloricElement(
        'button', buttonStyle + ' background:#1d4ed8; border-color:#1d4ed8; color:#ffffff;', 'Open Project');
    for (const button of [upButton, cancelButton, openButton]) button.type = 'button';
    const setEnabled = (button, enabled) => {
      button.disabled = !enabled;
      button.style.opacity = enabled ? '1' : '0.45';
      button.style.cursor = enabled ? 'pointer' : 'default';
    };
    setEnabled(upButton, false);
    setEnabled(openButton, false);
    footer.append(upButton, projectStatus, cancelButton, openButton);
    dialog.append(heading, input, errorLine, list, footer);
    layer.append(dialog);

    let current = null;
    // Only the newest load may fill the dialog: a slow earlier listing must
    // not overwrite the one the user asked for last.
    let generation = 0;
    let closed = false;

    const close = () => {
      closed = true;
      layer.remove();
    };
    const cancel = () => {
      close();
      const error = new Error('Project selection cancelled');
      error.name = 'AbortError';
      reject(error);
    };

    const load = async (path) => {
      const mine = ++generation;
      errorLine.textContent = '';
      list.textContent = 'Loading...';
      let listing;
      try {
        listing = await velloricServerJson('/api/fs/list', {path: path || ''});
      } catch (error) {
        if (closed || mine !== generation) return;
        list.textContent = '';
        errorLine.textContent = error && error.message ? error.message : String(error);
        return;
      }
      if (closed || mine !== generation) return;
      current = listing;
      input.value = listing.path;
      projectStatus.textContent =
          listing.is_project === true ? 'input.vlr found — project ready' : 'Select a directory containing input.vlr';
      setEnabled(openButton, listing.is_project === true);
      setEnabled(upButton, listing.parent !== null && listing.parent !== undefined && listing.parent !== '');
      list.textContent = '';
      const directories = Array.isArray(listing.directories) ? listing.directories : [];
      if (directories.length === 0) {
        list.textContent = 'No subdirectories';
        return;
      }
      const base = String(listing.path).replace(/\\/g, '/').replace(/\/$/, '');
      for (const name of directories) {
        const row = velloricElement(
            'button',
            'display:block; width:100%; text-align:left; padding:6px 8px; border:0; border-radius:4px;' +
                ' background:transparent; font:13px ui-monospace, monospace; color:#111827; cursor:pointer;',
            '📁 ' + name);
        row.type = 'button';
        row.addEventListener('mouseenter', () => (row.style.background = '#eef2ff'));
        row.addEventListener('mouseleave', () => (row.style.background = 'transparent'));
        row.addEventListener('click', () => load(base + '/' + name));
        list.append(row);
      }
    };

    input.addEventListener('keydown', (event) => {
      if (event.key === 'Enter') {
        event.preventDefault();
        load(input.value.trim());
      } else if (event.key === 'Escape') {
        event.preventDefault();
        cancel();
      }
    });
    upButton.addEventListener('click', () => {
      if (current) load(current.parent);
    });
    cancelButton.addEventListener('click', cancel);
    openButton.addEventListener('click', () => {
      if (!current) return;
      close();
      resolve(current.path);
    });
    layer.addEventListener('click', (event) => {
      if (event.target === layer) cancel();
    });

    document.body.append(layer);
    input.focus();
    load(input.value);
  });
}

// ---------------------------------------------------------------------------
// Opening a project

function velloricStoredProjectPath() {
  try {
    return window.localStorage.getItem(VELLORIC_PROJECT_PATH_KEY) || '';
  } catch (_) {
    return '';
  }
}

async function velloricOpenLocalProject() {
  const chosen = await velloricBrowseProjectPath(velloricStoredProjectPath());
  const reply = await velloricServerJson('/api/project/open', {project_path: chosen});
  const stored = typeof reply.project_path === 'string' && reply.project_path !== '' ? reply.project_path : chosen;
  try {
    window.localStorage.setItem(VELLORIC_PROJECT_PATH_KEY, stored);
  } catch (_) {
    // Storage may be off; the picker then starts in the server's folder.
  }
  return JSON.stringify(reply);
}

function velloricIsTextFile(name) {
  const lower = String(name).toLowerCase();
  return VELLORIC_TEXT_EXTENSIONS.some((extension) => lower.endsWith(extension));
}

function velloricArrayBufferToBase64(buffer) {
  const bytes = buffer instanceof Uint8Array ? buffer : new Uint8Array(buffer);
  const parts = [];
  // Slices keep String.fromCharCode below the engine's argument limit.
  for (let offset = 0; offset < bytes.length; offset += 32768) {
    parts.push(String.fromCharCode.apply(null, bytes.subarray(offset, offset + 32768)));
  }
  return btoa(parts.join(''));
}

// A browser folder is read whole into memory; this bounds what one Open may
// take, checked from the files' sizes before any file is read.
const VELLORIC_MAX_PROJECT_BYTES = 1024 * 1024 * 1024;

// Walks the folder and collects its files as [path, File] pairs in walk
// order; getFile() gives the size without reading the content.
async function velloricReadEntryRecursive(directory, prefix, found, names) {
  for await (const [name, handle] of directory.entries()) {
    const path = prefix ? prefix + '/' + name : name;
    names.push(path);
    if (handle.kind === 'directory') {
      await velloricReadEntryRecursive(handle, path, found, names);
      continue;
    }
    found.push([path, await handle.getFile()]);
  }
}

async function velloricOpenBrowserProject() {
  const directory = await window.showDirectoryPicker({mode: 'read'});
  const found = [];
  const names = [];
  await velloricReadEntryRecursive(directory, '', found, names);
  let total = 0;
  for (const [, file] of found) total += Number(file.size) || 0;
  if (total > VELLORIC_MAX_PROJECT_BYTES) throw new Error('project content exceeds 1024 MiB limit');
  const files = {};
  for (const [path, file] of found) {
    const mime = file.type || '';
    if (velloricIsTextFile(path)) {
      files[path] = {kind: 'text', text: await file.text(), mime};
    } else {
      files[path] = {kind: 'binary', base64: velloricArrayBufferToBase64(await file.arrayBuffer()), mime};
    }
  }
  names.sort();
  return JSON.stringify({project_name: directory.name, files, file_names: names});
}

// ---------------------------------------------------------------------------
// ZIP archive: stored entries, no compression. Flags 0, except bit 11 (the
// name is UTF-8) on an entry whose name is not pure ASCII, so unpackers do
// not read such a name in a legacy code page.

const VELLORIC_ZIP_UTF8_FLAG = 0x0800;
const VELLORIC_ZIP_MAX_U16 = 0xffff;
const VELLORIC_ZIP_MAX_U32 = 0xffffffff;

// An entry name must stay inside the folder it is unpacked into: no
// absolute or drive path, no ".." component, no NUL. A backslash is an
// ordinary character of a name, but unpackers on Windows read it as a
// separator, so it counts as one for these checks.
function velloricZipNameProblem(name) {
  if (name === '') return 'empty name';
  if (name.includes('\0')) return 'NUL character';
  if (/^[\\/]/.test(name) || /^[A-Za-z]:/.test(name)) return 'absolute path';
  if (name.split(/[\\/]/).includes('..')) return '".." component';
  return null;
}

// The archive's layout from the entries' name and data lengths alone, with
// the format's limits (the same checks and texts as the server's writer):
// each entry's local header offset, the central directory's size and offset.
function velloricZipLayout(sizes) {
  if (sizes.length > VELLORIC_ZIP_MAX_U16) throw new Error('too many ZIP entries');
  const offsets = [];
  let localSize = 0;
  let centralSize = 0;
  for (const [nameLength, dataLength] of sizes) {
    if (nameLength > VELLORIC_ZIP_MAX_U16) throw new Error('ZIP path is too long');
    if (dataLength > VELLORIC_ZIP_MAX_U32) throw new Error('ZIP file is too large');
    offsets.push(localSize);
    localSize += 30 + nameLength + dataLength;
    if (localSize > VELLORIC_ZIP_MAX_U32) throw new Error('ZIP archive is too large');
    centralSize += 46 + nameLength;
  }
  if (centralSize > VELLORIC_ZIP_MAX_U32) throw new Error('ZIP directory is too large');
  return {offsets, centralSize, centralOffset: localSize};
}

function velloricCrc32(bytes) {
  if (!velloricCrcTable) {
    velloricCrcTable = new Uint32Array(256);
    for (let n = 0; n < 256; n++) {
      let c = n;
      for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
      velloricCrcTable[n] = c >>> 0;
    }
  }
  let crc = 0xffffffff;
  for (let i = 0; i < bytes.length; i++) crc = velloricCrcTable[(crc ^ bytes[i]) & 0xff] ^ (crc >>> 8);
  return (crc ^ 0xffffffff) >>> 0;
}

function velloricStrToU8(text) {
  return new TextEncoder().encode(text);
}

function velloricBase64ToU8(base64) {
  const binary = atob(base64);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

function velloricCreateZip(files) {
  const entries = [];
  // Two names that unpack to the same file (a backslash read as "/") would
  // overwrite each other.
  const unpacked = new Set();
  for (const path of Object.keys(files)) {
    let problem = velloricZipNameProblem(path);
    const key = path.replace(/\\/g, '/');
    if (!problem && unpacked.has(key)) problem = 'repeats another entry';
    unpacked.add(key);
    if (problem) throw new Error('unsafe ZIP entry name (' + problem + '): ' + JSON.stringify(path));
  }
  for (const path of Object.keys(files)) {
    const entry = files[path];
    const data = entry && entry.kind === 'text' ? velloricStrToU8(entry.text) : velloricBase64ToU8(entry.base64);
    const name = velloricStrToU8(path);
    const flags = /^[\x00-\x7f]*$/.test(path) ? 0 : VELLORIC_ZIP_UTF8_FLAG;
    entries.push({name, data, flags, crc: velloricCrc32(data)});
  }
  // Fails instead of writing an archive whose fields cannot hold the sizes.
  const layout = velloricZipLayout(entries.map((e) => [e.name.length, e.data.length]));
  const localSize = layout.centralOffset;
  const centralSize = layout.centralSize;
  entries.forEach((e, i) => (e.offset = layout.offsets[i]));

  const out = new Uint8Array(localSize + centralSize + 22);
  const view = new DataView(out.buffer);
  let at = 0;
  const u16 = (value) => {
    view.setUint16(at, value, true);
    at += 2;
  };
  const u32 = (value) => {
    view.setUint32(at, value, true);
    at += 4;
  };
  const bytes = (value) => {
    out.set(value, at);
    at += value.length;
  };
  for (const e of entries) {
    u32(0x04034b50);
    u16(20);  // version needed
    u16(e.flags);
    u16(0);   // stored
    u16(0);   // time
    u16(0);   // date
    u32(e.crc);
    u32(e.data.length);
    u32(e.data.length);
    u16(e.name.length);
    u16(0);  // extra length
    bytes(e.name);
    bytes(e.data);
  }
  for (const e of entries) {
    u32(0x02014b50);
    u16(20);  // made by
    u16(20);  // version needed
    u16(e.flags);
    u16(0);   // stored
    u16(0);   // time
    u16(0);   // date
    u32(e.crc);
    u32(e.data.length);
    u32(e.data.length);
    u16(e.name.length);
    u16(0);  // extra length
    u16(0);  // comment length
    u16(0);  // disk
    u16(0);  // internal attributes
    u32(0);  // external attributes
    u32(e.offset);
    bytes(e.name);
  }
  u32(0x06054b50);
  u16(0);  // this disk
  u16(0);  // disk of the central directory
  u16(entries.length);
  u16(entries.length);
  u32(centralSize);
  u32(localSize);
  u16(0);  // comment length
  return new Blob([out], {type: 'application/zip'});
}

// ---------------------------------------------------------------------------
// Window functions called by the WebAssembly module.

async function velloricOpenProject() {
  if (await velloricLocalServerAvailable()) return velloricOpenLocalProject();
  return velloricOpenBrowserProject();
}

// Save writes two files and the server creates no folders, so both targets
// are checked first: a project without a SIDECAR folder is refused before
// input.vlr is written, instead of failing half-way.
async function velloricCheckSaveTargets(projectPath) {
  const listing = await velloricServerJson('/api/fs/list', {path: projectPath});
  const directories = Array.isArray(listing.directories) ? listing.directories : [];
  if (directories.includes('SIDECAR')) return;
  // The listing leaves out linked folders; a SIDECAR link is fine when it lists.
  const base = String(projectPath).replace(/[\\/]+$/, '');
  try {
    await velloricServerJson('/api/fs/list', {path: base + '/SIDECAR'});
  } catch (_) {
    throw new Error('project has no SIDECAR folder for SIDECAR/sidecar.yaml; nothing was saved');
  }
}

async function velloricSaveLocalProject(projectPath, sourceText, sidecarText) {
  await velloricCheckSaveTargets(projectPath);
  await velloricServerJson('/api/project/file/write', {project_path: projectPath, path: 'input.vlr', text: sourceText});
  await velloricServerJson(
      '/api/project/file/write', {project_path: projectPath, path: 'SIDECAR/sidecar.yaml', text: sidecarText});
  return JSON.stringify({ok: true, project_path: projectPath});
}

async function velloricExportLocalHtml(projectPath, filename) {
  const reply = await velloricServerJson(
      '/api/project/export/html', {project_path: projectPath, filename, profile: 'screen', strict: true});
  return JSON.stringify(reply);
}

async function velloricExportLocalProject(projectPath, filename) {
  const reply = await velloricServerJson('/api/project/export/archive', {project_path: projectPath, filename});
  return JSON.stringify(reply);
}

function velloricSaveProjectZip(archiveName, files) {
  const url = URL.createObjectURL(velloricCreateZip(files));
  const anchor = document.createElement('a');
  anchor.href = url;
  anchor.download = archiveName || 'project.zip';
  anchor.click();
  setTimeout(() => URL.revokeObjectURL(url), 2000);
}

window.velloricOpenProject = velloricOpenProject;
window.velloricSaveLocalProject = velloricSaveLocalProject;
window.velloricExportLocalHtml = velloricExportLocalHtml;
window.velloricExportLocalProject = velloricExportLocalProject;
window.velloricSaveProjectZip = velloricSaveProjectZip;
