"""ISO/IEC 8211 files: the container of S-57 charts, SDTS, ADRG and other exchange data.

Two layers:

* ``Tamsel`` and ``ISO8211Writer``, the library's reader and writer, with the same
  operations and parameter names as in C++ (``open(sFilename)``,
  ``setIntSubfield(sLabel, index, value)``, ...);
* ``read`` and ``Writer`` on top of them, which give a file's field definitions and records
  as Python objects and write them back::

      import iso8211

      for record in iso8211.read("US5MD11M.000"):
          for field in record.fields:
              print(field.tag, field.values)

      r = iso8211.read("in.000")
      with iso8211.Writer("out.000", fields=r.fields) as w:
          w.write(r)                      # a copy, value by value

A field's ``values`` hold one list per repetition (a structure stored once is one
repetition), each a list of ``(label, value)`` pairs. Each value is typed by its format:
``int`` for I text and binary integers (exact at every width), ``float`` for R and S text
and binary reals, ``str`` for A text, ``bytes`` for bit strings, C values and the
fixed-point and complex binary forms (most significant octet first); ``None`` for a blank
number and for X. An elementary field gives its value as one pair with the label ``""``.
A field the description gives no values for (no description, or a numeric array
descriptor) has no values and its bytes in ``data``.

A DDR whose descriptions cannot be read as written (a format control that does not parse,
fewer format controls than labels, ...) is still read, value by value as decoded; a
reader's ``warnings`` name each problem, and opening it issues one ``FormatWarning``.

A file is read from a memory mapping: another process that truncates it while it is read
kills the reader with SIGBUS, which ``read(path, copy=True)`` (``Tamsel.openCopy``) avoids
by reading the file into memory once.
"""

from __future__ import annotations

import numbers
import os
import sys
import warnings as _warnings
from dataclasses import dataclass, field as _dataclass_field
from typing import (Any, Dict, Iterable, Iterator, List, NamedTuple, Optional, Sequence, Set, Tuple,
                    Union)

from ._iso8211 import (
    __version__,
    DataDescriptiveField,
    DataDescriptiveRecord,
    FieldStructure,
    FormatControl,
    ISO8211Writer,
    Subfield,
    Tamsel,
    _ddr_of,
    _definition_of,
    _field_bytes,
    _index_records,
    _stored_definition,
    _read_definitions,
    _read_record,
    _fill_table,
    _object_array,
    _read_layout,
    _read_tables,
    _TableScratch,
    _write_fields,
)

__all__ = [
    "DataDescriptiveField",
    "DataDescriptiveRecord",
    "Field",
    "FieldDefinition",
    "FieldDefinitions",
    "FileControl",
    "FieldStructure",
    "FormatControl",
    "FormatError",
    "FormatWarning",
    "ISO8211Writer",
    "Reader",
    "Record",
    "Structure",
    "Subfield",
    "SubfieldDefinition",
    "Tamsel",
    "Value",
    "Writer",
    "__version__",
    "read",
    "tables",
]

Value = Union[int, float, str, bytes, None]
PathLike = Union[str, "os.PathLike[str]"]


class FormatError(Exception):
    """A file that cannot be opened or read on: the message is the reader's (or writer's)
    ``getLastError`` text, naming the record and its byte offset for a damaged one."""


class FormatWarning(UserWarning):
    """A file whose DDR holds descriptions that cannot be read as written: its values are
    read as decoded and may not be those its writer meant. ``Reader.warnings`` lists the
    problems, one sentence each."""


class SubfieldDefinition(NamedTuple):
    """A subfield of a structure: its label and its format control, such as ``b12``."""

    label: str
    format: str


@dataclass(slots=True)
class Structure:
    """A run of subfields, stored once (``dimensions`` 0) or repeated (1 or more
    dimensions, each with an extent: ``"*"`` repeats to the end of the field)."""

    subfields: List[SubfieldDefinition]
    dimensions: int = 0
    extents: Optional[List[str]] = None

    def __post_init__(self) -> None:
        self.subfields = [SubfieldDefinition(*s) for s in self.subfields]
        if self.extents is None:
            self.extents = ["*"] * self.dimensions

    @property
    def repeating(self) -> bool:
        return self.dimensions > 0


