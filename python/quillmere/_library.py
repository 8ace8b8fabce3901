"""Finds and loads Quillmere's C library, and declares its functions."""

import ctypes
import ctypes.util
import os
import sys

INTERFACE_VERSION = 1


def _candidates():
    given = os.environ.get("QUILLMERE_LIBRARY")
    if given:
        yield given
        return
    here = os.path.dirname(os.path.abspath(__file__))
    names = {"win32": ["quillmere.dll"], "darwin": ["libquillmere.dylib"]}.get(sys.platform, ["libquillmere.so"])
    for name in names:
        yield os.path.join(here, name)  # bundled by pip install from a clone with a build
    found = ctypes.util.find_library("quillmere")  # installed with cmake --install
    if found:
        yield found
    for name in names:
        yield name


def _load():
    tried = []
    for candidate in _candidates():
        if os.path.isabs(candidate) and not os.path.exists(candidate):
            tried.append(candidate)
            continue
        try:
            return ctypes.CDLL(candidate)
        except OSError as error:
            tried.append("%s (%s)" % (candidate, error))
    raise ImportError(
        "cannot find Quillmere's C library (libquillmere); build it and install it with cmake --install, "
        "or set QUILLMERE_LIBRARY to its path. Tried: " + "; ".join(tried)
    )


lib = _load()

c_size = ctypes.c_size_t
c_str = ctypes.c_char_p
c_status = ctypes.c_int


class OpenOptions(ctypes.Structure):
    _fields_ = [
        ("size", c_size),
        ("game", c_str),
        ("keys", c_str),
        ("pbgz_table", c_str),
        ("name_lists", ctypes.POINTER(c_str)),
        ("name_list_count", c_size),
        ("rsa_moduli", ctypes.POINTER(c_str)),
        ("rsa_modulus_count", c_size),
    ]


class Entry(ctypes.Structure):
    _fields_ = [
        ("size", c_size),
        ("stored_name", c_str),
        ("name", c_str),
        ("type", c_str),
        ("original_size", ctypes.c_uint64),
        ("stored_size", ctypes.c_uint64),
    ]


class Selection(ctypes.Structure):
    _fields_ = [
        ("size", c_size),
        ("patterns", ctypes.POINTER(c_str)),
        ("pattern_count", c_size),
        ("ignore_case", ctypes.c_int),
        ("threads", ctypes.c_uint),
    ]


class Summary(ctypes.Structure):
    _fields_ = [("size", c_size), ("done", c_size), ("failed", c_size), ("cancelled", c_size), ("keys_in_doubt", c_size)]


class CreateOptions(ctypes.Structure):
    _fields_ = [
        ("size", c_size),
        ("game", c_str),
        ("format", c_str),
        ("keys", c_str),
        ("like", c_str),
        ("like_options", ctypes.POINTER(OpenOptions)),
        ("paths", ctypes.POINTER(c_str)),
        ("path_count", c_size),
        ("add_new", ctypes.c_int),
        ("raw_names", ctypes.c_int),
    ]


class CreateSummary(ctypes.Structure):
    _fields_ = [
        ("size", c_size),
        ("entries", c_size),
        ("reused", c_size),
        ("added", c_size),
        ("left_out", c_size),
        ("input_bytes", ctypes.c_uint64),
        ("archive_bytes", ctypes.c_uint64),
        ("notes", c_str),
    ]


WRITE = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p, c_size)
PROGRESS = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, c_size, ctypes.c_int, ctypes.c_uint64, c_str)


def _declare(name, result, *arguments):
    function = getattr(lib, name)
    function.restype = result
    function.argtypes = list(arguments)
    return function


archive_p = ctypes.c_void_p
stream_p = ctypes.c_void_p

qm_last_error = _declare("qm_last_error", c_str)
qm_interface_version = _declare("qm_interface_version", ctypes.c_int)
qm_version = _declare("qm_version", c_str)
qm_open = _declare("qm_open", c_status, c_str, ctypes.POINTER(OpenOptions), ctypes.POINTER(archive_p))
qm_open_memory = _declare(
    "qm_open_memory", c_status, ctypes.c_void_p, c_size, ctypes.POINTER(OpenOptions), ctypes.POINTER(archive_p)
)
qm_close = _declare("qm_close", None, archive_p)
qm_format = _declare("qm_format", c_str, archive_p)
qm_keys = _declare("qm_keys", c_str, archive_p)
qm_keys_basis_of = _declare("qm_keys_basis_of", ctypes.c_int, archive_p)
qm_entry_count = _declare("qm_entry_count", c_size, archive_p)
qm_entry_info = _declare("qm_entry_info", c_status, archive_p, c_size, ctypes.POINTER(Entry))
qm_read = _declare("qm_read", c_status, archive_p, c_size, WRITE, ctypes.c_void_p)
qm_read_into = _declare("qm_read_into", c_status, archive_p, c_size, ctypes.c_void_p, c_size, ctypes.POINTER(c_size))
qm_stream_open = _declare("qm_stream_open", c_status, archive_p, c_size, ctypes.POINTER(stream_p))
qm_stream_read = _declare("qm_stream_read", c_status, stream_p, ctypes.c_void_p, c_size, ctypes.POINTER(c_size))
qm_stream_close = _declare("qm_stream_close", None, stream_p)
qm_extract = _declare(
    "qm_extract", c_status, archive_p, c_str, ctypes.POINTER(Selection), PROGRESS, ctypes.c_void_p, ctypes.POINTER(Summary)
)
qm_test = _declare("qm_test", c_status, archive_p, ctypes.POINTER(Selection), PROGRESS, ctypes.c_void_p, ctypes.POINTER(Summary))
qm_create = _declare(
    "qm_create", c_status, c_str, c_str, ctypes.POINTER(CreateOptions), PROGRESS, ctypes.c_void_p, ctypes.POINTER(CreateSummary)
)

if qm_interface_version() != INTERFACE_VERSION:
    raise ImportError(
        "libquillmere has interface version %d, this package needs %d" % (qm_interface_version(), INTERFACE_VERSION)
    )
