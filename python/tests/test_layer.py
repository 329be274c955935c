"""The Python layer: read and Writer, values typed by their formats, copies, warnings."""
import array
import os
import warnings
from fractions import Fraction

import pytest

import iso8211
from conftest import FT, UT, description, record_bytes
from iso8211 import Field, FieldDefinition, Record, Structure

FIELDS = [
    FieldDefinition("0001", "Record identifier", "elementary", "implicit_point",
                    format_controls="(I(6))"),
    FieldDefinition(
        "VALS", "Every kind of value", "vector", "mixed_data",
        structures=[Structure([
            ("U8", "b11"), ("U32", "b14"), ("S24", "b24"), ("U64", "b18"), ("S64", "b28"),
            ("BE16", "B(16)"), ("F32", "b44"), ("F64", "b48"), ("INT", "I"), ("INTF", "I(4)"),
            ("REAL", "R"), ("SCAL", "S"), ("TEXT", "A"), ("FIX", "A(4)"), ("BITS", "B(12)"),
            ("NBLK", "I"), ("MSB", "b24"),
        ])],
    ),
    FieldDefinition(
        "PAIR", "Attributes once, then repeated", "concatenated", "mixed_data",
        structures=[
            Structure([("KIND", "b11")]),
            Structure([("ATTL", "b12"), ("ATVL", "A")], dimensions=1),
        ],
    ),
    FieldDefinition("UTF8", "UTF-8 text", "vector", "char_string", "%/G",
                    structures=[Structure([("NAME", "A")])]),
    FieldDefinition("UCS2", "UCS-2 text", "vector", "char_string", "%/A",
                    structures=[Structure([("NAME", "A")])]),
]

VALUES = [[
    ("U8", 255), ("U32", 4294967295), ("S24", -2147483648), ("U64", 2**64 - 1),
    ("S64", -(2**63)), ("BE16", b"\xab\xcd"), ("F32", 0.1875), ("F64", 1 / 3),
    ("INT", 12345678901234567890), ("INTF", -42), ("REAL", 2.5), ("SCAL", -0.0625),
    ("TEXT", "Tür"), ("FIX", "ab"), ("BITS", b"\xff\xf0"), ("NBLK", None), ("MSB", -7),
]]


def sample_records():
    return [
        Record([
            Field("0001", [[("", 1)]]),
            Field("VALS", VALUES),
            Field("PAIR", [[("KIND", 3)], [("ATTL", 1), ("ATVL", "x")], [("ATTL", 2), ("ATVL", "")]]),
            Field("UTF8", [[("NAME", "Ελλάδα €")]]),
            Field("UCS2", [[("NAME", "日本")]]),
        ]),
        Record([Field("0001", [[("", 2)]]), Field("PAIR", [[("KIND", 0)]])]),
    ]


def write(path, records=None, fields=FIELDS):
    with iso8211.Writer(path, fields=fields) as w:
        assert w.write(records if records is not None else sample_records()) == len(
            records if records is not None else sample_records())


def test_values_come_back_typed_and_exact(path):
    write(path)
    records = list(iso8211.read(path))
    got = records[0].field("VALS").values[0]
    expected = [(k, "ab  " if k == "FIX" else v) for k, v in VALUES[0]]
    assert got == expected
    assert [type(v) for _, v in got] == [type(v) for _, v in expected]
    assert records[0].field("0001").values == [[("", 1)]]
    assert records[0].field("PAIR").values == [
        [("KIND", 3)], [("ATTL", 1), ("ATVL", "x")], [("ATTL", 2), ("ATVL", "")]]
    assert records[0].field("UTF8")["NAME"] == "Ελλάδα €"
    assert records[0].field("UCS2")["NAME"] == "日本"
    assert records[1].field("PAIR").values == [[("KIND", 0)]]
    assert [(r.number, r.leader_id) for r in records] == [(2, "D"), (3, "D")]
    assert records[0].offset > 0 and records[1].offset > records[0].offset


