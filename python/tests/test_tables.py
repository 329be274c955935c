"""Tables: Reader.table and frame, Field.array, iso8211.tables over many files, against the
values that reading record by record gives."""
import pickle
import sys
import warnings

import pytest

np = pytest.importorskip("numpy")

import iso8211
from conftest import FT, corpus_files, description, record_bytes
from iso8211 import Field, FieldDefinition, Record, Structure

FIELDS = [
    FieldDefinition("0001", "Record identifier", "elementary", "implicit_point",
                    format_controls="(I(6))"),
    FieldDefinition(
        "PAIR", "Kind once, then attributes", "concatenated", "mixed_data",
        structures=[
            Structure([("KIND", "b11"), ("NOTE", "A")]),
            Structure([("ATTL", "b12"), ("ATVL", "A")], dimensions=1),
        ],
    ),
    FieldDefinition(
        "NUMS", "Numbers", "vector", "mixed_data",
        structures=[Structure([
            ("U32", "b14"), ("S24", "b24"), ("F64", "b48"), ("INT", "I"), ("REAL", "R"),
            ("BITS", "B(16)"), ("SKIP", "X(2)"),
        ])],
    ),
    FieldDefinition("SG2D", "Coordinates", "array", "bit_string",
                    structures=[Structure([("YCOO", "b24"), ("XCOO", "b24")], dimensions=1)]),
    FieldDefinition("UTF8", "UTF-8 text", "vector", "char_string", "%/G",
                    structures=[Structure([("NAME", "A")])]),
]


def records():
    return [
        Record([
            Field("0001", [[("", 1)]]),
            Field("PAIR", [[("KIND", 3), ("NOTE", "buoy")], [("ATTL", 1), ("ATVL", "x")],
                           [("ATTL", 2), ("ATVL", "Tür")]]),
            Field("NUMS", [[("U32", 4294967295), ("S24", -7), ("F64", 0.25), ("INT", 12),
                            ("REAL", -1.5), ("BITS", b"\xab\xcd"), ("SKIP", None)]]),
            Field("SG2D", [[("YCOO", 1), ("XCOO", 2)], [("YCOO", -3), ("XCOO", 4)]]),
            Field("UTF8", [[("NAME", "Ελλάδα €")]]),
        ]),
        Record([
            Field("0001", [[("", 2)]]),
            Field("PAIR", [[("KIND", 4), ("NOTE", "")], [("ATTL", 9), ("ATVL", "y")]]),
            Field("SG2D", [[("YCOO", 5), ("XCOO", 6)]]),
            Field("SG2D", [[("YCOO", 7), ("XCOO", 8)]]),
        ]),
    ]


@pytest.fixture
def sample(path):
    with iso8211.Writer(path, fields=FIELDS) as w:
        w.write(records())
    return path


def test_a_table_has_a_row_per_repetition_and_the_values_stored_once_along_them(sample):
    t = iso8211.read(sample).table("PAIR")
    assert list(t) == ["record", "field", "repetition", "KIND", "NOTE", "ATTL", "ATVL"]
    assert t["record"].tolist() == [2, 2, 3]
    assert t["field"].tolist() == [1, 1, 1]
    assert t["repetition"].tolist() == [0, 1, 0]
    assert t["KIND"].tolist() == [3, 3, 4]
    assert t["NOTE"].tolist() == ["buoy", "buoy", ""]
    assert t["ATTL"].tolist() == [1, 2, 9]
    assert t["ATVL"].tolist() == ["x", "Tür", "y"]
    for key in ("record", "field", "repetition", "KIND", "ATTL"):
        assert t[key].dtype == np.int64
    assert t["ATVL"].dtype == object


