"""Quillmere for Python: open the data archives of a family of games, list
what they store and read it, over Quillmere's C library.

    import quillmere

    with quillmere.open("th08.dat") as archive:
        print(archive.format, archive.keys)
        for entry in archive:
            print(entry.name, entry.size)
        data = archive["script/stage1.txt"].read()
        with archive["bgm/th08_01.wav"].open() as f:   # read in pieces
            head = f.read(44)

    # A new archive from a folder, or a repack like an original:
    quillmere.create("new.dat", "files", game="th08")
    summary = quillmere.create("th08.dat", "th08", like="original/th08.dat", paths=["new.txt"])

Failures raise quillmere.Error (or one of its kinds) with the library's text.
"""

import ctypes
import io
import os
import threading
import warnings

from . import _library as _c
from ._version import __version__

__all__ = [
    "open",
    "open_bytes",
    "create",
    "CreateSummary",
    "Archive",
    "Entry",
    "Summary",
    "Error",
    "ArgumentError",
    "OpenError",
    "EntryError",
    "CancelledError",
    "KeysError",
    "WriteError",
    "KeysWarning",
    "library_version",
]

# Status codes of the C interface.
_OK, _ARGUMENT, _OPEN, _ENTRY, _CANCELLED, _KEYS, _WRITE, _MEMORY, _INTERNAL = range(9)


class Error(Exception):
    """A failure of the library: its text, and the C status as .status."""

    def __init__(self, text, status=_INTERNAL):
        super().__init__(text)
        self.status = status


class ArgumentError(Error, ValueError):
    """An option or argument that names nothing, or does not fit the archive."""


class OpenError(Error, OSError):
    """The file cannot be read, is no archive Quillmere reads, or is damaged."""


class EntryError(Error):
    """An entry that does not decode soundly."""


class CancelledError(Error):
    """A run stopped because a callback asked it to."""


class KeysError(Error):
    """A repack whose original's keys are not certain: new entries would be written with a guess."""


class WriteError(Error, OSError):
    """A file to store could not be read, or the archive could not be written."""


class KeysWarning(UserWarning):
    """Bytes read that depend on a key table nothing settled: they may be wrong."""


_KINDS = {_ARGUMENT: ArgumentError, _OPEN: OpenError, _ENTRY: EntryError, _CANCELLED: CancelledError, _WRITE: WriteError,
          _MEMORY: MemoryError}


def _text(value):
    return value.decode("utf-8", "replace") if value is not None else ""


def _check(status):
    """Raises for a failed status; warns for keys in doubt; answers True when the call was sound."""
    if status == _OK:
        return True
    text = _text(_c.qm_last_error())
    if status == _KEYS:
        warnings.warn(text, KeysWarning, stacklevel=3)
        return False
    kind = _KINDS.get(status, Error)
    if kind is MemoryError:
        raise MemoryError(text)
    raise kind(text, status)


def _path(value):
    """A path or text as the library takes it: UTF-8 bytes (the file system's own bytes on POSIX)."""
    encoded = value.encode("utf-8", "surrogateescape") if isinstance(value, str) else os.fsencode(value)
    if b"\0" in encoded:
        raise ValueError("embedded null byte")  # it would end the text there: another path
    return encoded


def _strings(values):
    values = [_path(v) for v in values or ()]
    array = (ctypes.c_char_p * max(1, len(values)))(*values)
    return array, len(values)


def _word(value, what):
    """A game id, format, key table or table name as the library takes it."""
    if value is None or value == "":
        return None
    if not isinstance(value, str):
        raise TypeError("%s must be a str such as 'th08', not %s" % (what, type(value).__name__))
    return _path(value)


def _options(game, keys, pbgz_table, names, rsa_moduli):
    options = _c.OpenOptions()
    options.size = ctypes.sizeof(options)
    options.game = _word(game, "game")
    options.keys = _word(keys, "keys")
    options.pbgz_table = _word(pbgz_table, "pbgz_table")
    if isinstance(names, (str, bytes, os.PathLike)):
        names = [names]
    if isinstance(rsa_moduli, str):
        rsa_moduli = [rsa_moduli]
    lists, options.name_list_count = _strings(names)
    moduli, options.rsa_modulus_count = _strings(rsa_moduli)
    options.name_lists = ctypes.cast(lists, ctypes.POINTER(ctypes.c_char_p))
    options.rsa_moduli = ctypes.cast(moduli, ctypes.POINTER(ctypes.c_char_p))
    return options, (lists, moduli)  # the arrays must live as long as the call