def test_int64_data_is_exact_where_int_data_wraps(path):
    write(path)

    def read_vals(getter):
        with iso8211.Tamsel() as t:
            assert t.open(path) == 1
            assert t.getRecord() and t.getField() and t.getField()
            got = {}
            while t.getSubField():
                if t.getSubfieldName() in ("U32", "S24", "U64", "S64", "MSB"):
                    got[t.getSubfieldName()] = getattr(t, getter)()
                else:
                    t.skipSubfield()
            return got

    assert read_vals("getInt64Data") == {
        "U32": 4294967295, "S24": -2147483648, "U64": 2**63 - 1, "S64": -(2**63), "MSB": -7}
    assert read_vals("getIntData") == {
        "U32": -1, "S24": -2147483648, "U64": -1, "S64": 0, "MSB": -7}


def test_the_facade_reads_what_the_layer_wrote(path):
    write(path)
    t = iso8211.Tamsel()
    t.open(path)
    t.getRecord()
    while t.getField() and t.getFieldName() != "VALS":
        pass
    values = {}
    while t.getSubField():
        label = t.getSubfieldName()
        values[label] = t.getFloatData() if label in ("F32", "F64", "REAL") else t.getIntData()
    assert values["U8"] == 255 and values["S24"] == -2147483648 and values["MSB"] == -7
    assert values["F64"] == pytest.approx(1 / 3, rel=0, abs=0)


def test_definitions_read_back_as_written(path):
    write(path)
    fields = iso8211.read(path).fields
    assert [f.tag for f in fields] == [f.tag for f in FIELDS]
    for got, want in zip(fields, FIELDS):
        assert (got.name, got.data_structure, got.data_type, got.escape_sequence) == (
            want.name, want.data_structure, want.data_type, want.escape_sequence)
        assert got.structures == want.structures
    assert fields[2].array_descriptor == "KIND\\\\*ATTL!ATVL"


def test_copy_reads_back_equal(path, tmp_path):
    write(path)
    copy = str(tmp_path / "copy.000")
    r = iso8211.read(path)
    iso8211.Writer(copy, fields=r.fields).write(r)  # closed when dropped
    a = [[(f.tag, f.values, f.data) for f in rec.fields] for rec in iso8211.read(path)]
    b = [[(f.tag, f.values, f.data) for f in rec.fields] for rec in iso8211.read(copy)]
    assert a == b and len(a) == 2
    with open(path, "rb") as f1, open(copy, "rb") as f2:
        assert f1.read() == f2.read()


def test_a_reader_iterates_from_the_first_record_each_time(path):
    write(path)
    r = iso8211.read(path)
    assert [x.number for x in r] == [2, 3]
    assert [x.number for x in r] == [2, 3]


def test_fields_without_values_keep_their_bytes(path):
    fields = [FieldDefinition("RAW1", "Numeric descriptor", "array", "mixed_data",
                              array_descriptor="2,2")]
    write(path, [Record([Field("RAW1", data=b"\x01\x02\x03\x04")])], fields)
    record = next(iter(iso8211.read(path)))
    assert [(f.tag, f.values, f.data) for f in record.fields] == [
        ("RAW1", [], b"\x01\x02\x03\x04")]


# One subfield of each form a value may not fit exactly.
EXACT = FieldDefinition(
    "EXAC", "Exact values", "vector", "mixed_data",
    structures=[Structure([
        ("I3", "I(3)"), ("R4", "R(4)"), ("U32", "b14"), ("F32", "b44"), ("REAL", "R"),
        ("INT", "I"), ("TEXT", "A"), ("FIX", "A(4)"), ("BE16", "B(16)"), ("FIXP", "b34"),
        ("BITS", "B"), ("DLM", "A(,)"),
    ])],
)