@dataclass(slots=True)
class FieldDefinition:
    """A field description of the DDR, in the terms of ``ISO8211Writer.createField``.

    ``data_structure`` is one of "elementary", "vector", "array", "concatenated";
    ``data_type`` one of "char_string", "implicit_point", "explicit_point",
    "explicit_point_scaled", "char_bit_string", "bit_string", "mixed_data";
    ``escape_sequence`` "" or, for instance, "%/A" (UCS-2 text) or "%/G" (UTF-8 text).
    An elementary field has no structures and its format in ``format_controls``, such as
    "(b12)"; for any other field the writer builds the array descriptor and the format
    controls from the structures.

    A definition read from a file also keeps its stored texts: ``field_controls`` (such as
    "1600;&   "), with ``name``, ``array_descriptor`` and ``format_controls`` as the DDR
    spells them. The writer writes those texts as they stand while they still give the
    definition's codes and structures (a copy keeps ``( 2b24 )``, numeric array
    descriptors, field controls of 6 characters); after a change it builds them anew.
    """

    tag: str
    name: str = ""
    data_structure: str = "vector"
    data_type: str = "mixed_data"
    escape_sequence: str = ""
    array_descriptor: str = ""
    format_controls: str = ""
    structures: List[Structure] = _dataclass_field(default_factory=list)
    field_controls: Optional[str] = None

    @classmethod
    def from_description(cls, d: DataDescriptiveField) -> "FieldDefinition":
        return _definition_of(d, cls, Structure, SubfieldDefinition)


class FileControl(NamedTuple):
    """The file control field ``0000`` of a DDR: its field controls, its name and its tag
    pairs, each ``(parent, child)``, which give the record hierarchy."""

    field_controls: str
    name: str
    tag_pairs: List[Tuple[str, str]]


class FieldDefinitions(list):
    """A reader's field definitions, in DDR order, with what else its DDR holds: the
    leader's 24 characters and the file control field (None without one). A ``Writer``
    given them writes both back."""

    leader: Optional[str] = None
    file_control: Optional[FileControl] = None


@dataclass(slots=True)
class Field:
    """A field of a data record."""

    tag: str
    values: List[List[Tuple[str, Value]]] = _dataclass_field(default_factory=list)
    name: str = ""
    data: Optional[bytes] = None
    # Of a field read from a file: the index in values of the first repetition of its
    # repeating structure (their number when it holds none) and its number of subfields,
    # both -1 without one; None for a field made by hand.
    _repeat_from: Optional[int] = _dataclass_field(default=None, compare=False, repr=False)
    _repeat_width: Optional[int] = _dataclass_field(default=None, compare=False, repr=False)

    def get(self, label: str, default: Value = None) -> Value:
        """The first value with that label, or ``default``."""
        for repetition in self.values:
            for key, value in repetition:
                if key == label:
                    return value
        return default

    def __getitem__(self, label: str) -> Value:
        for repetition in self.values:
            for key, value in repetition:
                if key == label:
                    return value
        raise KeyError(label)

    def array(self) -> "numpy.ndarray":
        """The repetitions of the field's repeating structure as a 2-D numpy array
        (repetitions x subfields; numpy's scalars count as ints and floats, as the values of
        a table): int64 when every value is an int that int64 holds, uint64 when they are
        ints none negative and some past int64 (unsigned 64-bit binary values), float64 when
        they are numbers of both kinds or all floats. A field read from a file gives the
        repetitions of its repeating structure (a structure stored once before it is left
        out), none (0 x subfields) when it holds none; one made by hand gives all its
        repetitions. Raises ``ValueError`` for a field without a repeating structure, for a
        value that is not a number (its label is named), for ints that neither int64 nor
        uint64 holds, and for repetitions of different lengths (a field cut short)."""
        import numpy

        if self._repeat_from is not None and self._repeat_from < 0:
            raise ValueError(f"field {self.tag}: no repeating structure")
        rows = self.values[self._repeat_from or 0:]
        width = len(rows[0]) if rows else max(self._repeat_width or 0, 0)
        floats = signed = unsigned = False
        values = []
        for repetition in rows:
            if len(repetition) != width:
                raise ValueError(
                    f"field {self.tag}: repetitions of {width} and {len(repetition)} values"
                )
            values.append([value for _, value in repetition])
            for label, value in repetition:
                # numbers.Real takes numpy's scalars too, such as a table's values.
                if isinstance(value, bool) or not isinstance(value, numbers.Real):
                    raise ValueError(f"field {self.tag}: {label} is {value!r}, not a number")
                if not isinstance(value, numbers.Integral):
                    floats = True
                    continue
                value = int(value)
                if not -(2**63) <= value < 2**64:
                    raise ValueError(f"field {self.tag}: {label} is {value}, past int64 and uint64")
                signed = signed or value < 0
                unsigned = unsigned or value >= 2**63
        if floats:
            dtype = numpy.float64
        elif unsigned and signed:
            raise ValueError(f"field {self.tag}: its ints fit neither int64 nor uint64")
        else:
            dtype = numpy.uint64 if unsigned else numpy.int64
        return numpy.array(values, dtype=dtype).reshape(len(rows), width)


