// The page: opens an archive in the worker and shows its entries as the
// window lists them (Name, Path, Type, Size, Comp. Ratio), sortable and
// filterable. Its state is in the DOM: #status (data-state), #format, #keys,
// and one row per entry with data-name and data-size.
'use strict';

const $ = (id) => document.getElementById(id);
const cp932 = new TextDecoder('shift_jis');
const worker = new Worker('worker.js');

let rows = [];            // every entry of the open archive, in the current sort order
let sort = {column: null, descending: false};
let ready = false;
let pending = null;       // a File chosen before the module was ready

function setStatus(state, text) {
  const status = $('status');
  status.dataset.state = state;
  status.textContent = text;
}

// --- Columns, computed as the window computes them from the stored bytes ---

function isLeadByte(c) { return (c >= 0x81 && c <= 0x9f) || (c >= 0xe0 && c <= 0xfc); }
function isSeparator(c) { return c === 0x2f || c === 0x5c; }

// Characters are stepped with code page 932's double-byte rule, so a trail byte 0x5C is no separator.
function characterStarts(bytes) {
  const starts = [];
  for (let i = 0; i < bytes.length; i += isLeadByte(bytes[i]) && i + 1 < bytes.length ? 2 : 1) starts.push(i);
  return starts;
}

// The directory: up to and with the last separator; the name: after the last
// separator (or ':') that something follows.
function splitStored(bytes) {
  let directory = 0, nameStart = 0;
  for (const i of characterStarts(bytes)) {
    const c = bytes[i];
    if (isSeparator(c)) directory = i + 1;
    if ((isSeparator(c) || c === 0x3a) && i + 1 < bytes.length && !isSeparator(bytes[i + 1])) nameStart = i + 1;
  }
  return {path: bytes.slice(0, directory), name: bytes.slice(nameStart)};
}

const int32 = (n) => Number(BigInt.asIntN(32, BigInt(n)));

// MulDiv(stored, 100, original): rounded half away from zero, -1 when original is 0 or the result overflows.
function compressionRatio(storedSize, originalSize) {
  const number = BigInt(int32(storedSize)), denominator = BigInt(int32(originalSize));
  if (denominator === 0n) return -1;
  const product = number * 100n;
  const negative = (product < 0n) !== (denominator < 0n);
  const top = product < 0n ? -product : product;
  const bottom = denominator < 0n ? -denominator : denominator;
  const magnitude = (top + bottom / 2n) / bottom;
  const limit = negative ? 2n ** 31n : 2n ** 31n - 1n;
  if (magnitude > limit) return -1;
  return Number(negative ? -magnitude : magnitude);
}

function makeRow(entry) {
  const parts = splitStored(Uint8Array.from(entry.stored));
  return {
    index: entry.index,
    fullName: entry.name,
    nameBytes: parts.name,
    pathBytes: parts.path,
    name: cp932.decode(parts.name),
    path: cp932.decode(parts.path),
    type: entry.type,
    size: int32(entry.size),   // "%d", as the window shows it
    originalSize: entry.size,
    ratio: compressionRatio(entry.storedSize, entry.size),
  };
}

// --- Sorting: stable, text columns byte by byte, numbers as numbers ---

function compareBytes(a, b) {
  const n = Math.min(a.length, b.length);
  for (let i = 0; i < n; ++i) if (a[i] !== b[i]) return a[i] - b[i];
  return a.length - b.length;
}
const utf8 = new TextEncoder();
const sortKeys = {
  name: (a, b) => compareBytes(a.nameBytes, b.nameBytes),
  path: (a, b) => compareBytes(a.pathBytes, b.pathBytes),
  type: (a, b) => compareBytes(utf8.encode(a.type), utf8.encode(b.type)),
  size: (a, b) => a.size - b.size,
  ratio: (a, b) => a.ratio - b.ratio,
};

// A first click sorts ascending, a second on the same column descending.
function sortBy(column) {
  const descending = sort.column === column ? !sort.descending : false;
  const compare = sortKeys[column];
  rows.sort(descending ? (a, b) => compare(b, a) : compare);
  sort = {column, descending};
  for (const th of document.querySelectorAll('th[data-column]')) {
    if (th.dataset.column === column) th.setAttribute('aria-sort', descending ? 'descending' : 'ascending');
    else th.removeAttribute('aria-sort');
  }
  render();
}

// --- Filtering by a shell-style wildcard on the whole name, '/' between folders ---

function wildcardToRegExp(pattern) {
  let source = '';
  const chars = Array.from(pattern);
  for (let i = 0; i < chars.length; ++i) {
    const c = chars[i];
    if (c === '*') source += '[^]*';
    else if (c === '?') source += '.';
    else if (c === '\\' && i + 1 < chars.length) source += escapeRegExp(chars[++i]);
    else if (c === '[') {
      let j = i + 1;
      let negate = false;
      if (chars[j] === '!' || chars[j] === '^') { negate = true; ++j; }
      let set = '';
      if (chars[j] === ']') { set += '\\]'; ++j; }
      while (j < chars.length && chars[j] !== ']') {
        const d = chars[j];
        set += d === '-' ? (set !== '' && chars[j + 1] !== ']' ? '-' : '\\-') : escapeRegExp(d);
        ++j;
      }
      if (j >= chars.length) source += '\\[';  // no closing bracket: a plain '['
      else { source += (negate ? '[^' : '[') + set + ']'; i = j; }
    } else source += escapeRegExp(c);
  }
  return new RegExp('^' + source + '$', 'u');
}
function escapeRegExp(c) { return c.replace(/[\\^$.*+?()[\]{}|]/g, '\\$&'); }

