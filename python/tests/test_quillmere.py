"""The Python package over the C library: the known-answer archives read
byte-exact, failures as exceptions with the library's text, memory bounded.

QUILLMERE_TEST_DATA names the repository's tests/data (default: beside this
folder); QUILLMERE_CLI the command-line tool, used to make a large archive.
"""

import hashlib
import json
import os
import subprocess
import sys
import warnings

import pytest

import quillmere

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.environ.get("QUILLMERE_TEST_DATA", os.path.join(HERE, "..", "..", "tests", "data"))


def cases(folder):
    with open(os.path.join(DATA, folder, "manifest.json"), encoding="utf-8") as f:
        manifest = json.load(f)
    for name, case in sorted(manifest.items()):
        if isinstance(case, dict) and "entries" in case:
            yield pytest.param(os.path.join(DATA, folder, case.get("file", name + ".dat")), case["entries"], id=name)


ALL_CASES = list(cases("fixtures")) + list(cases("fixtures-family"))


def sha(data):
    return hashlib.sha256(data).hexdigest()


@pytest.mark.parametrize("path, expected", ALL_CASES)
def test_every_known_answer_archive_reads_byte_exact(path, expected):
    with quillmere.open(path) as archive:
        assert archive.format
        assert archive.keys
        assert sorted(entry.name for entry in archive) == sorted(expected)
        for entry in archive:
            want = expected[entry.name]
            assert entry.size == want["size"], entry.name
            assert sha(entry.read()) == want["sha256"], entry.name
            with entry.open() as f:
                digest = hashlib.sha256()
                for piece in iter(lambda: f.read(777), b""):
                    digest.update(piece)
            assert digest.hexdigest() == want["sha256"], entry.name


def test_an_archive_in_memory_reads_as_the_file_does():
    path = os.path.join(DATA, "fixtures", "pbg4.dat")
    with open(path, "rb") as f:
        data = f.read()
    with quillmere.open(path) as from_file, quillmere.open_bytes(data) as from_memory:
        assert from_memory.format == from_file.format == "PBG4"
        assert [(e.name, e.read()) for e in from_memory] == [(e.name, e.read()) for e in from_file]
    # A stream outlives the with block that opened it: the archive is closed once the stream is.
    with quillmere.open_bytes(data) as from_memory:
        entry = max(from_memory, key=lambda e: e.size)
        stream = entry.open()
    with stream:
        assert stream.read() == quillmere.open(path)[entry.name].read()


def test_entries_by_name_and_number_and_their_fields():
    with quillmere.open(os.path.join(DATA, "fixtures", "pbg4.dat")) as archive:
        first = archive[0]
        assert archive[first.name].index == 0
        assert isinstance(first.stored_name, bytes)
        assert first.stored_size >= 0 and first.type
        with pytest.raises(KeyError):
            archive["no such entry"]
        assert first.name in archive and "no such entry" not in archive
        assert "PBG4" in repr(archive)
    with pytest.raises(ValueError):
        archive.format  # closed


def test_options_as_the_command_line_gives_them():
    family2 = os.path.join(DATA, "fixtures-family2")
    with open(os.path.join(family2, "manifest.json"), encoding="utf-8") as f:
        expected = json.load(f)["th175_cga"]["entries"]
    with quillmere.open(os.path.join(family2, "th175.cga"), names=os.path.join(family2, "th175.names.txt")) as archive:
        assert {e.name: sha(e.read()) for e in archive} == {n: e["sha256"] for n, e in expected.items()}
    with quillmere.open(os.path.join(DATA, "fixtures", "pbgz-alternative.dat"), keys="th09") as archive:
        assert archive.keys.startswith("alternative table (th09), chosen by the user")


