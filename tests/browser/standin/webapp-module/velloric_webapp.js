// Test stand-in for the Web IDE module's loader (never shipped): the same
// contract as the real one, an ES module whose default export init(options)
// fetches options.module_or_path, instantiates it and mounts the page's
// content on document.body. Its module is 39 bytes exporting answer() = 42.
let exports = null;

export const standin = true;

export function answer() {
  return exports.answer();
}

export default async function init(options) {
  const { instance } = await WebAssembly.instantiateStreaming(fetch(options.module_or_path));
  exports = instance.exports;
  const ide = document.createElement('div');
  ide.className = 'ide';
  const toolbar = document.createElement('div');
  toolbar.className = 'toolbar';
  const label = document.createElement('div');
  label.id = 'velloric-version-label';
  label.className = 'version-label';
  label.textContent = 'Velloric Web IDE · v2026.9.12-1345';
  toolbar.append(label);
  ide.append(toolbar);
  document.body.replaceChildren(ide);
  return exports;
}