@pytest.mark.parametrize(
    "field, error",
    [
        (Field("VALS", [[("U8", 256)]]), "does not fit"),
        (Field("VALS", [[("S24", 2**31)]]), "does not fit"),
        (Field("VALS", [[("U32", -1)]]), "does not fit"),
        (Field("VALS", [[("NOPE", 1)]]), "no subfield"),
        (Field("VALS", [["U8"]]), "pair"),
        (Field("0001", [[("", 1), ("", 2)]]), "at most"),
        (Field("NONE", data=b"xyz"), 'NONE" is a tag the DDR has no description of'),
        # Integer forms take integers in their range.
        (Field("EXAC", [[("U32", -5.5)]]), "-5.5 is not an integer"),
        (Field("EXAC", [[("U32", float("inf"))]]), "inf is not an integer"),
        (Field("EXAC", [[("U32", float("nan"))]]), "nan is not an integer"),
        (Field("EXAC", [[("INT", 1.5)]]), "1.5 is not an integer"),
        (Field("EXAC", [[("FIXP", 40000)]]), "does not fit its format b34"),
        # A number's text must fit a fixed width.
        (Field("EXAC", [[("I3", 12345)]]), "needs 5 characters as text"),
        (Field("EXAC", [[("I3", 2**70)]]), "22 bytes, more than the 3 of its format I\\(3\\)"),
        (Field("EXAC", [[("R4", 12345.678)]]), "needs 9 characters as text"),
        (Field("EXAC", [[("R4", -1e300)]]), "needs 302 characters"),
        (Field("0001", [[("", 1234567)]]), 'field "0001": the value needs 7 characters'),
        # Reals hold what a double holds; a b44 what a float reaches.
        (Field("EXAC", [[("REAL", 2**53 + 1)]]), "no exact value as a real"),
        (Field("EXAC", [[("F32", 1e39)]]), "beyond the range of its format b44"),
        # Characters of the field's character set, texts and bytes within a fixed width.
        (Field("EXAC", [[("TEXT", "\u20ac")]]), "U\\+20AC, outside ISO 8859-1"),
        (Field("EXAC", [[("TEXT", "\u0100")]]), "U\\+0100, outside ISO 8859-1"),
        (Field("EXAC", [[("TEXT", "a\x00b")]]), "U\\+0000"),
        (Field("UCS2", [[("NAME", "\U0001F600")]]), "U\\+1F600, beyond UCS-2"),
        (Field("UTF8", [[("NAME", "a\ud800")]]), "unpaired surrogate"),
        (Field("EXAC", [[("FIX", "abcde")]]), "5 bytes, more than the 4 of its format A\\(4\\)"),
        (Field("EXAC", [[("BE16", b"\x01\x02\x03")]]), "takes 3 bytes, more than"),
        # Variable text holding what would end it.
        (Field("EXAC", [[("TEXT", "a\x1fb")]]), 'subfield "TEXT".*unit terminator'),
        (Field("EXAC", [[("TEXT", "a\x1e")]]), "field terminator"),
        (Field("EXAC", [[("DLM", "a,b")]]), "delimiter ','"),
        (Field("UCS2", [[("NAME", "a\x1f")]]), "U\\+001F"),
        # A field is written from its values or from its bytes.
        (Field("UTF8", [[("NAME", "a")]], data=b"b"), '"UTF8": both values and data'),
    ],
)
def test_values_that_cannot_be_written_raise_value_error(path, field, error):
    good = Record([Field("0001", [[("", 1)]])])
    with iso8211.Writer(path, fields=FIELDS + [EXACT]) as w:
        w.write(good)
        with pytest.raises(ValueError, match=error):
            w.write(Record([Field("0001", [[("", 2)]]), field]))
        w.write(good)
    # The record with the value is not written; those around it are.
    assert [r.field("0001").values for r in iso8211.read(path)] == [[[("", 1)]]] * 2


def write_one(path, fmt, value):
    """The value written alone in a field of one subfield of that format, and read back."""
    fields = FIELDS[:1] + [FieldDefinition("ONE1", "One value", "vector", "mixed_data",
                                           structures=[Structure([("V", fmt)])])]
    with iso8211.Writer(path, fields=fields) as w:
        w.write(Record([Field("0001", [[("", 1)]]), Field("ONE1", [[("V", value)]])]))
    return next(iter(iso8211.read(path))).field("ONE1")["V"]