@dataclass(slots=True)
class Record:
    """A data record: its fields in order, its number in the file (the DDR is record 1),
    the byte offset of its first byte and its leader identifier; read from a file, also
    its leader's 24 characters, whose entry map a writer keeps where it holds the record."""

    fields: List[Field] = _dataclass_field(default_factory=list)
    number: int = 0
    offset: int = 0
    leader_id: str = "D"
    leader: Optional[str] = None
    # The reader it came from, through which a writer finds the bytes of fields whose
    # values are unchanged.
    source: Optional["Reader"] = _dataclass_field(default=None, repr=False, compare=False)

    def field(self, tag: str) -> Optional[Field]:
        """The first field with that tag, or None."""
        for f in self.fields:
            if f.tag == tag:
                return f
        return None


def _caller_level() -> int:
    """The stack level of the first caller outside this module, for warnings."""
    level = 1
    frame = sys._getframe(1)
    while frame is not None and frame.f_globals.get("__name__") == __name__:
        frame = frame.f_back
        level += 1
    return level


def _path(path: PathLike) -> str:
    return os.fsdecode(os.fspath(path))


def _open(path: str, copy: bool) -> Tamsel:
    reader = Tamsel()
    if (reader.openCopy(path) if copy else reader.open(path)) == 0:
        raise FormatError(reader.getLastError())
    error = reader.getLastError()
    if error:  # a damaged DDR
        reader.close()
        raise FormatError(error)
    return reader


