// The page in headless Chromium against the known-answer archives: serves
// web/dist and the archive folders from a static server of its own, opens
// every archive of the folders given (each with a manifest.json), compares
// the rows' names and sizes with the manifest, previews a text entry and an
// image, downloads an entry and compares its SHA-256 with the manifest, saves
// every entry as a ZIP checked with unzip -t, and opens damaged archives to
// see a reason. Prints one line per check; exits 1
// when one failed.
//   node --experimental-websocket browser-test.mjs DIST FOLDER...
import {spawnSync} from 'node:child_process';
import {createHash} from 'node:crypto';
import {createServer} from 'node:http';
import {existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {basename, extname, join, resolve} from 'node:path';
import {crc32, deflateSync} from 'node:zlib';
import {launch, sleep, until} from './devtools.mjs';

const [dist, ...folders] = process.argv.slice(2).map((p) => resolve(p));
if (!dist || !folders.length) {
  console.error('usage: browser-test.mjs DIST FOLDER...');
  process.exit(2);
}

const work = mkdtempSync(join(tmpdir(), 'web-test-'));
const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');

// Damaged archives, made from the first folder's: one cut to a few bytes, one
// of zeros, one whose index is cut off.
const damaged = join(work, 'damaged');
mkdirSync(damaged);
{
  const first = join(folders[0], readdirSync(folders[0]).find((n) => n.endsWith('.dat')));
  const bytes = readFileSync(first);
  writeFileSync(join(damaged, 'cut.dat'), bytes.subarray(0, 6));
  writeFileSync(join(damaged, 'zeros.dat'), Buffer.alloc(4096));
  writeFileSync(join(damaged, 'halved.dat'), bytes.subarray(0, bytes.length >> 1));
}

// An archive of the record-index layout with no header, made here, for the
// kinds of preview the known-answer archives lack: 32-byte records (signature
// 0xF388: stored as is; the 8.3 name complemented; stored size, original
// size, data offset), a zero record, then the data XORed with 0x12.
function recordArchive(files) {
  const table = Buffer.alloc(32 * (files.length + 1));
  let offset = table.length;
  files.forEach(([name, bytes], i) => {
    const record = table.subarray(32 * i);
    record.writeUInt16LE(0xf388, 0);
    Buffer.from(name, 'latin1').forEach((c, j) => { record[3 + j] = ~c & 0xff; });
    record.writeUInt32LE(bytes.length, 16);
    record.writeUInt32LE(bytes.length, 20);
    record.writeUInt32LE(offset, 24);
    offset += bytes.length;
  });
  return Buffer.concat([table, ...files.map(([, bytes]) => Buffer.from(bytes.map((b) => b ^ 0x12)))]);
}

function png(width, height) {
  const chunk = (type, data) => {
    const head = Buffer.alloc(8);
    head.writeUInt32BE(data.length, 0);
    head.write(type, 4, 'latin1');
    const tail = Buffer.alloc(4);
    tail.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
    return Buffer.concat([head, data, tail]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8);  // 8-bit RGB
  const scanlines = Buffer.alloc((1 + 3 * width) * height, 0x80);
  for (let y = 0; y < height; ++y) scanlines[y * (1 + 3 * width)] = 0;
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header), chunk('IDAT', deflateSync(scanlines)), chunk('IEND', Buffer.alloc(0))]);
}

function bmp(width, height) {
  const row = Math.ceil(3 * width / 4) * 4;
  const bytes = Buffer.alloc(54 + row * height, 0x40);
  bytes.write('BM', 0, 'latin1');
  bytes.writeUInt32LE(bytes.length, 2);
  bytes.writeUInt32LE(54, 10);
  bytes.writeUInt32LE(40, 14);
  bytes.writeInt32LE(width, 18);
  bytes.writeInt32LE(height, 22);
  bytes.writeUInt16LE(1, 26);
  bytes.writeUInt16LE(24, 28);
  bytes.writeUInt32LE(0, 30);
  bytes.writeUInt32LE(row * height, 34);
  return bytes;
}