@pytest.mark.parametrize(
    "arguments, kind, text",
    [
        ({"path": "/nonexistent/x.dat"}, quillmere.OpenError, "No such file"),
        ({"path": os.path.join(DATA, "fixtures", "manifest.json")}, quillmere.OpenError, "not a supported archive"),
        ({"path": os.path.join(DATA, "fixtures", "pbg4.dat"), "game": "th99"}, quillmere.ArgumentError, "no game 'th99'"),
        ({"path": os.path.join(DATA, "fixtures", "pbg4.dat"), "game": "th08"}, quillmere.ArgumentError, "reads PBGZ archives"),
        ({"path": os.path.join(DATA, "fixtures", "pbg4.dat"), "rsa_moduli": "12"}, quillmere.ArgumentError, "not a 512-bit modulus"),
        ({"path": os.path.join(DATA, "fixtures", "pbg4.dat"), "names": "/nonexistent/list.txt"}, quillmere.ArgumentError, "--names"),
    ],
)
def test_failures_raise_with_the_librarys_text(arguments, kind, text):
    # A NUL would end the path early in the library: another file.
    with pytest.raises(ValueError):
        quillmere.open(os.path.join(DATA, "fixtures", "pbg4.dat") + "\0.txt")
    with pytest.raises(kind) as raised:
        quillmere.open(**arguments)
    assert text in str(raised.value)
    assert isinstance(raised.value, quillmere.Error)