class Reader:
    """An open ISO 8211 file: ``fields`` are its DDR's definitions; iterating gives its
    data records, from the first each time; ``record_at`` reads one record by its offset,
    and ``index`` maps the values of a subfield to the offsets of their records. Raises
    ``FormatError`` on a file that cannot be opened and on a damaged record (after the
    records before it). ``warnings`` lists what the DDR holds that cannot be read as
    written, one sentence each (empty for a sound DDR); a reader that has any issues one
    ``FormatWarning`` when it is made. Reading the records adds what it finds in their
    fields: a field whose tag the DDR does not describe (given as its ``data``), a field
    without its field terminator (its directory entry may be wrong, its
    values shifted), bytes after a field's values that its description does not describe
    (a repetition cut short), values that take more bytes than the field holds (the last
    of them cut short, or given as 0 or empty), a text that holds bytes after a NUL (read
    up to the NUL, as the reader's getters read it) or bytes that are not UTF-8 (read as
    U+FFFD); an iteration that reaches the end,
    ``record_at`` and ``index`` (which checks the tags and elementary fields of the
    records it walks, but leaves other fields at its labels) issue one ``FormatWarning`` for those
    new to ``warnings``. With ``copy``, the file is read into memory whenever it is opened:
    here, again for each iteration after the first, and for the first ``record_at`` or
    ``index``."""

    def __init__(self, path: PathLike, copy: bool = False) -> None:
        self.path = _path(path)
        self.copy = copy
        self._reader: Optional[Tamsel] = _open(self.path, copy)
        self._seeker: Optional[Tamsel] = None  # the random-access reader, opened when needed
        self.fields: FieldDefinitions = FieldDefinitions(_read_definitions(
            self._reader, FieldDefinition, Structure, SubfieldDefinition))
        ddr = _ddr_of(self._reader)
        if ddr is not None:
            self.fields.leader = ddr[0]
            if ddr[1] is not None:
                self.fields.file_control = FileControl(*ddr[1])
        self.warnings: List[str] = []
        self._warn(self._reader)

    @property
    def file_control(self) -> Optional[FileControl]:
        """The DDR's file control field ``0000``, or None."""
        return self.fields.file_control

    def __iter__(self) -> Iterator[Record]:
        reader, self._reader = self._reader, None
        return self._records(reader if reader is not None else _open(self.path, self.copy))

    def _record(self, reader: Tamsel) -> Record:
        return Record(
            fields=[
                Field(tag=tag, values=values, name=name, data=data, _repeat_from=repeat_from,
                      _repeat_width=repeat_width)
                for tag, name, values, data, repeat_from, repeat_width in _read_record(reader)
            ],
            number=reader.getRecordNumber(),
            offset=reader.getRecordOffset(),
            leader_id=reader.getLeaderIdentifier(),
            leader=reader.getLeader() or None,
            source=self,
        )

    def _warn(self, reader: Tamsel) -> None:
        """Adds the reader's warnings that ``warnings`` lacks, and issues one FormatWarning
        for them."""
        new = [w for w in reader.getWarnings() if w not in self.warnings]
        if new:
            self.warnings.extend(new)
            message = f"{self.path}: {new[0]}"
            if len(new) > 1:
                message += f" (and {len(new) - 1} more; see Reader.warnings)"
            _warnings.warn(message, FormatWarning, stacklevel=_caller_level())

    def _records(self, reader: Tamsel) -> Iterator[Record]:
        try:
            while reader.getRecord():
                yield self._record(reader)
            self._warn(reader)
            error = reader.getLastError()
            if error:
                raise FormatError(error)
        finally:
            reader.close()

    def _random_access(self) -> Tamsel:
        if self._seeker is None:
            self._seeker = _open(self.path, self.copy)
        return self._seeker

    def record_at(self, offset: int) -> Record:
        """The data record that begins at byte ``offset`` (a record's ``offset`` from this
        file), as iterating reads it: its number, the DDR in force there, the leader an
        ``R`` record lends it. Costs the reading of that record; the first call also frames
        the records before it, once (``index`` frames them all). Raises ``FormatError`` when no data
        record begins there, with the reader's reason (inside a record, past the last one, a
        damaged record before it, a DDR)."""
        if not 0 <= offset <= 0xFFFFFFFF:
            raise ValueError(f"a byte offset is 0 to 4294967295, not {offset}")
        reader = self._random_access()
        if not reader.seekRecord(offset):
            raise FormatError(reader.getLastError())
        if not reader.getRecord() or reader.getRecordOffset() != offset:
            error = reader.getLastError()
            raise FormatError(
                error or f"no data record begins at byte offset {offset}: a DDR begins there"
            )
        record = self._record(reader)
        self._warn(reader)
        return record

    def _field_bytes(self, offset: int) -> Optional[List[Tuple[bytes, bool]]]:
        """The bytes of each field of the data record at ``offset``: (bytes without the
        terminator, False), or (every byte, True) for a field that ends without one; None
        when no data record begins there."""
        reader = self._random_access()
        if not reader.seekRecord(offset) or not reader.getRecord() or \
                reader.getRecordOffset() != offset:
            return None
        return _field_bytes(reader)

    def index(self, tag: str, label: Union[str, Sequence[str]]) -> Dict[Any, int]:
        """Each value of subfield ``label`` of field ``tag``, over every data record, to the
        offset of its record, for ``record_at``: ``r.index("FRID", "RCID")``. A sequence of
        labels makes tuples of their values the keys: ``r.index("VRID", ("RCNM", "RCID"))``.
        A record's value is the first of that label in its first field with that tag (an
        elementary field's value has the label ``""``); records without one, or whose value
        is None, are left out. Raises ``KeyError`` for a tag the file has no field or
        description of and for a label its description lacks, ``ValueError`` when two
        records give the same key (the value does not tell them apart), ``FormatError`` on
        a damaged record."""
        labels = [label] if isinstance(label, str) else list(label)
        reader = self._random_access()
        if not reader.seekRecord(0):
            raise FormatError(reader.getLastError())
        entries = _index_records(reader, tag, labels)
        self._warn(reader)
        error = reader.getLastError()
        if error:
            raise FormatError(error)
        if not entries:
            self._check_labels(tag, labels)
        index: Dict[Any, int] = {}
        for key, offset in entries:
            value = key[0] if isinstance(label, str) else key
            first = index.setdefault(value, offset)
            if first != offset:
                raise ValueError(
                    f"{tag} {label!r} is {value!r} in the records at byte offsets {first} and "
                    f"{offset}: its values do not tell the records apart"
                )
        return index

    def _check_labels(self, tag: str, labels: List[str]) -> None:
        """KeyError for a tag the DDR does not describe or a label its description lacks."""
        definition = next((d for d in self.fields if d.tag == tag), None)
        if definition is None:
            raise KeyError(f"{tag}: the file has no field of that tag and no description of it")
        known = {s.label for st in definition.structures for s in st.subfields}
        if not definition.structures:
            known.add("")  # an elementary field's value
        for label in labels:
            if label not in known:
                raise KeyError(f"{tag}: its description has no subfield {label!r}")

    def table(self, tag: str) -> Dict[str, "numpy.ndarray"]:
        """The values of every field ``tag`` of the file as numpy arrays, one row per
        repetition of the field's repeating structure (one per field when none repeats),
        the values of a structure stored once repeated along the rows of its field:
        ``"record"``, ``"field"`` (its index in the record) and ``"repetition"`` (int64),
        then one array per label in the description's order: int64 for I text and binary
        integers, float64 for R and S text and binary reals, object arrays of ``str`` for A
        text and of ``bytes`` for bit strings and the other binary forms (of ``None`` for
        X). A blank I, R or S text holds no number: an R or S column holds NaN there, and an
        I column with a blank is an object array of ``int`` with ``None`` there (as
        ``read`` gives it). A text that is not a number (such as ``"12abc"``, which the
        reader's getters give as 12), an I past int64, or an unsigned 64-bit binary value
        past it, makes its column an object array that holds what ``read`` gives: the text,
        or the ``int``. A label that repeats an earlier name is told apart as
        ``"LABEL#2"``. An elementary field (the record
        identifier ``0001``), which has no subfields, gives a row per field and its value in
        a column ``""``, as ``read`` and ``index`` label it (several values, where its
        description lists several format controls: ``""``, ``"#2"``, ...); a tag whose
        description gives no format at all gives the arrays of its rows with no label
        columns. A field with values stored once whose repeating structure holds no
        repetition gives one row of them, of repetition -1, in which the repeating
        structure's columns hold no value: ``None`` (NaN in a float64 column; an int64
        column with such a row is an object array, as with a blank I). A field whose only
        structure repeats gives no row when it holds no repetition. Decoded in C++ with the
        GIL released, so threads reading different files run in parallel.

        Raises ``KeyError`` for a tag the file neither describes nor holds, and
        ``FormatError`` on a damaged record. Fields that cannot be given as whole rows (a
        later DDR that describes the tag otherwise, values cut by the end of a field) are
        left out; they, and the fields whose bytes do not match their description (see
        ``Reader``: their rows are those reading gives), are named by one
        ``FormatWarning``."""
        return self._tables([tag])[0]

    def frame(self, tag: str) -> "pandas.DataFrame":
        """``table(tag)`` as a pandas ``DataFrame`` of the same columns; pandas is imported
        here, when it is called."""
        import pandas

        return pandas.DataFrame(self.table(tag), copy=False)

    def _tables(self, tags: List[str]) -> List[Dict[str, Any]]:
        found, problems = _tables_of(self.path, self.copy, tags)
        _warn_left_out(self.path, problems)
        return found

    def close(self) -> None:
        if self._reader is not None:
            self._reader.close()
            self._reader = None
        if self._seeker is not None:
            self._seeker.close()
            self._seeker = None

    def __enter__(self) -> "Reader":
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()


