// Opens archives for the page. The File is mounted with WORKERFS, so the
// module reads it in pieces as it needs them (FileReaderSync underneath):
// an archive of any size never has to be copied into memory whole.
'use strict';
importScripts('quillmere.js');

const MOUNT = '/archive';
// qm_entry on wasm32: size_t size; three char pointers; two uint64 sizes.
const ENTRY = {bytes: 32, storedName: 4, name: 8, type: 12, originalSize: 16, storedSize: 24};

let modulePromise = null;
let archive = 0;  // the open qm_archive*, 0 when none

function loadModule() {
  if (!modulePromise) modulePromise = createQuillmere({locateFile: (path) => path});
  return modulePromise;
}

function cString(Module, text) {
  const length = Module.lengthBytesUTF8(text) + 1;
  const pointer = Module._malloc(length);
  Module.stringToUTF8(text, pointer, length);
  return pointer;
}

function uint64At(Module, pointer) {
  const low = Module.getValue(pointer, 'i32') >>> 0;
  const high = Module.getValue(pointer + 4, 'i32') >>> 0;
  return high * 4294967296 + low;
}

// The stored name's raw bytes: code page 932, whose trail bytes may be 0x5C.
function rawBytes(Module, pointer) {
  const bytes = [];
  for (let p = pointer; ; ++p) {
    const b = Module.getValue(p, 'i8') & 0xff;
    if (b === 0) break;
    bytes.push(b);
  }
  return bytes;
}

function lastError(Module) {
  return Module.UTF8ToString(Module._qm_last_error());
}

function closeArchive(Module) {
  if (archive) Module._qm_close(archive);
  archive = 0;
  try {
    Module.FS.unmount(MOUNT);
  } catch (e) {
    // nothing was mounted
  }
}

function listEntries(Module) {
  const count = Module._qm_entry_count(archive) >>> 0;
  const info = Module._malloc(ENTRY.bytes);
  const entries = [];
  try {
    for (let i = 0; i < count; ++i) {
      Module.setValue(info, ENTRY.bytes, 'i32');
      if (Module._qm_entry_info(archive, i, info) !== 0) throw new Error(lastError(Module));
      entries.push({
        index: i,
        stored: rawBytes(Module, Module.getValue(info + ENTRY.storedName, 'i32')),
        name: Module.UTF8ToString(Module.getValue(info + ENTRY.name, 'i32')),
        type: Module.UTF8ToString(Module.getValue(info + ENTRY.type, 'i32')),
        size: uint64At(Module, info + ENTRY.originalSize),
        storedSize: uint64At(Module, info + ENTRY.storedSize),
      });
    }
  } finally {
    Module._free(info);
  }
  return entries;
}

async function open(file) {
  const Module = await loadModule();
  closeArchive(Module);
  try {
    Module.FS.mkdir(MOUNT);
  } catch (e) {
    // made by an earlier archive
  }
  // The file keeps its name: keys are chosen by it as the command line does.
  Module.FS.mount(Module.FS.filesystems.WORKERFS, {files: [file]}, MOUNT);
  const path = cString(Module, MOUNT + '/' + file.name);
  const handle = Module._malloc(4);
  try {
    const status = Module._qm_open(path, 0, handle);
    if (status !== 0) throw new Error(lastError(Module));
    archive = Module.getValue(handle, 'i32');
  } finally {
    Module._free(handle);
    Module._free(path);
  }
  return {
    file: file.name,
    bytes: file.size,
    format: Module.UTF8ToString(Module._qm_format(archive)),
    keys: Module.UTF8ToString(Module._qm_keys(archive)),
    keysBasis: Module._qm_keys_basis_of(archive),
    entries: listEntries(Module),
    memory: Module.HEAP8.length,  // the module's memory: a large archive must not grow it
  };
}

// --- Reading an entry: qm_read hands its bytes in pieces to a function of
// the module's table; each piece is copied out and posted to the page as it
// comes, so the worker never holds an entry whole. ---

const QM_ERROR_CANCELLED = 4;
const QM_ERROR_KEYS = 5;
let reading = null;       // {id, limit, given}: the read qm_read is feeding
let writePointer = 0;     // the qm_write_fn, made once

function writePiece(Module, user, bytes, count) {
  if (!reading) return 1;
  let take = count;
  if (reading.limit !== undefined) take = Math.min(count, reading.limit - reading.given);
  if (take > 0) {
    // A copy: the module's memory may grow (and move) before the page looks.
    const piece = Module.HEAPU8.slice(bytes, bytes + take).buffer;
    self.postMessage({piece: {id: reading.id, bytes: piece}}, [piece]);
    reading.given += take;
  }
  // Past the limit asked for: stop, which qm_read answers as cancelled.
  return reading.limit !== undefined && reading.given >= reading.limit && count > 0 ? 1 : 0;
}

async function read(request) {
  const Module = await loadModule();
  if (!archive) throw new Error('no archive is open');
  if (!writePointer) writePointer = Module.addFunction((user, bytes, count) => writePiece(Module, user, bytes, count >>> 0), 'iiii');
  reading = {id: request.id, limit: request.limit, given: 0};
  try {
    const status = Module._qm_read(archive, request.index, writePointer, 0);
    const given = reading.given;
    if (status === 0) return {id: request.id, bytes: given, complete: true};
    if (status === QM_ERROR_CANCELLED && request.limit !== undefined && given >= request.limit)
      return {id: request.id, bytes: given, complete: false};
    if (status === QM_ERROR_KEYS)
      return {id: request.id, bytes: given, complete: true, warning: lastError(Module)};
    throw new Error(lastError(Module));
  } finally {
    reading = null;
  }
}

self.onmessage = async (event) => {
  const request = event.data;
  if (request.open) {
    try {
      const opened = await open(request.open);
      self.postMessage({opened});
    } catch (error) {
      self.postMessage({failed: {file: request.open.name, message: String(error && error.message || error)}});
    }
  } else if (request.read) {
    try {
      self.postMessage({read: await read(request.read)});
    } catch (error) {
      self.postMessage({read: {id: request.read.id, error: String(error && error.message || error)}});
    }
  }
};

loadModule().then(
  (Module) => self.postMessage({ready: Module.UTF8ToString(Module._qm_version())}),
  (error) => self.postMessage({failed: {message: 'the module did not load: ' + error}}));
