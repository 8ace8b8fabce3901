/*
 * Quillmere's C interface: open the games' data archives, list and read what
 * they store, extract and test a selection, create and repack archives.
 *
 * Plain C, a stable ABI: handles are opaque, structures given in carry their
 * own size first (set it with sizeof), and nothing of C++ crosses the
 * interface. Every call answers a qm_status; a failure also leaves a text
 * for the calling thread, qm_last_error(), in UTF-8. No call throws or
 * aborts, whatever the archive holds.
 *
 * Threads: every call may run on any thread. One archive handle is used by
 * one thread at a time (calls on one handle from several threads at once
 * must be serialised by the caller); different handles, even of the same
 * file, are independent. qm_last_error() is per thread.
 *
 * Texts: paths, names and patterns are UTF-8 on every system; stored names
 * are also given byte for byte as the archive stores them (code page 932).
 * An array of texts with its count (patterns, paths, name lists, moduli)
 * may be null only with a count of 0, and holds no null text: either is
 * QM_ERROR_ARGUMENT, never read as "none given".
 */
#ifndef QUILLMERE_H
#define QUILLMERE_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32) && defined(QUILLMERE_SHARED)
#if defined(QUILLMERE_BUILDING)
#define QM_API __declspec(dllexport)
#else
#define QM_API __declspec(dllimport)
#endif
#elif defined(QUILLMERE_BUILDING) && defined(__GNUC__)
#define QM_API __attribute__((visibility("default")))
#else
#define QM_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The version of this interface. A program built against version N runs
 * with any library whose qm_interface_version() is N or, after 1.0, later. */
#define QM_INTERFACE_VERSION 1

typedef enum qm_status {
    QM_OK = 0,
    QM_ERROR_ARGUMENT = 1,    /* a bad argument or option: a null handle, an unknown game, a bad modulus, ... */
    QM_ERROR_OPEN = 2,        /* the file cannot be read, or is no archive Quillmere reads, or is damaged */
    QM_ERROR_ENTRY = 3,       /* one or more entries failed (the others were done) */
    QM_ERROR_CANCELLED = 4,   /* a callback asked to stop */
    QM_ERROR_KEYS = 5,        /* entries done depend on keys nothing settled (see qm_keys_basis) */
    QM_ERROR_WRITE = 6,       /* a file or folder could not be written, or a callback refused bytes */
    QM_ERROR_MEMORY = 7,      /* out of memory */
    QM_ERROR_INTERNAL = 8     /* anything else, with its text */
} qm_status;

/* The text of the calling thread's last failure ("" when none). Valid until
 * the thread's next call into the library. */
QM_API const char* qm_last_error(void);

QM_API int qm_interface_version(void);
/* "0.1.0" */
QM_API const char* qm_version(void);

typedef struct qm_archive qm_archive;

/* What may be said of an archive before it is opened; every field may be
 * left zero. As the command line's options of the same names. */
typedef struct qm_open_options {
    size_t size;                    /* sizeof(qm_open_options) */
    const char* game;               /* --game: "th08", "th175", ... */
    const char* keys;               /* --keys: a key table or a game id */
    const char* pbgz_table;         /* --pbgz-table: "auto" (null), "eiyashou", "alternative", "th08tr" */
    const char* const* name_lists;  /* --names: paths of name lists (UTF-8 text, one path a line) */
    size_t name_list_count;
    const char* const* rsa_moduli;  /* --rsa-modulus: 128 hex digits each */
    size_t rsa_modulus_count;
} qm_open_options;

/* Opens the archive at path. On success *archive is a handle to close with
 * qm_close; on failure it is null and qm_last_error() says why. */
QM_API qm_status qm_open(const char* path, const qm_open_options* options, qm_archive** archive);
/* The same over size bytes in memory, which must stay as they are until the
 * handle is closed (they are read in place, not copied). */
QM_API qm_status qm_open_memory(const void* data, size_t size, const qm_open_options* options, qm_archive** archive);
/* Closes the handle; a stream still open on a handle opened from memory
 * keeps it (and the caller's bytes in use) until that stream is closed. */
QM_API void qm_close(qm_archive* archive);

/* "PBGZ"; valid while the handle is open. */
QM_API const char* qm_format(const qm_archive* archive);
/* The keys line `info` prints: "th14 table (th14, ...), verified on 5 entries". */
QM_API const char* qm_keys(const qm_archive* archive);

