"""Statements: the cursor calls open (0x02), execute (0x5E), fetch (0x05), close (0x08) and close result (0x14),
answered from a table of answers that a test lays down by statement text, read field by field and refused when out
of shape."""

import datetime
import decimal
import json
import threading
from dataclasses import dataclass, field

from . import replies, values
from .wire import Malformed, Writer

OPEN, EXECUTE, FETCH, CLOSE, CLOSE_RESULT = 0x02, 0x5E, 0x05, 0x08, 0x14
DESCRIBE, ROW_HEADER, ROW_DATA, BIT_VECTOR, RETURN_PARAMETERS = 16, 6, 7, 21, 8
NO_DATA, INVALID_CURSOR, OUT_OF_SEQUENCE, INVALID_SQL = 1403, 1001, 1002, 900

# Option bits of the execute call.
PARSE, BIND_DESCRIPTIONS, DEFINE_DESCRIPTIONS, RUN, FETCH_ROWS = 0x0001, 0x0008, 0x0010, 0x0020, 0x0040
AUTOCOMMIT, FETCH_MODE_2, PLSQL_BINDS, NOT_PLSQL = 0x0100, 0x0200, 0x0400, 0x8000
_KNOWN_OPTIONS = PARSE | BIND_DESCRIPTIONS | RUN | FETCH_ROWS | AUTOCOMMIT | FETCH_MODE_2 | PLSQL_BINDS | NOT_PLSQL
_SQL_FORM = bytes.fromhex("01010d00000000047fffffff")
_PLSQL_FORM = bytes.fromhex("01010d00000000027ff8")
_DESCRIBE_WANTED = bytes.fromhex("000000000001010000000000")
_NO_DESCRIBE = bytes(11)

# Oracle type codes that the answers know, with the largest size that the describe information gives.
VARCHAR2, NUMBER, LONG, DATE, RAW, CHAR = 1, 2, 8, 12, 23, 96
BINARY_FLOAT, BINARY_DOUBLE, TIMESTAMP, TIMESTAMP_TZ, TIMESTAMP_LTZ = 100, 101, 180, 181, 231
_SIZES = {NUMBER: 22, DATE: 7, BINARY_FLOAT: 4, BINARY_DOUBLE: 8, TIMESTAMP: 11, TIMESTAMP_TZ: 13, TIMESTAMP_LTZ: 11}
_TEXTS = (VARCHAR2, CHAR, LONG)
_LONGS = (LONG,)


@dataclass
class Column:
    """A result column: `size` is the largest value in bytes (by type when 0), `scale` -127 for a bare NUMBER."""
    name: str
    type: int
    size: int = 0
    precision: int = 0
    scale: int = 0
    nullable: bool = True

    def __post_init__(self):
        if self.type not in _SIZES and self.type not in (*_TEXTS, RAW):
            raise ValueError(f"the stand-in does not answer columns of type {self.type}")
        self.size = self.size or _SIZES.get(self.type, 4000)


class Raw(bytes):
    """A value's bytes as they are to be sent, whatever its column's type: for replies that a client must refuse."""


@dataclass
class Answer:
    """What a statement gives: columns and rows (Python values, None for NULL) for a query, or a row count for any
    other statement, or an Oracle error. With `repeat` a value equal to the previous row's is left out of the row
    and the column bit vector marks it unchanged. `extra_rows` sends so many rows more than each call asked for,
    as a faulty server would."""
    columns: list = field(default_factory=list)
    rows: list = field(default_factory=list)
    row_count: int = 0
    error: int = 0
    text: str = None
    repeat: bool = False
    extra_rows: int = 0

    def __post_init__(self):
        for row in self.rows:
            if len(row) != len(self.columns):
                raise ValueError(f"a row of {len(row)} values for {len(self.columns)} columns")


class Answers:
    """The answers by statement text, as a test sets them; the text must match exactly."""

    def __init__(self):
        self._lock = threading.Lock()
        self._answers = {}

    def set(self, sql, answer):
        with self._lock:
            self._answers[sql] = answer

    def clear(self):
        with self._lock:
            self._answers.clear()

    def get(self, sql):
        with self._lock:
            return self._answers.get(sql)


