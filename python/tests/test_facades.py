"""The facade classes as Python sees them: str and bytes, None, exceptions, with and
garbage collection."""
import array
import gc
import os
import subprocess
import sys

import pytest

import iso8211
from conftest import define_sample


def write_one_record(path, text="Buoy", raw=b"\x01\x02\x03\x04\x05"):
    w = iso8211.ISO8211Writer()
    define_sample(w)
    assert w.create(path) == 1
    w.addRecord()
    w.addField("0001")
    assert w.setIntField(42) == 1
    w.addField("FRID")
    assert w.setIntSubfield("RCNM", 0, 100) == 1
    assert w.setIntSubfield("RCID", 7, 123456) == 1  # the index is ignored
    assert w.setIntSubfield("OBJL", 0, 75) == 1
    assert w.setStringSubfield("NAME", 0, text) == 1
    assert w.setStringSubfield("CODE", 0, "ABCDE") == 1  # cut to its width
    assert w.setFloatSubfield("SIZE", 0, 2.5) == 1
    assert w.setBinarySubfield("FOID", 0, raw) == 1
    assert w.setFloatSubfield("DEPT", 0, -12.25) == 1
    assert w.setIntSubfield("OFFS", 0, -5) == 1
    w.addField("ATTF")
    for label, value in [(1, "one"), (2, "two")]:
        w.setIntSubfield("ATTL", 0, label)
        w.setStringSubfield("ATVL", 0, value)
    w.addField("NAMU")
    w.setStringSubfield("TEXT", 0, "Zürich €")
    assert w.writeRecord() == 1
    return w


def test_reader_walks_what_the_writer_wrote(path):
    write_one_record(path).close()
    t = iso8211.Tamsel()
    assert t.open(path) == 1
    assert t.getRecord()
    seen = []
    while t.getField():
        name = t.getFieldName()
        if name == "0001":
            seen.append((name, t.getFieldData()))
            assert not t.getSubField()
            continue
        while t.getSubField():
            label, kind = t.getSubfieldName(), t.getSubfieldType()
            fmt = t.getFormatString()
            if fmt in ("A", "A(3)"):
                value = t.getStringData()
            elif fmt == "B(40)":
                value = t.getBinaryStringData()
            elif fmt in ("R", "b48"):
                value = t.getFloatData()
            else:
                value = t.getIntData()
            seen.append((label, kind, t.getNumRepeats(), t.getRepeatIndex(), value))
    assert seen == [
        ("0001", b"000042"),
        ("RCNM", 53, 0, 0, 100),
        ("RCID", 53, 0, 0, 123456),
        ("OBJL", 53, 0, 0, 75),
        ("NAME", 48, 0, 0, "Buoy"),
        ("CODE", 48, 0, 0, "ABC"),
        ("SIZE", 50, 0, 0, 2.5),
        ("FOID", 53, 0, 0, b"\x01\x02\x03\x04\x05"),
        ("DEPT", 53, 0, 0, -12.25),
        ("OFFS", 53, 0, 0, -5),
        ("ATTL", 53, 2, 0, 1),
        ("ATVL", 48, 2, 0, "one"),
        ("ATTL", 53, 2, 1, 2),
        ("ATVL", 48, 2, 1, "two"),
        ("TEXT", 48, 0, 0, "Zürich €"),
    ]
    assert not t.getRecord()
    assert t.getLastError() == ""
    t.close()


@pytest.mark.parametrize(
    "text, expected",
    [
        ("é", "é"),  # one byte, 0xE9
        ("€", "¬"),  # U+20AC keeps its low byte, 0xAC
        ("a\x00", "a"),  # zero units at its end are cut (more after one is refused)
    ],
)
def test_narrow_text_keeps_the_low_byte_of_each_code_unit(path, text, expected):
    write_one_record(path, text=text).close()
    record = next(iter(iso8211.read(path)))
    assert record.field("FRID")["NAME"] == expected