def open(path, game=None, keys=None, pbgz_table=None, names=None, rsa_moduli=None):  # noqa: A001 (as io.open)
    """Opens the archive at path. As the command line's options: game ("th08"),
    keys (a key table or game id), pbgz_table ("eiyashou", "alternative",
    "th08tr"), names (name lists for archives that store only hashes),
    rsa_moduli (hex strings for TFPK archives of other games)."""
    options, keep = _options(game, keys, pbgz_table, names, rsa_moduli)
    handle = _c.archive_p()
    _check(_c.qm_open(_path(path), ctypes.byref(options), ctypes.byref(handle)))
    del keep
    return Archive(handle, os.fspath(path))


def create(archive, folder, *, game=None, format=None, keys=None, like=None, paths=None, add_new=False, raw_names=False,
           progress=None, **like_options):  # noqa: A002 (format, as the command line's option)
    """Writes the archive from the files under folder, as `quillmere create`
    does: the archive appears whole or not at all. A new archive takes game
    ("th08"), or format ("PBG4") and keys; a repack takes like, the original
    whose format, keys, order and names it keeps (opened with like_options:
    keys, pbgz_table, names, rsa_moduli, as for open), storing its entries
    from the files extract would write them to, then the files it lacks that
    paths name, or every one with add_new. paths of a new archive: files and
    folders to store (all of folder without any). progress, if given, is
    called as progress(name, state, done) with state "started", "running"
    or "written"; a true answer cancels (CancelledError, nothing written).
    Returns a CreateSummary; raises ArgumentError (options, missing files),
    OpenError (the original), KeysError (the original's keys are not
    certain), WriteError."""
    open_options = None
    keep = None
    unknown = set(like_options) - {"keys", "pbgz_table", "names", "rsa_moduli"}
    if unknown:
        raise TypeError("create() got unexpected keyword arguments: " + ", ".join(sorted(unknown)))
    if like_options and like is None:
        raise TypeError("create() takes " + ", ".join(sorted(like_options)) + " only with like (the original they open)")
    if like_options:
        unknown = set(like_options) - {"keys", "pbgz_table", "names", "rsa_moduli"}
        if unknown:
            raise TypeError("create() got unexpected keyword arguments: " + ", ".join(sorted(unknown)))
        open_options, keep = _options(None, like_options.get("keys"), like_options.get("pbgz_table"),
                                      like_options.get("names"), like_options.get("rsa_moduli"))
    if isinstance(paths, (str, bytes, os.PathLike)):
        paths = [paths]
    path_array, path_count = _strings(paths)
    options = _c.CreateOptions()
    options.size = ctypes.sizeof(options)
    options.game = _word(game, "game")
    options.format = _word(format, "format")
    options.keys = _word(keys, "keys")
    options.like = _path(like) if like is not None else None
    options.like_options = ctypes.pointer(open_options) if open_options is not None else None
    options.paths = ctypes.cast(path_array, ctypes.POINTER(ctypes.c_char_p))
    options.path_count = path_count
    options.add_new = int(bool(add_new))
    options.raw_names = int(bool(raw_names))
    summary = _c.CreateSummary()
    summary.size = ctypes.sizeof(summary)
    failure = []

    def told(user, index, outcome, done, text):
        try:
            state = "written" if outcome == 1 else "started" if done == 0 else "running"
            return 1 if progress(_text(text), state, done) else 0
        except BaseException as error:  # noqa: B902 (raised again once the run is over)
            failure.append(error)
            return 1

    callback = _c.PROGRESS(told) if progress else _c.PROGRESS()
    status = _c.qm_create(_path(archive), _path(folder), ctypes.byref(options), callback, None, ctypes.byref(summary))
    del keep
    if failure:
        raise failure[0]
    result = CreateSummary(summary.entries, summary.reused, summary.added, summary.left_out, summary.input_bytes,
                           summary.archive_bytes, _text(summary.notes) if status == _OK else "")
    if status == _KEYS:
        raise KeysError(_text(_c.qm_last_error()), status)
    _check(status)
    return result