def load_answers(path):
    """The answers of a JSON file: an object that maps each statement text to an object with "columns" (each with
    "name", "type" and optionally "size", "precision", "scale", "nullable"), "rows" (lists of values: NUMBERs as
    decimal text or JSON numbers, dates and timestamps in ISO 8601 with the zone for TIMESTAMP WITH TIME ZONE, RAW
    in hexadecimal, {"raw": hexadecimal} for bytes sent as they are, null for NULL), "rowCount", "error", "text",
    "repeat" and "extraRows"."""
    with open(path, encoding="utf-8") as file:
        table = json.load(file)
    if not isinstance(table, dict):
        raise ValueError(f"{path} does not map statements to answers")
    return {sql: _answer_of(entry) for sql, entry in table.items()}


def _answer_of(entry):
    known = {"columns", "rows", "rowCount", "error", "text", "repeat", "extraRows"}
    if not isinstance(entry, dict) or set(entry) - known:
        raise ValueError(f"an answer with the fields {sorted(entry)}: only {sorted(known)} are known")
    columns = [Column(**{name: value for name, value in column.items()}) for column in entry.get("columns", [])]
    rows = []
    for row in entry.get("rows", []):
        if len(row) != len(columns):
            raise ValueError(f"a row of {len(row)} values for {len(columns)} columns")
        rows.append(tuple(_json_value(column, value) for column, value in zip(columns, row)))
    return Answer(columns, rows, entry.get("rowCount", 0), entry.get("error", 0), entry.get("text"),
                  bool(entry.get("repeat", False)), entry.get("extraRows", 0))


def _json_value(column, value):
    if value is None:
        return None
    if isinstance(value, dict):
        if set(value) != {"raw"}:
            raise ValueError(f"the value {value!r}: an object gives only raw bytes in hexadecimal")
        return Raw(bytes.fromhex(value["raw"]))
    kind = column.type
    if kind == NUMBER:
        return decimal.Decimal(value if isinstance(value, str) else repr(value))
    if kind in (DATE, TIMESTAMP, TIMESTAMP_TZ, TIMESTAMP_LTZ):
        moment = datetime.datetime.fromisoformat(value)
        if (kind == TIMESTAMP_TZ) != (moment.tzinfo is not None):
            raise ValueError(f"{value!r} for a column of type {kind}")
        return moment
    if kind == RAW:
        return bytes.fromhex(value)
    if kind in (BINARY_FLOAT, BINARY_DOUBLE):
        return float(value)
    return value


_TABLES_LOCK = threading.Lock()


def answers(server):
    """The server's table of answers."""
    with _TABLES_LOCK:
        if not hasattr(server, "statement_answers"):
            server.statement_answers = Answers()
        return server.statement_answers


class Cursor:
    def __init__(self, number):
        self.number = number
        self.sql = None
        self.answer = None
        self.next_row = 0  # the first row not yet delivered
        self.open = False  # a result that has not reached its end
        self.delivered = None  # the last row that the client has


def _value_bytes(column, value, codec):
    if isinstance(value, Raw):
        return bytes(value)
    kind = column.type
    if kind in _TEXTS:
        return value.encode(codec) if isinstance(value, str) else bytes(value)
    if kind == NUMBER:
        return values.number_bytes(value)
    if kind == DATE:
        return values.date_bytes(value)
    if kind in (TIMESTAMP, TIMESTAMP_LTZ):
        return values.timestamp_bytes(value)
    if kind == TIMESTAMP_TZ:
        return values.timestamp_tz_bytes(value)
    if kind == BINARY_FLOAT:
        return values.binary_float_bytes(value)
    if kind == BINARY_DOUBLE:
        return values.binary_double_bytes(value)
    return bytes(value)


