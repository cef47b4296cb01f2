"""Statements: the cursor calls open (0x02), describe (0x62), the two execute forms (0x5E and 0x47), fetch (0x05),
close (0x08) and close result (0x14), answered from a table of answers that a test lays down by statement text, read
field by field and refused when out of shape."""

import decimal
import json
import threading
from dataclasses import dataclass, field

from . import columns, dual, lobs, replies, session
from .columns import (BINARY_DOUBLE, BINARY_FLOAT, BLOB, CHAR, CLOB, CURSOR, CURSORS, DATE, FORM_0x47, FORM_0x5E,
                      INTERVAL_DS, INTERVAL_YM, LOBS, LONG, LONG_RAW, LONGS, NUMBER, OBJECT, RAW, RESULT_SET, ROWID,
                      TIMESTAMP, TIMESTAMP_LTZ, TIMESTAMP_TZ, UROWID, VARCHAR2, Column, Raw, Rowid, Xml)
from .wire import COMPRESSED, Malformed, Writer

__all__ = ["Answer", "Answers", "Column", "Raw", "Rowid", "Xml", "Statements", "answers", "load_answers", "VARCHAR2",
           "NUMBER", "LONG", "ROWID", "DATE", "RAW", "LONG_RAW", "CHAR", "BINARY_FLOAT", "BINARY_DOUBLE", "CURSOR",
           "RESULT_SET", "OBJECT", "CLOB", "BLOB", "TIMESTAMP", "TIMESTAMP_TZ", "INTERVAL_YM", "INTERVAL_DS",
           "UROWID", "TIMESTAMP_LTZ"]

OPEN, EXECUTE, EXECUTE_0x47, FETCH, CLOSE, CLOSE_RESULT, DESCRIBE_CALL = 0x02, 0x5E, 0x47, 0x05, 0x08, 0x14, 0x62
DESCRIBE, ROW_HEADER, ROW_DATA, IO_VECTOR, BIT_VECTOR, RETURN_PARAMETERS = 16, 6, 7, 11, 21, 8
# From this version on return parameters carry bytes, key/value pairs and a trailer behind their numbers.
RETURN_PAIRS_VERSION = 110000
NO_DATA, INVALID_CURSOR, OUT_OF_SEQUENCE, INVALID_SQL, PLSQL_ERROR = 1403, 1001, 1002, 900, 6550

# Option bits of the execute calls.
PARSE, BIND_DESCRIPTIONS, DEFINE_DESCRIPTIONS, RUN, FETCH_ROWS = 0x0001, 0x0008, 0x0010, 0x0020, 0x0040
AUTOCOMMIT, FETCH_MODE_2, PLSQL_BINDS, NOT_PLSQL = 0x0100, 0x0200, 0x0400, 0x8000
_KNOWN_OPTIONS = PARSE | BIND_DESCRIPTIONS | RUN | FETCH_ROWS | AUTOCOMMIT | FETCH_MODE_2 | PLSQL_BINDS | NOT_PLSQL
_SQL_FORM = bytes.fromhex("01010d00000000047fffffff")
_PLSQL_FORM = bytes.fromhex("01010d00000000027ff8")
_DESCRIBE_WANTED = bytes.fromhex("000000000001010000000000")
_NO_DESCRIBE = bytes(11)
_FIXED_0x47 = bytes.fromhex("01010701010200")
DESCRIBE_TEXT = 0x3E
_FULL_WIDTH_ROW_HEADER_BYTE = 2
_COMMAND_KINDS = {"SELECT": 3, "WITH": 3, "BEGIN": 47, "DECLARE": 47}
_DESCRIBE_TEXT_ZEROS = 21 * 4
_DESCRIBE_WITH_CURSOR, _DESCRIBE_TEXT = bytes.fromhex("000001020101"), bytes.fromhex("01020101")
# What an answer of a table does with its rows: all of them (None), their ROWIDs, the one row of the ROWID bound,
# or an UPDATE or DELETE of the rows of the ROWIDs bound.
ACCESSES = (None, "rowids", "row", "update", "delete")
NOT_ALL_BOUND = 1008
# Bind directions of the I/O vector: the server sends an output value, the client an input value.
OUTPUT, INPUT = 0x10, 0x20
# The LOB capability and its 12c bit, which put a LOB's length and chunk size ahead of its locator.
CAP_LOB, LOB_12C, LOB_LENGTH_VERSION = 23, 0x80, 120000


@dataclass
class Answer:
    """What a statement gives: columns and rows (Python values, None for NULL) for a query, or a row count for any
    other statement, or an Oracle error. With `repeat` a value equal to the previous row's is left out of the row
    and the column bit vector marks it unchanged. `extra_rows` sends so many rows more than each call asked for,
    as a faulty server would. `outputs` maps bind positions (from 1) to the values that the server returns for
    them (an Answer for a REF CURSOR); `directions` gives each bind's direction bits, by default 0x10 for an
    output and 0x20 for the others. `table` answers with the rows of that table (defined by a test, or loaded by
    the direct path); `access` reads or changes them by ROWID instead (README.md, Keyset cursors). `error_row`
    makes `error` the error of that iteration (from 1) of a parameter array, the ones before it done; of a query,
    the error of the fetch that reaches that row, the rows before it delivered. `runs_for`
    and `fetch_runs_for` are the milliseconds that the execute and each later fetch take, unless a break ends
    them (never with `ignores_break`)."""
    columns: list = field(default_factory=list)
    rows: list = field(default_factory=list)
    row_count: int = 0
    error: int = 0
    text: str = None
    repeat: bool = False
    extra_rows: int = 0
    outputs: dict = field(default_factory=dict)
    directions: list = None
    table: str = None
    access: str = None
    select: list = field(default_factory=list)
    set: list = field(default_factory=list)
    error_row: int = 0
    runs_for: int = 0
    fetch_runs_for: int = 0
    ignores_break: bool = False
    # Changes of the session that the return parameters report, as (key, value, keyword): the server's own answers
    # to ALTER SESSION give them (session.py).
    pairs: list = field(default_factory=list)
    # For the server's own PL/SQL answers (procedures.py, xa.py): called with the statements, the bind descriptions
    # and the decoded input values of the one iteration once they have arrived; gives the outputs by bind position,
    # or raises Failed.
    respond: object = None
    # Where in the statement's text the error lies, which a status record gives: the recorded 10.2 server gave the
    # offset of the table that did not exist. 0 for none.
    error_offset: int = 0

    def __post_init__(self):
        if self.access not in ACCESSES:
            raise ValueError(f"the access {self.access!r}: only {sorted(a for a in ACCESSES if a)} are known")
        if self.access and not self.table:
            raise ValueError(f"the access {self.access!r} without a table")
        if self.set and self.access != "update" or self.select and self.access != "row":
            raise ValueError(f"columns to select or set for the access {self.access!r}")
        if self.error_row < 0 or self.error_row and not self.error:
            raise ValueError(f"the error row {self.error_row} without an error")
        for row in self.rows:
            if len(row) != len(self.columns):
                raise ValueError(f"a row of {len(row)} values for {len(self.columns)} columns")

    def direction(self, position):
        if self.directions is not None:
            return self.directions[position - 1] if position <= len(self.directions) else INPUT
        return OUTPUT if position in self.outputs else INPUT


