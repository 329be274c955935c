import os
import pathlib
import sys

import pytest

# The package of the build tree when the test command points there; else the installed one.
import iso8211  # noqa: F401

CORPUS = pathlib.Path(__file__).resolve().parents[3] / "shared" / "corpus"


def corpus_files():
    if not CORPUS.is_dir():
        return []
    return sorted(
        p for p in CORPUS.rglob("*") if p.is_file() and p.suffix.lower() != ".md"
    )


@pytest.fixture
def path(tmp_path):
    return str(tmp_path / "test.000")


def define_sample(w):
    """A small DDR: an elementary record identifier, a vector of mixed data, a repeating
    attribute structure, a concatenated field and a UTF-8 text field."""
    w.createField("0001", "Record identifier", "", "elementary", "implicit_point", "", "(I(6))")
    w.createField("FRID", "Feature record", "", "vector", "mixed_data", "", "")
    w.createStructure()
    w.setNumDimensions(0)
    for label, fmt in [("RCNM", "b11"), ("RCID", "b14"), ("OBJL", "b12"), ("NAME", "A"),
                       ("CODE", "A(3)"), ("SIZE", "R"), ("FOID", "B(40)"), ("DEPT", "b48"),
                       ("OFFS", "b24")]:
        w.createSubfield(label, fmt)
    w.createField("ATTF", "Attributes", "", "array", "mixed_data", "", "")
    w.createStructure()
    w.setNumDimensions(1)
    w.setExtent(0, "*")
    w.createSubfield("ATTL", "b12")
    w.createSubfield("ATVL", "A")
    w.createField("NAMU", "Names", "", "vector", "mixed_data", "%/G", "")
    w.createStructure()
    w.setNumDimensions(0)
    w.createSubfield("TEXT", "A")


FT, UT = b"\x1e", b"\x1f"


def description(controls, name, descriptor, formats):
    """A field description of the DDR, as bytes."""
    return controls + name + UT + descriptor + UT + formats + FT


def record_bytes(leader_id, fields):
    """A whole record: leader, directory (entry map 3404) and field area, from
    (tag, content) pairs whose contents end with their field terminator."""
    directory, area = b"", b""
    for tag, content in fields:
        directory += tag + b"%03d" % len(content) + b"%04d" % len(area)
        area += content
    directory += FT
    base = 24 + len(directory)
    controls = b"09" if leader_id == b"L" else b"  "
    leader = b"%05d %s   %s%05d   3404" % (base + len(area), leader_id, controls, base)
    return leader + directory + area