def test_wide_strings_carry_unpaired_surrogates_both_ways(path):
    w = iso8211.ISO8211Writer()
    w.createField("TEXT", "Text", "", "vector", "char_string", "", "")
    w.createStructure()
    w.setNumDimensions(0)
    w.createSubfield("WIDE", "A")
    assert w.create(path) == 1
    w.addRecord()
    w.addField("TEXT")
    assert w.setStringSubfieldW("WIDE", 0, "a\ud800b") == 1
    assert w.writeRecord() == 1
    w.close()
    t = iso8211.Tamsel()
    t.open(path)
    assert t.getRecord() and t.getField() and t.getSubField()
    assert t.getStringDataW() == "a\ud800b"


def test_null_strings(path):
    t = iso8211.Tamsel()
    assert t.open(None) == 0  # a null file name opens nothing
    w = iso8211.ISO8211Writer()
    with pytest.raises(TypeError):
        w.createField(None, "", "", "vector", "char_string", "", "")
    w.createField("TEXT", "Text", "", "vector", "char_string", "%/G", "")
    w.createStructure()
    w.setNumDimensions(0)
    w.createSubfield("NAME", "A")
    w.createSubfield("NOTE", "A")
    with pytest.raises(TypeError):
        w.fieldExists(None)
    assert w.create(None) == 0
    assert w.getLastError() != ""
    assert w.create(path) == 1
    w.addRecord()
    w.addField("TEXT")
    with pytest.raises(TypeError):
        w.setStringSubfield("NAME", 0, None)
    with pytest.raises(TypeError):
        w.setIntSubfield(None, 0, 1)
    assert w.setStringSubfieldW("NAME", 0, None) == 1  # the empty value
    assert w.setStringSubfieldW("NOTE", 0, "abc") == 1
    assert w.writeRecord() == 1
    w.close()
    record = next(iter(iso8211.read(path)))
    # The wide setter writes UTF-8 and a zero byte in a "%/G" field.
    assert record.field("TEXT").values == [[("NAME", ""), ("NOTE", "abc")]]


@pytest.mark.parametrize(
    "raw",
    [
        b"\x01\x02\x03\x04\x05",
        bytearray(b"\x01\x02\x03\x04\x05"),
        memoryview(b"\x01\x00\x02\x00\x03\x00\x04\x00\x05\x00")[::2],  # not contiguous
        array.array("B", [1, 2, 3, 4, 5]),
    ],
)
def test_binary_values_take_any_buffer(path, raw):
    write_one_record(path, raw=raw).close()
    record = next(iter(iso8211.read(path)))
    assert record.field("FRID")["FOID"] == b"\x01\x02\x03\x04\x05"


def test_binary_values_refuse_what_is_not_a_buffer(path):
    w = write_one_record(path)
    w.addRecord()
    w.addField("FRID")
    with pytest.raises(TypeError):
        w.setBinarySubfield("FOID", 0, "text")
    w.close()


def test_errors_are_python_exceptions_with_their_messages(path):
    w = iso8211.ISO8211Writer()
    with pytest.raises(RuntimeError, match="addRecord"):
        w.addRecord()  # before create
    with pytest.raises(RuntimeError, match="createStructure"):
        w.createStructure()  # before any field
    with pytest.raises(ValueError, match="sLabel"):
        w.createField("TOOLONGER", "", "", "vector", "char_string", "", "")
    with pytest.raises(TypeError):
        w.setNumDimensions(2**40)  # not a 32-bit integer


def test_unknown_label_returns_zero_with_the_reason(path):
    w = write_one_record(path)
    w.addRecord()
    w.addField("FRID")
    assert w.setIntSubfield("NONE", 0, 1) == 0
    assert "NONE" in w.getLastError()
    w.close()


def test_with_closes_the_reader_and_cuts_the_written_file(path):
    with iso8211.ISO8211Writer() as w:
        define_sample(w)
        w.create(path)
    # Cut to the DDR alone, not left at the size of the mapping.
    with open(path, "rb") as f:
        data = f.read()
    assert len(data) == int(data[:5])
    with iso8211.Tamsel() as t:
        assert t.open(path) == 1
    assert not t.getRecord()  # closed: nothing to read


def test_garbage_collection_without_close_releases_everything(path):
    w = write_one_record(path)
    del w
    gc.collect()
    # Never cut: the file keeps the size of its mapping, zeros after the record, which
    # read as the one record and then as a write that was not finished.
    assert os.path.getsize(path) > 1000
    records = []
    with pytest.raises(iso8211.FormatError, match="bytes of padding where a record should start"):
        for record in iso8211.read(path):
            records.append(record)
    assert len(records) == 1
    t = iso8211.Tamsel()
    assert t.open(path) == 1
    assert t.getRecord() and t.getField()
    del t
    gc.collect()
    os.remove(path)