class Failed(Exception):
    """An Oracle error that a computed answer gives, with its text (None: the server's own)."""

    def __init__(self, error, text=None, row_count=0):
        super().__init__(error)
        self.error, self.text, self.row_count = error, text, row_count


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


_ANSWER_FIELDS = {"columns", "rows", "rowCount", "error", "text", "repeat", "extraRows", "outputs", "directions",
                  "table", "access", "select", "set", "errorRow", "runsFor", "fetchRunsFor", "ignoresBreak"}
_COLUMN_FIELDS = {"name": "name", "type": "type", "size": "size", "precision": "precision", "scale": "scale",
                  "nullable": "nullable", "form": "form", "inline": "inline", "locatorSize": "locator_size",
                  "typeId": "type_id"}


def load_answers(path):
    """The answers of a JSON file: an object that maps each statement text to an answer (README.md gives its
    form)."""
    with open(path, encoding="utf-8") as file:
        table = json.load(file, parse_float=columns.JsonNumber)
    if not isinstance(table, dict):
        raise ValueError(f"{path} does not map statements to answers")
    return {sql: _answer_of(entry) for sql, entry in table.items()}


def _column_of(entry):
    if not isinstance(entry, dict) or set(entry) - set(_COLUMN_FIELDS):
        raise ValueError(f"a column with the fields {sorted(entry)}: only {sorted(_COLUMN_FIELDS)} are known")
    return Column(**{_COLUMN_FIELDS[name]: value for name, value in entry.items()})


def _answer_of(entry):
    if not isinstance(entry, dict) or set(entry) - _ANSWER_FIELDS:
        raise ValueError(f"an answer with the fields {sorted(entry)}: only {sorted(_ANSWER_FIELDS)} are known")
    table = [_column_of(column) for column in entry.get("columns", [])]
    rows = []
    for row in entry.get("rows", []):
        if len(row) != len(table):
            raise ValueError(f"a row of {len(row)} values for {len(table)} columns")
        rows.append(tuple(_json_value(column, value) for column, value in zip(table, row)))
    outputs = {}
    for position, output in entry.get("outputs", {}).items():
        # An output is {"type": code, "value": ...}, or {"answer": {...}} for a REF CURSOR.
        if "answer" in output:
            outputs[int(position)] = _answer_of(output["answer"])
        else:
            outputs[int(position)] = typed_value(output["type"], output.get("value"))
    return Answer(table, rows, entry.get("rowCount", 0), entry.get("error", 0), entry.get("text"),
                  bool(entry.get("repeat", False)), entry.get("extraRows", 0), outputs, entry.get("directions"),
                  entry.get("table"), entry.get("access"), list(entry.get("select", [])),
                  list(entry.get("set", [])), entry.get("errorRow", 0),
                  entry.get("runsFor", 0), entry.get("fetchRunsFor", 0), bool(entry.get("ignoresBreak", False)))


def answer_of(entry):
    """One answer in the form of an entry of the answers file."""
    return _answer_of(entry)


def _json_value(column, value):
    return typed_value(column.type, value)


def typed_value(kind, value):
    """A value of a JSON answer (a column's, an output's) in the Python form of its type: REF CURSORs and generated
    LOBs too."""
    if kind in CURSORS and isinstance(value, dict) and "answer" in value:
        return _answer_of(value["answer"])
    if (kind in LOBS or kind == OBJECT) and isinstance(value, dict) and "generated" in value:
        made = value["generated"]
        if not isinstance(made, dict) or set(made) != {"length", "pattern"}:
            raise ValueError("a generated LOB is {\"length\": units, \"pattern\": text, or hexadecimal for a BLOB}")
        pattern = made["pattern"] if kind in (CLOB, OBJECT) else bytes.fromhex(made["pattern"])
        return lobs.Generated(int(made["length"]), pattern)
    return columns.json_value(kind, value)


def _as_bound(column, value):
    """An output value given as a NUMBER goes to a character bind as the server converts it: its text, without
    the zero before the point."""
    if column.type in (VARCHAR2, CHAR, LONG) and isinstance(value, decimal.Decimal):
        text = columns.number_text(value)
        return text[1:] if text.startswith("0.") else "-" + text[2:] if text.startswith("-0.") else text
    return value


def answers(server):
    """The server's table of answers."""
    return server.shared("answers", Answers)


class Cursor:
    def __init__(self, number):
        self.number = number
        self.sql = None
        self.answer = None
        self.columns = []
        self.rows = []
        self.next_row = 0  # the first row not yet delivered
        self.open = False  # a result that has not reached its end
        self.delivered = None  # the last row that the client has
        self.form = FORM_0x5E  # the execute call that the client used last, which decides the value trailers
        self.binds = []  # the bind descriptions that the server keeps for the cursor
        self.defines = []  # the same for the define descriptions of a 0x47 call

    def start(self, answer, rows):
        """`answer` gives the columns, `repeat`, `extra_rows` and the time that each fetch takes."""
        self.answer, self.columns, self.rows = answer, answer.columns, rows
        self.next_row, self.delivered, self.open = 0, None, bool(answer.columns)