function wave(samples) {
  const bytes = Buffer.alloc(44 + samples, 0x80);
  bytes.write('RIFF', 0, 'latin1');
  bytes.writeUInt32LE(36 + samples, 4);
  bytes.write('WAVEfmt ', 8, 'latin1');
  bytes.writeUInt32LE(16, 16);
  bytes.writeUInt16LE(1, 20);      // PCM
  bytes.writeUInt16LE(1, 22);      // mono
  bytes.writeUInt32LE(8000, 24);
  bytes.writeUInt32LE(8000, 28);
  bytes.writeUInt16LE(1, 32);
  bytes.writeUInt16LE(8, 34);
  bytes.write('data', 36, 'latin1');
  bytes.writeUInt32LE(samples, 40);
  return bytes;
}

// "東方 text" in code page 932, then a line break.
const cp932Text = Buffer.from([0x93, 0x8c, 0x95, 0xfb, 0x20, 0x74, 0x65, 0x78, 0x74, 0x0d, 0x0a]);
const made = join(work, 'made');
mkdirSync(made);
const madeFiles = [['PIC.PNG', png(5, 3)], ['PIC.BMP', bmp(4, 2)], ['SJIS.TXT', cp932Text], ['SOUND.WAV', wave(800)],
  ['BYTES.BIN', Buffer.from(Array.from({length: 300}, (_, i) => (i * 7) & 0xff))],
  // Larger than one of the reader's pieces: its pieces are joined in order.
  ['BIG.BIN', Buffer.from(Array.from({length: 1536 * 1024 + 5}, (_, i) => (i * 2654435761 >>> 13) & 0xff))]];
writeFileSync(join(made, 'kinds.dat'), recordArchive(madeFiles));
// An archive that opens with an entry whose stored bytes are damaged: pbg3.dat
// with 64 bytes in voice.wav's compressed data flipped.
const pbg3 = join(folders[0], 'pbg3.dat');
if (existsSync(pbg3)) {
  const bytes = readFileSync(pbg3);
  const at = Math.floor(bytes.length / 5);
  for (let i = at; i < at + 64; ++i) bytes[i] ^= 0x5a;
  writeFileSync(join(made, 'damaged-entry.dat'), bytes);
}

// The site: / is dist, /a/N/ the N-th archive folder, /damaged/ the damaged ones.
const roots = new Map([['', dist], ['damaged', damaged], ['made', made], ...folders.map((f, i) => [`a${i}`, f])]);
const types = {'.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.wasm': 'application/wasm'};
const server = createServer((request, response) => {
  const path = decodeURIComponent(new URL(request.url, 'http://x').pathname).split('/').filter(Boolean);
  const root = roots.get(path.length > 1 ? path[0] : '');
  const file = root && join(root, ...(path.length > 1 ? path.slice(1) : path));
  if (!file || path.includes('..') || !existsSync(file)) { response.writeHead(404); response.end(); return; }
  response.writeHead(200, {'Content-Type': types[extname(file)] ?? 'application/octet-stream'});
  response.end(readFileSync(file));
});
await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
const site = `http://127.0.0.1:${server.address().port}`;