typedef enum qm_keys_basis {
    QM_KEYS_FIXED = 0,      /* the format has one set of keys, or none */
    QM_KEYS_VERIFIED = 1,   /* content confirmed the table */
    QM_KEYS_CHOSEN = 2,     /* the options named it */
    QM_KEYS_NAMED = 3,      /* the archive's file name decided it */
    QM_KEYS_UNSETTLED = 4   /* nothing decided: entries may read wrong (their reads say QM_ERROR_KEYS) */
} qm_keys_basis;
QM_API qm_keys_basis qm_keys_basis_of(const qm_archive* archive);

QM_API size_t qm_entry_count(const qm_archive* archive);

typedef struct qm_entry {
    size_t size;                 /* sizeof(qm_entry), set by the caller */
    const char* stored_name;     /* as the archive stores it, '\' between folders, NUL-terminated */
    const char* name;            /* in UTF-8, '/' between folders: the path extract writes it to */
    const char* type;            /* the list's Type column: "Text", "Wave", ... */
    uint64_t original_size;      /* bytes extracted */
    uint64_t stored_size;        /* bytes it takes in the archive */
} qm_entry;
/* Fills entry (whose size field the caller set) for entry index; its texts
 * stay valid while the handle is open. */
QM_API qm_status qm_entry_info(const qm_archive* archive, size_t index, qm_entry* entry);

/* Receives an entry's bytes in pieces; answer 0 to go on, anything else to
 * stop (the call then answers QM_ERROR_CANCELLED). */
typedef int (*qm_write_fn)(void* user, const void* bytes, size_t count);

/* Decodes entry index and hands its bytes to write in pieces of at most a
 * few hundred KiB; the entry is never held whole. QM_ERROR_ENTRY when it
 * does not decode soundly (the bytes given so far are not the entry's). */
QM_API qm_status qm_read(qm_archive* archive, size_t index, qm_write_fn write, void* user);
/* The same into buffer, which must hold the entry's original size; *written
 * (may be null) says how many bytes were put there. */
QM_API qm_status qm_read_into(qm_archive* archive, size_t index, void* buffer, size_t capacity, size_t* written);

/* A reader that gives an entry's bytes as asked, for file-like use. It owns
 * a reader of the archive of its own where the archive allows (a file opened
 * by path); otherwise the handle is busy until the stream is closed. */
typedef struct qm_stream qm_stream;
QM_API qm_status qm_stream_open(qm_archive* archive, size_t index, qm_stream** stream);
/* Reads up to count bytes; *got is 0 at the end. The read that finds the
 * end answers QM_ERROR_KEYS when the entry's bytes depend on keys nothing
 * settled, as qm_read does. */
QM_API qm_status qm_stream_read(qm_stream* stream, void* buffer, size_t count, size_t* got);
QM_API void qm_stream_close(qm_stream* stream);

/* Told as a run goes, about the entry of that index: it starts (RUNNING,
 * done 0, text its name), it has given `done` bytes (RUNNING, every few
 * MiB of a long entry), it ends (WRITTEN with done its size; FAILED with
 * text why; CANCELLED). Answer 0 to go on, anything else to cancel the run:
 * the entry under way stops within a few MiB, no other starts. With several
 * threads the calls come from them all, one at a time. */
typedef enum qm_outcome { QM_ENTRY_RUNNING = 0, QM_ENTRY_WRITTEN = 1, QM_ENTRY_FAILED = 2, QM_ENTRY_CANCELLED = 3 } qm_outcome;
typedef int (*qm_progress_fn)(void* user, size_t index, qm_outcome outcome, uint64_t done, const char* text);

typedef struct qm_selection {
    size_t size;                   /* sizeof(qm_selection) */
    const char* const* patterns;   /* wildcards on the name ('/' between folders); none: every entry */
    size_t pattern_count;
    int ignore_case;               /* A-Z match either case */
    unsigned threads;              /* 0: one per core; 1: one after another */
} qm_selection;

typedef struct qm_summary {
    size_t size;         /* sizeof(qm_summary) */
    size_t done;         /* entries written (extract) or found sound (test) */
    size_t failed;
    size_t cancelled;
    size_t keys_in_doubt; /* entries done whose bytes depend on keys nothing settled (status QM_ERROR_KEYS) */
} qm_summary;