class Statements:
    """One connection's cursors and the calls on them."""

    def __init__(self, connection):
        self.connection = connection
        self.cursors = {}
        self.last_number = 0
        self.closed_last = None
        self.executed = False  # whether a statement has run in the session
        self.lobs = lobs.Lobs(connection)
        from .directpath import DirectPath
        self.direct_path = DirectPath(connection)
        connection.functions[OPEN] = self.open_call
        connection.functions[EXECUTE] = self.execute_call
        connection.functions[EXECUTE_0x47] = self.execute_0x47_call
        connection.functions[FETCH] = self.fetch_call
        connection.functions[CLOSE] = self.close_call
        connection.functions[CLOSE_RESULT] = self.close_call
        connection.functions[DESCRIBE_CALL] = self.describe_call
        if connection.profile.recorded:
            connection.functions[DESCRIBE_TEXT] = self.describe_text_call

    # What the client has told the server.

    @property
    def peer(self):
        return self.connection.peer

    @property
    def level(self):
        return self.connection.level or 8

    @property
    def version(self):
        return self.peer.version_number

    def _check_logged_on(self, name):
        if not self.connection.logged_on:
            raise Malformed(f"{name} before the logon")

    def next_number(self):
        """The number that the next cursor gets."""
        if self.connection.profile.recorded:
            # The recorded 10.2 server gave the lowest free number other than the one closed last: 1, 2, then 1
            # after its client had closed 2.
            return next(n for n in range(1, self.last_number + 2) if n not in self.cursors and n != self.closed_last)
        return self.last_number + 1

    def new_cursor(self):
        number = self.next_number()
        self.last_number = max(self.last_number, number)
        cursor = Cursor(number)
        self.cursors[cursor.number] = cursor
        return cursor

    def _zero_block_length(self):
        """The zero bytes between the bind count and the text, which the client sizes by its level and our version."""
        version, level = self.version, self.level
        if level >= 11:
            return 15 if version >= 110000 else 10
        if level == 10:
            return 15 if version >= 110000 else 10 if version >= 102000 else 7
        return 10 if version >= 102000 else 5 if version < 90000 else 7

    def _kind(self, cursor):
        """The statement's command kind, which the recorded 10.2 server gave in the status record of each call on a
        cursor: 3 for a query, 47 for a PL/SQL block (the only two that its session ran). Other servers here give 0."""
        if not self.connection.profile.recorded or not cursor.sql or not cursor.sql.strip():
            return 0
        return _COMMAND_KINDS.get(cursor.sql.split(None, 1)[0].upper(), 0)

    def _recorded(self, cursor):
        """What the recorded 10.2 server put in the status record of a call on a cursor: the command kind, and the
        last number behind the ROWID, 0 until the session's first execute and 1 from then on."""
        return {"kind": self._kind(cursor), "executed": int(self.connection.profile.recorded and self.executed)}

    def _text(self, reader, length, what="the statement"):
        text = reader.chunked(what) if self.peer.chunked else reader.take(length, what)
        if len(text) != length:
            raise Malformed(f"a statement of {len(text)} bytes announced as {length}")
        return self._decoded(text)

    def _decoded(self, text):
        try:
            return text.decode(self.connection._charset_codec())
        except UnicodeDecodeError as fault:
            raise Malformed(f"a statement that is not in the session's character set: {fault}") from None

    def _lookup(self, sql):
        answer = answers(self.connection.server).get(sql)
        if answer is None and self.connection.settings.answers:
            answer = load_answers(self.connection.settings.answers).get(sql)
        if answer is None:
            answer = session.session(self.connection).answer(sql)
        if answer is None:
            from . import catalog, procedures, xa
            for computed in (procedures.answer, catalog.answer, xa.answer):
                answer = computed(self.connection, sql)
                if answer is not None:
                    break
        if answer is None:
            answer = dual.answer(sql)
        return answer

    def _table(self, answer):
        from . import directpath
        table = directpath.tables(self.connection.server).get(answer.table)
        if table is None and self.connection.settings.tables:
            directpath.load_tables(self.connection.server, self.connection.settings.tables)
            table = directpath.tables(self.connection.server).get(answer.table)
        if table is None:
            raise ValueError(f"the answer reads the table {answer.table}, which no test has defined")
        return table

    def _result(self, answer, binds=(), decoded=()):
        """The columns and rows of an answer. An answer of a table takes the table's rows, or by its `access` their
        ROWIDs or the row of the ROWID bound (none when that row is gone)."""
        if answer.table is None:
            return answer.columns, answer.rows
        table = self._table(answer)
        with table.lock:
            if answer.access == "rowids":
                return [Column("ROWID", ROWID)], [(rowid,) for rowid, _ in table.live()]
            if answer.access is None:
                return table.columns, table.rows
            positions = [table.position(name) for name in answer.select] or range(len(table.columns))
            described = [table.columns[position] for position in positions]
            if answer.access != "row":
                return [], []
            rowid = self._bound_rowids(binds, decoded)[0]
            row = table.get(rowid)
            return described, [] if row is None else [tuple(row[position] for position in positions)]

    @staticmethod
    def _bound_rowids(binds, decoded):
        """The ROWID that each row of bind values gives (its first ROWID bind); None where there is none."""
        index = next((i for i, bind in enumerate(binds) if bind.type == ROWID), None)
        if index is None or not decoded:
            return [None]
        return [None if row[index] is None else Rowid(*row[index]) for row in decoded]

    def _change_table(self, answer, binds, decoded, iterations, sql):
        """An UPDATE or DELETE by ROWID: each row of binds changes the row of its ROWID; `set` takes the other
        binds' values in order. Gives the rows changed."""
        table = self._table(answer)
        rowid_index = next((i for i, bind in enumerate(binds) if bind.type == ROWID), None)
        changed = 0
        with table.lock:
            positions = [table.position(name) for name in answer.set]
            for row in decoded[:iterations]:
                rowid = None if row[rowid_index] is None else Rowid(*row[rowid_index])
                before = table.get(rowid)
                if before is not None:
                    self._record_change(table, rowid, before, sql)
                if answer.access == "delete":
                    changed += table.delete(rowid)
                    continue
                others = [value for i, value in enumerate(row) if i != rowid_index]
                if len(others) < len(positions):
                    raise Malformed(f"an update of {len(positions)} columns with {len(others)} values bound")
                changes = {position: self._stored(table.columns[position], value)
                           for position, value in zip(positions, others)}
                changed += table.update(rowid, changes)
        return changed

    def _record_change(self, table, rowid, before, sql):
        """The change joins the session's transaction; a rollback puts the row back as it was."""
        from . import transactions

        def undo():
            with table.lock:
                table.restore(rowid, before)
        transactions.record(self.connection, sql, undo)

    def _stored(self, column, value):
        """A bound value, as the request notes it, in the Python form of the column that it changes."""
        if isinstance(value, dict) and "lob" in value:
            lob = self.lobs.store.get(value["lob"]) if value["lob"] else None
            if lob is None:
                return None
            return lob.text(columns.codec(self.connection, column.form)) if column.type == CLOB else bytes(lob.data)
        if column.type in (VARCHAR2, CHAR, LONG, CLOB) and not isinstance(value, str) and value is not None:
            value = str(value)
        return columns.json_value(column.type, value)

    # Binds: descriptions and rows of values.

    def _descriptions(self, reader, count, what):
        descriptions = [columns.read_bind(reader, self.version) for _ in range(count)]
        # A 0x47 call's LOB defines give room for whole words; those of the later call give the locator's size.
        if what == "define" and any(d.type in LOBS and d.size % 4 for d in descriptions):
            raise Malformed("a LOB define whose size is not a multiple of 4")
        if what == "bind":
            for description in descriptions:
                columns.check_object_bind(description)
        return descriptions

    def _bind_rows(self, reader, binds, iterations, directions=None, plsql=False):
        """Rows of bind values up to the end of the message: each the byte 7, the values of the binds that are not
        long in order, then the long ones. `iterations` is the number of rows the call must carry (None: any). With
        the `directions` of an I/O vector, binds that are output only send nothing."""
        forms, decoded = [], []
        order = [i for i, bind in enumerate(binds) if not columns.is_long(bind, plsql)]
        order += [i for i, bind in enumerate(binds) if columns.is_long(bind, plsql)]
        if directions:
            order = [i for i in order if directions[i] & INPUT]
        while reader.left():
            if reader.ub1("a row of bind values") != ROW_DATA:
                raise Malformed("a row of bind values that does not start with 7")
            row_forms, row_values = [None] * len(binds), [None] * len(binds)
            for index in order:
                sent, value = columns.read_value(reader, binds[index], self.connection)
                row_forms[index], row_values[index] = sent.hex(), value
            forms.append(row_forms)
            decoded.append(row_values)
        if iterations is not None and len(forms) != iterations:
            raise Malformed(f"{len(forms)} rows of bind values where the call carries {iterations}")
        return forms, decoded

    @staticmethod
    def _note_binds(fields, binds, forms, decoded):
        if binds:
            fields["binds"] = " ".join(bind.describe() for bind in binds)
            for position, bind in enumerate(binds, 1):
                if bind.type_id:
                    fields[f"typeId.{position}"] = bind.type_id.hex()
        if forms:
            fields["values"] = json.dumps(decoded)
            fields["forms"] = json.dumps(forms)
            # The same one by one, for tests that read no JSON: form.ROW.BIND, and value.ROW.BIND unless NULL.
            for row, (row_forms, row_values) in enumerate(zip(forms, decoded), 1):
                for position, (sent, value) in enumerate(zip(row_forms, row_values), 1):
                    if sent is not None:
                        fields[f"form.{row}.{position}"] = sent
                    if value is not None:
                        fields[f"value.{row}.{position}"] = value if isinstance(value, str) else json.dumps(value)

    # The calls.

    def open_call(self, function, reader, message):
        if reader.integers is COMPRESSED:
            reader.expect(b"\x01\x00", "the open call's arguments")
        elif not reader.pointer("the cursor's place") or reader.ub4v("the open call's second argument"):
            raise Malformed("an open call without the cursor's place, or with a second argument")
        reader.end("the open call")
        self._check_logged_on("an open call")
        script = self.connection._note("call", "open", {"function": function, "cursor": self.next_number()},
                                       message)

        def build():
            cursor = self.new_cursor()
            return Writer(self.peer.integers).ub1(RETURN_PARAMETERS).n4(cursor.number).bytes() + replies.end_of_call(
                self.peer)
        return self.connection._answer(script, build)

    def describe_text_call(self, function, reader, message):
        """The describe of a desktop client of 10.2 (0x3E), which parses a text into an open cursor and gives its
        columns; the text's 0x47 call then runs on that cursor. Read and answered in the recorded layout, the only
        form in which this server knows it: every number at full width."""
        if reader.integers is COMPRESSED:
            raise Malformed("a describe call 0x3E from a client that compresses its numbers")
        options, number = reader.ub4v("the describe's options"), reader.sb4v("the cursor")
        if not reader.pointer("the text's place"):
            raise Malformed("a describe call 0x3E without a text")
        room = reader.ub4v("the text's room")
        # The places and sizes of the client's own buffers for the answer, which the server fills in its reply.
        for what in ("a buffer", "a buffer", "a buffer's size", "a buffer", "a buffer", "a buffer's size", "a buffer"):
            reader.ub4v(what)
        reader.expect(bytes(_DESCRIBE_TEXT_ZEROS), "the zero numbers of the describe call 0x3E")
        reader.expect((2).to_bytes(4, "little" if reader.integers == "<" else "big"), "the describe's mode")
        reader.expect(bytes(4), "the number after the describe's mode")
        raw = reader.chunked("the statement")
        reader.end("the describe call 0x3E")
        if not raw or len(raw) > room:
            raise Malformed(f"a statement of {len(raw)} bytes in a room of {room}")
        sql = self._decoded(raw)
        self._check_logged_on("a describe call")
        fields = {"function": function, "options": f"{options:04x}", "cursor": number, "sql": sql}
        script = self.connection._note("call", "describeText", fields, message)

        def build():
            cursor = self.cursors.get(number)
            if cursor is None:
                return replies.status(self.peer, INVALID_CURSOR)
            cursor.sql, cursor.answer, cursor.open, cursor.delivered = sql, None, False, None
            cursor.form, cursor.defines = FORM_0x47, []
            answer = self._lookup(sql)
            if answer is None or answer.error:
                return self._describe_failed(answer, cursor=cursor.number, **self._recorded(cursor))
            return self._text_description(answer.columns) + replies.status(self.peer, cursor=cursor.number,
                                                                           **self._recorded(cursor))
        return self.connection._answer(script, build)

    def _describe_failed(self, answer, **recorded):
        """The error of a describe whose statement fails (None: an answer that nobody set). The recorded 10.2 server
        sent a break and its reset in front of it, and the error once the client had answered with its own reset."""
        error, text, offset = (INVALID_SQL, None, 0) if answer is None else (answer.error, answer.text,
                                                                           answer.error_offset)
        if self.connection.profile.recorded:
            self.connection.break_before_reply()
        return replies.status(self.peer, error, text, error_offset=offset, **recorded)

    def _charset_of(self, column):
        """The character set that describe information gives a column: none for a column that is not text."""
        if not column.textual:
            return 0
        settings = self.connection.settings
        return settings.ncharset if column.form == 2 else settings.charset

    def _text_description(self, described):
        """The columns as the recorded 10.2 server described them to its desktop client: the head of a column as in
        describe information, then twelve zero bytes and the name, its quotes doubled, ending in a double quote."""
        w = Writer(self.peer.integers).ub1(RETURN_PARAMETERS).n2(len(described)).n2(1)
        codec = self.connection._charset_codec()
        for column in described:
            text = column.textual
            charset = self._charset_of(column)
            w.ub1(column.type).ub1(0x80 if text else 0).ub1(column.precision).ub1(column.scale & 0xFF)
            w.n4(column.size).n4(0).n4(0).n4(0).n2(0).n2(charset).ub1(column.form if text else 0)
            w.n4(column.size if text else 0)
            name = column.name.encode(codec)
            quoted = name.replace(b"'", b"''") + b'"'
            w.ub1(1 if column.nullable else 0).ub1(len(name)).raw(bytes(12)).n2(len(quoted)).chunked(quoted)
        return w.bytes()

    def describe_call(self, function, reader, message):
        reader.expect(b"\x07", "the describe call's first byte")
        sql, number = None, 0
        if reader.data[reader.at:reader.at + 1] == b"\0":
            reader.expect(b"\x00\x01", "the describe call's text switch")
            length = reader.sb4v("the text length")
            reader.expect(_DESCRIBE_TEXT, "the describe call's fixed bytes")
            if length < 1:
                raise Malformed(f"a describe of a text of {length} bytes")
            sql = self._text(reader, length)
        else:
            number = reader.sb4v("the cursor")
            if number < 1:
                raise Malformed(f"a describe of the cursor {number}")
            reader.expect(_DESCRIBE_WITH_CURSOR, "the describe call's fixed bytes")
        reader.end("the describe call")
        self._check_logged_on("a describe call")
        fields = {"function": function, "cursor": number}
        if sql is not None:
            fields["sql"] = sql
        script = self.connection._note("call", "describe", fields, message)

        def build():
            text = sql
            if text is None:
                cursor = self.cursors.get(number)
                if cursor is None or cursor.sql is None:
                    return replies.status(self.peer, INVALID_CURSOR)
                text = cursor.sql
            answer = self._lookup(text)
            if answer is None or answer.error:
                return self._describe_failed(answer)
            described = self._result(answer)[0]
            return (Writer().ub1(RETURN_PARAMETERS).bytes() + self.describe_body(described, execute_reply=False)
                    + replies.status(self.peer))
        return self.connection._answer(script, build)

    def execute_call(self, function, reader, message):
        large = self.connection.large
        options = reader.sb4v("the options")
        number = reader.sb4v("the cursor")
        parsing = reader.ub1("the parse flag")
        length = reader.sb4v("the text length")
        # Clients of TNS 315 and later also send the define descriptions of a query with this call.
        if options & ~(_KNOWN_OPTIONS | (DEFINE_DESCRIPTIONS if large else 0)) or options < 0:
            raise Malformed(f"execute options {options:#x}")
        if parsing not in (0, 1) or bool(parsing) != bool(options & PARSE) or (length > 0) != bool(parsing):
            raise Malformed(f"an execute with the parse flag {parsing}, the text length {length} and the options "
                            f"{options:#x}")
        plsql = not options & NOT_PLSQL
        if large:
            # Clients of TNS 315 and later give the rows that they prefetch, and the longest value, in this form.
            reader.expect(_PLSQL_FORM[:6] if plsql else _SQL_FORM[:6], "the statement form")
            prefetch = reader.sb4v("the rows to prefetch")
            longest = reader.sb4v("the longest value")
            if prefetch < 0 or longest < 1:
                raise Malformed(f"an execute that prefetches {prefetch} rows with values of up to {longest} bytes")
        else:
            reader.expect(_PLSQL_FORM if plsql else _SQL_FORM, "the statement form")
        present, count = reader.ub1("the bind count's presence"), reader.sb4v("the bind count")
        if present != (1 if count else 0) or count < 0 or bool(count) != bool(options & BIND_DESCRIPTIONS):
            raise Malformed(f"a bind count {count} with the presence byte {present} and the options {options:#x}")
        define_count = 0
        if large:
            # The zero block holds the define count as the bind count is given, behind its fifth byte.
            reader.expect(bytes(5), "the zero block's first bytes")
            present, define_count = reader.ub1("the define count's presence"), reader.sb4v("the define count")
            if present != (1 if define_count else 0) or define_count < 0 or \
                    bool(define_count) != bool(options & DEFINE_DESCRIPTIONS):
                raise Malformed(f"a define count {define_count} with the presence byte {present} and the options "
                                f"{options:#x}")
            block = reader.take(11, "the zero block")
            wanted = bytearray(11)
            wanted[2] = 1
        else:
            block = reader.take(self._zero_block_length(), "the zero block")
            wanted = bytearray(len(block))
        if len(block) >= 10 and not large:
            wanted[9] = 1
        if block != wanted:
            raise Malformed(f"the zero block is {block.hex()}, not {wanted.hex()}")
        sql = None
        if parsing:
            sql = self._text(reader, length)
            if reader.sb4v("the number after the statement") != 1:
                raise Malformed("the statement is not followed by 1")
        elif reader.ub1("the byte in place of the statement") != 0:
            raise Malformed("an execute without a statement whose text byte is not 0")
        rows = reader.sb4v("the row count")
        # The describe switch: the wanted form has its 01 at the sixth byte, the other is eleven zeros.
        if large:
            # The same switch as numbers, with flags of the client's in the ninth of them (0x8000, and 0x200000
            # too for PL/SQL); the rows of a query are those that the client prefetches.
            switch = [reader.sb4v("the describe switch") for _ in range(11)]
            if switch[5] not in (0, 1) or switch[:5] + switch[6:7] + switch[8:] != [0] * 9 or switch[7] & ~0x208000:
                raise Malformed(f"the describe switch is {switch}")
            tail = _DESCRIBE_WANTED if switch[5] else _NO_DESCRIBE
            if options & FETCH_ROWS and not rows:
                rows = prefetch
        else:
            tail = reader.take(len(_DESCRIBE_WANTED) if reader.data[reader.at + 5:reader.at + 6] == b"\x01"
                               else len(_NO_DESCRIBE), "the describe switch")
        if tail not in (_DESCRIBE_WANTED, _NO_DESCRIBE):
            raise Malformed(f"the describe switch is {tail.hex()}")
        if rows < 0 or (options & FETCH_ROWS and rows < 1):
            raise Malformed(f"an execute that asks for {rows} rows")
        if not options & (RUN | FETCH_ROWS) and not (define_count and number and not parsing):
            raise Malformed(f"an execute that neither runs nor fetches: options {options:#x}")
        if options & PLSQL_BINDS and not plsql:
            raise Malformed("the PL/SQL bind option on a statement that is not PL/SQL")
        if define_count and count:
            raise Malformed("an execute with both define and bind descriptions")
        self._check_logged_on("an execute")
        cursor = self.cursors.get(number) if number else None
        # A call of define descriptions alone sets the forms in which the cursor's rows go.
        defines = self._descriptions(reader, define_count, "locator define") if define_count else None
        binds = self._descriptions(reader, count, "bind") if count else None
        if binds is None:
            binds = cursor.binds if cursor is not None and sql is None else []
        iterations = None
        if binds and options & RUN:
            iterations = 1 if options & FETCH_ROWS else max(1, rows)
        forms, decoded = self._bind_rows(reader, binds, iterations, plsql=plsql) if binds else ([], [])
        reader.end("the execute call")
        if binds and not forms and options & RUN:
            raise Malformed("an execute with binds and no values")
        if options & PLSQL_BINDS and not binds:
            raise Malformed("the PL/SQL bind option without binds")
        describe = tail == _DESCRIBE_WANTED
        # The bind descriptions that came with the call; without them the values follow those the cursor keeps.
        fields = {"function": function, "options": f"{options:04x}", "cursor": number, "rows": rows,
                  "describe": int(describe), "bindsSent": count}
        if sql is not None:
            fields["sql"] = sql
        if defines:
            fields["defines"] = " ".join(define.describe() for define in defines)
        self._note_binds(fields, binds, forms, decoded)
        script = self.connection._note("call", "execute", fields, message)
        return self.connection._answer(script, lambda: self._execute(
            options, number, sql, rows, describe, binds, FORM_0x5E, defines, decoded))

    def execute_0x47_call(self, function, reader, message):
        """The older execute call, which also fetches; its values carry their indicator."""
        if reader.integers is COMPRESSED:
            options, number, sql, counts, rows = self._0x47_head(reader)
        else:
            options, number, sql, counts, rows = self._0x47_head_full_width(reader)
        if rows < 1:
            raise Malformed(f"a 0x47 call whose count is {rows}")
        # A call that neither runs nor fetches only parses its text, and carries no binds.
        parse_only = not options & (RUN | FETCH_ROWS)
        if parse_only and (not options & PARSE or options & (BIND_DESCRIPTIONS | DEFINE_DESCRIPTIONS | PLSQL_BINDS)):
            raise Malformed(f"an execute that neither runs nor fetches: options {options:#x}")
        plsql = not options & NOT_PLSQL
        if options & PLSQL_BINDS and not plsql:
            raise Malformed("the PL/SQL bind option on a statement that is not PL/SQL")
        self._check_logged_on("an execute")
        defines = self._descriptions(reader, counts[0], "define") if counts[0] else None
        binds = self._descriptions(reader, counts[1], "bind") if counts[1] else None
        cursor = self.cursors.get(number) if number else None
        if binds is None:
            binds = cursor.binds if cursor is not None and sql is None else []
        forms, decoded = [], []
        if binds and not plsql and options & RUN:
            forms, decoded = self._bind_rows(reader, binds, None if options & FETCH_ROWS else rows)
        reader.end("the 0x47 call")
        if options & PLSQL_BINDS and not binds:
            raise Malformed("the PL/SQL bind option without binds")
        fields = {"function": function, "options": f"{options:04x}", "cursor": number, "rows": rows,
                  "describe": 0, "bindsSent": counts[1]}
        if sql is not None:
            fields["sql"] = sql
        if defines:
            fields["defines"] = " ".join(define.describe() for define in defines)
        self._note_binds(fields, binds, forms, decoded)
        script = self.connection._note("call", "execute", fields, message)

        return self.connection._answer(script, lambda: self._execute(
            options, number, sql, rows, False, binds, FORM_0x47, defines, decoded))

    def _0x47_head(self, reader):
        """The options, the cursor, the text, the define and bind counts and the row count of a 0x47 call."""
        options = reader.ub4v("the options")
        number = reader.sb4v("the cursor")
        present, length = reader.ub1("the text length's presence"), reader.sb4v("the text length")
        self._check_0x47_options(options)
        if present != (1 if length else 0) or bool(length) != bool(options & PARSE) or length < 0:
            raise Malformed(f"a text length {length} with the presence byte {present} and the options {options:#x}")
        reader.expect(b"\x00\x00", "the second count of the 0x47 call")
        reader.expect(_FIXED_0x47, "the 0x47 call's fixed bytes")
        counts = []
        for what, bit in (("define", DEFINE_DESCRIPTIONS), ("bind", BIND_DESCRIPTIONS)):
            present, count = reader.ub1(f"the {what} count's presence"), reader.sb4v(f"the {what} count")
            self._check_0x47_count(what, bit, options, present, count)
            counts.append(count)
        sql = self._text(reader, length) if length else None
        reader.expect(b"\x01\x01", "the two ones before the 0x47 call's count")
        rows = reader.ub4v("the 0x47 call's count")
        reader.expect(bytes(5), "the five zero bytes of the 0x47 call")
        return options, number, sql, counts, rows

    def _0x47_head_full_width(self, reader):
        """The same head in the form of the recorded desktop client of 10.2: every number at full width, the text's
        length given as the room of its buffer, and the arguments that it sets itself (its buffers' places and
        sizes, and a number before the row count) taken as they come."""
        options = reader.ub4v("the options")
        number = reader.sb4v("the cursor")
        with_text, room = reader.pointer("the text's place"), reader.sb4v("the text's room")
        self._check_0x47_options(options)
        if bool(with_text) != bool(options & PARSE) or room < 0 or (with_text and not room):
            raise Malformed(f"a text of room {room} with the presence {with_text} and the options {options:#x}")
        reader.expect(bytes(8), "the second count of the 0x47 call")
        for what in ("a buffer", "a buffer's size", "a buffer", "a buffer's size", "a buffer's size"):
            reader.ub4v(what)
        counts = []
        for what, bit in (("define", DEFINE_DESCRIPTIONS), ("bind", BIND_DESCRIPTIONS)):
            present, count = reader.pointer(f"the {what}s' place"), reader.sb4v(f"the {what} count")
            self._check_0x47_count(what, bit, options, present, count)
            counts.append(count)
        sql = None
        if with_text:
            text = reader.chunked("the statement")
            if not 0 < len(text) <= room:
                raise Malformed(f"a statement of {len(text)} bytes in a room of {room}")
            sql = self._decoded(text)
        reader.ub4v("the number before the 0x47 call's count")
        rows = reader.ub4v("the 0x47 call's count")
        reader.expect(bytes(20), "the five zero numbers of the 0x47 call")
        return options, number, sql, counts, rows

    @staticmethod
    def _check_0x47_options(options):
        if options & ~(_KNOWN_OPTIONS | DEFINE_DESCRIPTIONS):
            raise Malformed(f"execute options {options:#x}")

    @staticmethod
    def _check_0x47_count(what, bit, options, present, count):
        if present != (1 if count else 0) or count < 0 or bool(count) != bool(options & bit):
            raise Malformed(f"a {what} count {count} with the presence {present} and the options {options:#x}")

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
                self.closed_last = number
            cursor.open = False
            return replies.end_of_call(self.peer)
        return self.connection._answer(script, build)

    # The replies.

    def _execute(self, options, number, sql, rows, describe, binds, form, defines=None, decoded=()):
        self.executed = True
        if number:
            cursor = self.cursors.get(number)
            if cursor is None:
                return replies.status(self.peer, INVALID_CURSOR)
        else:
            cursor = self.new_cursor()
        cursor.form = form
        if sql is not None:
            cursor.sql, cursor.answer, cursor.open, cursor.delivered = sql, None, False, None
            if form == FORM_0x5E:
                cursor.defines = []
        cursor.binds = binds
        if defines is not None:
            cursor.defines = defines
        if cursor.sql is None:
            return replies.status(self.peer, INVALID_CURSOR, cursor=cursor.number, **self._recorded(cursor))
        if not options & (RUN | FETCH_ROWS):
            # Parsed only: a text that the server does not know is refused now, as its parse would refuse it.
            answer = self._lookup(cursor.sql)
            if answer is None or answer.error:
                error, text = (INVALID_SQL, None) if answer is None else (answer.error, answer.text)
                return replies.status(self.peer, error, text, cursor=cursor.number, **self._recorded(cursor))
            return self._return_parameters(cursor) + replies.status(self.peer, cursor=cursor.number,
                                                                    **self._recorded(cursor))
        if not options & RUN:
            # The execute form of a fetch: the rows of the open result, without describe information.
            return self._fetch(cursor.number, rows)
        answer = self._lookup(cursor.sql)
        if answer is None:
            return replies.status(self.peer, INVALID_SQL, cursor=cursor.number, **self._recorded(cursor))
        cursor.open = False
        self.connection.run_for(answer.runs_for, answer.ignores_break)
        # The iterations that the call runs: a row of binds each (an array), else one.
        iterations = max(1, len(decoded))
        done = iterations
        failing_fetch = bool(answer.error and answer.error_row and answer.columns)
        if answer.error and not failing_fetch:
            if not answer.error_row or answer.error_row > iterations:
                return replies.status(self.peer, answer.error, answer.text, cursor=cursor.number,
                                      **self._recorded(cursor))
            done = answer.error_row - 1
        if answer.access in ("row", "update", "delete") and self._bound_rowids(binds, decoded)[0] is None:
            return replies.status(self.peer, NOT_ALL_BOUND, cursor=cursor.number, **self._recorded(cursor))
        if answer.access in ("update", "delete"):
            count = self._change_table(answer, binds, decoded, done, cursor.sql)
        else:
            # Before a failing iteration each one done counts as a row.
            count = done if answer.error else answer.row_count
        if answer.error and not failing_fetch:
            # The iterations before the failing one are done: the row count is theirs.
            return replies.status(self.peer, answer.error, answer.text, row_count=count, cursor=cursor.number,
                                  **self._recorded(cursor))
        from . import transactions
        if answer.access is None and transactions.changes_data(cursor.sql, None):
            transactions.record(self.connection, cursor.sql)
        transactions.end_of_call(self.connection, options & AUTOCOMMIT)
        result_columns, result_rows = self._result(answer, binds, decoded)
        cursor.start(Answer(result_columns, result_rows, count, repeat=answer.repeat,
                            extra_rows=answer.extra_rows, fetch_runs_for=answer.fetch_runs_for,
                            ignores_break=answer.ignores_break, error=answer.error, text=answer.text,
                            error_row=answer.error_row if failing_fetch else 0), result_rows)
        answer = Answer(answer.columns, answer.rows, count, outputs=answer.outputs, directions=answer.directions,
                        pairs=answer.pairs, extra_rows=answer.extra_rows, respond=answer.respond)
        if options & PLSQL_BINDS and not options & FETCH_ROWS:
            return self._plsql(cursor, answer, binds, form, decoded)
        out = b""
        if describe and result_columns:
            out += Writer().ub1(DESCRIBE).ub1(0).var(0).bytes() + self.describe_body(result_columns)
        if not result_columns:
            return out + self._return_parameters_of(cursor.number, answer.pairs) + replies.status(
                self.peer, row_count=answer.row_count, cursor=cursor.number, **self._recorded(cursor))
        # For a client of TNS 315 and later the execute that describes a query with LOB columns brings no rows: the
        # client may define those columns first, and its rows follow in the forms that it asks for (README.md).
        withheld = self.connection.large and describe and any(column.type in LOBS for column in result_columns)
        if options & FETCH_ROWS and not withheld:
            return out + self._rows(cursor, rows, after_execute=True)
        return out + self._return_parameters(cursor) + replies.status(self.peer, cursor=cursor.number,
                                                                      **self._recorded(cursor))

    def _plsql(self, cursor, answer, binds, form, decoded=()):
        """A PL/SQL block with binds: the I/O vector with each bind's direction, then the output values. A 0x47
        call sends the input values only when the I/O vector has asked for them."""
        directions = [answer.direction(position) for position in range(1, len(binds) + 1)]
        w = Writer().ub1(IO_VECTOR).ub1(0).var(len(binds)).var(0).var(1).var(0).var(0).var(0)
        for direction in directions:
            w.ub1(direction)
        head = w.bytes()
        if form == FORM_0x47 and any(direction & INPUT for direction in directions):
            self.connection.awaiting = lambda message: self._plsql_values(cursor, answer, binds, directions, message)
            return head
        return head + self._outputs(cursor, answer, binds, directions, decoded)

    def _plsql_values(self, cursor, answer, binds, directions, message):
        """The bind values that a 0x47 call sends after the I/O vector: a message of its own."""
        from .wire import Reader
        reader = Reader(message)
        forms, decoded = self._bind_rows(reader, binds, 1, directions, plsql=True)
        fields = {"cursor": cursor.number}
        self._note_binds(fields, binds, forms, decoded)
        script = self.connection._note("bindValues", "", fields, message)
        return self.connection._answer(script, lambda: self._outputs(cursor, answer, binds, directions, decoded))

    def _outputs(self, cursor, answer, binds, directions, decoded=()):
        outputs = [(index, bind) for index, bind in enumerate(binds) if directions[index] & OUTPUT]
        if answer.respond is not None:
            try:
                given = answer.respond(self, binds, list(decoded[0]) if decoded else [None] * len(binds))
            except Failed as failure:
                return replies.status(self.peer, failure.error, failure.text, row_count=failure.row_count,
                                      cursor=cursor.number, **self._recorded(cursor))
            answer = Answer(outputs=given, row_count=answer.row_count)
        for index, bind in outputs:
            if isinstance(answer.outputs.get(index + 1), Xml) and bind.type != OBJECT:
                # An XMLType goes to no other type of bind: PL/SQL converts none.
                return replies.status(self.peer, PLSQL_ERROR, cursor=cursor.number, **self._recorded(cursor))
        w = Writer()
        # One row of output values, and with `extra_rows` more than the call's one iteration, as a faulty server.
        for _ in range((1 + answer.extra_rows) if outputs else 0):
            w.ub1(ROW_DATA)
            for index, bind in outputs:
                column = Column(f":{index + 1}", columns.OUTPUT_TYPES.get(bind.type, bind.type), form=bind.form or 1)
                self._value(w, column, _as_bound(column, answer.outputs.get(index + 1)), cursor)
                if cursor.form == FORM_0x5E and self.version >= 92000 and column.type not in CURSORS:
                    # Behind each output value of a 0x5E call a number follows, 0, as behind a REF CURSOR's.
                    w.var(0)
        return w.bytes() + self._return_parameters(cursor) + replies.status(
            self.peer, row_count=answer.row_count or 1, cursor=cursor.number, **self._recorded(cursor))

    def _fetch(self, number, rows):
        cursor = self.cursors.get(number)
        if cursor is None:
            return replies.status(self.peer, INVALID_CURSOR)
        if not cursor.open:
            return replies.status(self.peer, OUT_OF_SEQUENCE, cursor=cursor.number, **self._recorded(cursor))
        try:
            self.connection.run_for(cursor.answer.fetch_runs_for, cursor.answer.ignores_break)
        except Exception:
            cursor.open = False  # an interrupted fetch ends the result
            raise
        return self._rows(cursor, rows)

    def _return_parameters(self, cursor):
        return self._return_parameters_of(cursor.number)

    def _return_parameters_of(self, number, pairs=()):
        """The numbers (the cursor is the third), no bytes, the key/value pairs, and from 10.2 on an empty
        trailer. A server before 11 sends two numbers and nothing more, as the recorded 10.2 server does: no
        key/value pairs tell its client of a new time zone or edition."""
        if self.version < RETURN_PAIRS_VERSION:
            return Writer(self.peer.integers).ub1(RETURN_PARAMETERS).n2(2).n4(0).n4(0).bytes()
        w = Writer().ub1(RETURN_PARAMETERS).var(3).var(0).var(0).var(number).var(0).var(len(pairs))
        for key, value, keyword in pairs:
            w.var(len(key))
            if key:
                w.chunked(key)
            w.var(len(value))
            if value:
                w.chunked(value)
            w.var(keyword)
        if self.version >= 102000:
            w.var(0)
        return w.bytes()

    def describe_body(self, described, execute_reply=True):
        """The describe information: the column count, each column, and in an execute reply (also a REF CURSOR's)
        a skipped byte after the count and a trailer."""
        version, level = self.version, self.level
        w = Writer().var(len(described))
        if execute_reply and described:
            w.ub1(0)
        for column in described:
            text = column.textual
            charset = self._charset_of(column)
            w.ub1(column.type).ub1(0x80 if text else 0).ub1(column.precision).ub1(column.scale & 0xFF)
            w.var(column.size).var(0).var(0)  # the largest size, array elements, continuation flags
            if column.type == OBJECT and column.type_id:
                w.var(len(column.type_id)).chunked(column.type_id)
            else:
                w.var(0)
            w.var(0).var(charset).ub1(column.form if text else 0)  # version, character set and its form
            if version >= 90000:
                w.var(column.size)  # in characters
            name = column.name.encode(self.connection._charset_codec())
            w.ub1(1 if column.nullable else 0).ub1(len(name))
            w.var(len(name))
            if name:
                w.chunked(name)
            w.var(0).var(0)  # no schema, no type name
            if version >= 100000:
                w.var(0)
            if level > 8 and version >= 112000:
                w.var(0)
        if execute_reply:
            w.var(0)
            if version >= 100000:
                w.var(0).var(0)
            if version >= 102000:
                w.var(0).var(0)
            if level > 8 and version >= 110000:
                w.var(0)
        return w.bytes()

    def _rows(self, cursor, asked, after_execute=False):
        """Up to `asked` rows of the open result, then the status: 1403 once the last row has gone. Unchanged
        columns are left out only for 0x5E calls, whose clients read the column bit vector."""
        answer = cursor.answer
        count = len(cursor.columns)
        w = self._row_header(count, asked)
        vector = None
        taken = cursor.rows[cursor.next_row:cursor.next_row + asked + answer.extra_rows]
        # A query whose row `error_row` fails delivers the rows before it, then the error, which ends the result.
        failing = answer.error_row and cursor.next_row + len(taken) >= answer.error_row
        if failing:
            taken = taken[:answer.error_row - 1 - cursor.next_row]
        for row in taken:
            present = [True] * count
            if answer.repeat and cursor.delivered is not None and cursor.form == FORM_0x5E:
                present = [value is None or value != old or isinstance(value, Answer)
                           for value, old in zip(row, cursor.delivered)]
            if vector is not None or not all(present):
                bits = bytearray((count + 7) // 8)
                for index, there in enumerate(present):
                    if there:
                        bits[index // 8] |= 1 << index % 8
                if bits != vector:
                    w.ub1(BIT_VECTOR).var(0).raw(bits)
                    vector = bits
            w.ub1(ROW_DATA)
            for index, (column, value, there) in enumerate(zip(cursor.columns, row, present)):
                if there:
                    define = cursor.defines[index] if index < len(cursor.defines) else None
                    self._value(w, column, value, cursor, define)
            cursor.delivered = row
        cursor.next_row += len(taken)
        if failing:
            cursor.open = False
            return w.bytes() + replies.status(self.peer, answer.error, answer.text, row_count=cursor.next_row,
                                              cursor=cursor.number, **self._recorded(cursor))
        # As a real server, it finds the end only when it runs into it: a call that fills the rows it asked for
        # ends without 1403, and the next one brings no rows and 1403.
        ended = cursor.next_row >= len(cursor.rows) and (len(taken) < asked or answer.extra_rows > 0)
        if ended:
            cursor.open = False
        if after_execute and not ended and self.version < RETURN_PAIRS_VERSION:
            # A server before 11 puts the return parameters between the rows of an execute and its status.
            w.raw(self._return_parameters(cursor))
        if not taken and self.connection.profile.recorded:
            # The recorded 10.2 server answered a query without rows with the status alone.
            w = Writer()
        return w.bytes() + replies.status(self.peer, NO_DATA if ended else 0, row_count=cursor.next_row,
                                          cursor=cursor.number, **self._recorded(cursor))

    def _row_header(self, count, asked):
        if self.peer.integers is COMPRESSED:
            return Writer().ub1(ROW_HEADER).ub1(0).var(count).var(0).var(1).var(0).var(0).var(0)
        # At full width the recorded 10.2 server gave the byte in front as 2, the rows asked for where the
        # compressed head has 1, and one 16-bit number more at the end.
        w = Writer(self.peer.integers).ub1(ROW_HEADER).ub1(_FULL_WIDTH_ROW_HEADER_BYTE).n2(count).n2(0).n4(asked)
        return w.n2(0).n2(0).n2(0).n2(0)

    def _value(self, w, column, value, cursor, define=None):
        """One value of a row or an output bind, with the trailer of the cursor's call form."""
        kind, form, version = column.type, cursor.form, self.version
        if value is None:
            # A LOB that goes inline, as a define may ask, is NULL as a LONG is.
            defined_long = kind in LOBS and (column.inline or define is not None and define.type in LONGS)
            columns.put_null(w, LONG if defined_long else kind, form, version)
            return
        if isinstance(value, Raw):
            columns.put_data(w, bytes(value), self._big_chunks())
            columns.trailer(w, kind, form, version, False)
            return
        text_codec = columns.codec(self.connection, column.form)
        if isinstance(value, lobs.Generated) and kind not in LOBS and kind != OBJECT:
            raise ValueError(f"a generated value for {column.name}, which is no LOB")
        if kind == OBJECT:
            self._object(w, column, value, form, version)
            return
        if isinstance(value, lobs.Generated) and (column.inline or define is not None and define.type in LONGS):
            raise ValueError(f"the generated LOB of {column.name} travels by locator only")
        if kind in LOBS and (column.inline or define is not None and define.type in LONGS):
            # The data itself, as a LONG or LONG RAW goes.
            data = value.encode(text_codec) if isinstance(value, str) else bytes(value)
            columns.put_data(w, data, self._big_chunks())
            columns.trailer(w, LONG, form, version, False)
            return
        if kind in LOBS:
            if isinstance(value, columns.Locator):
                locator, lob = bytes(value), self.lobs.find(bytes(value))
            else:
                lob = lobs.new_lob(self.connection, kind, column.form, value)
                locator = lob.locator(column.locator_size)
            w.var(len(locator))
            if kind in (CLOB, BLOB) and self._lob_length_first():
                w.var(lob.length if lob else 0).var(lobs.LOB_CHUNK_SIZE)
            columns.put_data(w, locator, self._big_chunks())
            columns.trailer(w, kind, form, version, False)
            return
        if kind == ROWID:
            w.ub1(1).var(value.address).var(value.partition).ub1(value.extra).var(value.block).var(value.slot)
            columns.trailer(w, kind, form, version, False)
            return
        if kind == UROWID:
            data = bytes(value)
            w.var(len(data))
            columns.put_data(w, data, self._big_chunks())
            if form == FORM_0x47:
                w.var(0)
            return
        if kind in CURSORS:
            self._ref_cursor(w, value, cursor)
            return
        if kind == TIMESTAMP_TZ and define is not None and define.type in (VARCHAR2, CHAR):
            from . import values
            data = values.timestamp_tz_text(values.timestamp_tz_bytes(value)).encode(text_codec)
        else:
            data = columns.value_bytes(kind, value, text_codec)
        if not data:
            # The server keeps no empty text or bytes: '' is NULL.
            columns.put_null(w, kind, form, version)
            return
        columns.put_data(w, data, self._big_chunks())
        columns.trailer(w, kind, form, version, False)

    def _object(self, w, column, value, form, version):
        """An XMLType value: its image carries the locator of a new CLOB in the store that holds the text, or, when
        the value or its column says `inline`, the text itself in the database character set."""
        xml = value if isinstance(value, columns.Xml) else columns.Xml(value, column.inline)
        if isinstance(xml.text, lobs.Generated) and xml.inline:
            raise ValueError(f"the generated XMLType value of {column.name} travels by locator only")
        if not isinstance(xml.text, (str, lobs.Generated)):
            raise ValueError(f"the XMLType value {xml.text!r} of {column.name} is no text")
        if xml.text == "":
            columns.put_null(w, OBJECT, form, version)  # the server keeps an empty text as NULL
            return
        if xml.inline:
            payload = xml.text.encode(columns.codec(self.connection, 1))
        else:
            payload = lobs.new_lob(self.connection, CLOB, 1, xml.text).locator(column.locator_size)
        columns.put_object(w, columns.object_image(payload, xml.inline))
        columns.trailer(w, OBJECT, form, version, False)

    def _big_chunks(self):
        return self.connection.negotiated(columns.CAP_CHUNKS, columns.BIG_CHUNKS)

    def _lob_length_first(self):
        """A CLOB's or BLOB's length and chunk size go ahead of its locator when both sides' LOB capability has its
        12c bit."""
        return self.version >= LOB_LENGTH_VERSION and self.connection.negotiated(CAP_LOB, LOB_12C)

    def _ref_cursor(self, w, answer, parent):
        """A REF CURSOR opens as a cursor of its own with the answer's rows; a 0x5E call gives its describe
        information in the row."""
        child = self.new_cursor()
        child.sql, child.form = f"REF CURSOR {child.number}", parent.form
        result_columns, result_rows = self._result(answer)
        child.start(Answer(result_columns, result_rows, repeat=answer.repeat, extra_rows=answer.extra_rows),
                    result_rows)
        if parent.form == FORM_0x5E:
            # Its first byte is not 0, which would make it a NULL cursor.
            w.ub1(1).var(0)
            w.raw(self.describe_body(result_columns))
            w.var(child.number)
            w.var(0)  # the indicator
            return
        number = Writer().var(child.number).bytes()
        w.ub1(len(number)).raw(number)
        columns.trailer(w, CURSOR, parent.form, self.version, False)
