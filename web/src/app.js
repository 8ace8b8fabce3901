// The page: opens an archive in the worker and shows its entries as the
// window lists them (Name, Path, Type, Size, Comp. Ratio), sortable and
// filterable; a row selected shows the entry in the preview pane (text,
// image, audio or hex) and "Download" saves it. Its state is in the DOM:
// #status (data-state), #format, #keys, one row per entry with data-name and
// data-size, and #preview with data-kind (text, image, audio, hex, empty) and
// data-state (reading, shown, error).
'use strict';

const $ = (id) => document.getElementById(id);
const cp932 = new TextDecoder('shift_jis');
const worker = new Worker('worker.js');

let rows = [];            // every entry of the open archive, in the current sort order
let sort = {column: null, descending: false};
let ready = false;
let pending = null;       // a File chosen before the module was ready
let selected = -1;        // the index of the entry in the preview pane, -1 when none
let chosen = new Set();   // the indexes of the rows selected (Ctrl-click adds, Shift-click a range)
let anchor = -1;          // where a Shift-click's range starts
let summary = '';         // the status line of the open archive, shown again after an entry's error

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
    tr.setAttribute('aria-selected', String(chosen.has(row.index)));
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
  closePreview();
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
  summary = `${opened.file}: ${opened.format}, ${n} ${n === 1 ? 'entry' : 'entries'}`;
  setStatus('opened', summary);
}