def test_calls_out_of_order_return_empty_values():
    t = iso8211.Tamsel()
    assert not t.getRecord()
    assert not t.getField()
    assert t.getStringData() == ""
    assert t.getBinaryStringData() == b""
    assert t.getIntData() == 0
    assert t.getDataDescriptiveRecord() is None
    assert t.getCurrentDescription() is None
    assert t.getFormatControl() is None
    assert t.getLeaderIdentifier() == ""
    t.close()
    assert not t.getRecord()  # after close without init


def test_descriptions_are_copies_that_outlive_the_reader(path):
    write_one_record(path).close()
    t = iso8211.Tamsel()
    t.open(path)
    ddr = t.getDataDescriptiveRecord()
    assert t.getRecord() and t.getField() and t.getField()
    d = t.getCurrentDescription()
    assert t.getSubField()
    control = t.getFormatControl()
    t.close()
    del t
    gc.collect()
    assert [f.tag for f in ddr.fields] == ["0001", "FRID", "ATTF", "NAMU"]
    assert ddr.getDataDescriptiveField("ATTF").getFieldStructure(0).IsRepeating()
    assert d.tag == "FRID" and d.dataStructure == "vector" and d.dataType == "mixed_data"
    assert d.findSubfield("FOID").format == "B(40)"
    assert str(control) == "b11" and control.dataType == "5"
    assert ddr.getDataDescriptiveField("NAMU").escapeSequence == "%/G"


def test_operations_take_their_parameter_names_as_keywords(path):
    w = iso8211.ISO8211Writer()
    w.createField(sLabel="DATA", sDesc="Data", sArrayDesc="", sDsc="vector",
                  sDtc="mixed_data", sEsc="", sFormat="")
    w.createStructure()
    w.setNumDimensions(numDimensions=1)
    w.setExtent(item=0, sExtent="*")
    w.createSubfield(sLabel="INT", sFormat="b14")
    w.createSubfield(sLabel="REAL", sFormat="R")
    w.createSubfield(sLabel="BIN", sFormat="B(8)")
    w.createSubfield(sLabel="TEXT", sFormat="A")
    w.createSubfield(sLabel="WIDE", sFormat="A")
    assert w.fieldExists(sLabel="DATA") and not w.fieldExists(sLabel="ATTF")
    assert w.create(sFileName=path) == 1
    w.addRecord()
    w.addField(sLabel="DATA")
    assert w.setIntSubfield(sLabel="INT", index=0, value=7) == 1
    assert w.setFloatSubfield(sLabel="REAL", index=0, dValue=0.5) == 1
    assert w.setBinarySubfield(sLabel="BIN", index=0, aValue=b"\x80") == 1
    assert w.setStringSubfield(sLabel="TEXT", index=0, sValue="t") == 1
    assert w.setStringSubfieldW(sLabel="WIDE", index=0, sValue="w") == 1
    assert w.writeRecord() == 1
    assert w.GetRecordCount() == 1
    w.Dispose()
    t = iso8211.Tamsel()
    assert t.open(sFilename=path) == 1
    assert t.getRecord() and t.getRecordLength() > 0


def test_exhausted_memory_raises_memory_error(path):
    # In a child process whose address space is capped just above what it uses: copying a
    # 256 MiB value for the writer cannot be allocated.
    script = f"""
import resource, iso8211
from conftest import define_sample
w = iso8211.ISO8211Writer()
define_sample(w)
w.create({path!r})
w.addRecord()
w.addField("FRID")
big = bytearray(256 << 20)
with open("/proc/self/statm") as f:
    used = int(f.read().split()[0]) * resource.getpagesize()
resource.setrlimit(resource.RLIMIT_AS, (used + (64 << 20), resource.RLIM_INFINITY))
try:
    w.setBinarySubfield("FOID", 0, big)
except MemoryError:
    print("MemoryError")
"""
    run = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                         cwd=os.path.dirname(__file__), env=dict(os.environ))
    assert run.stdout.strip() == "MemoryError", run.stderr