# Values that were once written as other values.
@pytest.mark.parametrize(
    "fmt, value, error",
    [
        ("b48", Fraction(1, 3), "Fraction\\(1, 3\\) has no exact value as a float"),
        ("R", float("nan"), "nan is not a finite number, which its format R holds"),
        ("S", float("-inf"), "-inf is not a finite number"),
        # Binary forms and bit strings have no blank.
        ("b14", None, "None is no value of its format b14, which has no blank"),
        ("b48", None, "format b48"),
        ("B(8)", None, "format B\\(8\\)"),
        ("C", None, "format C,"),
        # A fixed bit string holds its bits and no more.
        ("B(12)", b"\xff\xff", "sets bits past the 12 of its format B\\(12\\)"),
        ("C(12)", b"\x00\x01", "sets bits past the 12"),
        ("C(12)", b"\x01\x02\x03", "takes 3 bytes, more than the 2 of its format C\\(12\\)"),
        # Another fixed binary form takes exactly its bytes: fewer were filled with zeros.
        ("B14", b"\x01", "fills 1 of the 4 bytes of its format B14"),
        ("b54", b"\x01\x02\x03\x04", "fills 4 of the 8 bytes of its format b54"),
        ("A", b"\xff\x00x", "the value holds a NUL at byte 1"),
        # The text of R(n) that reads back as the number must fit.
        ("R(5)", 3.14159, "needs 7 characters as text, more than its fixed width R\\(5\\) holds"),
        ("R(4)", 1e-5, "needs 7 characters"),
    ],
)
def test_values_once_written_as_others_raise_value_error(path, fmt, value, error):
    with pytest.raises(ValueError, match=error):
        write_one(path, fmt, value)


@pytest.mark.parametrize(
    "fmt, value, error",
    [
        ("B(16)", 5, "its format B\\(16\\) takes bytes, not int"),
        ("C(8)", 5, "takes bytes, not int"),
        ("B", 1.5, "takes bytes, not float"),
        ("C(8)", "0101", "takes bytes, not str"),
        ("b14", "5", "its format b14 takes a number or bytes, not str"),
        ("B(16)", array.array("h", [1]), "not array"),  # bytes of items wider than one byte
    ],
)
def test_values_of_a_type_their_format_does_not_take_raise_type_error(path, fmt, value, error):
    with pytest.raises(TypeError, match=error):
        write_one(path, fmt, value)


# Numbers of other types go as the int or float they are, buffers of bytes as bytes; R text
# reads back as the float it was written from.
@pytest.mark.parametrize(
    "fmt, make, read",
    [
        ("b14", lambda np: np.int16(5), 5),
        ("I", lambda np: np.int64(-5), -5),
        ("b18", lambda np: np.uint64(2**64 - 1), 2**64 - 1),
        ("b48", lambda np: np.float32(1.5), 1.5),
        ("R", lambda np: np.float32(0.1), 0.10000000149011612),
        ("I(3)", lambda np: np.float16(12.0), 12),
        ("B(16)", lambda np: np.array([1, 2], dtype=np.uint8), b"\x01\x02"),
        ("B(16)", lambda np: memoryview(b"ab"), b"ab"),
        ("R", lambda np: Fraction(1, 2), 0.5),
        ("R", lambda np: 1e-20, 1e-20),
        ("R", lambda np: 1.2345678901234568e-05, 1.2345678901234568e-05),
        ("R(7)", lambda np: 3.14159, 3.14159),
        ("C(12)", lambda np: b"\xab\xc0", b"\xab\xc0"),
        # A b44 is a float32: it reads back as the float32 the float rounds to.
        ("b44", lambda np: 0.1, 0.10000000149011612),
    ],
)
def test_numbers_of_other_types_and_exact_reals_read_back_as_they_are(path, fmt, make, read):
    np = pytest.importorskip("numpy")
    got = write_one(path, fmt, make(np))
    assert got == read and type(got) is type(read)


def test_a_read_r_text_no_exact_text_fits_copies_but_cannot_be_written_anew(path, tmp_path):
    fields = [FieldDefinition("0001", "Record identifier", "elementary", "explicit_point",
                              format_controls="(R(2))"),
              FieldDefinition("ONE1", "One value", "vector", "mixed_data",
                              structures=[Structure([("V", "R(4)")])])]
    # Texts that read as numbers whose own R texts need more characters.
    write(path, [Record([Field("0001", [[("", ".5")]]), Field("ONE1", [[("V", "1E-5")]])])],
          fields)
    r = iso8211.read(path)
    copy = str(tmp_path / "copy.000")
    with iso8211.Writer(copy, fields=r.fields) as w:
        assert w.write(r) == 1
    with open(path, "rb") as f1, open(copy, "rb") as f2:
        assert f1.read() == f2.read()
    record = next(iter(r))
    assert [f.values for f in record.fields] == [[[("", 0.5)]], [[("V", 1e-5)]]]
    with iso8211.Writer(copy, fields=r.fields) as w:
        # The same values in a record made anew, which has no bytes read to go back.
        with pytest.raises(ValueError, match='field "0001": the value needs 3 characters'):
            w.write(Record(record.fields))
        # A field changed goes as its values give it, one unchanged as it was read.
        record.fields[0].values = [[("", 5.0)]]
        assert w.write(record) == 1
    assert [f.values for f in next(iter(iso8211.read(copy))).fields] == [
        [[("", 5.0)]], [[("V", 1e-5)]]]