function showFailure(failed) {
  rows = [];
  closePreview();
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

// --- Reading entries: the worker posts an entry's bytes in pieces ---

const reads = new Map();  // id -> {parts, given, onPiece, resolve, reject}
let lastRead = 0;

// Reads entry index (its first limit bytes when a limit is given); resolves
// to {parts, bytes, complete, warning}, rejects with the reader's reason.
function readEntry(index, {limit, onPiece} = {}) {
  const id = ++lastRead;
  return new Promise((resolve, reject) => {
    reads.set(id, {parts: [], given: 0, onPiece, resolve, reject});
    worker.postMessage({read: {id, index, limit}});
  });
}

function receivePiece(piece) {
  const read = reads.get(piece.id);
  if (!read) return;
  read.parts.push(new Uint8Array(piece.bytes));
  read.given += piece.bytes.byteLength;
  if (read.onPiece) read.onPiece(read.given);
}

function finishRead(done) {
  const read = reads.get(done.id);
  if (!read) return;
  reads.delete(done.id);
  if (done.error !== undefined) read.reject(new Error(done.error));
  else read.resolve({parts: read.parts, bytes: read.given, complete: done.complete, warning: done.warning});
}

function joinParts(parts, length) {
  const bytes = new Uint8Array(length);
  let at = 0;
  for (const part of parts) {
    if (at >= length) break;
    const take = Math.min(part.length, length - at);
    bytes.set(take === part.length ? part : part.subarray(0, take), at);
    at += take;
  }
  return bytes;
}

const rowOf = (index) => rows.find((row) => row.index === index);
const baseName = (name) => name.split('/').pop() || 'entry';
const formatBytes = (n) => n < 1024 ? `${n} bytes` : n < 1048576 ? `${(n / 1024).toFixed(1)} KiB` : `${(n / 1048576).toFixed(1)} MiB`;

// --- The preview pane ---

const PREVIEW_WHOLE = 32 * 1048576;  // images and audio up to this size are read whole
const PREVIEW_HEAD = 1048576;        // of anything larger, this much is read for text or hex
const TEXT_SHOWN = 256 * 1024;       // bytes of text put in the pane
const HEX_SHOWN = 64 * 1024;         // bytes shown as hex
let previewUrl = null;               // the Blob URL of an image or audio shown
let previewToken = 0;                // a later selection makes an earlier read's answer stale

function startsWith(bytes, signature, at = 0) {
  if (bytes.length < at + signature.length) return false;
  for (let i = 0; i < signature.length; ++i) if (signature[i] !== null && bytes[at + i] !== signature[i]) return false;
  return true;
}
const ascii = (text) => Array.from(text, (c) => c.charCodeAt(0));

// What the browser can show, by the bytes' signature.
function mediaType(bytes) {
  if (startsWith(bytes, [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a])) return {kind: 'image', type: 'image/png'};
  if (startsWith(bytes, [0xff, 0xd8, 0xff])) return {kind: 'image', type: 'image/jpeg'};
  if (startsWith(bytes, ascii('GIF87a')) || startsWith(bytes, ascii('GIF89a'))) return {kind: 'image', type: 'image/gif'};
  if (startsWith(bytes, ascii('BM')) && bytes.length >= 26) return {kind: 'image', type: 'image/bmp'};
  if (startsWith(bytes, ascii('RIFF')) && startsWith(bytes, ascii('WAVE'), 8)) return {kind: 'audio', type: 'audio/wav'};
  if (startsWith(bytes, ascii('OggS'))) return {kind: 'audio', type: 'audio/ogg'};
  return null;
}

// Text when the bytes decode without fault as UTF-8 or else as code page 932
// and hold no control characters but tab, line breaks, form feed and escape.
// A piece cut short may end inside a character, which is let pass.
function decodeText(bytes, cut) {
  for (const [label, encoding] of [['UTF-8', 'utf-8'], ['Shift_JIS (code page 932)', 'shift_jis']]) {
    let text;
    try {
      text = new TextDecoder(encoding, {fatal: true}).decode(bytes, {stream: cut});
    } catch (e) {
      continue;
    }
    if (/[\u0000-\u0008\u000b\u000e-\u001a\u001c-\u001f\u007f]/.test(text)) return null;
    return {label, text: text.charCodeAt(0) === 0xfeff ? text.slice(1) : text};
  }
  return null;
}

function hexDump(bytes) {
  const lines = [];
  for (let at = 0; at < bytes.length; at += 16) {
    const line = bytes.subarray(at, at + 16);
    const hex = Array.from(line, (b) => b.toString(16).padStart(2, '0')).join(' ');
    const text = Array.from(line, (b) => (b >= 0x20 && b < 0x7f ? String.fromCharCode(b) : '.')).join('');
    lines.push(`${at.toString(16).padStart(8, '0')}  ${hex.padEnd(47)}  ${text}`);
  }
  return lines.join('\n');
}

function clearPreviewBody() {
  delete $('preview').dataset.encoding;
  if (previewUrl) URL.revokeObjectURL(previewUrl);
  previewUrl = null;
  $('preview-body').replaceChildren();
}

function closePreview() {
  ++previewToken;
  selected = -1;
  chosen = new Set();
  anchor = -1;
  showChosen();
  clearPreviewBody();
  $('preview').hidden = true;
  delete $('preview').dataset.kind;
  delete $('preview').dataset.state;
}

function setPreview(state, kind, note) {
  const pane = $('preview');
  pane.dataset.state = state;
  if (kind) pane.dataset.kind = kind; else delete pane.dataset.kind;
  $('preview-note').textContent = note;
}

function showPre(text, className) {
  const pre = document.createElement('pre');
  if (className) pre.className = className;
  pre.textContent = text;
  $('preview-body').replaceChildren(pre);
}

function showHex(bytes, size, note) {
  const shown = bytes.subarray(0, HEX_SHOWN);
  showPre(hexDump(shown), 'hex');
  const part = shown.length < size ? `, the first ${formatBytes(shown.length)} shown` : '';
  setPreview('shown', 'hex', `${note || 'Binary'}: ${formatBytes(size)}${part}.`);
}

async function preview(index) {
  const row = rowOf(index);
  if (!row) return;
  const token = ++previewToken;
  selected = index;
  // An earlier entry's error gives way to the archive's line once another is chosen.
  if (['error', 'saved', 'cancelled'].includes($('status').dataset.state) && !zipping) setStatus('opened', summary);
  clearPreviewBody();
  $('preview').hidden = false;
  $('preview-name').textContent = row.fullName;
  const size = row.originalSize;
  if (size === 0) { setPreview('shown', 'empty', 'An empty entry.'); return; }
  setPreview('reading', null, `Reading ${formatBytes(size)}…`);
  let read;
  try {
    read = await readEntry(index, {limit: size > PREVIEW_WHOLE ? PREVIEW_HEAD : undefined});
  } catch (error) {
    if (token !== previewToken) return;
    setPreview('error', null, `${row.fullName} cannot be read: ${error.message}`);
    setStatus('error', `${row.fullName}: ${error.message}`);
    return;
  }
  if (token !== previewToken) return;
  const bytes = joinParts(read.parts, read.bytes);
  const whole = read.bytes >= size;
  const warning = read.warning ? ` Keys in doubt: ${read.warning}.` : '';
  const media = mediaType(bytes);
  if (media && whole) {
    previewUrl = URL.createObjectURL(new Blob([bytes], {type: media.type}));
    if (media.kind === 'image') {
      const image = document.createElement('img');
      image.alt = row.fullName;
      image.onload = () => {
        if (token === previewToken) setPreview('shown', 'image', `${media.type}, ${image.naturalWidth} × ${image.naturalHeight}, ${formatBytes(size)}.${warning}`);
      };
      image.onerror = () => {
        if (token === previewToken) showHex(bytes, size, `Not an image this browser shows (${media.type})`);
      };
      image.src = previewUrl;
      $('preview-body').replaceChildren(image);
      setPreview('reading', null, 'Decoding the image…');
    } else {
      const audio = document.createElement('audio');
      audio.controls = true;
      audio.src = previewUrl;
      audio.onerror = () => {
        if (token === previewToken) showHex(bytes, size, `Not audio this browser plays (${media.type})`);
      };
      $('preview-body').replaceChildren(audio);
      setPreview('shown', 'audio', `${media.type}, ${formatBytes(size)}.${warning}`);
    }
    return;
  }
  const head = bytes.subarray(0, TEXT_SHOWN);
  const decoded = decodeText(head, head.length < size);
  if (decoded) {
    showPre(decoded.text);
    const part = head.length < size ? `, the first ${formatBytes(head.length)} shown` : '';
    setPreview('shown', 'text', `Text, ${decoded.label}: ${formatBytes(size)}${part}.${warning}`);
    $('preview').dataset.encoding = decoded.label;
    return;
  }
  showHex(bytes, size, read.warning ? `Binary (keys in doubt: ${read.warning})` : undefined);
}

// --- Saving one entry: its pieces become a Blob, saved by a link's download ---

function save(blob, name) {
  const url = URL.createObjectURL(blob);
  const link = document.createElement('a');
  link.href = url;
  link.download = name;
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60000);
}