def test_a_field_with_no_repetition_gives_a_row_of_its_values_stored_once(path, tmp_path):
    with iso8211.Writer(path, fields=FIELDS) as w:
        w.write([Record([Field("PAIR", [[("KIND", 5), ("NOTE", "lone")]]),
                         Field("PAIR", [[("KIND", 6), ("NOTE", "")], [("ATTL", 1), ("ATVL", "x")]]),
                         Field("SG2D", [])])])
    t = iso8211.read(path).table("PAIR")
    assert t["repetition"].tolist() == [-1, 0]
    assert t["KIND"].tolist() == [5, 6] and t["KIND"].dtype == np.int64
    assert t["NOTE"].tolist() == ["lone", ""]
    assert t["ATTL"].tolist() == [None, 1] and t["ATTL"].dtype == object
    assert t["ATVL"].tolist() == [None, "x"]
    assert len(iso8211.read(path).table("SG2D")["record"]) == 0  # no value, no row
    # Reals stay float64, with NaN where there is no value.
    reals = str(tmp_path / "reals.000")
    with iso8211.Writer(reals, fields=[FieldDefinition(
            "MEAS", "Measures", "concatenated", "mixed_data",
            structures=[Structure([("NAME", "A")]),
                        Structure([("DEPTH", "b48"), ("TEXT", "R")], dimensions=1)])]) as w:
        w.write([Record([Field("MEAS", [[("NAME", "a")]]),
                         Field("MEAS", [[("NAME", "b")], [("DEPTH", 1.5), ("TEXT", 2.5)]])])])
    m = iso8211.read(reals).table("MEAS")
    assert m["DEPTH"].dtype == np.float64 and m["TEXT"].dtype == np.float64
    assert np.isnan(m["DEPTH"][0]) and np.isnan(m["TEXT"][0])
    assert (m["DEPTH"][1], m["TEXT"][1]) == (1.5, 2.5)
    # Over many files the column is an object column too, whichever file holds the row.
    other = str(tmp_path / "other.000")
    with iso8211.Writer(other, fields=FIELDS) as w:
        w.write([Record([Field("PAIR", [[("KIND", 7), ("NOTE", "")], [("ATTL", 2), ("ATVL", "y")]])])])
    for paths in ([path, other], [other, path]):
        many = iso8211.tables(paths, "PAIR", workers=2)
        assert many["ATTL"].dtype == object
        assert sorted(many["ATTL"].tolist(), key=str) == sorted([None, 1, 2], key=str)


def test_object_columns_hold_their_values_as_numpy_arrays_hold_them(sample):
    t = iso8211.read(sample).table("PAIR")
    atvl = t["ATVL"]
    value = atvl[1]
    assert value == "Tür" and sys.getrefcount(value) == 3  # value, its cell, the argument
    view = atvl[1:]
    atvl[1] = "other"
    assert sys.getrefcount(value) == 2
    del t, atvl
    assert view.tolist() == ["other", "y"] and view.copy().tolist() == ["other", "y"]
    assert pickle.loads(pickle.dumps(view)).tolist() == ["other", "y"]


def test_columns_are_typed_by_their_formats(sample):
    r = iso8211.read(sample)
    t = r.table("NUMS")
    assert t["U32"].dtype == np.int64 and t["U32"].tolist() == [4294967295]
    assert t["S24"].tolist() == [-7]
    assert t["F64"].dtype == np.float64 and t["F64"].tolist() == [0.25]
    assert t["INT"].dtype == np.int64 and t["INT"].tolist() == [12]
    assert t["REAL"].dtype == np.float64 and t["REAL"].tolist() == [-1.5]
    assert t["BITS"].tolist() == [b"\xab\xcd"]
    assert t["SKIP"].tolist() == [None]
    assert r.table("UTF8")["NAME"].tolist() == ["Ελλάδα €"]
    # Several fields of a tag in one record: each its own field index.
    s = r.table("SG2D")
    assert s["record"].tolist() == [2, 2, 3, 3]
    assert s["field"].tolist() == [3, 3, 2, 3]
    assert s["YCOO"].tolist() == [1, -3, 5, 7]