# Values go into a field one after the other: a value given out of the description's order,
# or a structure left unfinished, would be read back under another label.
@pytest.mark.parametrize(
    "values, error",
    [
        ([[("ATTL", 1), ("ATVL", "x")]], 'subfield "ATTL" where its description has "KIND" next'),
        ([[("KIND", 1)], [("ATVL", "x"), ("ATTL", 1)]], '"ATVL" where its description has "ATTL"'),
        ([[("KIND", 1)], [("ATTL", 1)], [("ATTL", 2), ("ATVL", "y")]],
         '"ATTL" where its description has "ATVL"'),
        ([[("KIND", 1)], [("ATTL", 1), ("ATVL", "x")], [("ATTL", 2)]],
         'no value for subfield "ATVL", which its description has next'),
        ([[("KIND", 1), ("KIND", 2)]], '"KIND" where its description has "ATTL"'),
        # No value at all: the field would read back its terminator as KIND.
        ([], 'no value for subfield "KIND", which its description has first'),
        ([[]], 'no value for subfield "KIND", which its description has first'),
    ],
)
def test_values_out_of_the_descriptions_order_raise_value_error(path, values, error):
    with iso8211.Writer(path, fields=FIELDS) as w:
        with pytest.raises(ValueError, match=error):
            w.write(Record([Field("0001", [[("", 1)]]), Field("PAIR", values)]))
        with pytest.raises(ValueError, match='"UTF8": more values than its description holds'):
            w.write(Record([Field("UTF8", [[("NAME", "a"), ("NAME", "b")]])]))
        with pytest.raises(ValueError, match='"VALS": no value for subfield "U32"'):
            w.write(Record([Field("VALS", [[("U8", 1)]])]))
        with pytest.raises(ValueError, match='"0001": no value for its format controls'):
            w.write(Record([Field("0001", [])]))
        # A structure stored once and no repetition is a whole field.
        w.write(Record([Field("0001", [[("", 2)]]), Field("PAIR", [[("KIND", 7)]])]))
    records = list(iso8211.read(path))
    assert [r.field("PAIR").values for r in records] == [[[("KIND", 7)]]]


def test_a_value_given_to_x_raises_and_none_is_written(path):
    """X holds no value: one given would be lost, so only None goes there."""
    fields = [FieldDefinition("SKIP", "Skipped", "vector", "mixed_data",
                              structures=[Structure([("V", "b11"), ("GAP", "X(2)")])])]
    with iso8211.Writer(path, fields=fields) as w:
        for value in (5, "ab", b"zz"):
            with pytest.raises(ValueError, match="holds no value, only None"):
                w.write(Record([Field("SKIP", [[("V", 1), ("GAP", value)]])]))
        w.write(Record([Field("SKIP", [[("V", 1), ("GAP", None)]])]))
    assert next(iter(iso8211.read(path))).field("SKIP").values == [[("V", 1), ("GAP", None)]]


def test_a_label_of_two_structures_takes_the_format_of_its_place(path):
    fields = FIELDS[:1] + [FieldDefinition(
        "TWIC", "A label stored once and repeated", "concatenated", "mixed_data",
        structures=[Structure([("AAAA", "A")]), Structure([("AAAA", "b11")], dimensions=1)])]
    values = [[("AAAA", "x")], [("AAAA", 5)], [("AAAA", 200)]]
    write(path, [Record([Field("0001", [[("", 1)]]), Field("TWIC", values)])], fields)
    assert next(iter(iso8211.read(path))).field("TWIC").values == values