async function download(index) {
  const row = rowOf(index);
  if (!row) return;
  const size = row.originalSize;
  const button = $('download');
  button.disabled = true;
  setStatus('reading', `Reading ${row.fullName}…`);
  try {
    const read = await readEntry(index, {
      onPiece: (given) => setStatus('reading', `Reading ${row.fullName}: ${formatBytes(given)} of ${formatBytes(size)}`),
    });
    save(new Blob(read.parts, {type: 'application/octet-stream'}), baseName(row.fullName));
    setStatus('saved', `${row.fullName}: ${formatBytes(read.bytes)} saved as ${baseName(row.fullName)}.${read.warning ? ` Keys in doubt: ${read.warning}.` : ''}`);
  } catch (error) {
    setStatus('error', `${row.fullName} was not saved: ${error.message}`);
  } finally {
    button.disabled = false;
  }
}

// --- Choosing rows, and saving them as a ZIP ---

function showChosen() {
  for (const tr of $('entries').tBodies[0].rows) tr.setAttribute('aria-selected', String(chosen.has(Number(tr.dataset.index))));
  const button = $('download-selection');
  button.disabled = chosen.size === 0 || zipping !== null;
  button.textContent = chosen.size ? `Download selection (${chosen.size})` : 'Download selection';
}

function choose(index, {toggle, range}) {
  const shown = [...$('entries').tBodies[0].rows].map((tr) => Number(tr.dataset.index));
  if (range && anchor >= 0 && shown.includes(anchor)) {
    const [from, to] = [shown.indexOf(anchor), shown.indexOf(index)].sort((a, b) => a - b);
    chosen = new Set(shown.slice(from, to + 1));
  } else if (toggle) {
    if (chosen.has(index)) chosen.delete(index); else chosen.add(index);
    anchor = index;
  } else {
    chosen = new Set([index]);
    anchor = index;
  }
  showChosen();
}

