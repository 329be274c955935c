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