function currentFilter() {
  const text = $('filter').value.trim();
  if (!text) return null;
  try {
    const patterns = text.split(/\s+/).map(wildcardToRegExp);
    return (row) => patterns.some((p) => p.test(row.fullName));
  } catch (e) {
    return () => false;
  }
}

// --- The table ---

function render() {
  const keep = currentFilter();
  const body = document.createElement('tbody');
  let shown = 0;
  for (const row of rows) {
    if (keep && !keep(row)) continue;
    const tr = document.createElement('tr');
    tr.dataset.name = row.fullName;
    tr.dataset.size = String(row.originalSize);
    tr.dataset.index = String(row.index);
    for (const [text, numeric] of [[row.name, false], [row.path, false], [row.type, false],
                                   [String(row.size), true], [String(row.ratio), true]]) {
      const td = document.createElement('td');
      td.textContent = text;
      if (numeric) td.className = 'number';
      tr.appendChild(td);
    }
    body.appendChild(tr);
    ++shown;
  }
  $('entries').replaceChild(body, $('entries').tBodies[0]);
  return shown;
}

function showArchive(opened) {
  rows = opened.entries.map(makeRow);
  sort = {column: null, descending: false};
  for (const th of document.querySelectorAll('th[data-column]')) th.removeAttribute('aria-sort');
  $('file').textContent = opened.file;
  $('format').textContent = opened.format;
  $('keys').textContent = opened.keys;
  $('keys').dataset.basis = String(opened.keysBasis);
  $('summary').hidden = false;
  document.body.dataset.moduleMemory = String(opened.memory);
  render();
  const n = rows.length;
  setStatus('opened', `${opened.file}: ${opened.format}, ${n} ${n === 1 ? 'entry' : 'entries'}`);
}

function showFailure(failed) {
  rows = [];
  render();
  $('summary').hidden = true;
  setStatus('error', failed.file ? `${failed.file}: ${failed.message}` : failed.message);
}

function openFile(file) {
  if (!ready) { pending = file; return; }
  setStatus('opening', `Opening ${file.name}…`);
  worker.postMessage({open: file});
}

// ?archive=URL: an archive of this site, fetched whole as a Blob, then opened as a picked file is.
async function openFromAddress(address) {
  let url;
  try {
    url = new URL(address, location.href);
  } catch (e) {
    setStatus('error', `${address}: not an address`);
    return;
  }
  if (url.origin !== location.origin) {
    setStatus('error', `${address}: only archives of this site are opened`);
    return;
  }
  const name = decodeURIComponent(url.pathname.split('/').pop() || 'archive.dat');
  setStatus('opening', `Fetching ${name}…`);
  try {
    const response = await fetch(url, {credentials: 'same-origin'});
    if (!response.ok) throw new Error(`${response.status} ${response.statusText}`);
    openFile(new File([await response.blob()], name));
  } catch (e) {
    setStatus('error', `${name}: ${e.message}`);
  }
}

worker.onmessage = (event) => {
  const message = event.data;
  if (message.ready !== undefined) {
    ready = true;
    document.body.dataset.version = message.ready;
    if (pending) { const file = pending; pending = null; openFile(file); }
    else if ($('status').dataset.state === 'loading') setStatus('ready', 'Drop an archive here, or open one.');
  } else if (message.opened) showArchive(message.opened);
  else if (message.failed) showFailure(message.failed);
};
worker.onerror = (event) => setStatus('error', `The reader stopped: ${event.message}`);

$('pick').addEventListener('change', (event) => {
  const file = event.target.files[0];
  if (file) openFile(file);
  event.target.value = '';
});
$('filter').addEventListener('input', () => {
  const shown = render();
  if (rows.length) {
    const state = $('status').dataset.state;
    if (state === 'opened') setStatus('opened', `${$('file').textContent}: ${$('format').textContent}, ${shown} of ${rows.length} entries shown`);
  }
});
for (const th of document.querySelectorAll('th[data-column]')) th.addEventListener('click', () => sortBy(th.dataset.column));

const drop = document.body;
drop.addEventListener('dragover', (event) => { event.preventDefault(); $('drop').classList.add('dragging'); });
drop.addEventListener('dragleave', (event) => { if (event.target === drop || !drop.contains(event.relatedTarget)) $('drop').classList.remove('dragging'); });
drop.addEventListener('drop', (event) => {
  event.preventDefault();
  $('drop').classList.remove('dragging');
  const file = event.dataTransfer.files[0];
  if (file) openFile(file);
});

const address = new URLSearchParams(location.search).get('archive');
if (address) openFromAddress(address);