class Statements:
    """One connection's cursors and the calls on them."""

    def __init__(self, connection):
        self.connection = connection
        self.cursors = {}
        self.last_number = 0
        # Clients of TNS 315 and later keep the one query of dual.py.
        self._dual = connection.functions.get(EXECUTE)
        connection.functions[OPEN] = self.open_call
        connection.functions[EXECUTE] = self.execute_call
        connection.functions[FETCH] = self.fetch_call
        connection.functions[CLOSE] = self.close_call
        connection.functions[CLOSE_RESULT] = self.close_call

    # What the client has told the server.

    @property
    def peer(self):
        return self.connection.peer

    @property
    def level(self):
        return self.connection.level or 8

    def _check_logged_on(self, name):
        if not self.connection.logged_on:
            raise Malformed(f"{name} before the logon")

    def _new_cursor(self):
        self.last_number += 1
        cursor = Cursor(self.last_number)
        self.cursors[cursor.number] = cursor
        return cursor

    def _zero_block_length(self):
        """The zero bytes between the bind count and the text, which the client sizes by its level and our version."""
        version, level = self.peer.version_number, self.level
        if level >= 11:
            return 15 if version >= 110000 else 10
        if level == 10:
            return 15 if version >= 110000 else 10 if version >= 102000 else 7
        return 10 if version >= 102000 else 5 if version < 90000 else 7

    # The calls.

    def open_call(self, function, reader, message):
        reader.expect(b"\x01\x00", "the open call's arguments")
        reader.end("the open call")
        self._check_logged_on("an open call")
        script = self.connection._note("call", "open", {"function": function, "cursor": self.last_number + 1},
                                       message)

        def build():
            cursor = self._new_cursor()
            return Writer().ub1(RETURN_PARAMETERS).var(cursor.number).bytes() + replies.end_of_call(self.peer)
        return self.connection._answer(script, build)

    def execute_call(self, function, reader, message):
        if self.connection.large:
            return self._dual(function, reader, message)
        options = reader.sb4v("the options")
        number = reader.sb4v("the cursor")
        parsing = reader.ub1("the parse flag")
        length = reader.sb4v("the text length")
        if options & ~_KNOWN_OPTIONS or options < 0:
            raise Malformed(f"execute options {options:#x}")
        if parsing not in (0, 1) or bool(parsing) != bool(options & PARSE) or (length > 0) != bool(parsing):
            raise Malformed(f"an execute with the parse flag {parsing}, the text length {length} and the options "
                            f"{options:#x}")
        plsql = not options & NOT_PLSQL
        reader.expect(_PLSQL_FORM if plsql else _SQL_FORM, "the statement form")
        present, binds = reader.ub1("the bind count's presence"), reader.sb4v("the bind count")
        if present != (1 if binds else 0) or binds < 0:
            raise Malformed(f"a bind count {binds} with the presence byte {present}")
        if binds or options & (BIND_DESCRIPTIONS | PLSQL_BINDS):
            raise Malformed("an execute with binds, which the stand-in does not read yet")
        block = reader.take(self._zero_block_length(), "the zero block")
        wanted = bytearray(len(block))
        if len(block) >= 10:
            wanted[9] = 1
        if block != wanted:
            raise Malformed(f"the zero block is {block.hex()}, not {wanted.hex()}")
        sql = None
        if parsing:
            text = reader.chunked("the statement") if self.peer.chunked else reader.take(length, "the statement")
            if len(text) != length:
                raise Malformed(f"a statement of {len(text)} bytes announced as {length}")
            if reader.sb4v("the number after the statement") != 1:
                raise Malformed("the statement is not followed by 1")
            try:
                sql = text.decode(self.connection._charset_codec())
            except UnicodeDecodeError as fault:
                raise Malformed(f"a statement that is not in the session's character set: {fault}") from None
        elif reader.ub1("the byte in place of the statement") != 0:
            raise Malformed("an execute without a statement whose text byte is not 0")
        rows = reader.sb4v("the row count")
        tail = reader.take(len(_DESCRIBE_WANTED) if reader.left() >= len(_DESCRIBE_WANTED) else len(_NO_DESCRIBE),
                           "the describe switch")
        if tail not in (_DESCRIBE_WANTED, _NO_DESCRIBE):
            raise Malformed(f"the describe switch is {tail.hex()}")
        reader.end("the execute call")
        if rows < 0 or (options & FETCH_ROWS and rows < 1):
            raise Malformed(f"an execute that asks for {rows} rows")
        if not options & (RUN | FETCH_ROWS):
            raise Malformed(f"an execute that neither runs nor fetches: options {options:#x}")
        self._check_logged_on("an execute")
        describe = tail == _DESCRIBE_WANTED
        fields = {"function": function, "options": f"{options:04x}", "cursor": number, "rows": rows,
                  "describe": int(describe)}
        if sql is not None:
            fields["sql"] = sql
        script = self.connection._note("call", "execute", fields, message)
        return self.connection._answer(script, lambda: self._execute(options, number, sql, rows, describe))

    def fetch_call(self, function, reader, message):
        number = reader.sb4v("the cursor")
        rows = reader.ub4v("the row count")
        reader.end("the fetch call")
        if rows < 1:
            raise Malformed("a fetch of no rows")
        self._check_logged_on("a fetch")
        script = self.connection._note("call", "fetch", {"function": function, "cursor": number, "rows": rows},
                                       message)
        return self.connection._answer(script, lambda: self._fetch(number, rows))

    def close_call(self, function, reader, message):
        """Closes a cursor (0x08), or only its result (0x14), which leaves it parsed for another execute."""
        number = reader.sb4v("the cursor")
        reader.end("the close call")
        self._check_logged_on("a close call")
        name = "close" if function == CLOSE else "closeResult"
        script = self.connection._note("call", name, {"function": function, "cursor": number}, message)

        def build():
            cursor = self.cursors.get(number)
            if cursor is None:
                return replies.status(self.peer, INVALID_CURSOR)
            if function == CLOSE:
                del self.cursors[number]
            cursor.open = False
            return replies.end_of_call(self.peer)
        return self.connection._answer(script, build)

    # The replies.

    def _execute(self, options, number, sql, rows, describe):
        if number:
            cursor = self.cursors.get(number)
            if cursor is None:
                return replies.status(self.peer, INVALID_CURSOR)
        else:
            cursor = self._new_cursor()
        if sql is not None:
            cursor.sql, cursor.answer, cursor.open, cursor.delivered = sql, None, False, None
        if cursor.sql is None:
            return replies.status(self.peer, INVALID_CURSOR, cursor=cursor.number)
        if not options & RUN:
            # The execute form of a fetch: the rows of the open result, without describe information.
            return self._fetch(cursor.number, rows)
        answer = answers(self.connection.server).get(cursor.sql)
        if answer is None and self.connection.settings.answers:
            answer = load_answers(self.connection.settings.answers).get(cursor.sql)
        if answer is None:
            return replies.status(self.peer, INVALID_SQL, cursor=cursor.number)
        if answer.error:
            cursor.open = False
            return replies.status(self.peer, answer.error, answer.text, cursor=cursor.number)
        cursor.answer, cursor.next_row, cursor.delivered = answer, 0, None
        out = b""
        if describe and answer.columns:
            out += self._describe(answer.columns)
        if not answer.columns:
            return out + self._return_parameters(cursor) + replies.status(self.peer, row_count=answer.row_count,
                                                                           cursor=cursor.number)
        cursor.open = True
        if options & FETCH_ROWS:
            return out + self._rows(cursor, rows)
        return out + self._return_parameters(cursor) + replies.status(self.peer, cursor=cursor.number)

    def _fetch(self, number, rows):
        cursor = self.cursors.get(number)
        if cursor is None:
            return replies.status(self.peer, INVALID_CURSOR)
        if not cursor.open:
            return replies.status(self.peer, OUT_OF_SEQUENCE, cursor=cursor.number)
        return self._rows(cursor, rows)

    def _return_parameters(self, cursor):
        """The numbers (the cursor is the third), no bytes, no pairs, and from 10.2 on an empty trailer."""
        w = Writer().ub1(RETURN_PARAMETERS).var(3).var(0).var(0).var(cursor.number).var(0).var(0)
        if self.peer.version_number >= 102000:
            w.var(0)
        return w.bytes()

    def _describe(self, columns):
        version, level = self.peer.version_number, self.level
        codec = self.connection._charset_codec()
        charset = self.connection.settings.charset
        w = Writer().ub1(DESCRIBE).ub1(0).var(0)  # an empty string and a number, which the client skips
        w.var(len(columns)).ub1(0)
        for column in columns:
            text = column.type in _TEXTS
            w.ub1(column.type).ub1(0x80 if text else 0).ub1(column.precision).var(column.scale)
            w.var(column.size).var(0).var(0)  # the largest size, array elements, continuation flags
            w.var(0)  # no type identifier
            w.var(0).var(charset if text else 0).ub1(1 if text else 0)  # version, character set and its form
            if version >= 90000:
                w.var(column.size)  # in characters
            name = column.name.encode(codec)
            w.ub1(1 if column.nullable else 0).ub1(len(name))
            w.var(len(name))
            if name:
                w.chunked(name)
            w.var(0).var(0)  # no schema, no type name
            if version >= 100000:
                w.var(0)
            if level > 8 and version >= 112000:
                w.var(0)
        w.var(0)
        if version >= 100000:
            w.var(0).var(0)
        if version >= 102000:
            w.var(0).var(0)
        if level > 8 and version >= 110000:
            w.var(0)
        return w.bytes()

    def _rows(self, cursor, asked):
        """Up to `asked` rows of the open result, then the status: 1403 once the last row has gone."""
        answer, version = cursor.answer, self.peer.version_number
        codec = self.connection._charset_codec()
        count = len(answer.columns)
        w = Writer().ub1(ROW_HEADER).ub1(0).var(count).var(0).var(1).var(0).var(0).var(0)
        vector = None
        taken = answer.rows[cursor.next_row:cursor.next_row + asked + answer.extra_rows]
        for row in taken:
            present = [True] * count
            if answer.repeat and cursor.delivered is not None:
                present = [value is None or value != old for value, old in zip(row, cursor.delivered)]
            if vector is not None or not all(present):
                bits = bytearray((count + 7) // 8)
                for index, there in enumerate(present):
                    if there:
                        bits[index // 8] |= 1 << index % 8
                if bits != vector:
                    w.ub1(BIT_VECTOR).var(0).raw(bits)
                    vector = bits
            w.ub1(ROW_DATA)
            for column, value, there in zip(answer.columns, row, present):
                if there:
                    self._value(w, column, value, codec, version)
            cursor.delivered = row
        cursor.next_row += len(taken)
        ended = cursor.next_row >= len(answer.rows)
        if ended:
            cursor.open = False
        return w.bytes() + replies.status(self.peer, NO_DATA if ended else 0, row_count=cursor.next_row,
                                          cursor=cursor.number)

    def _value(self, w, column, value, codec, version):
        if value is None:
            w.ub1(0)
            if version < 92000:
                w.var(-1).var(0)
            return
        data = _value_bytes(column, value, codec)
        if not data:
            raise ValueError(f"an empty value for {column.name}: the answer must give None for NULL")
        if len(data) < 0xFD:
            w.ub1(len(data)).raw(data)
        else:
            # Chunks of 255 bytes; a chunk never counts 0xFE, which clients of multi-byte sets take for a marker.
            w.ub1(0xFE)
            at = 0
            while at < len(data):
                size = min(0xFF, len(data) - at)
                size = 0xFD if size == 0xFE else size
                w.ub1(size).raw(data[at:at + size])
                at += size
            w.ub1(0)
        if version < 92000:
            w.var(0).var(0)  # the indicator and a number that the client skips
        elif column.type in _LONGS:
            w.var(0).var(0)
