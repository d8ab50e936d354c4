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

// The editors' line lists. The measuring mirror holds one div per logical
// line and the gutter one row per line; both are kept here, outside the
// redraw layer, so that an edit touches only the lines it changed and a big
// text crosses into the module only when it is replaced as a whole.
const velloricShownText = new WeakMap(); // text area -> the value the module knows

// What a mirror line shows: an empty line still takes one line of height.
function velloricMirrorText(text) {
  return text === '' ? '\u00a0' : text;
}

function velloricMirrorLine(text) {
  const line = document.createElement('div');
  line.setAttribute('style', 'box-sizing:border-box;');
  line.textContent = velloricMirrorText(text);
  return line;
}

// Puts `text` into the text area, unless it holds it already (which keeps
// the caret).
Module['velloricEditorShow'] = function (textarea, text) {
  if (textarea.value !== text) textarea.value = text;
  velloricShownText.set(textarea, text);
};

// Rebuilds the mirror from the text the text area was last given; a line
// per div.
Module['velloricMirrorReset'] = function (textarea, mirror) {
  const fragment = document.createDocumentFragment();
  for (const line of (velloricShownText.get(textarea) ?? '').split('\n')) fragment.appendChild(velloricMirrorLine(line));
  mirror.replaceChildren(fragment);
};

// Length of the common prefix of a and b, compared a block at a time.
function velloricCommonPrefix(a, b) {
  const most = Math.min(a.length, b.length);
  let i = 0;
  for (let step = 4096; step >= 1; step >>= 4) {
    while (i + step <= most && a.substring(i, i + step) === b.substring(i, i + step)) i += step;
  }
  return i;
}

// Length of the common suffix of a and b, at most `most`.
function velloricCommonSuffix(a, b, most) {
  let i = 0;
  for (let step = 4096; step >= 1; step >>= 4) {
    while (i + step <= most && a.substring(a.length - i - step, a.length - i) === b.substring(b.length - i - step, b.length - i)) {
      i += step;
    }
  }
  return i;
}

function velloricCountLineFeeds(text, from, to) {
  let count = 0;
  for (let i = text.indexOf('\n', from); i !== -1 && i < to; i = text.indexOf('\n', i + 1)) ++count;
  return count;
}

// After an input event: compares the text area's value with the one the
// module knows, replaces the changed lines in the mirror and returns them
// as {first, removed, text}: from 0-based line `first`, `removed` old lines
// became the lines of `text` (joined by "\n").
Module['velloricEditorInput'] = function (textarea, mirror) {
  const before = velloricShownText.get(textarea) ?? '';
  const after = textarea.value;
  velloricShownText.set(textarea, after);
  const prefix = velloricCommonPrefix(before, after);
  const suffix = velloricCommonSuffix(before, after, Math.min(before.length, after.length) - prefix);
  const lineStart = before.lastIndexOf('\n', prefix - 1) + 1;
  const first = prefix === 0 ? 0 : velloricCountLineFeeds(before, 0, lineStart);
  const lineEnd = (text, from) => {
    const end = text.indexOf('\n', from);
    return end === -1 ? text.length : end;
  };
  const oldEnd = lineEnd(before, before.length - suffix);
  const newEnd = lineEnd(after, after.length - suffix);
  const removed = velloricCountLineFeeds(before, lineStart, oldEnd) + 1;
  const text = after.substring(lineStart, newEnd);
  const lines = text.split('\n');

  // Reuse the changed lines' divs, then add or drop the difference.
  const children = mirror.children;
  const common = Math.min(removed, lines.length);
  let node = children[first] || null;
  for (let i = 0; i < common && node; ++i, node = node.nextElementSibling) {
    const shown = velloricMirrorText(lines[i]);
    if (node.textContent !== shown) node.textContent = shown;
  }
  if (lines.length > removed) {
    const fragment = document.createDocumentFragment();
    for (let i = common; i < lines.length; ++i) fragment.appendChild(velloricMirrorLine(lines[i]));
    mirror.insertBefore(fragment, node);
  } else {
    for (let i = lines.length; i < removed && node; ++i) {
      const next = node.nextElementSibling;
      node.remove();
      node = next;
    }
  }
  return { first, removed, text };
};

