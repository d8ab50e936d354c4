// Script helpers that the module's C++ reaches through Module: calls that may
// throw come back as {ok, value} records, so no script exception ever
// unwinds through the module's own frames.
Module['velloricTryCall'] = function (fn, self, args) {
  try {
    return { ok: true, value: fn.apply(self, args) };
  } catch (e) {
    return { ok: false, value: e };
  }
};
Module['velloricTryGet'] = function (object, key) {
  try {
    return { ok: true, value: object[key] };
  } catch (e) {
    return { ok: false, value: e };
  }
};
// `new Ctor(...args)`, for velloricTryCall to guard.
Module['velloricConstruct'] = function (Ctor, args) {
  return Reflect.construct(Ctor, args);
};
// The script face of C++ callback `id`: always exactly one argument (a
// timer passes none, an event or a promise reaction one), as the exported
// dispatcher expects.
Module['velloricCallback'] = function (id) {
  return function (argument) {
    Module['velloricDispatch'](id, argument);
  };
};