let failures = 0;
const check = (ok, what, detail = '') => {
  if (!ok) ++failures;
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${what}${detail ? ': ' + detail : ''}`);
  return ok;
};

const exceptions = [];
const browser = await launch({onException: (text) => exceptions.push(text)});
const {call, evaluate} = browser;
const state = () => evaluate("document.getElementById('status')?.dataset.state");
const status = () => evaluate("document.getElementById('status').textContent");

async function openArchive(url) {
  await call('Page.navigate', {url: `${site}/index.html?archive=${encodeURIComponent(url)}`});
  await until(state, (s) => s === 'opened' || s === 'error');
  return {state: await state(), status: await status()};
}

async function previewRow(name) {
  const clicked = await evaluate(`(() => {
    const row = [...document.querySelectorAll('#entries tbody tr')].find((r) => r.dataset.name === ${JSON.stringify(name)});
    if (!row) return false;
    row.click();
    return true;
  })()`);
  if (!clicked) return {state: 'no row'};
  const pane = () => evaluate(`(() => { const p = document.getElementById('preview');
    return {state: p.dataset.state, kind: p.dataset.kind, encoding: p.dataset.encoding,
            name: document.getElementById('preview-name').textContent,
            note: document.getElementById('preview-note').textContent,
            text: p.querySelector('pre')?.textContent,
            width: p.querySelector('img')?.naturalWidth}; })()`);
  return until(pane, (p) => p.name === name && (p.state === 'shown' || p.state === 'error'), 15000);
}

let downloads = 0;
async function downloadSelected(name, button = 'download') {
  const folder = join(work, `download-${++downloads}`);
  mkdirSync(folder);
  await call('Page.setDownloadBehavior', {behavior: 'allow', downloadPath: folder});
  await evaluate(`document.getElementById('${button}').click()`);
  const saved = join(folder, basename(name));
  const done = await until(async () => existsSync(saved) && !readdirSync(folder).some((n) => n.endsWith('.crdownload')), (v) => v, 15000);
  await until(state, (s) => s !== 'reading', 15000);
  return done ? readFileSync(saved) : null;
}

// Every row chosen (a click on the first, a Shift-click on the last), saved
// as a ZIP; unzip -t checks it, and what unzip extracts is compared with the
// manifest.
async function checkSelectionZip(what, file, wanted) {
  const chosen = await evaluate(`(() => {
    const rows = document.querySelectorAll('#entries tbody tr');
    rows[0].dispatchEvent(new MouseEvent('click', {bubbles: true}));
    rows[rows.length - 1].dispatchEvent(new MouseEvent('click', {bubbles: true, shiftKey: true}));
    return document.querySelectorAll('#entries tbody tr[aria-selected="true"]').length;
  })()`);
  if (!check(chosen === wanted.length, `${what}: Shift-click chooses every row`, `${chosen} chosen`)) return;
  const zipName = file.replace(/\.[^.]*$/, '') + '.zip';
  const zip = await downloadSelected(zipName, 'download-selection');
  if (!check(zip !== null, `${what}: the selection downloads as ${zipName}`, await status())) return;
  const zipPath = join(work, `selection-${downloads}.zip`);
  writeFileSync(zipPath, zip);
  const env = {...process.env, LC_ALL: 'C.UTF-8'};
  const tested = spawnSync('unzip', ['-t', zipPath], {encoding: 'utf8', env});
  if (!check(tested.status === 0, `${what}: unzip -t passes the selection's ZIP`, (tested.stdout + tested.stderr).trim().split('\n').pop())) return;
  const into = join(work, `unzipped-${downloads}`);
  const unzipped = spawnSync('unzip', ['-q', '-d', into, zipPath], {encoding: 'utf8', env});
  const wrong = wanted.filter(([n, e]) => {
    const path = join(into, ...n.split('/'));
    return unzipped.status !== 0 || !existsSync(path) || sha256(readFileSync(path)) !== e.sha256;
  }).map(([n]) => n);
  check(!wrong.length, `${what}: the ZIP holds the ${wanted.length} entries as the manifest`, `${wrong.join(', ')} ${unzipped.stderr}`.trim());
}

