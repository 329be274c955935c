"""Reader.record_at and Reader.index against iteration; the version; python3 -m iso8211
against the dump tool."""
import os
import random
import re
import subprocess
import sys

import pytest

import iso8211
from conftest import CORPUS
from iso8211 import Field, FieldDefinition, Record, Structure

FIELDS = [
    FieldDefinition("0001", "Record identifier", "elementary", "implicit_point",
                    format_controls="(I(6))"),
    FieldDefinition("FRID", "Feature record", "vector", "mixed_data",
                    structures=[Structure([("RCNM", "b11"), ("RCID", "b14"), ("NAME", "A")])]),
    FieldDefinition("ATTF", "Attributes", "vector", "mixed_data",
                    structures=[Structure([("ATTL", "b12"), ("ATVL", "A")], dimensions=1)]),
]


def sample(path, count=40):
    """Records 1..count: FRID RCNM alternates 100 and 110 and RCID restarts with it, so
    RCID alone repeats while (RCNM, RCID) does not; every fifth record has no FRID."""
    records = []
    for n in range(1, count + 1):
        fields = [Field("0001", [[("", n)]])]
        if n % 5:
            fields.append(Field("FRID", [[("RCNM", 100 + 10 * (n % 2)), ("RCID", n // 2),
                                          ("NAME", f"feature {n}")]]))
        fields.append(Field("ATTF", [[("ATTL", k), ("ATVL", f"{n}:{k}")] for k in range(n % 4)]))
        records.append(Record(fields))
    with iso8211.Writer(path, fields=FIELDS) as w:
        w.write(records)
    return list(iso8211.read(path))


@pytest.mark.parametrize("copy", [False, True])
def test_record_at_reads_what_iteration_reads_in_any_order(path, copy):
    walked = sample(path)
    order = list(range(len(walked)))
    random.Random(19).shuffle(order)
    with iso8211.read(path, copy=copy) as r:
        for i in order + order[::-1]:
            assert r.record_at(walked[i].offset) == walked[i]
        # Iterating is not disturbed by the random access beside it.
        assert list(r) == walked


def test_record_at_refuses_an_offset_without_a_data_record(path):
    walked = sample(path, 3)
    r = iso8211.read(path)
    inside = walked[1].offset + 3
    with pytest.raises(iso8211.FormatError, match=f"cannot seek to byte offset {inside}: no "
                       f"record begins there: it lies inside record 3, which begins at byte "
                       f"offset {walked[1].offset}"):
        r.record_at(inside)
    with pytest.raises(iso8211.FormatError, match="a DDR begins there"):
        r.record_at(0)
    size = os.path.getsize(path)
    with pytest.raises(iso8211.FormatError, match=f"the file has {size} bytes"):
        r.record_at(size)
    for bad in (-1, 2**32):
        with pytest.raises(ValueError):
            r.record_at(bad)
    # A refusal leaves the reader usable.
    assert r.record_at(walked[2].offset) == walked[2]


def test_index_maps_values_to_the_offsets_of_their_records(path):
    walked = sample(path)
    r = iso8211.read(path)
    by_number = r.index("0001", "")
    assert by_number == {rec.field("0001")[""]: rec.offset for rec in walked}
    by_name = r.index("FRID", ("RCNM", "RCID"))
    with_frid = [rec for rec in walked if rec.field("FRID")]
    assert by_name == {(rec.field("FRID")["RCNM"], rec.field("FRID")["RCID"]): rec.offset
                       for rec in with_frid}
    assert r.index("FRID", "NAME")["feature 7"] == walked[6].offset
    # A label of a repeating structure: its first value; records without one are left out.
    assert set(r.index("ATTF", "ATVL").values()) == {
        rec.offset for rec in walked if rec.field("ATTF").values}
    # A tag or label the file does not describe is no empty index.
    for tag, label, error in [("NONE", "RCID", "NONE: the file has no field of that tag"),
                              ("FRID", "rcid", "FRID: its description has no subfield 'rcid'"),
                              ("FRID", ("RCNM", "NOPE"), "no subfield 'NOPE'"),
                              ("0001", "RCID", "0001: its description has no subfield")]:
        with pytest.raises(KeyError, match=error):
            r.index(tag, label)
    with pytest.raises(ValueError, match="do not tell the records apart"):
        r.index("FRID", "RCID")
    for key, offset in by_name.items():
        assert r.record_at(offset).field("FRID")["RCID"] == key[1]


@pytest.mark.skipif(not (CORPUS / "noaa" / "US4MD81M.000").is_file(), reason="no corpus")
def test_random_look_ups_in_the_noaa_cell_match_iteration():
    cell = CORPUS / "noaa" / "US4MD81M.000"
    r = iso8211.read(cell)
    walked = list(iso8211.read(cell))
    features = r.index("FRID", "RCID")
    assert len(features) == sum(1 for rec in walked if rec.field("FRID"))
    by_offset = {rec.offset: rec for rec in walked}
    rng = random.Random(81)
    for offset in rng.sample(sorted(features.values()), 300):
        assert r.record_at(offset) == by_offset[offset]
    for rec in rng.sample(walked, 300):
        assert r.record_at(rec.offset) == rec


def test_the_version_is_the_build_s():
    assert re.fullmatch(r"\d+\.\d+\.\d+", iso8211.__version__)
    assert iso8211.__version__ == iso8211._iso8211.__version__
    dump = os.environ.get("ISO8211_DUMP")
    if dump:
        run = subprocess.run([dump, "--version"], capture_output=True, text=True, check=True)
        assert run.stdout == f"iso8211 {iso8211.__version__}\n"


def python_m(*args):
    return subprocess.run([sys.executable, "-m", "iso8211", *args], capture_output=True)


def test_python_m_prints_what_the_dump_tool_prints(path, tmp_path):
    sample(path, 12)
    dump = os.environ.get("ISO8211_DUMP")
    if not dump:
        pytest.skip("ISO8211_DUMP does not name the dump tool")
    # A file name that is not UTF-8 goes through as its bytes.
    odd = os.fsencode(tmp_path) + b"/chart-\xff.000"
    os.link(path, odd)
    for args in ([path], ["--json", path], ["--records", "3-5", "--tags", "FRID", path],
                 ["--json", "--tags=ATTF,0001", os.fsdecode(odd)], ["--version"],
                 ["/nonexistent/chart.000"], ["--records", "x", path]):
        ours = python_m(*args)
        theirs = subprocess.run([dump, *args], capture_output=True)
        assert ours.stdout == theirs.stdout, args
        assert ours.returncode == theirs.returncode, args
        assert ours.stderr.replace(b"python3 -m iso8211", b"iso8211dump") == theirs.stderr
    assert python_m(path).stdout.startswith(b"DDR of ")
