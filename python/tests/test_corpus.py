"""Files written by other software, read through the Python layer, when the shared corpus
is there."""
import os
import subprocess
import warnings

import pytest

import iso8211
from conftest import corpus_files

FILES = corpus_files()
pytestmark = pytest.mark.skipif(not FILES, reason="no corpus (../shared/corpus is absent)")


def read_all(path):
    """The records read before the end or the first damaged record, the error, and the
    reader's warnings."""
    numbers = []
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", iso8211.FormatWarning)
        reader = iso8211.read(path)
        try:
            for record in reader:
                numbers.append(record.number)
        except iso8211.FormatError as e:
            return numbers, str(e), reader.warnings
    return numbers, None, reader.warnings


def cxx_record_count(path):
    """Records the C++ dump tool reads: one JSON line each, after the DDR's."""
    dump = os.environ.get("ISO8211_DUMP")
    if not dump:
        pytest.skip("ISO8211_DUMP does not name the dump tool")
    run = subprocess.run([dump, "--json", str(path)], capture_output=True)
    lines = run.stdout.count(b"\n")
    return max(lines - 1, 0), run.returncode


@pytest.mark.parametrize("path", FILES, ids=[p.name for p in FILES])
def test_record_counts_match_the_cxx_walk(path):
    numbers, error, warned = read_all(path)
    count, status = cxx_record_count(path)
    assert len(numbers) == count
    # Read whole (3: with warnings, which both readers give alike), or stopped early.
    assert (error is None) == (status in (0, 3))
    if error is None:
        assert bool(warned) == (status == 3)


@pytest.mark.parametrize("path", FILES, ids=[p.name for p in FILES])
def test_a_copy_reads_back_equal(path, tmp_path):
    try:
        r = iso8211.read(path)
        records = list(r)
    except iso8211.FormatError:
        pytest.skip("damaged: nothing to copy whole")
    copy = tmp_path / "copy"
    with iso8211.Writer(copy, fields=r.fields) as w:
        w.write(records)
    again = iso8211.read(copy)
    assert [(d.tag, d.name, d.structures) for d in again.fields] == [
        (d.tag, d.name, d.structures) for d in r.fields]
    assert [[(f.tag, f.values, f.data) for f in x.fields] for x in again] == [
        [(f.tag, f.values, f.data) for f in x.fields] for x in records]


def test_one_line_copies_are_byte_identical(tmp_path):
    identical, exceptions = 0, []
    for path in FILES:
        r = iso8211.read(path)
        copy = tmp_path / path.name
        iso8211.Writer(copy, fields=r.fields).write(r)  # the README's one-line copy
        if copy.read_bytes() == path.read_bytes():
            identical += 1
        else:
            exceptions.append(path.name)
        assert iso8211.read(copy).file_control == r.file_control, path.name
    print(f"{identical} of {len(FILES)} corpus files copied byte for byte; not: {exceptions}")
    assert identical * 100 >= len(FILES) * 95, exceptions


# Records, fields and subfield values of each S-101 cell (the DDR not counted), as the C++
# corpus test pins them.
S101_COUNTS = {
    "101AA00DS0001.000": (52, 163, 1184),
    "101AA00DS0002.000": (15, 54, 372),
    "101AA00DS0003.000": (291, 896, 4909),
    "101AA00DS0004.000": (83, 262, 1527),
    "101AA00DS0005.000": (208, 616, 2908),
    "101AA00DS0006.000": (479, 1435, 7815),
    "101AA00DS0007.000": (183, 553, 3590),
    "101AA00DS0008.000": (893, 2710, 14526),
    "101AA00DS0009.000": (27, 90, 590),
    "101AA00DS0010.000": (91, 282, 2357),
    "101AA00DS0011.000": (312, 967, 5082),
    "101AA00DS0012.000": (337, 1033, 5413),
    "101AA00DS0013.000": (394, 1210, 6515),
    "101AA00DS0014.000": (247, 760, 3722),
    "101AA00DS0015.000": (570, 1786, 11390),
    "101AA00DS0016.000": (1031, 3144, 15509),
    "101AA00DS0017.000": (339, 1044, 5821),
    "101AA00DS0018.000": (15, 54, 372),
    "101AA00DS0019.000": (200, 620, 5783),
    "101AA00DS0020.000": (324, 991, 6938),
    "101AA00DS0021.000": (45, 146, 1175),
    "101AA00DS0022.000": (75, 234, 1564),
    "101AA00DS0023.000": (47, 169, 1890),
    "101AA00DS0024.000": (10, 41, 238),
    "101AA00DS0025.000": (10, 41, 238),
    "101AA00DS0026.000": (10, 41, 238),
    "101AA00DS0027.000": (10, 41, 238),
    "101AA00DS0028.000": (10, 41, 238),
    "101AA00DS0029.000": (10, 41, 238),
    "101AA00DS0030.000": (10, 41, 238),
    "101AA00DS0031.000": (10, 41, 231),
    "101AA00DS0032.000": (10, 41, 238),
}
S101_FILES = [p for p in FILES if p.parent.name == "s101"]


@pytest.mark.skipif(not S101_FILES, reason="no S-101 cells in the corpus")
def test_there_are_32_s101_cells():
    assert sorted(p.name for p in S101_FILES) == sorted(S101_COUNTS)


@pytest.mark.parametrize("path", S101_FILES, ids=[p.name for p in S101_FILES])
def test_s101_cells_read_whole_without_warning(path):
    with warnings.catch_warnings():
        warnings.simplefilter("error", iso8211.FormatWarning)
        r = iso8211.read(path)
        assert r.warnings == []
        utf8 = {d.tag for d in r.fields if d.escape_sequence == "%/G"}
        records = fields = values = 0
        for record in r:
            records += 1
            for field in record.fields:
                fields += 1
                assert field.data is None  # every field described, its values delivered
                for repetition in field.values:
                    values += len(repetition)
                    for label, value in repetition:
                        if field.tag in utf8 and isinstance(value, str):
                            assert "\ufffd" not in value, (record.number, field.tag, label)
    assert (records, fields, values) == S101_COUNTS[path.name]