def test_number_texts_that_are_not_numbers_are_not_read_as_the_getters_numbers(path, tmp_path):
    """A blank I or R text holds no number, and text such as "12abc" is not one, although
    the reader's getters give 0 and 12: a table says none, or gives the text, as read does."""
    rows = [(7, 2.5), (None, None), (0, 0.0), ("12abc", "1.5x"), (2**70, "inf")]
    with iso8211.Writer(path, fields=FIELDS) as w:
        for n, (i, r) in enumerate(rows):
            values = [[("U32", 1), ("S24", 2), ("F64", 0.5), ("INT", i), ("REAL", r),
                       ("BITS", b"\0\0"), ("SKIP", None)]]
            w.write(Record([Field("0001", [[("", n)]]), Field("NUMS", values)]))
    reader = iso8211.read(path)
    read = [(f["INT"], f["REAL"]) for rec in reader for f in rec.fields if f.tag == "NUMS"]
    assert read == rows
    t = reader.table("NUMS")
    assert t["INT"].dtype == object and t["INT"].tolist() == [7, None, 0, "12abc", 2**70]
    assert t["REAL"].dtype == object
    real = t["REAL"].tolist()
    assert real[0] == 2.5 and np.isnan(real[1]) and real[2:] == [0.0, "1.5x", "inf"]

    # Blanks alone: an R column stays float64, with NaN there.
    blanks = str(tmp_path / "blanks.000")
    with iso8211.Writer(blanks, fields=FIELDS) as w:
        for n, (i, r) in enumerate(rows[:3]):
            values = [[("U32", 1), ("S24", 2), ("F64", 0.5), ("INT", i), ("REAL", r),
                       ("BITS", b"\0\0"), ("SKIP", None)]]
            w.write(Record([Field("0001", [[("", n)]]), Field("NUMS", values)]))
    b = iso8211.read(blanks).table("NUMS")
    assert b["INT"].dtype == object and b["INT"].tolist() == [7, None, 0]
    assert b["REAL"].dtype == np.float64
    assert b["REAL"][0] == 2.5 and np.isnan(b["REAL"][1]) and b["REAL"][2] == 0.0

    # Across files, as numpy concatenates each file's table.
    many = iso8211.tables([blanks, path], "NUMS", workers=2)
    assert many["INT"].tolist() == [7, None, 0] + t["INT"].tolist()
    assert many["REAL"].dtype == object and many["REAL"].tolist()[5:] == real[2:]

    # Rows decoded in several slices: each text that is not a number in its own row.
    odd = {5: (None, None), 9000: ("x1", None), 17000: (3, "2.5.1")}
    reps = [[("I", odd.get(n, (n, 0))[0]), ("R", odd.get(n, (n, n / 4))[1])] for n in range(20000)]
    wide = str(tmp_path / "wide.000")
    with iso8211.Writer(wide, fields=[FieldDefinition(
            "ROWS", "Rows", "array", "mixed_data",
            structures=[Structure([("I", "I"), ("R", "R")], dimensions=1)])]) as w:
        w.write([Record([Field("ROWS", reps[n:n + 500])]) for n in range(0, 20000, 500)])
    table = iso8211.read(wide).table("ROWS")
    assert table["I"].tolist() == [v for (_, v), _ in reps]
    got = table["R"].tolist()
    assert [g for n, g in enumerate(got) if n not in (5, 9000)] == [
        v for n, (_, (_, v)) in enumerate(reps) if n not in (5, 9000)]
    assert np.isnan(got[5]) and np.isnan(got[9000])