def test_values_stored_exactly_read_back_exactly(path):
    values = [("I3", -12), ("R4", 12.5), ("U32", 3.0), ("F32", 0.1875), ("REAL", 2**53),
              ("INT", 1e20), ("TEXT", "\xe9\xff"), ("FIX", "abcd"), ("BE16", b"\x01\x02"),
              ("FIXP", -7), ("BITS", b"\x05"), ("DLM", "a;b")]
    with iso8211.Writer(path, fields=FIELDS + [EXACT]) as w:
        w.write(Record([Field("EXAC", [values]),
                        Field("UCS2", [[("NAME", "\uffee")]])]))
    record = next(iter(iso8211.read(path)))
    got = dict(record.field("EXAC").values[0])
    assert got["I3"] == -12 and got["R4"] == 12.5 and got["U32"] == 3
    assert got["F32"] == 0.1875 and got["REAL"] == 2.0**53
    assert got["INT"] == 10**20 and type(got["INT"]) is int
    assert (got["TEXT"], got["FIX"], got["BE16"], got["DLM"]) == ("\xe9\xff", "abcd",
                                                                  b"\x01\x02", "a;b")
    assert record.field("UCS2")["NAME"] == "\uffee"


@pytest.mark.parametrize(
    "definition, error",
    [
        (FieldDefinition("BADN", "a\x1fb"), "sDesc holds the unit terminator"),
        (FieldDefinition("BADN", "a\x1eb"), "sDesc holds the field terminator"),
        (FieldDefinition("BADL", structures=[Structure([("A!B", "A")])]), "sLabel holds '!'"),
        (FieldDefinition("BADL", structures=[Structure([("*A", "A")])]), "sLabel holds '\\*'"),
        (FieldDefinition("BADL", structures=[Structure([("A\\B", "A")])]),
         "sLabel holds '\\\\'"),
        (FieldDefinition("BADL", structures=[Structure([("A", "A"), ("A", "I")])]),
         '"A" is a label of this structure already'),
        (FieldDefinition("BADF", data_structure="elementary", format_controls="(A\x1e)"),
         "sFormat holds the field terminator"),
        (FieldDefinition("BADF", data_structure="elementary", format_controls="(Q9)"),
         'sFormat cannot be read: unknown data type letter "Q" in "Q9"'),
        (FieldDefinition("BADQ", structures=[Structure([("A", "Q9")])]),
         'createSubfield: sFormat cannot be read: unknown data type letter "Q"'),
    ],
)
def test_definitions_that_would_corrupt_the_ddr_raise_value_error(path, definition, error):
    with pytest.raises(ValueError, match=error):
        iso8211.Writer(path, fields=FIELDS + [definition])
    assert not os.path.exists(path)


def test_a_value_of_no_known_type_raises_type_error(path):
    with iso8211.Writer(path, fields=FIELDS) as w:
        with pytest.raises(TypeError):
            w.write(Record([Field("VALS", [[("TEXT", object())]])]))


def test_a_missing_file_raises_format_error(tmp_path):
    with pytest.raises(iso8211.FormatError, match="missing.000"):
        iso8211.read(tmp_path / "missing.000")


def test_a_damaged_record_raises_format_error_after_the_records_before_it(path):
    write(path)
    records = list(iso8211.read(path))
    with open(path, "r+b") as f:
        f.seek(records[1].offset)
        f.write(b"12x45")  # the record length is not a number
    got = []
    with pytest.raises(iso8211.FormatError, match=f"record 3 at byte offset {records[1].offset}"):
        for record in iso8211.read(path):
            got.append(record.number)
    assert got == [2]


def test_not_an_iso8211_file_raises_format_error(path):
    with open(path, "wb") as f:
        f.write(b"this is not an ISO 8211 file at all, just text")
    with pytest.raises(iso8211.FormatError):
        iso8211.read(path)


def short_format_file(path):
    """Three labels but two format controls: the last label reads as text."""
    ddr = record_bytes(b"L", [
        (b"0000", description(b"0000;&   ", b"file control", b"", b"")),
        (b"TEST", description(b"1600;&   ", b"Test", b"A!B!C", b"(A,I(2))")),
    ])
    data = record_bytes(b"D", [(b"TEST", b"x" + UT + b"12y" + UT + FT)])
    with open(path, "wb") as f:
        f.write(ddr + data)