// 1 + the line feeds before the caret, in the browser's own (UTF-16) units;
// without a selection start the caret stands at the end.
Module['velloricCaretLine'] = function (textarea) {
  const text = textarea.value;
  const caret = typeof textarea.selectionStart === 'number' ? textarea.selectionStart : text.length;
  return 1 + velloricCountLineFeeds(text, 0, caret);
};

// Where `count` mirror lines from line `from` are, read in one pass so the
// browser lays out once: count + 2 offsets from the top of the mirror's
// first line, namely each line's top, then the bottom of the last of them
// (the next line's top), then the bottom of the mirror's last line. Fewer
// when the mirror has fewer lines. Tops, not each line's own height: far
// down a long text Chromium maps a box to the page in single precision
// (past 2^19 px a step is 1/16 px), rounding its top and then its top plus
// its height, so a box's height can come back 1/32 px off, and such errors
// add up over thousands of lines (60 px over 26 000 lines); a top is off by
// at most half a step, whatever lies above it.
Module['velloricMeasureLines'] = function (mirror, from, count) {
  const last = mirror.lastElementChild;
  if (!last) return new Float64Array(0);
  const origin = mirror.firstElementChild.getBoundingClientRect().top;
  const end = last.getBoundingClientRect().bottom - origin;
  const offsets = new Float64Array(count + 2);
  let node = mirror.children[from] || null;
  let i = 0;
  for (; i < count && node; ++i, node = node.nextElementSibling) offsets[i] = node.getBoundingClientRect().top - origin;
  offsets[i] = node ? node.getBoundingClientRect().top - origin : end;
  offsets[i + 1] = end;
  return offsets.subarray(0, i + 2);
};

// A height with two decimals that the browser reads back as exactly the
// measured height. Layout keeps 1/64 px and cuts a CSS length down to it,
// so the nearest two decimals would lose up to 1/64 px a row (18.84375 read
// as 18.84 is 18.828125): a gutter that drifts a line every 1200 rows. The
// next two decimals up stay within the same 1/64.
function velloricHeightText(height) {
  const units = Math.round(height * 64);
  const cents = Math.floor((units * 25 + 15) / 16); // ceil(units * 100 / 64)
  return Math.floor(cents / 100) + '.' + String(cents % 100).padStart(2, '0');
}

function velloricRowStyle(height, caret) {
  return 'height: ' + velloricHeightText(height) + 'px; padding: 0 8px; ' +
         (caret ? 'color: #111827; background: #e5e7eb; ' : 'color: #6b7280; ') + 'box-sizing: border-box;';
}

// Draws the gutter rows for `heights` (a Float64Array) with row `caret`
// (1-based) highlighted. Only rows whose height or highlight changed since
// the last call are written.
Module['velloricGutterRows'] = function (rows, heights, caret) {
  const drawn = rows.velloricHeights || [];
  const drawnCaret = rows.velloricCaret || 0;
  const count = heights.length;
  while (rows.childElementCount > count) rows.lastElementChild.remove();
  const kept = Math.min(drawn.length, count);
  let node = rows.firstElementChild;
  for (let i = 0; i < kept; ++i, node = node.nextElementSibling) {
    const highlight = i + 1 === caret;
    if (drawn[i] !== heights[i] || (i + 1 === drawnCaret) !== highlight) {
      node.setAttribute('style', velloricRowStyle(heights[i], highlight));
    }
  }
  if (count > kept) {
    const fragment = document.createDocumentFragment();
    for (let i = kept; i < count; ++i) {
      const row = document.createElement('div');
      row.setAttribute('style', velloricRowStyle(heights[i], i + 1 === caret));
      row.textContent = String(i + 1);
      fragment.appendChild(row);
    }
    rows.appendChild(fragment);
  }
  rows.velloricHeights = Array.from(heights);
  rows.velloricCaret = caret;
};