def read(path: PathLike, copy: bool = False) -> Reader:
    """Opens an ISO 8211 file for reading; see ``Reader``. The file is mapped, and another
    process that truncates it while it is read kills the reader with SIGBUS; ``copy=True``
    reads it into memory once instead (its size in memory), for files on shares or files
    that other programs may change."""
    return Reader(path, copy)


def _tables_of(path: str, copy: bool, tags: List[str],
               decode: Any = _read_tables) -> Tuple[List[Any], List[str]]:
    """The tables of ``tags`` in the file, from a reader of its own: what ``decode(reader,
    tags)`` gives for each, checked as ``Reader.table`` checks it, and the sentences of the
    fields left out."""
    import numpy  # noqa: F401  (the arrays are numpy's)

    reader = _open(path, copy)
    try:
        found, problems, whole = decode(reader, tags)
        error = "" if whole else reader.getLastError()
    finally:
        reader.close()
    if error:
        raise FormatError(error)
    for tag, table in zip(tags, found):
        if table is None:
            raise KeyError(f"{tag}: the file has no field of that tag and no description of it")
    return found, problems


def _warn_left_out(path: str, problems: List[str]) -> None:
    """One FormatWarning for the fields of the file left out of its tables, or not as
    described, if any."""
    if problems:
        more = len(problems) - 1
        message = f"{path}: {problems[0]}"
        if more:
            message += f" (and {more} more)"
        _warnings.warn(message, FormatWarning, stacklevel=_caller_level())