const crcTable = Uint32Array.from({length: 256}, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(crc, bytes) {
  let c = ~crc >>> 0;
  for (let i = 0; i < bytes.length; ++i) c = crcTable[(c ^ bytes[i]) & 0xff] ^ (c >>> 8);
  return ~c >>> 0;
}

function dosTime(date) {
  return {
    time: (date.getHours() << 11) | (date.getMinutes() << 5) | (date.getSeconds() >> 1),
    date: ((Math.max(date.getFullYear(), 1980) - 1980) << 9) | ((date.getMonth() + 1) << 5) | date.getDate(),
  };
}

// A ZIP of stored (uncompressed) entries, names in UTF-8 (flag bit 11). Each
// entry is read whole before its local header is written, so the header
// carries its CRC-32 and sizes and no data descriptor is needed; its pieces
// go into a Blob of their own. Without ZIP64: under 4 GiB and 65,535 entries.
const ZIP_LIMIT = 0xffffffff;
let zipping = null;  // {cancelled} while a ZIP is being made

// A stored name as a ZIP holds it: a damaged or hostile archive's "..",
// "." and empty components and a drive's colon are left out, so that no unzip
// tool writes outside the folder it unpacks into (what extract refuses).
function zipEntryName(name) {
  const parts = name.split('/').map((part) => part.replace(/:/g, '_')).filter((part) => part && part !== '.' && part !== '..');
  return parts.length ? parts.join('/') : '_';
}

async function downloadSelection() {
  const list = rows.filter((row) => chosen.has(row.index));
  if (!list.length || zipping) return;
  const names = list.map((row) => utf8.encode(zipEntryName(row.fullName)));
  const total = list.reduce((sum, row, i) => sum + row.originalSize + 76 + 2 * names[i].length, 22);
  if (list.length >= 0xffff || total >= ZIP_LIMIT) {
    setStatus('error', `The selection is too large for a ZIP written here (${formatBytes(total)}, ${list.length} entries; the most is 4 GiB and 65,534 entries): choose fewer entries.`);
    return;
  }
  const job = zipping = {cancelled: false};
  showChosen();
  $('cancel').hidden = false;
  const stamp = dosTime(new Date());
  const parts = [];
  const central = [];
  let offset = 0;
  let done = 0;
  try {
    for (const [i, row] of list.entries()) {
      if (job.cancelled) { setStatus('cancelled', `Cancelled: no ZIP saved (${i} of ${list.length} entries were read).`); return; }
      const progress = (given) => setStatus('reading',
        `Zipping ${i + 1} of ${list.length}: ${row.fullName} (${formatBytes(given)} of ${formatBytes(row.originalSize)}); ${formatBytes(done + given)} in all`);
      progress(0);
      let read;
      try {
        read = await readEntry(row.index, {onPiece: progress});
      } catch (error) {
        setStatus('error', `No ZIP saved: ${row.fullName}: ${error.message}`);
        return;
      }
      if (job.cancelled) continue;  // said at the top of the next round
      let crc = 0;
      for (const part of read.parts) crc = crc32(crc, part);
      const name = names[i];
      const local = new DataView(new ArrayBuffer(30));
      local.setUint32(0, 0x04034b50, true);
      local.setUint16(4, 10, true);         // version needed: stored
      local.setUint16(6, 0x0800, true);     // names in UTF-8
      local.setUint16(8, 0, true);          // stored
      local.setUint16(10, stamp.time, true);
      local.setUint16(12, stamp.date, true);
      local.setUint32(14, crc, true);
      local.setUint32(18, read.bytes, true);
      local.setUint32(22, read.bytes, true);
      local.setUint16(26, name.length, true);
      local.setUint16(28, 0, true);
      parts.push(local.buffer, name, new Blob(read.parts));
      const record = new DataView(new ArrayBuffer(46));
      record.setUint32(0, 0x02014b50, true);
      record.setUint16(4, 0x031e, true);    // made by: 3.0, Unix
      record.setUint16(6, 10, true);
      record.setUint16(8, 0x0800, true);
      record.setUint16(10, 0, true);
      record.setUint16(12, stamp.time, true);
      record.setUint16(14, stamp.date, true);
      record.setUint32(16, crc, true);
      record.setUint32(20, read.bytes, true);
      record.setUint32(24, read.bytes, true);
      record.setUint16(28, name.length, true);
      record.setUint32(38, (0o100644 << 16) >>> 0, true);  // a plain file, rw-r--r--
      record.setUint32(42, offset, true);
      central.push(record.buffer, name);
      offset += 30 + name.length + read.bytes;
      done += read.bytes;
    }
    if (job.cancelled) { setStatus('cancelled', 'Cancelled: no ZIP saved.'); return; }
    const centralSize = central.reduce((sum, part) => sum + part.byteLength, 0);
    const end = new DataView(new ArrayBuffer(22));
    end.setUint32(0, 0x06054b50, true);
    end.setUint16(8, list.length, true);
    end.setUint16(10, list.length, true);
    end.setUint32(12, centralSize, true);
    end.setUint32(16, offset, true);
    const zipName = $('file').textContent.replace(/\.[^.]*$/, '') + '.zip';
    save(new Blob([...parts, ...central, end.buffer], {type: 'application/zip'}), zipName);
    setStatus('saved', `${list.length} ${list.length === 1 ? 'entry' : 'entries'} (${formatBytes(done)}) saved as ${zipName}.`);
  } finally {
    zipping = null;
    $('cancel').hidden = true;
    showChosen();
  }
}

worker.onmessage = (event) => {
  const message = event.data;
  if (message.piece) receivePiece(message.piece);
  else if (message.read) finishRead(message.read);
  else if (message.ready !== undefined) {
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
// A click or double-click on a row shows its entry; arrow keys move the selection.
$('entries').addEventListener('click', (event) => {
  const tr = event.target.closest('tbody tr');
  if (!tr) return;
  const index = Number(tr.dataset.index);
  choose(index, {toggle: event.ctrlKey || event.metaKey, range: event.shiftKey});
  if (index !== selected && chosen.has(index)) preview(index);
});
$('entries').addEventListener('dblclick', (event) => {
  const tr = event.target.closest('tbody tr');
  if (tr) preview(Number(tr.dataset.index));
});
document.addEventListener('keydown', (event) => {
  if (event.target === $('filter') || selected < 0 || (event.key !== 'ArrowDown' && event.key !== 'ArrowUp')) return;
  const shown = [...$('entries').tBodies[0].rows];
  const at = shown.findIndex((tr) => Number(tr.dataset.index) === selected);
  const next = shown[at + (event.key === 'ArrowDown' ? 1 : -1)];
  if (next) {
    event.preventDefault();
    next.scrollIntoView({block: 'nearest'});
    choose(Number(next.dataset.index), {range: event.shiftKey});
    preview(Number(next.dataset.index));
  }
});
$('download').addEventListener('click', () => { if (selected >= 0) download(selected); });
$('download-selection').addEventListener('click', downloadSelection);
$('cancel').addEventListener('click', () => { if (zipping) zipping.cancelled = true; });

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