const textLike = (name) => /\.txt$/i.test(name);
const started = Date.now();
try {
  for (const [i, folder] of folders.entries()) {
    const manifest = JSON.parse(readFileSync(join(folder, 'manifest.json'), 'utf8'));
    for (const [name, expected] of Object.entries(manifest)) {
      const file = readdirSync(folder).find((n) => n.replace(/\.[^.]+$/, '') === name && n !== 'manifest.json');
      if (!file) { check(false, `${basename(folder)}/${name}`, 'no archive beside the manifest'); continue; }
      const what = `${basename(folder)}/${file}`;
      const opened = await openArchive(`a${i}/${file}`);
      if (!check(opened.state === 'opened', `${what} opens`, opened.status)) continue;
      const rows = await evaluate(`[...document.querySelectorAll('#entries tbody tr')].map((r) => [r.dataset.name, Number(r.dataset.size), r.cells[0].textContent])`);
      const badNames = rows.filter(([n, , cell]) => cell !== n.split('/').pop()).map(([n, , cell]) => `${cell} for ${n}`);
      check(!badNames.length, `${what}: the Name column shows each name, code page 932 decoded`, badNames.join(', '));
      const listed = new Map(rows.map(([n, size]) => [n, size]));
      const wanted = Object.entries(expected.entries);
      const wrong = wanted.filter(([n, e]) => listed.get(n) !== e.size).map(([n, e]) => `${n} (${listed.has(n) ? listed.get(n) : 'missing'}, not ${e.size})`);
      const extra = rows.filter(([n]) => !(n in expected.entries)).map(([n]) => n);
      check(!wrong.length && !extra.length && rows.length === wanted.length, `${what} lists ${wanted.length} names and sizes`,
        [...wrong, ...extra.map((n) => `${n} not in the manifest`)].join(', '));

      // A text entry: previewed as text, saved, its bytes as the manifest has them, the pane's text their decoding.
      const text = wanted.find(([n, e]) => textLike(n) && e.size > 0);
      if (text) {
        const [n, e] = text;
        const shown = await previewRow(n);
        if (check(shown.state === 'shown' && shown.kind === 'text', `${what}: ${n} previews as text`, `${shown.state} ${shown.kind ?? ''} ${shown.note ?? ''}`)) {
          const bytes = await downloadSelected(n);
          if (check(bytes !== null, `${what}: ${n} downloads`, await status())) {
            check(bytes.length === e.size && sha256(bytes) === e.sha256, `${what}: ${n} downloaded, SHA-256 as the manifest`, `${bytes.length} bytes, ${sha256(bytes)}`);
            const encoding = shown.encoding?.startsWith('UTF-8') ? 'utf-8' : 'shift_jis';
            const decoded = new TextDecoder(encoding).decode(bytes).replace(/^\ufeff/, '');
            check(shown.text === decoded, `${what}: ${n} preview shows its text (${shown.encoding})`);
          }
        }
      }
      await checkSelectionZip(what, file, wanted);
      // An image entry is shown, or said to be none the browser shows (the fixtures' .jpg is a JFIF
      // header over noise), and its bytes are the manifest's.
      for (const [n, e] of wanted.filter(([n]) => /\.(png|jpe?g|gif|bmp)$/i.test(n))) {
        const shown = await previewRow(n);
        check(shown.state === 'shown' && ((shown.kind === 'image' && shown.width > 0) || (shown.kind === 'hex' && /^Not an image/.test(shown.note))),
          `${what}: ${n} previews as an image or says it is none`, `${shown.kind ?? ''} ${shown.note ?? ''}`);
        const bytes = await downloadSelected(n);
        check(bytes !== null && sha256(bytes) === e.sha256, `${what}: ${n} downloaded, SHA-256 as the manifest`);
      }
    }
  }
  // Each kind of preview, from the archive made here.
  {
    const opened = await openArchive('made/kinds.dat');
    if (check(opened.state === 'opened', 'made/kinds.dat opens', opened.status)) {
      const expect = {'PIC.PNG': ['image', 5], 'PIC.BMP': ['image', 4], 'SJIS.TXT': ['text'], 'SOUND.WAV': ['audio'], 'BYTES.BIN': ['hex']};
      for (const [name, [kind, width]] of Object.entries(expect)) {
        const shown = await previewRow(name);
        const ok = shown.state === 'shown' && shown.kind === kind && (width === undefined || shown.width === width);
        check(ok, `made/kinds.dat: ${name} previews as ${kind}`, `${shown.state} ${shown.kind ?? ''} ${shown.width ?? ''} ${shown.note ?? ''}`);
        if (name === 'SJIS.TXT') check(shown.text === '\u6771\u65b9 text\r\n' && /932/.test(shown.encoding), 'made/kinds.dat: SJIS.TXT decodes from code page 932', JSON.stringify([shown.text, shown.encoding]));
        if (name === 'BYTES.BIN') check(shown.text?.startsWith('00000000  00 07 0e 15'), 'made/kinds.dat: BYTES.BIN shows as hex', shown.text?.split('\n')[0]);
      }
      const bytes = await downloadSelected('BYTES.BIN');
      check(bytes !== null && bytes.equals(madeFiles[4][1]), 'made/kinds.dat: BYTES.BIN downloads as made');
      const big = await previewRow('BIG.BIN');
      check(big.kind === 'hex' && /the first 64\.0 KiB shown/.test(big.note), 'made/kinds.dat: BIG.BIN shows its first 64 KiB as hex', big.note);
      const bigBytes = await downloadSelected('BIG.BIN');
      check(bigBytes !== null && bigBytes.equals(madeFiles[5][1]), 'made/kinds.dat: BIG.BIN (1.5 MiB) downloads as made', bigBytes && `${bigBytes.length} bytes`);
    }
  }
  {
    // Names a damaged or hostile archive may hold go into a ZIP inside its folder.
    const cases = [['../UP.TXT', 'UP.TXT'], ['/ROOT.TXT', 'ROOT.TXT'], ['C:/DRIVE.TXT', 'C_/DRIVE.TXT'], ['a/./../b', 'a/b'], ['..', '_'],
      ['data/stage.txt', 'data/stage.txt']];
    const named = await evaluate(`${JSON.stringify(cases.map(([n]) => n))}.map((n) => zipEntryName(n))`);
    const wrong = cases.filter(([, inside], i) => named?.[i] !== inside).map(([n], i) => `${n} as ${named?.[i]}`);
    check(!wrong.length, 'a ZIP holds every name inside its folder', wrong.join(', '));
  }
  if (existsSync(join(made, 'damaged-entry.dat'))) {
    const opened = await openArchive('made/damaged-entry.dat');
    if (check(opened.state === 'opened', 'made/damaged-entry.dat opens', opened.status)) {
      const shown = await previewRow('voice.wav');
      check(shown.state === 'error' && /damaged/.test(shown.note), 'made/damaged-entry.dat: voice.wav is not previewed, with the reason', shown.note);
      await evaluate("document.getElementById('download').click()");
      const told = await until(status, (s) => /not saved/.test(s), 10000);
      check(await state() === 'error' && /voice\.wav was not saved: .*damaged/.test(told), 'made/damaged-entry.dat: voice.wav is not downloaded, with the reason', told);
      const other = await previewRow('readme.txt');
      check(other.state === 'shown' && other.kind === 'text', 'made/damaged-entry.dat: readme.txt still previews', other.note);
      check(await state() === 'opened', 'made/damaged-entry.dat: the status leaves the error once another entry is shown', await status());
    }
  }
  for (const file of readdirSync(damaged)) {
    const opened = await openArchive(`damaged/${file}`);
    check(opened.state === 'error' && opened.status.length > file.length + 2, `damaged/${file} is refused with a reason`, opened.status);
  }
  check(exceptions.length === 0, 'no exception in the page', exceptions.join(' | '));
} catch (error) {
  check(false, 'the test ran to its end', error.message);
} finally {
  await browser.close();
  server.close();
  rmSync(work, {recursive: true, force: true});
}
console.log(`${failures ? failures + ' failed' : 'all passed'} in ${((Date.now() - started) / 1000).toFixed(1)} s`);
process.exit(failures ? 1 : 0);