/* Extracts the selected entries under folder (made if missing) with the
 * command line's rules: each file is written under a temporary name and
 * renamed when complete, links are not followed out of folder, a name that
 * would leave it fails its entry. A pattern that matches nothing is
 * QM_ERROR_ARGUMENT and nothing is written. selection, progress and summary
 * may be null. */
QM_API qm_status qm_extract(qm_archive* archive, const char* folder, const qm_selection* selection, qm_progress_fn progress,
                            void* user, qm_summary* summary);
/* Decodes the selected entries, writing nothing. The status of either run:
 * QM_ERROR_ENTRY when an entry failed, QM_ERROR_CANCELLED when progress
 * cancelled it, QM_ERROR_KEYS when entries done depend on unsettled keys. */
QM_API qm_status qm_test(qm_archive* archive, const qm_selection* selection, qm_progress_fn progress, void* user,
                         qm_summary* summary);

/* What to write, as the command line's `create` options; every field but
 * size may be left zero. A new archive takes game, or format and keys; a
 * repack takes like (with like_options to open it), and keys or game only
 * where the original's content cannot tell its table. */
typedef struct qm_create_options {
    size_t size;                       /* sizeof(qm_create_options) */
    const char* game;                  /* --game: "th08", "th135", ...: its format and keys */
    const char* format;                /* --format: "PBG4", "THA1", ... (without game) */
    const char* keys;                  /* --keys: a key table of that format; with like, the original's (as like_options.keys) */
    const char* like;                  /* --like: the original to repack: its format, keys, order and names */
    const qm_open_options* like_options; /* how the original is opened (its game is not used: game is) */
    const char* const* paths;          /* files and folders to store, relative to folder (none: all of it); with like, the files to add */
    size_t path_count;
    int add_new;                       /* --add-new: a repack takes every file the original lacks, but editors' leftovers */
    int raw_names;                     /* --raw-names: file names stored byte for byte, not converted to code page 932 */
} qm_create_options;

typedef struct qm_create_summary {
    size_t size;             /* sizeof(qm_create_summary) */
    size_t entries;          /* entries written */
    size_t reused;           /* of a repack: unchanged entries whose stored bytes were copied from the original */
    size_t added;            /* of a repack: files the original lacks, put in after its entries */
    size_t left_out;         /* of a repack: files the original lacks, not put in */
    uint64_t input_bytes;    /* bytes read from the files */
    uint64_t archive_bytes;  /* the archive's size */
    /* What the command line says before it writes, one line each, '\n'
     * between them: "added after the original's entries: NAME", "left out:
     * NAME" and why, "NAME: not stored, it is the archive being written",
     * key warnings. "" when there is nothing to say. Valid until the calling
     * thread's next call into the library. */
    const char* notes;
} qm_create_summary;

/* Writes the archive at path from the files under folder, with the command
 * line's rules: the archive appears whole under its name or not at all
 * (written beside it under another name and renamed once complete); the
 * archive itself and the original are never stored; a repack stores the
 * original's entries in its order from the files `extract` would write them
 * to, all of which must be there, then the files it lacks that paths name
 * or, with add_new, every one; a repack writes with the original's keys,
 * which must be certain (QM_ERROR_KEYS otherwise); TFPK archives only of
 * th135 or of originals whose tables are in the clear. Progress is told of
 * each file by its index in the order they are stored: it starts (RUNNING,
 * done 0, text the stored name in UTF-8 with '/'), how far reading has gone
 * in a long one (RUNNING, done), it is stored (WRITTEN, done its size). A
 * non-zero answer cancels the run: QM_ERROR_CANCELLED, nothing is written.
 * Failures: QM_ERROR_ARGUMENT (options, a missing or unusable file, none to
 * store, more than the format holds), QM_ERROR_OPEN (the original),
 * QM_ERROR_KEYS, QM_ERROR_WRITE (a file could not be read or the archive
 * written). progress and summary may be null. */
QM_API qm_status qm_create(const char* archive, const char* folder, const qm_create_options* options, qm_progress_fn progress,
                           void* user, qm_create_summary* summary);

#ifdef __cplusplus
}
#endif

#endif /* QUILLMERE_H */