def test_a_malformed_ddr_warns_once_and_lists_its_problems(path):
    short_format_file(path)
    with pytest.warns(iso8211.FormatWarning) as caught:
        r = iso8211.read(path)
    assert len(caught) == 1
    problem = 'field TEST: 3 labels but 2 format controls in "(A,I(2))"'
    assert str(caught[0].message) == f"{path}: {problem}"
    assert caught[0].filename == __file__  # the caller's line, not the package's
    assert r.warnings == [problem]
    # Read all the same, as decoded; iterating again warns no more.
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        records = list(r)
        assert records == list(r)
    assert records[0].fields[0].values == [[("A", "x"), ("B", 12), ("C", "y")]]
    with iso8211.Tamsel() as t:
        assert t.open(path) == 1
        assert t.getWarnings() == [problem]
    assert issubclass(iso8211.FormatWarning, UserWarning)


@pytest.mark.parametrize("controls, descriptor, formats, problem", [
    (b"1600;&   ", b"A!B", b"(A,Q9)", 'unknown data type letter "Q" in "Q9"'),
    (b"1600;&   ", b"A", b"(b99)", 'binary type "9" is not 1 to 5 in "b99"'),
    (b"1600;&   ", b"A", b"(A(2147483648))",
     'width past 2147483647, wider than any field in "A(2147483648)"'),
    (b"1600;&   ", b"A!B", b"(A,())", 'empty group in "A,()"'),
    (b"1600;&   ", b"A!B", b"(A,(I)", 'unbalanced parentheses or braces in "(A,(I)"'),
    (b"9600;&   ", b"A", b"(A)",
     'data structure code "9" is not 0 to 3 in the field controls "9600;&   "'),
    (b"1800;&   ", b"A", b"(A)",
     'data type code "8" is not 0 to 6 in the field controls "1800;&   "'),
])
def test_each_malformed_description_warns(path, controls, descriptor, formats, problem):
    with open(path, "wb") as f:
        f.write(record_bytes(b"L", [(b"TEST", description(controls, b"Test", descriptor, formats))]))
    with pytest.warns(iso8211.FormatWarning, match="field TEST: "):
        r = iso8211.read(path)
    assert r.warnings[0] == "field TEST: " + problem


def test_an_elementary_field_with_a_byte_too_many_warns_when_read_indexed_and_tabled(path):
    ddr = record_bytes(b"L", [
        (b"0000", description(b"0000;&   ", b"file control", b"", b"")),
        (b"0001", description(b"0100;&   ", b"Record identifier", b"", b"(b12)")),
    ])
    first = record_bytes(b"D", [(b"0001", b"\x05\x00" + FT)])
    with open(path, "wb") as f:
        f.write(ddr + first + record_bytes(b"D", [(b"0001", b"\x06\x00x" + FT)]))
    problem = "1 byte after its values, which its description does not describe, is not read"
    r = iso8211.read(path)
    with pytest.warns(iso8211.FormatWarning, match=problem):
        assert [rec.fields[0][""] for rec in r] == [5, 6]
    assert len(r.warnings) == 1 and r.warnings[0].startswith("record 3 at byte offset")
    with pytest.warns(iso8211.FormatWarning, match=problem):
        assert iso8211.read(path).index("0001", "") == {5: len(ddr), 6: len(ddr) + len(first)}
    with pytest.warns(iso8211.FormatWarning, match=problem):
        assert iso8211.read(path).table("0001")[""].tolist() == [5, 6]


def test_a_sound_ddr_gives_no_warning(path):
    write(path)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        r = iso8211.read(path)
        list(r)
    assert r.warnings == []


def test_create_leaves_a_fifo_alone_and_replaces_a_symbolic_link_as_a_link(tmp_path):
    import stat

    fifo = tmp_path / "fifo.000"
    os.mkfifo(fifo)
    with pytest.raises(iso8211.FormatError, match="a FIFO"):
        iso8211.Writer(fifo, fields=FIELDS)
    assert stat.S_ISFIFO(os.lstat(fifo).st_mode)
    target = tmp_path / "target.000"
    target.write_bytes(b"kept")
    link = tmp_path / "link.000"
    link.symlink_to(target)
    write(str(link))
    assert stat.S_ISREG(os.lstat(link).st_mode) and target.read_bytes() == b"kept"