def test_unsigned_64_bit_values_past_int64_make_an_object_column_of_exact_ints(tmp_path):
    """A b18 value above 2**63 - 1 does not fit int64: not clamped to it, as the getters
    clamp it, but the column holds Python ints, as read gives them; alone, and across
    files whose values all fit."""
    fields = [FieldDefinition("BIGU", "Big", "array", "mixed_data",
                              structures=[Structure([("U", "b18"), ("S", "b28")], dimensions=1)])]

    def write(path, values):
        with iso8211.Writer(path, fields=fields) as w:
            w.write([Record([Field("BIGU", [[("U", u), ("S", -u // 2)] for u in values])])])
        return path

    small = write(str(tmp_path / "small.000"), [0, 2**63 - 1])
    big = write(str(tmp_path / "big.000"), [1, 2**63, 2**64 - 1])
    t = iso8211.read(big).table("BIGU")
    assert t["U"].dtype == object and t["U"].tolist() == [1, 2**63, 2**64 - 1]
    assert t["S"].dtype == np.int64 and t["S"].tolist() == [-1, -2**62, -2**63]
    assert iso8211.read(small).table("BIGU")["U"].dtype == np.int64
    for workers in (1, 2):
        many = iso8211.tables([small, big], "BIGU", workers=workers)
        assert many["U"].tolist() == [0, 2**63 - 1, 1, 2**63, 2**64 - 1]


def test_an_elementary_field_gives_its_values_in_columns_labelled_as_read_labels_them(
        sample, tmp_path):
    """The record identifier 0001 (I(6)) has no subfields: its value is a column "", as read
    and index name it, typed as any I column; across files too. Several values (a DDR may
    list more than one control) are "", "#2", ...; a field of no format gives rows alone."""
    r = iso8211.read(sample)
    t = r.table("0001")
    assert list(t) == ["record", "field", "repetition", ""]
    assert t["record"].tolist() == [2, 3] and t["repetition"].tolist() == [0, 0]
    assert t[""].dtype == np.int64
    assert t[""].tolist() == [f[""] for rec in r for f in rec.fields if f.tag == "0001"] == [1, 2]
    assert list(r.index("0001", "")) == t[""].tolist()
    many = iso8211.tables([sample, sample], "0001", workers=2)
    assert many[""].dtype == np.int64 and many[""].tolist() == [1, 2, 1, 2]
    with pytest.raises(KeyError, match="QQQQ"):
        r.table("QQQQ")

    ddr = record_bytes(b"L", [
        (b"0000", description(b"0000;&   ", b"File control", b"", b"")),
        (b"MULT", description(b"0000;&   ", b"Several", b"A!B!C", b"(b11,A(3),R(4))")),
        (b"NOFM", description(b"0000;&   ", b"No format", b"", b"")),
    ])
    data = b"".join(record_bytes(b"D", [(b"MULT", m + FT), (b"NOFM", b"xy" + FT)])
                    for m in (b"\x05abc2.50", b"\xffxy     "))
    several = tmp_path / "several.000"
    several.write_bytes(ddr + data)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", iso8211.FormatWarning)  # 3 controls, elementary
        s = iso8211.read(str(several))
        m = s.table("MULT")
        read = [[v for _, v in f.values[0]] for rec in s for f in rec.fields if f.tag == "MULT"]
        assert read == [[5, "abc", 2.5], [255, "xy ", None]]
        assert list(m) == ["record", "field", "repetition", "", "#2", "#3"]
        assert m[""].dtype == np.int64 and m[""].tolist() == [5, 255]
        assert m["#2"].tolist() == ["abc", "xy "]
        assert m["#3"].dtype == np.float64 and m["#3"][0] == 2.5 and np.isnan(m["#3"][1])
        n = s.table("NOFM")
        assert list(n) == ["record", "field", "repetition"] and n["field"].tolist() == [1, 1]


def test_a_frame_holds_the_table(sample):
    pd = pytest.importorskip("pandas")
    r = iso8211.read(sample)
    f = r.frame("PAIR")
    assert isinstance(f, pd.DataFrame)
    assert list(f.columns) == list(r.table("PAIR"))
    assert f["ATVL"].tolist() == ["x", "Tür", "y"]


def test_field_array_gives_the_repetitions_of_a_structure_of_numbers(sample):
    fields = {f.tag: f for f in next(iter(iso8211.read(sample))).fields}
    a = fields["SG2D"].array()
    assert a.dtype == np.int64 and a.tolist() == [[1, 2], [-3, 4]]
    assert Field("XY", [[("X", 1), ("Y", 0.5)]]).array().dtype == np.float64
    with pytest.raises(ValueError, match="ATVL"):
        fields["PAIR"].array()  # the repetitions hold text
    with pytest.raises(ValueError, match="no repeating structure"):
        fields["NUMS"].array()
    assert Field("U", [[("U", 2**64 - 1)], [("U", 1)]]).array().tolist() == [[2**64 - 1], [1]]
    # numpy's scalars, as a table gives them, are numbers too.
    table = iso8211.read(sample).table("SG2D")
    made = Field("XY", [[("Y", y), ("X", x)] for y, x in zip(table["YCOO"], table["XCOO"])])
    assert made.array().dtype == np.int64 and made.array()[:, 0].tolist() == table["YCOO"].tolist()
    assert Field("R", [[("R", np.float32(0.5))]]).array().dtype == np.float64
    assert Field("U", [[("U", np.uint64(2**64 - 1))]]).array().dtype == np.uint64
    for values, message in (([[("U", 2**64)]], "past int64"),
                            ([[("U", 2**63), ("S", -1)]], "neither")):
        with pytest.raises(ValueError, match=message):
            Field("U", values).array()


def test_field_array_of_a_field_with_no_repetition_is_empty(path):
    """A repeating structure that holds no repetition gives 0 rows of its subfields, not the
    error of a field without one."""
    with iso8211.Writer(path, fields=FIELDS) as w:
        w.write([Record([Field("PAIR", [[("KIND", 5), ("NOTE", "lone")]]), Field("SG2D", [])])])
    fields = next(iter(iso8211.read(path))).fields
    for f in fields:
        assert f.array().shape == (0, 2), f.tag


def test_tables_concatenates_files_in_order_with_their_paths(sample, tmp_path):
    other = str(tmp_path / "other.000")
    with iso8211.Writer(other, fields=FIELDS) as w:
        w.write(records()[1:])
    one = iso8211.tables([sample, other, sample], "SG2D", workers=1)
    many = iso8211.tables([sample, other, sample], "SG2D", workers=3)
    copied = iso8211.tables([sample, other, sample], "SG2D", workers=3, copy=True)
    assert one["path"].tolist() == [sample] * 4 + [other] * 2 + [sample] * 4
    assert one["YCOO"].tolist() == [1, -3, 5, 7, 5, 7, 1, -3, 5, 7]
    for other_table in (many, copied):
        assert list(one) == list(other_table)
        for key in one:
            assert one[key].tolist() == other_table[key].tolist()
    assert len(iso8211.tables([sample, other], "NUMS")["path"]) == 1  # none in other
    with pytest.raises(KeyError, match="test.000: QQQQ"):
        iso8211.tables([sample, other], "QQQQ")
    with pytest.raises(TypeError, match="not one path"):
        iso8211.tables(sample, "SG2D")  # not its characters, "/" first
    with pytest.raises(ValueError, match="workers must be at least 1, not 0"):
        iso8211.tables([sample], "SG2D", workers=0)


def test_tables_equal_each_files_table_one_after_the_other(sample, tmp_path):
    """Across the slices a worker decodes a file in, and across files whose columns take
    different types (a blank I makes an object column), as numpy concatenates them."""
    big = str(tmp_path / "big.000")
    with iso8211.Writer(big, fields=FIELDS) as w:
        for n in range(7):
            pairs = [[("YCOO", n * 10000 + k), ("XCOO", -k)] for k in range(3001)]
            w.write(Record([Field("0001", [[("", n)]]), Field("SG2D", pairs)]))
            attributes = [[("KIND", n), ("NOTE", f"n{n}")]] + [
                [("ATTL", k), ("ATVL", f"v{k}")] for k in range(1500)]
            w.write(Record([Field("0001", [[("", n)]]), Field("PAIR", attributes)]))
    blank = str(tmp_path / "blank.000")
    with iso8211.Writer(blank, fields=FIELDS) as w:
        values = [[("U32", 1), ("S24", 2), ("F64", 0.5), ("INT", None), ("REAL", None),
                   ("BITS", b"\0\1"), ("SKIP", None)]]
        w.write(Record([Field("0001", [[("", 0)]]), Field("NUMS", values)]))
    paths = [sample, big, blank, sample]
    for tag in ("SG2D", "PAIR", "NUMS"):
        parts = [(p, iso8211.read(p).table(tag)) for p in paths]
        for workers in (1, 3):
            t = iso8211.tables(paths, tag, workers=workers)
            assert list(t) == ["path"] + list(parts[0][1])
            assert t["path"].tolist() == [p for p, part in parts for _ in part["record"]]
            for key in list(t)[1:]:
                want = np.concatenate([part[key] for _, part in parts])
                assert t[key].dtype == want.dtype, (tag, key)
                assert t[key].tolist() == want.tolist() or want.dtype == np.float64 and (
                    np.array_equal(t[key], want, equal_nan=True)), (tag, key)
    assert iso8211.tables([sample, blank], "NUMS")["INT"].tolist() == [12, None]


def test_tables_raise_on_a_damaged_file_and_on_files_of_other_columns(sample, tmp_path):
    damaged = tmp_path / "damaged.000"
    data = open(sample, "rb").read()
    damaged.write_bytes(data[: len(data) - 7])  # the last record cut short
    with pytest.raises(iso8211.FormatError):
        iso8211.read(str(damaged)).table("SG2D")
    for workers in (1, 2):
        with pytest.raises(iso8211.FormatError):
            iso8211.tables([sample, str(damaged)], "SG2D", workers=workers)
    other = str(tmp_path / "other.000")
    fields = [FieldDefinition("SG2D", "Coordinates", "array", "bit_string",
                              structures=[Structure([("XCOO", "b24")], dimensions=1)])]
    with iso8211.Writer(other, fields=fields) as w:
        w.write([Record([Field("SG2D", [[("XCOO", 1)]])])])
    with pytest.raises(ValueError, match="other.000: its columns"):
        iso8211.tables([sample, other], "SG2D")


def test_fields_left_out_are_said_in_one_warning_for_each_file(sample, tmp_path):
    # A second DDR that describes PAIR otherwise: the fields under it are left out.
    other = tmp_path / "other.000"
    fields = [FIELDS[0], FieldDefinition(
        "PAIR", "Pairs only", "array", "mixed_data",
        structures=[Structure([("ATTL", "b14"), ("ATVL", "A")], dimensions=1)])]
    with iso8211.Writer(str(other), fields=fields) as w:
        w.write([Record([Field("0001", [[("", 9)]]), Field("PAIR", [[("ATTL", 5), ("ATVL", "z")]])])])
    joined = tmp_path / "joined.000"
    joined.write_bytes(open(sample, "rb").read() + other.read_bytes())
    with pytest.warns(iso8211.FormatWarning, match=r"joined.000: record 5, field 1 \(PAIR\)"):
        t = iso8211.read(str(joined)).table("PAIR")
    assert t["record"].tolist() == [2, 2, 3]
    for workers in (1, 2):
        with pytest.warns(iso8211.FormatWarning) as caught:
            many = iso8211.tables([sample, str(joined), sample], "PAIR", workers=workers)
        assert [str(w.message).split(":")[0] for w in caught] == [str(joined)]
        assert caught[0].filename == __file__
        assert len(many["record"]) == 9


def rows_read(reader, tag):
    """The rows of a tag from reading record by record: once-values along the repetitions."""
    definition = next(d for d in reader.fields if d.tag == tag)
    repeating = any(s.dimensions > 0 for s in definition.structures)
    width = len(next((s.subfields for s in definition.structures if s.dimensions > 0), []))
    rows = []
    for record in reader:
        for index, f in enumerate(record.fields):
            if f.tag != tag:
                continue
            start = f._repeat_from if f._repeat_from >= 0 else len(f.values)
            once = [v for rep in f.values[:start] for v in rep]
            reps = f.values[start:] if repeating else [[]]
            if not reps and once:
                # No repetition: one row, with no value of the repeating structure.
                rows.append((record.number, index, -1, [v for _, v in once] + [None] * width))
                continue
            for n, rep in enumerate(reps):
                rows.append((record.number, index, n, [v for _, v in once + list(rep)]))
    return rows


# S-57 cells, and S-101 cells, whose INAS fields without attributes hold no repetition.
@pytest.mark.parametrize("path", [p for p in corpus_files() if p.suffix == ".000"][:12] +
                         [p for p in corpus_files() if p.parent.name == "s101"][:4],
                         ids=lambda p: p.name)
def test_corpus_tables_hold_what_reading_record_by_record_gives(path):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", iso8211.FormatWarning)
        r = iso8211.read(path)
        tags = sorted({d.tag for d in r.fields if d.structures})[:6]
        tags += ["INAS"] if "INAS" in {d.tag for d in r.fields} else []
        tags += sorted({d.tag for d in r.fields if d.data_structure == "elementary"})
        for tag in tags:
            t = r.table(tag)
            labels = list(t)[3:]
            expected = rows_read(r, tag)
            assert len(t["record"]) == len(expected)
            for i, (number, index, repetition, values) in enumerate(expected):
                assert (t["record"][i], t["field"][i], t["repetition"][i]) == (
                    number, index, repetition)
                for label, value in zip(labels, values):
                    cell = t[label][i]
                    if value is None and isinstance(cell, float) and np.isnan(cell):
                        continue  # a blank R or S: read gives None, a table NaN
                    assert cell == value, (tag, label, i)


def test_fields_whose_bytes_do_not_match_their_description_are_read_and_warned(path):
    fields = [FieldDefinition("SG2D", "Coordinates", "array", "bit_string", structures=[
        Structure([("YCOO", "b24"), ("XCOO", "b24")], dimensions=1)])]
    with iso8211.Writer(path, fields=fields) as w:
        w.write([Record([Field("SG2D", [[("YCOO", 1), ("XCOO", 2)], [("YCOO", 3), ("XCOO", 4)]])])])
    data = bytearray(open(path, "rb").read())
    # The data record's entry gives 16 bytes, leaving out the terminator after them.
    at = data.rindex(b"SG2D17")
    data[at + 4:at + 6] = b"16"
    open(path, "wb").write(bytes(data))
    r = iso8211.read(path)
    assert r.warnings == []
    with pytest.warns(iso8211.FormatWarning, match="does not end with a field terminator"):
        records = list(r)
    # Every byte is a value's: the last repetition is not lost.
    assert records[0].fields[0].values == [[("YCOO", 1), ("XCOO", 2)], [("YCOO", 3), ("XCOO", 4)]]
    assert len(r.warnings) == 1 and "record 2 at byte offset" in r.warnings[0]
    with pytest.warns(iso8211.FormatWarning, match="does not end with a field terminator"):
        table = r.table("SG2D")
    assert table["XCOO"].tolist() == [2, 4]


def test_a_text_holding_more_after_a_nul_is_read_up_to_it_and_warned(path):
    fields = [FieldDefinition("TEXT", "Texts", structures=[Structure([("NAME", "A(5)"),
                                                                     ("NUM", "I(5)")])])]
    with iso8211.Writer(path, fields=fields) as w:
        w.write([Record([Field("TEXT", [[("NAME", "abxcd"), ("NUM", "12x 3")]])])])
    data = open(path, "rb").read().replace(b"abxcd", b"ab\0cd").replace(b"12x 3", b"12\0 3")
    open(path, "wb").write(data)
    r = iso8211.read(path)
    with pytest.warns(iso8211.FormatWarning, match='subfield "NAME" holds bytes after a NUL'):
        records = list(r)
    assert records[0].fields[0].values == [[("NAME", "ab"), ("NUM", 12)]]
    assert len(r.warnings) == 1
    with pytest.warns(iso8211.FormatWarning, match='subfield "NAME" holds bytes after a NUL'):
        table = r.table("TEXT")
    assert table["NAME"].tolist() == ["ab"] and table["NUM"].tolist() == [12]


def test_a_utf8_text_holding_bytes_that_are_not_utf8_is_read_with_u_fffd_and_warned(path):
    fields = [FieldDefinition("TEXT", "Texts", escape_sequence="%/G",
                              structures=[Structure([("NAME", "A")])])]
    with iso8211.Writer(path, fields=fields) as w:
        w.write([Record([Field("TEXT", [[("NAME", "abxcd")]])])])
    data = open(path, "rb").read().replace(b"abxcd", b"ab\xffcd")
    open(path, "wb").write(data)
    r = iso8211.read(path)
    with pytest.warns(iso8211.FormatWarning, match='"NAME" holds bytes that are not UTF-8'):
        records = list(r)
    assert records[0].fields[0].values == [[("NAME", "ab\ufffdcd")]]
    with pytest.warns(iso8211.FormatWarning, match='"NAME" holds bytes that are not UTF-8'):
        assert r.table("TEXT")["NAME"].tolist() == ["ab\ufffdcd"]


def test_a_table_of_many_slices_holds_every_row_and_the_values_copied_out_of_the_file(path):
    """More rows than one slice of decoding holds, over several records; bit strings that
    do not begin on a byte are copied out of the file, and their copies must outlive the
    slices they were decoded in."""
    fields = [FieldDefinition("BITS", "Packed bit strings", "vector", "bit_string",
                              structures=[Structure([("HIGH", "B(4)"), ("LOW", "B(4)"),
                                                     ("NUM", "b12")])])]
    with iso8211.Writer(path, fields=fields) as w:
        for n in range(4):
            w.write(Record([Field("BITS", [[("HIGH", bytes([(k % 16) << 4])),
                                            ("LOW", bytes([((k + n) % 16) << 4])),
                                            ("NUM", n * 10000 + k)]]) for k in range(2500)]))
    r = iso8211.read(path)
    t = r.table("BITS")
    expected = rows_read(r, "BITS")
    assert len(expected) == 10000
    assert t["NUM"].dtype == np.int64
    got = list(zip(t["record"].tolist(), t["field"].tolist(), t["repetition"].tolist(),
                   t["HIGH"].tolist(), t["LOW"].tolist(), t["NUM"].tolist()))
    assert got == [(number, index, n, *values) for number, index, n, values in expected]
