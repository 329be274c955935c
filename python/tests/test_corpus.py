"""Files written by other software, read through the Python layer, when the shared corpus
is there."""
import os
import subprocess

import pytest

import iso8211
from conftest import corpus_files

FILES = corpus_files()
pytestmark = pytest.mark.skipif(not FILES, reason="no corpus (../shared/corpus is absent)")


def read_all(path):
    """The records read before the end or the first damaged record, and the error."""
    numbers = []
    try:
        for record in iso8211.read(path):
            numbers.append(record.number)
    except iso8211.FormatError as e:
        return numbers, str(e)
    return numbers, None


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
    numbers, error = read_all(path)
    count, status = cxx_record_count(path)
    assert len(numbers) == count
    assert (error is None) == (status == 0)


@pytest.mark.parametrize("path", FILES, ids=[p.name for p in FILES])
def test_a_copy_reads_back_equal(path, tmp_path):
    try:
        r = iso8211.read(path)
        records = list(r)
    except iso8211.FormatError:
        pytest.skip("damaged: nothing to copy whole")
    if any(len(d.tag) != 4 for d in r.fields):
        pytest.skip("tags of other than 4 characters, which the writer does not make")
    copy = tmp_path / "copy"
    with iso8211.Writer(copy, fields=r.fields) as w:
        w.write(records)
    again = iso8211.read(copy)
    assert [(d.tag, d.name, d.structures) for d in again.fields] == [
        (d.tag, d.name, d.structures) for d in r.fields]
    assert [[(f.tag, f.values, f.data) for f in x.fields] for x in again] == [
        [(f.tag, f.values, f.data) for f in x.fields] for x in records]