def tables(
    paths: Iterable[PathLike], tag: str, workers: Optional[int] = None, copy: bool = False
) -> Dict[str, "numpy.ndarray"]:
    """``Reader.table(tag)`` of every file, read by a pool of ``workers`` threads (the
    default: one per processor; fewer than 1 raises ``ValueError``), concatenated in the order of ``paths`` with a ``"path"``
    column (an object array of ``str``) first. The files must describe the tag with the
    same labels; a column whose type differs from file to file takes the type that holds
    them all (float64 for int64 and float64, else object). A file lacking the tag raises
    ``KeyError`` naming it and the file, a damaged one ``FormatError``; fields left out (as
    ``Reader.table`` leaves them out) issue one ``FormatWarning`` for each file that has
    them, naming it.

    Each file is decoded twice, with the GIL released: once for its rows and column types,
    then into its place in the arrays, which are made once at their size. A worker decodes
    a slice of a file at a time into buffers it keeps from file to file, so that they stay
    in the cache."""
    import threading
    from concurrent.futures import ThreadPoolExecutor

    import numpy

    if isinstance(paths, (str, bytes, os.PathLike)):
        # Iterated, one path would be its characters: "/" first.
        raise TypeError(f"paths must be an iterable of paths, not one path: {paths!r}")
    names = [_path(p) for p in paths]
    local = threading.local()

    def scratch() -> Any:
        if not hasattr(local, "scratch"):
            local.scratch = _TableScratch()
        return local.scratch

    def layout(path: str) -> Tuple[Tuple[int, List[str], List[str]], List[str]]:
        try:
            found, problems = _tables_of(path, copy, [tag],
                                         decode=lambda r, t: _read_layout(r, t[0], scratch()))
        except KeyError as error:
            raise KeyError(f"{path}: {error.args[0]}") from None
        return found[0], problems

    if workers is None:
        workers = os.cpu_count() or 1
    if workers < 1:
        # As ThreadPoolExecutor itself says it; no pool of none reads anything.
        raise ValueError(f"workers must be at least 1, not {workers!r}")
    with ThreadPoolExecutor(max_workers=workers) as pool:
        found = list(pool.map(layout, names))
        if not found:
            return {"path": numpy.empty(0, dtype=object)}
        for name, (_, problems) in zip(names, found):
            _warn_left_out(name, problems)
        layouts = [layout for layout, _ in found]
        keys = layouts[0][1]
        for name, (_, own, _) in zip(names, layouts):
            if own != keys:
                raise ValueError(f"{name}: its columns {own} are not {keys}")
        starts = [0]
        for rows, _, _ in layouts:
            starts.append(starts[-1] + rows)
        # Object arrays made empty (null cells, as numpy's own new arrays), not filled with
        # None at first: the workers fill them.
        result: Dict[str, Any] = {"path": _object_array(starts[-1])}
        for k, key in enumerate(keys):
            dtype = numpy.result_type(*{dtypes[k] for _, _, dtypes in layouts})
            result[key] = (_object_array(starts[-1]) if dtype == object
                           else numpy.empty(starts[-1], dtype=dtype))
        arrays = [result[key] for key in keys]

        def fill(i: int) -> None:
            reader = _open(names[i], copy)
            try:
                placed = _fill_table(reader, tag, scratch(), arrays, starts[i], layouts[i][0],
                                     names[i], result["path"])
            finally:
                reader.close()
            if not placed:
                raise FormatError(f"{names[i]}: the file changed while it was read")

        list(pool.map(fill, range(len(names))))
    return result


