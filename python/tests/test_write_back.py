"""Copies through Reader and Writer keep what describes the file: the DDR leader, the file
control field, each description's stored texts, each record's leader and entry map."""

import os

import iso8211

FT, UT = b"\x1e", b"\x1f"


def _digits(n, width):
    return str(n).zfill(width).encode()


def _record(leader_id, fields, size_length=3, size_position=4, size_tag=4, fcl=b"09"):
    directory, area = b"", b""
    for tag, content in fields:
        directory += tag + _digits(len(content), size_length) + _digits(len(area), size_position)
        area += content
    directory += FT
    base = 24 + len(directory)
    leader = (_digits(base + len(area), 5) + b"2" + leader_id + b"X9a" +
              (fcl if leader_id == b"L" else b"  ") + _digits(base, 5) + b" ! " +
              b"%d%d0%d" % (size_length, size_position, size_tag))
    return leader + directory + area


def _sample(tmp_path):
    ddr = _record(b"L", [
        (b"0000", b"0000;&   file control" + UT + b"0001TEXTTEXTSG2D" + FT),
        (b"TEXT", b"1600;&   Text" + UT + b"NAME!CODE" + UT + b"(A(2),I(3))" + FT),
        (b"SG2D", b"2500;&   Coordinates" + UT + b"*YCOO!XCOO" + UT + b"(2b24)" + FT),
        (b"MTRX", b"2500;&   Matrix" + UT + b"2,2" + UT + b"(2b12)" + FT),
    ])
    data = _record(b"D", [(b"TEXT", b"AB042" + FT), (b"SG2D", b"\x01" * 8 + FT),
                          (b"MTRX", b"\x07" * 8 + FT)], 5, 6)
    path = tmp_path / "in.000"
    path.write_bytes(ddr + data)
    return path


def test_one_line_copy_is_byte_identical(tmp_path):
    src = _sample(tmp_path)
    r = iso8211.read(src)
    assert r.file_control == iso8211.FileControl(
        "0000;&   ", "file control", [("0001", "TEXT"), ("TEXT", "SG2D")])
    assert r.fields[0].field_controls == "1600;&   "
    assert r.fields[0].format_controls == "(A(2),I(3))"
    record = next(iter(r))
    assert record.leader[20:24] == "5604"
    out = tmp_path / "out.000"
    with iso8211.Writer(out, fields=r.fields) as w:
        w.write(iso8211.read(src))
    assert out.read_bytes() == src.read_bytes()


def test_three_character_tags_copy(tmp_path):
    ddr = _record(b"L", [(b"000", b"      GEN" + FT),
                         (b"001", b"1000;&ID" + UT + b"RTY!RID" + UT + b"(A(3),A(2))" + FT)],
                  size_tag=3, fcl=b"06")
    src = tmp_path / "adrg.gen"
    src.write_bytes(ddr + _record(b"D", [(b"001", b"GENXY" + FT)], size_tag=3))
    r = iso8211.read(src)
    out = tmp_path / "copy.gen"
    with iso8211.Writer(out, fields=r.fields) as w:
        w.write(r)
    assert out.read_bytes() == src.read_bytes()


def test_edited_copies_are_sound(tmp_path):
    src = _sample(tmp_path)
    r = iso8211.read(src)
    fields = r.fields
    record = next(iter(r))
    record.field("TEXT").values = [[("NAME", "XY"), ("CODE", 7)]]  # a changed value
    record.fields = [f for f in record.fields if f.tag != "MTRX"]  # a removed field
    fields[0].structures[0].subfields.append(iso8211.SubfieldDefinition("ZZZZ", "A"))
    fields[0].structures[0].subfields.pop()  # changed and back: still as stored
    out = tmp_path / "edit.000"
    with iso8211.Writer(out, fields=fields) as w:
        w.write(record)
        w.write(iso8211.Record(fields=[iso8211.Field("TEXT", [[("NAME", "QQ"), ("CODE", 1)]])]))
    back = list(iso8211.read(out))
    assert [f.tag for f in back[0].fields] == ["TEXT", "SG2D"]
    assert back[0].field("TEXT")["CODE"] == 7
    assert back[1].field("TEXT")["NAME"] == "QQ"
    assert iso8211.read(out).file_control.tag_pairs == [("0001", "TEXT"), ("TEXT", "SG2D")]
    # A definition whose structures no longer match its stored texts is built anew.
    fields[0].structures[0].subfields[1] = iso8211.SubfieldDefinition("CODE", "I(4)")
    with iso8211.Writer(tmp_path / "rebuilt.000", fields=fields):
        pass
    assert iso8211.read(tmp_path / "rebuilt.000").fields[0].format_controls == "(A(2),I(4))"