class CreateSummary:
    """What create wrote: entries, reused (unchanged entries copied from the
    original), added and left_out (files the original lacks, put in or not),
    input_bytes, archive_bytes, and notes: the lines the command line prints
    before writing (files left out, files added), as a list."""

    def __init__(self, entries, reused, added, left_out, input_bytes, archive_bytes, notes):
        self.entries, self.reused, self.added, self.left_out = entries, reused, added, left_out
        self.input_bytes, self.archive_bytes = input_bytes, archive_bytes
        self.notes = notes.split("\n") if notes else []

    def __repr__(self):
        return "<quillmere.CreateSummary entries=%d reused=%d added=%d left_out=%d archive_bytes=%d>" % (
            self.entries, self.reused, self.added, self.left_out, self.archive_bytes)


def open_bytes(data, game=None, keys=None, pbgz_table=None, names=None, rsa_moduli=None):
    """Opens an archive held in memory (bytes, bytearray or any buffer)."""
    if isinstance(data, (int, str)):
        raise TypeError("open_bytes() takes the archive's bytes (bytes, bytearray or a buffer), not %s" % type(data).__name__)
    options, keep = _options(game, keys, pbgz_table, names, rsa_moduli)
    held = bytes(data)
    handle = _c.archive_p()
    _check(_c.qm_open_memory(held, len(held), ctypes.byref(options), ctypes.byref(handle)))
    del keep
    archive = Archive(handle, "<bytes>")
    archive._held = held  # read in place for as long as the archive is open
    return archive


class Archive:
    """An open archive: iterate over it for its entries, index it by number or name.
    It may be shared between threads: its calls into the library take turns.
    An archive opened from bytes reads a stream (entry.open()) through its
    own reader: while one is open, its other reads, tests and extractions
    raise ArgumentError ("busy"); an archive opened from a path has none
    of that limit."""

    def __init__(self, handle, path):
        self._handle = handle
        self._held = None
        self.path = path
        self._entries = None
        self._lock = threading.Lock()  # the library takes one call on a handle at a time

    def close(self):
        if self._handle:
            _c.qm_close(self._handle)
            self._handle = None

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()

    def __del__(self):
        try:
            self.close()
        except Exception:
            pass

    def _live(self):
        if not self._handle:
            raise ValueError("the archive is closed")
        return self._handle

    @property
    def format(self):
        """The format's name: "PBG3", "PBGZ", "THA1", "CGA", "TFPK", ..."""
        return _text(_c.qm_format(self._live()))

    @property
    def keys(self):
        """The keys line `quillmere info` prints."""
        return _text(_c.qm_keys(self._live()))

    @property
    def keys_settled(self):
        """False when nothing decided the keys: some entries may read wrong."""
        return _c.qm_keys_basis_of(self._live()) != 4

    def entries(self):
        if self._entries is None:
            self._entries = [Entry(self, i) for i in range(_c.qm_entry_count(self._live()))]
        return self._entries

    def __len__(self):
        return len(self.entries())

    def __iter__(self):
        return iter(self.entries())

    def __contains__(self, key):
        if isinstance(key, Entry):
            return key.archive is self
        return any(entry.name == key for entry in self.entries())

    def __getitem__(self, key):
        if isinstance(key, int):
            return self.entries()[key]
        for entry in self.entries():
            if entry.name == key:
                return entry
        raise KeyError(key)

    def extract(self, dest, patterns=None, ignore_case=False, threads=0, progress=None):
        """Extracts the entries whose names match one of the patterns (all
        without any) under dest, as `quillmere extract` does: files appear
        whole or not at all, nothing is written outside dest. progress, if
        given, is called as progress(entry, state, done, text) with state
        "started", "running", "written", "failed" or "cancelled"; a true
        answer cancels the run. Returns a Summary; raises EntryError when an
        entry failed (with the summary as .summary), CancelledError when
        cancelled; warns KeysWarning when entries depend on unsettled keys."""
        return self._run(lambda s, p, u, out: _c.qm_extract(self._live(), _path(dest), s, p, u, out), patterns, ignore_case, threads, progress)

    def test(self, patterns=None, ignore_case=False, threads=0, progress=None):
        """Decodes the selected entries, writing nothing; as extract."""
        return self._run(lambda s, p, u, out: _c.qm_test(self._live(), s, p, u, out), patterns, ignore_case, threads, progress)

    def _run(self, call, patterns, ignore_case, threads, progress):
        if not isinstance(threads, int) or isinstance(threads, bool) or threads < 0:
            raise ValueError("threads must be 0 (one per core) or more, not %r" % (threads,))
        if isinstance(patterns, (str, bytes)):
            patterns = [patterns]
        array, count = _strings(patterns)
        selection = _c.Selection(ctypes.sizeof(_c.Selection), ctypes.cast(array, ctypes.POINTER(ctypes.c_char_p)), count, int(bool(ignore_case)), threads)
        summary = _c.Summary()
        summary.size = ctypes.sizeof(summary)
        states = {0: "running", 1: "written", 2: "failed", 3: "cancelled"}
        failure = []

        def told(user, index, outcome, done, text):
            try:
                state = "started" if outcome == 0 and done == 0 else states.get(outcome, "running")
                return 1 if progress(self.entries()[index], state, done, _text(text)) else 0
            except BaseException as error:  # noqa: B902 (raised again once the run is over)
                failure.append(error)
                return 1

        callback = _c.PROGRESS(told) if progress else _c.PROGRESS()
        self.entries()  # made before the run: its callbacks come from other threads, which must not wait for the lock
        with self._lock:
            status = call(ctypes.byref(selection), callback, None, ctypes.byref(summary))
        if failure:
            raise failure[0]
        result = Summary(summary.done, summary.failed, summary.cancelled, summary.keys_in_doubt)
        try:
            _check(status)
        except Error as error:
            error.summary = result
            raise
        return result

    def __repr__(self):
        state = "%s, %d entries" % (self.format, len(self)) if self._handle else "closed"
        return "<quillmere.Archive %r (%s)>" % (self.path, state)