class Writer:
    """A new ISO 8211 file: the DDR is defined from ``fields`` (``FieldDefinition`` objects,
    such as a reader's ``fields``) and written at once; ``write`` appends records; ``close``
    (or leaving a ``with`` block, or dropping the writer) cuts the file to its written
    length."""

    def __init__(self, path: PathLike, fields: Iterable[FieldDefinition] = ()) -> None:
        self._writer = ISO8211Writer()
        leader = getattr(fields, "leader", None)
        if leader:
            self._writer.setLeader(leader)
        file_control = getattr(fields, "file_control", None)
        if file_control is not None:
            self._writer.setFileControlField(*file_control)
        for definition in fields:
            self._define(definition)
        if self._writer.create(_path(path)) == 0:
            raise FormatError(self._writer.getLastError())

    @staticmethod
    def _stored(d: FieldDefinition) -> bool:
        """Whether the stored texts still give the definition as it stands."""
        controls = getattr(d, "field_controls", None)
        if controls is None:
            return False
        try:
            parsed = _stored_definition(d.tag, controls, d.name, d.array_descriptor,
                                        d.format_controls, FieldDefinition, Structure,
                                        SubfieldDefinition)
        except (TypeError, ValueError):
            return False
        return (parsed.data_structure == d.data_structure and parsed.data_type == d.data_type
                and parsed.escape_sequence == d.escape_sequence
                and parsed.structures == d.structures)

    def _define(self, d: FieldDefinition) -> None:
        w = self._writer
        if self._stored(d):
            w.createFieldFromText(d.tag, d.field_controls, d.name, d.array_descriptor,
                                  d.format_controls)
            return
        w.createField(
            d.tag,
            d.name,
            d.array_descriptor,
            d.data_structure,
            d.data_type,
            d.escape_sequence,
            d.format_controls,
        )
        for structure in d.structures:
            w.createStructure()
            w.setNumDimensions(structure.dimensions)
            extents = structure.extents if structure.extents is not None else []
            for item, extent in enumerate(extents):
                w.setExtent(item, extent)
            for label, fmt in structure.subfields:
                w.createSubfield(label, fmt)

    def write(self, records: Union[Record, Iterable[Record]]) -> int:
        """Appends one record or every record of an iterable (a ``Reader`` among them), in
        order; returns how many were written.

        Values are int, float, str, bytes or None, as a ``Reader`` gives them; other numbers
        (numpy's among them) go as the int or float they are, and other buffers of single
        bytes (a numpy uint8 array) as bytes. A b44 stores a number rounded to single
        precision, as a float32 holds it: it reads back as that float32's value.

        Raises ``ValueError`` for a value its format cannot store exactly: a number outside
        an integer form or with a fraction there, a number no double holds exactly (a
        ``Fraction(1, 3)``), NaN or an infinity in I, R or S text, a number whose text does
        not fit a fixed width (in R(n), the text that reads back as the number), a text or
        bytes longer than a fixed width, bits set past the width of B(n) or C(n), a
        character outside the field's character set or a NUL in a text (as str or bytes), a
        variable text holding its delimiter or a terminator, None in a binary form or a bit
        string (which have no blank: None is a blank I, R or S, an empty A, and X), and any
        value but None in X, which holds none. Raises ``ValueError`` too for a label its
        field does not have, values out of the order of the field's description (each
        structure's subfields in turn, the repeating structure's again and again, whole), a
        field given no values where its description needs some (a structure stored once, an
        elementary field's format controls), a field given both values and ``data``, or a
        tag the DDR lacks. Raises ``TypeError`` for a value of a type its format does not
        take: anything but bytes in a bit string or C, a str in another binary form, a type
        other than those above. The record is then not written. Raises ``FormatError`` when
        a record cannot be written."""
        if isinstance(records, Record):
            records = (records,)
        w = self._writer
        count = 0
        for record in records:
            w.addRecord()
            leader = getattr(record, "leader", None)
            if leader:
                if record.leader_id and len(leader) == 24 and leader[6] != record.leader_id:
                    leader = leader[:6] + record.leader_id[0] + leader[7:]
                w.setRecordLeader(leader)
            cut = _write_fields(w, record.fields)
            kept = self._keep_read_bytes(record)
            # A real that its fixed R text would not read back as: unless the field goes
            # back with the bytes it was read from.
            for index, why in cut:
                if index not in kept:
                    raise ValueError(why)
            if w.writeRecord() == 0:
                raise FormatError(w.getLastError())
            count += 1
        return count

    def _keep_read_bytes(self, record: Record) -> Set[int]:
        """Fields of a record read from a file whose values are those read go back with
        the bytes read, which their values may spell otherwise (an R text "03.1"); returns
        the indexes of those put back."""
        kept: Set[int] = set()
        source = getattr(record, "source", None)
        if source is None:
            return kept
        w = self._writer
        stored = source._field_bytes(record.offset)
        if stored is None or len(stored) != len(record.fields):
            return kept
        changed = [i for i, (raw, whole) in enumerate(stored)
                   if whole or w.getRecordFieldData(i) != raw]
        if not changed:
            return kept
        read = source.record_at(record.offset)
        for i in changed:
            mine, theirs = record.fields[i], read.fields[i]
            if (mine.tag, mine.values, mine.data) == (theirs.tag, theirs.values, theirs.data):
                w.setRecordFieldData(i, *stored[i])
                kept.add(i)
        return kept

    @property
    def record_count(self) -> int:
        """Records started since the writer was made."""
        return self._writer.GetRecordCount()

    def close(self) -> None:
        writer = getattr(self, "_writer", None)  # absent when __init__ failed early
        if writer is not None:
            writer.close()

    def __del__(self) -> None:
        # Unlike the facade's, whose destructor leaves the file at the size of its mapping.
        self.close()

    def __enter__(self) -> "Writer":
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()
