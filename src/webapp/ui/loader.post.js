// The loader's face towards the page: an ES module whose default export
// `init(options)` starts the Web IDE and resolves once it is running.
// `options.module_or_path` names the .wasm file (a URL or path); it may
// also be the module's bytes or a compiled WebAssembly.Module.
let velloricInstance = null;

export default async function init(options) {
  if (velloricInstance) return velloricInstance;
  let source = options;
  if (source && typeof source === 'object' && 'module_or_path' in source) source = source.module_or_path;
  const config = {};
  if (source === undefined || source === null) {
    source = new URL('velloric_webapp.wasm', import.meta.url);
  }
  if (typeof source === 'string' || source instanceof URL) {
    const url = String(source);
    config.locateFile = (file, prefix) => (file.endsWith('.wasm') ? url : prefix + file);
  } else if (source instanceof WebAssembly.Module) {
    config.instantiateWasm = (imports, done) => {
      WebAssembly.instantiate(source, imports).then((instance) => done(instance, source));
      return {};
    };
  } else if (source instanceof ArrayBuffer || ArrayBuffer.isView(source)) {
    config.wasmBinary = source;
  } else {
    throw new TypeError('velloric: init() needs module_or_path: a URL, bytes or a WebAssembly.Module');
  }
  const instance = await createVelloricWebapp(config);
  const failure = instance.velloricStart();
  if (failure) throw new Error(failure);
  velloricInstance = instance;
  return instance;
}
