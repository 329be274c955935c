"""What the reader makes of careless and hostile files: a first record that is not the DDR,
the padding an interrupted writer leaves, the memory that reading a hostile file costs the
Python layer, and a file cut by another process while it is read."""
import os
import signal
import subprocess
import sys

import pytest

import iso8211
from iso8211 import Field, FieldDefinition, Record, Structure

UT, FT = b"\x1f", b"\x1e"

FIELDS = [FieldDefinition("NUMS", "Numbers", structures=[Structure([("N", "b12")])])]


def write_records(path, count):
    with iso8211.Writer(path, fields=FIELDS) as w:
        w.write([Record([Field("NUMS", [[("N", n)]])]) for n in range(count)])


def record(leader_id, fields):
    """A whole record: leader, directory (entry map 7704) and field area."""
    directory = area = b""
    for tag, content in fields:
        directory += tag + b"%07d%07d" % (len(content), len(area))
        area += content
    directory += FT
    base = 24 + len(directory)
    controls = b"09" if leader_id == b"L" else b"  "
    # The record length takes five digits; the reader frames a longer record by its directory.
    leader = b"%05d %s   %s%05d   7704" % ((base + len(area)) % 100000, leader_id, controls, base)
    return leader + directory + area


def ddr(*descriptions):
    return record(b"L", [(b"0000", b"0000;&   file" + FT)] + list(descriptions))


def dump(path):
    """The dump tool's exit status and its standard error, or None without the tool."""
    tool = os.environ.get("ISO8211_DUMP")
    if not tool:
        return None
    run = subprocess.run([tool, "--json", path], capture_output=True, text=True)
    return run.returncode, run.stdout.count("\n"), run.stderr


def read_until_error(path):
    numbers = []
    with pytest.raises(iso8211.FormatError) as raised:
        for r in iso8211.read(path):
            numbers.append(r.number)
    return numbers, str(raised.value)


def test_a_ddr_whose_leader_identifier_is_not_l_is_reported_alike_everywhere(path):
    write_records(path, 2)
    with open(path, "r+b") as f:
        f.seek(6)
        f.write(b"D")
    message = ('record 1 at byte offset 0: the leader identifier is "D", not the L of a data '
               'descriptive record')
    t = iso8211.Tamsel()
    assert t.open(path) == 1
    assert not t.getRecord()
    assert t.getLastError() == message
    with pytest.raises(iso8211.FormatError) as raised:
        iso8211.read(path)
    assert str(raised.value) == message
    ran = dump(path)
    if ran is not None:
        assert ran == (1, 0, f"iso8211dump: {path}: {message}\n")


@pytest.mark.parametrize("tail", [b"\0" * 24, b" " * 100, FT * 30, b"\0" * 5_000_000],
                         ids=["24 NULs", "100 blanks", "30 terminators", "5 MB of NULs"])
def test_a_long_padding_tail_is_an_interrupted_write_reported_after_every_record(path, tail):
    write_records(path, 3)
    end = os.path.getsize(path)
    with open(path, "ab") as f:
        f.write(tail)
    message = f"record 5 at byte offset {end}: {len(tail)} bytes of padding where a record should start"
    assert read_until_error(path) == ([2, 3, 4], message)
    ran = dump(path)
    if ran is not None:
        assert ran == (1, 4, f"iso8211dump: {path}: {message}\n")


def test_a_short_padding_tail_ends_the_file_cleanly(path):
    write_records(path, 3)
    with open(path, "ab") as f:
        f.write(b"\0" * 23)
    assert [r.number for r in iso8211.read(path)] == [2, 3, 4]


# ---- memory ----

def one_label_structures(n, values=1):
    """A DDR of n structures of one label each, and a record of `values` values of them."""
    descriptor = b"\\\\".join([b"a"] * n)
    description = b"1600;&   Hostile" + UT + descriptor + UT + b"(%dA)" % n + FT
    return ddr((b"HOST", description)) + record(b"D", [(b"HOST", (b"x" + UT) * values + FT)])


def repeated_reals(n):
    """A record of n repetitions of a one-character real, each a float of its own."""
    description = b"2600;&   Reals" + UT + b"*R" + UT + b"(R(1))" + FT
    return ddr((b"REAL", description)) + record(b"D", [(b"REAL", b"5" * n + FT)])


# What the README states: iso8211.read holds at most twice the C++ reader's bound of 160
# bytes per byte of the file, plus 2 MiB, the C++ reader included.
BYTES_PER_FILE_BYTE = 320
CONSTANT_BYTES = 2 << 20

PEAK = """
import sys, iso8211
def peak():
    with open("/proc/self/status") as f:
        return next(int(l.split()[1]) * 1024 for l in f if l.startswith("VmHWM"))
before = peak()
r = iso8211.read(sys.argv[1])
values = sum(len(rep) for record in r for field in record.fields for rep in field.values)
print(values, peak() - before)
"""


def read_in_child(path, timeout):
    """The values a child process reads from the file, and the peak of memory it adds."""
    run = subprocess.run([sys.executable, "-c", PEAK, path], capture_output=True, text=True,
                         timeout=timeout)
    assert run.returncode == 0, run.stderr
    values, peak = map(int, run.stdout.split())
    return values, peak


@pytest.mark.skipif(not os.path.exists("/proc/self/status"), reason="no /proc")
@pytest.mark.parametrize("make", [one_label_structures, repeated_reals],
                         ids=["one-label structures", "repeated reals"])
def test_reading_a_hostile_file_holds_at_most_twice_the_readers_bound(path, make):
    with open(path, "wb") as f:
        f.write(make(100_000))
    size = os.path.getsize(path)
    peak = read_in_child(path, timeout=120)[1]
    assert peak <= BYTES_PER_FILE_BYTE * size + CONSTANT_BYTES, f"{peak / size:.0f} bytes per byte"


def test_a_field_through_many_structures_is_read_in_linear_time(path):
    # Each value used to be looked for among every structure: 200,000 of them took minutes.
    with open(path, "wb") as f:
        f.write(one_label_structures(200_000, values=200_000))
    assert read_in_child(path, timeout=60)[0] == 200_000


# ---- a file cut while it is read ----

CUT = """
import os, sys, iso8211
path, copy = sys.argv[1], sys.argv[2] == "copy"
count = 0
for record in iso8211.read(path, copy=copy):
    count += 1
    if count == 1:
        os.truncate(path, 0)  # as another process may, while the file is read
print(count)
"""


def no_core_dump():
    import resource
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))


@pytest.mark.parametrize("copy", [False, True], ids=["mapped", "copy"])
def test_a_file_cut_while_it_is_read_kills_the_mapped_reader_and_not_the_copy(path, copy):
    write_records(path, 500)
    run = subprocess.run([sys.executable, "-c", CUT, path, "copy" if copy else "mapped"],
                         capture_output=True, text=True, timeout=60, preexec_fn=no_core_dump)
    if copy:
        assert (run.returncode, run.stdout) == (0, "500\n"), run.stderr
    else:
        assert run.returncode == -signal.SIGBUS, (run.returncode, run.stderr)


def test_a_copy_reads_as_the_mapped_file_reads(path):
    write_records(path, 3)
    mapped = iso8211.read(path)
    copied = iso8211.read(path, copy=True)
    assert copied.fields == mapped.fields
    assert [[(f.tag, f.values) for f in r.fields] for r in copied] == [
        [(f.tag, f.values) for f in r.fields] for r in mapped]
    t = iso8211.Tamsel()
    assert t.openCopy(path + ".missing") == 0
    assert "No such file" in t.getLastError()