def test_a_hostile_archive_raises_a_clear_exception():
    with pytest.raises(quillmere.OpenError, match="not a supported archive"):
        quillmere.open_bytes(b"PBG4" + b"\xff" * 60)
    # A damaged entry: reading it raises, the archive stays usable.
    with open(os.path.join(DATA, "fixtures", "pbg4.dat"), "rb") as f:
        data = bytearray(f.read())
    with quillmere.open_bytes(data) as archive:
        largest = max(archive, key=lambda e: e.stored_size)
        start = len(data) - largest.stored_size  # somewhere in the data area
    failures = 0
    for at in range(16, len(data) - 1, max(1, len(data) // 200)):
        damaged = bytearray(data)
        damaged[at] ^= 0xA5
        try:
            with quillmere.open_bytes(damaged) as archive:
                for entry in archive:
                    try:
                        entry.read()
                    except quillmere.EntryError as error:
                        assert str(error)
                        failures += 1
        except quillmere.OpenError as error:
            assert str(error)
    assert failures > 0 and start > 0


@pytest.fixture
def cli_and_files(tmp_path):
    """The command-line tool, to make archives with, and an empty folder for their files."""
    cli = os.environ.get("QUILLMERE_CLI")
    if not cli:
        pytest.skip("QUILLMERE_CLI names no command-line tool to make the archive with")
    folder = tmp_path / "files"
    folder.mkdir()
    return cli, folder


def test_reading_a_100_mb_entry_in_pieces_keeps_memory_under_32_mb(tmp_path, cli_and_files):
    cli, folder = cli_and_files
    size = 100 << 20
    expected = hashlib.sha256()
    with open(folder / "big.bin", "wb") as f:
        block = hashlib.sha256(b"seed").digest() * 32768  # 1 MiB
        for i in range(size >> 20):
            piece = bytes([i & 0xFF]) + block[1:]
            f.write(piece)
            expected.update(piece)
    archive = tmp_path / "big.dat"
    subprocess.run([cli, "create", "-q", str(archive), "--format", "FIXED108", "-C", str(folder)], check=True)
    script = (
        "import hashlib, resource, sys, quillmere\n"
        "with quillmere.open(sys.argv[1]) as a:\n"
        "    with a['big.bin'].open() as f:\n"
        "        d = hashlib.sha256()\n"
        "        for piece in iter(lambda: f.read(1 << 20), b''): d.update(piece)\n"
        # The peak of this process alone: on Linux ru_maxrss carries over the
        # parent's size at the fork, /proc's high-water mark starts afresh at exec.
        "peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss\n"
        "try:\n"
        "    peak = int([l for l in open('/proc/self/status') if l.startswith('VmHWM:')][0].split()[1])\n"
        "except OSError:\n"
        "    pass\n"
        "print(d.hexdigest(), peak)\n"
    )
    run = subprocess.run([sys.executable, "-c", script, str(archive)], check=True, capture_output=True, text=True)
    digest, peak_kib = run.stdout.split()
    assert digest == expected.hexdigest()
    assert int(peak_kib) < 32 * 1024, "peak resident memory %s KiB" % peak_kib


def test_the_package_and_the_library_are_the_same_version():
    assert quillmere.library_version() == quillmere.__version__


def test_keys_in_doubt_warn_rather_than_raise(tmp_path, cli_and_files):
    # A hiss in a .wav whose rows differ between th08's and th09's tables, in
    # an archive whose name says nothing: no content decides the table.
    cli, folder = cli_and_files
    noise = hashlib.sha256(b"hiss").digest() * 384
    header = b"RIFF" + (36 + len(noise)).to_bytes(4, "little") + b"WAVEfmt " + (16).to_bytes(4, "little")
    header += bytes([1, 0, 1, 0]) + (22050).to_bytes(4, "little") + (44100).to_bytes(4, "little") + bytes([2, 0, 16, 0])
    (folder / "voice.wav").write_bytes(header + b"data" + len(noise).to_bytes(4, "little") + noise)
    archive_path = tmp_path / "voices.dat"
    subprocess.run([cli, "create", "-q", str(archive_path), "--game", "th09", "-C", str(folder)], check=True)
    with quillmere.open(archive_path) as archive:
        assert not archive.keys_settled
        with pytest.warns(quillmere.KeysWarning, match="depend on the key table"):
            archive["voice.wav"].read()
        with pytest.warns(quillmere.KeysWarning, match="depend on the key table"):
            with archive["voice.wav"].open() as stream:
                while stream.read(4096):
                    pass
    with quillmere.open(archive_path, pbgz_table="alternative") as archive:
        assert archive.keys_settled
        assert archive["voice.wav"].read() == (folder / "voice.wav").read_bytes()


@pytest.mark.parametrize("path, expected", ALL_CASES)
def test_every_known_answer_archive_extracts_byte_exact(path, expected, tmp_path):
    with quillmere.open(path) as archive:
        summary = archive.extract(tmp_path / "out")
        assert summary.done == len(expected) and summary.failed == 0
        found = {}
        for root, _, files in os.walk(tmp_path / "out"):
            for name in files:
                full = os.path.join(root, name)
                with open(full, "rb") as f:
                    found[os.path.relpath(full, tmp_path / "out").replace(os.sep, "/")] = sha(f.read())
        assert found == {name: entry["sha256"] for name, entry in expected.items()}
        assert archive.test(threads=1).done == len(expected)


def test_extract_selects_reports_and_stops(tmp_path):
    path = os.path.join(DATA, "fixtures", "pbg4.dat")
    with quillmere.open(path) as archive:
        summary = archive.extract(tmp_path / "txt", patterns="*.TXT", ignore_case=True)
        assert summary.done == sum(1 for e in archive if e.name.lower().endswith(".txt"))
        with pytest.raises(quillmere.ArgumentError, match="no stored file matches 'nothing\\*'"):
            archive.extract(tmp_path / "none", patterns=["nothing*"])
        assert not (tmp_path / "none").exists()
        seen = []
        archive.test(threads=1, progress=lambda entry, state, done, text: seen.append((entry.name, state)))
        assert ("readme.txt", "started") in seen and ("readme.txt", "written") in seen
        with pytest.raises(quillmere.CancelledError) as raised:
            archive.extract(tmp_path / "cancelled", threads=1, progress=lambda entry, state, done, text: state == "written")
        assert raised.value.summary.done == 1
        with pytest.raises(ZeroDivisionError):
            archive.test(progress=lambda *told: 1 / 0)  # the callback's own error comes out as it is


def test_create_and_repack_round_trip(tmp_path):
    files = tmp_path / "files"
    (files / "data").mkdir(parents=True)
    (files / "a.txt").write_bytes(b"alpha " * 500)
    (files / "data" / "b.bin").write_bytes(bytes(range(256)) * 20)
    told = []
    summary = quillmere.create(tmp_path / "new.dat", files, game="th08", progress=lambda *state: told.append(state))
    assert (summary.entries, summary.input_bytes) == (2, 3000 + 5120)
    assert summary.archive_bytes == (tmp_path / "new.dat").stat().st_size
    assert [state for _, state, _ in told] == ["started", "written"] * 2
    with quillmere.open(tmp_path / "new.dat", game="th08") as archive:
        assert archive.format == "PBGZ"
        assert {e.name: e.read() for e in archive} == {"a.txt": b"alpha " * 500, "data/b.bin": bytes(range(256)) * 20}

    # A repack keeps the original's order, takes the changed file's bytes and the file named.
    (files / "a.txt").write_bytes(b"changed")
    (files / "c.txt").write_bytes(b"added")
    (files / "notes~").write_bytes(b"a backup")
    summary = quillmere.create(tmp_path / "again.dat", files, like=tmp_path / "new.dat", paths=["c.txt"], pbgz_table="eiyashou")
    assert (summary.entries, summary.added, summary.left_out) == (3, 1, 1)
    assert summary.notes == [
        "added after the original's entries: c.txt",
        "left out, an editor's or the system's file (give it as a PATH to add it): notes~",
    ]
    with quillmere.open(tmp_path / "again.dat", pbgz_table="eiyashou") as archive:
        assert [(e.name, e.read()) for e in archive][::2] == [("a.txt", b"changed"), ("c.txt", b"added")]


def test_create_failures_raise_and_write_nothing(tmp_path):
    (tmp_path / "files").mkdir()
    (tmp_path / "files" / "a.txt").write_bytes(b"text")
    with pytest.raises(quillmere.ArgumentError, match="no format 'PBG9'"):
        quillmere.create(tmp_path / "out.dat", tmp_path / "files", format="PBG9")
    with pytest.raises(quillmere.OpenError, match="failed to open archive"):
        quillmere.create(tmp_path / "out.dat", tmp_path / "files", like=tmp_path / "none.dat")
    # Noise is stored as it is, so nothing in this THA1 archive tells the key tables apart: a repack does
    # not guess the keys of what it writes.
    noise = b"".join(hashlib.sha256(bytes([i])).digest() for i in range(100))
    (tmp_path / "files" / "a.txt").write_bytes(noise)
    quillmere.create(tmp_path / "tha1.dat", tmp_path / "files", format="THA1", keys="th13")
    with pytest.raises(quillmere.KeysError, match="must be certain"):
        quillmere.create(tmp_path / "out.dat", tmp_path / "files", like=tmp_path / "tha1.dat")
    with pytest.raises(quillmere.CancelledError):
        quillmere.create(tmp_path / "out.dat", tmp_path / "files", format="PBG4", progress=lambda *state: True)
    assert not (tmp_path / "out.dat").exists()
    with pytest.raises(TypeError):
        quillmere.create(tmp_path / "out.dat", tmp_path / "files", like=tmp_path / "tha1.dat", gmae="th08")


def test_arguments_of_the_wrong_kind_are_refused(tmp_path):
    path = os.path.join(DATA, "fixtures", "pbg4.dat")
    with pytest.raises(TypeError):
        quillmere.open(path, game=8)
    with pytest.raises(TypeError):
        quillmere.open_bytes(5)  # five zero bytes, not an archive
    with quillmere.open(path) as archive:
        with pytest.raises(ValueError):
            archive.test(threads=-1)
    with pytest.raises(TypeError):
        quillmere.create(tmp_path / "x.dat", tmp_path, game="th08", names=["list.txt"])  # names open an original
    assert not (tmp_path / "x.dat").exists()