class Summary:
    """What a run did: done (entries written, or sound when testing), failed, cancelled, keys_in_doubt."""

    def __init__(self, done, failed, cancelled, keys_in_doubt):
        self.done, self.failed, self.cancelled, self.keys_in_doubt = done, failed, cancelled, keys_in_doubt

    def __repr__(self):
        return "<quillmere.Summary done=%d failed=%d cancelled=%d keys_in_doubt=%d>" % (
            self.done, self.failed, self.cancelled, self.keys_in_doubt)


class Entry:
    """One stored file: name (str, '/' between folders), stored_name (bytes as
    stored), size, stored_size, type; read() or open() for its bytes."""

    def __init__(self, archive, index):
        self.archive = archive
        self.index = index
        info = _c.Entry()
        info.size = ctypes.sizeof(info)
        with archive._lock:
            _check(_c.qm_entry_info(archive._live(), index, ctypes.byref(info)))
        self.stored_name = info.stored_name
        self.name = _text(info.name)
        self.type = _text(info.type)
        self.size = info.original_size
        self.stored_size = info.stored_size

    def read(self):
        """The whole entry, as bytes (grown as it decodes, never sized by what the archive claims)."""
        pieces = []

        def take(user, bytes_, count):
            pieces.append(ctypes.string_at(bytes_, count))
            return 0

        with self.archive._lock:
            status = _c.qm_read(self.archive._live(), self.index, _c.WRITE(take), None)
        _check(status)
        return b"".join(pieces)

    def open(self):
        """A file-like object reading the entry in pieces: it is never held whole."""
        return io.BufferedReader(_EntryStream(self), buffer_size=1 << 16)

    def __repr__(self):
        return "<quillmere.Entry %r, %d bytes>" % (self.name, self.size)


class _EntryStream(io.RawIOBase):
    def __init__(self, entry):
        super().__init__()
        self._entry = entry  # keeps the archive open while the stream reads
        self._stream = _c.stream_p()
        with entry.archive._lock:
            _check(_c.qm_stream_open(entry.archive._live(), entry.index, ctypes.byref(self._stream)))

    def readable(self):
        return True

    def readinto(self, buffer):
        if not self._stream:
            raise ValueError("the entry stream is closed")
        view = memoryview(buffer).cast("B")
        if len(view) == 0:
            return 0
        target = (ctypes.c_char * len(view)).from_buffer(view)
        got = ctypes.c_size_t()
        status = _c.qm_stream_read(self._stream, target, len(view), ctypes.byref(got))
        if status == _KEYS and getattr(self, "_keys_told", False):
            return got.value  # the end, again: said once
        self._keys_told = status == _KEYS
        _check(status)
        return got.value

    def close(self):
        if getattr(self, "_stream", None):
            _c.qm_stream_close(self._stream)
            self._stream = None
        super().close()


def library_version():
    """The C library's version ("0.1.0")."""
    return _text(_c.qm_version())
