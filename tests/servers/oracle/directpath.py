"""The direct-path load: prepare (0x80), the stream of rows (0x81) and its end (0x82). Rows land in tables that the
test defines and that a later SELECT reads back through an answer with `table`."""

import json
import struct
import threading

from . import columns, replies, values
from .columns import (BINARY_DOUBLE, BINARY_FLOAT, BLOB, CLOB, DATE, LONG, LONG_RAW, NUMBER, RAW, TIMESTAMP,
                      TIMESTAMP_LTZ, TIMESTAMP_TZ)
from .wire import Malformed, Reader, Writer

PREPARE, STREAM, END = 0x80, 0x81, 0x82
FINISH, ABORT = 2, 1
NO_TABLE, NO_COLUMN = 942, 904
_PREPARE_FIXED, _PREPARE_FIXED_11 = bytes.fromhex("010110000000000000"), bytes.fromhex("010119000000000000")
_PREPARE_TAIL = bytes.fromhex("0300000100000101000000000002ffff00000000")
_PREPARE_TAIL_11 = _PREPARE_TAIL + bytes.fromhex("02ffff02ffff0000000000010104ffffffff")
SCHEMA, TABLE, COLUMN = 3, 1, 4
WHOLE, FIRST, MIDDLE, LAST, SHORT, SHORT_OLD = 12, 9, 3, 6, 60, 28
_CONTINUED, _ENDS = (FIRST, MIDDLE), (WHOLE, LAST, SHORT, SHORT_OLD)
_LONG_TYPES = (LONG, LONG_RAW, CLOB, BLOB, 94, 95)
NULL_BYTE, WIDE_LENGTH = 255, 254


class Table:
    """A table's columns and rows. Each row has a ROWID of its own, given when the row arrives and never reused, so
    that a row keeps it while others come and go (the keyset answers of statements.py read rows by it)."""

    # The numbers of a ROWID: the table's data object number, a file, a zero byte, then a block and a slot that
    # count the rows in the order of their arrival.
    _FILE, _ROWS_A_BLOCK, _FIRST_BLOCK = 4, 64, 130

    def __init__(self, name, table_columns, number=0, reject=(), reject_error=1400, prepare_error=0):
        self.name, self.columns = name, list(table_columns)
        # The rows of a direct-path load (counting from 1 in the order of their arrival) that the server refuses,
        # and the error with which the stream that carries one fails.
        self.reject, self.reject_error = set(reject), reject_error
        # When not 0, the error with which every direct-path prepare of the table fails (26085: the table cannot be
        # loaded so); ordinary statements on it go on as usual.
        self.prepare_error = prepare_error
        self.number = 73000 + number
        self._slots = []  # (ROWID, row), a row None once deleted
        self.lock = threading.Lock()

    @property
    def rows(self):
        """The rows that are there, in the order of their arrival."""
        return [row for _, row in self._slots if row is not None]

    def live(self):
        """(ROWID, row) of the rows that are there."""
        return [(rowid, row) for rowid, row in self._slots if row is not None]

    def append(self, row):
        if len(row) != len(self.columns):
            raise ValueError(f"a row of {len(row)} values for the {len(self.columns)} columns of {self.name}")
        from .columns import Rowid
        index = len(self._slots)
        rowid = Rowid(self.number, self._FILE, 0, self._FIRST_BLOCK + index // self._ROWS_A_BLOCK,
                      index % self._ROWS_A_BLOCK)
        self._slots.append((rowid, tuple(row)))
        return rowid

    def _slot(self, rowid):
        for index, (known, row) in enumerate(self._slots):
            if known == rowid and row is not None:
                return index
        return None

    def get(self, rowid):
        """The row of this ROWID, or None when there is none (never was, or deleted)."""
        index = self._slot(rowid)
        return None if index is None else self._slots[index][1]

    def update(self, rowid, changes):
        """Sets the values of `changes` (column index: value); False when the row is not there."""
        index = self._slot(rowid)
        if index is None:
            return False
        row = list(self._slots[index][1])
        for position, value in changes.items():
            row[position] = value
        self._slots[index] = (rowid, tuple(row))
        return True

    def restore(self, rowid, row):
        """Puts a row back as it was under its ROWID (a rolled back change)."""
        for index, (known, _) in enumerate(self._slots):
            if known == rowid:
                self._slots[index] = (rowid, tuple(row))

    def delete(self, rowid):
        index = self._slot(rowid)
        if index is None:
            return False
        self._slots[index] = (rowid, None)
        return True

    def position(self, name):
        names = [column.name.upper() for column in self.columns]
        if name.upper() not in names:
            raise ValueError(f"the table {self.name} has no column {name}")
        return names.index(name.upper())


class Tables:
    """The tables that a direct-path load may fill, by name (matched without regard to case)."""

    def __init__(self):
        self._lock = threading.Lock()
        self._tables = {}

    def define(self, name, table_columns, rows=(), reject=(), reject_error=1400, prepare_error=0):
        with self._lock:
            table = Table(name.upper(), table_columns, len(self._tables) + 1, reject, reject_error, prepare_error)
            for row in rows:
                table.append(row)
            self._tables[table.name] = table
            return table

    def get(self, name):
        with self._lock:
            return self._tables.get(name.upper())


def tables(server):
    return server.shared("tables", Tables)


def load_tables(server, path):
    """Tables of a JSON file: an object that maps each table name to its columns, as the answers give them."""
    with open(path, encoding="utf-8") as file:
        table = json.load(file, parse_float=columns.JsonNumber)
    for name, entry in table.items():
        if tables(server).get(name) is None:
            define_from_json(server, name, entry)


def define_from_json(server, name, entry):
    """Defines a table from `{"columns": [...], "rows": [[...], ...]}`, columns and values as the answers write
    them."""
    from .statements import _column_of, _json_value
    if not isinstance(entry, dict) or set(entry) - {"columns", "rows", "reject", "rejectError", "prepareError"}:
        raise ValueError(f"the table {name}: only \"columns\", \"rows\", \"reject\", \"rejectError\" and "
                         "\"prepareError\" are known")
    table_columns = [_column_of(column) for column in entry.get("columns", [])]
    rows = []
    for row in entry.get("rows", []):
        if len(row) != len(table_columns):
            raise ValueError(f"a row of {len(row)} values for the {len(table_columns)} columns of {name}")
        rows.append(tuple(_json_value(column, value) for column, value in zip(table_columns, row)))
    return tables(server).define(name, table_columns, rows, [int(row) for row in entry.get("reject", [])],
                                 int(entry.get("rejectError", 1400)), int(entry.get("prepareError", 0)))


class Load:
    """A direct-path cursor: the columns that it loads and the rows of the load so far."""

    def __init__(self, number, table, loaded, level):
        self.number, self.table, self.columns, self.level = number, table, loaded, level
        self.rows = []
        self.pieces = []  # the pieces of a row that goes on in the next stream
        self.arrived = 0  # the rows completed so far, kept or refused
        self.failed = 0  # the error of a stream that failed: the load can then only be aborted


class DirectPath:
    def __init__(self, connection):
        self.connection = connection
        self.loads = {}
        connection.functions[PREPARE] = self.prepare_call
        connection.functions[STREAM] = self.stream_call
        connection.functions[END] = self.end_call

    @property
    def peer(self):
        return self.connection.peer

    def _names(self, reader):
        reader.expect(b"\x01\x01", "the two bytes that open a direct-path prepare")
        if reader.ub1("the name count's presence") != 1:
            raise Malformed("a direct-path prepare without names")
        count = reader.sb4v("the name count")
        fixed = reader.take(9, "the fixed bytes of a direct-path prepare")
        if fixed not in (_PREPARE_FIXED, _PREPARE_FIXED_11):
            raise Malformed(f"the fixed bytes of a direct-path prepare are {fixed.hex()}")
        if count < 2:
            raise Malformed(f"a direct-path prepare of {count} names")
        entries = []
        codec = self.connection._charset_codec()
        for _ in range(count):
            units = reader.ub4v("a name's length")
            name = reader.chunked("a name")
            try:
                text = name.decode(codec)
            except UnicodeDecodeError:
                raise Malformed("a name that is not in the session's character set") from None
            if len(text.encode("utf-16-le")) // 2 != units:
                raise Malformed(f"the name {text!r} announced as {units} UTF-16 units")
            reader.expect(b"\x00\x01", "the bytes before a name's kind")
            entries.append((reader.ub1("a name's kind"), text))
        kinds = [kind for kind, _ in entries]
        schema = kinds[0] == SCHEMA
        if kinds != [SCHEMA] * schema + [TABLE] + [COLUMN] * (count - 1 - schema):
            raise Malformed(f"direct-path names of the kinds {kinds}")
        size, again = reader.ub4v("the stream size"), reader.ub4v("the stream size")
        if size != again:
            raise Malformed(f"two stream sizes {size} and {again}")
        tail = _PREPARE_TAIL_11 if fixed == _PREPARE_FIXED_11 else _PREPARE_TAIL
        reader.expect(tail, "the end of a direct-path prepare")
        reader.end("the direct-path prepare")
        names = [text for _, text in entries]
        return (names[0] if schema else None), names[schema], names[schema + 1:], size

    def prepare_call(self, function, reader, message):
        if not self.connection.logged_on:
            raise Malformed("a direct-path prepare before the logon")
        schema, table_name, names, size = self._names(reader)
        fields = {"function": function, "table": table_name, "columns": " ".join(names), "streamSize": size}
        if schema:
            fields["schema"] = schema
        script = self.connection._note("call", "directPrepare", fields, message)

        def build():
            if self.connection.settings.tables:
                load_tables(self.connection.server, self.connection.settings.tables)
            table = tables(self.connection.server).get(table_name)
            if table is None:
                return replies.status(self.peer, NO_TABLE)
            if table.prepare_error:
                return replies.status(self.peer, table.prepare_error)
            by_name = {column.name.upper(): column for column in table.columns}
            if any(name.upper() not in by_name for name in names):
                return replies.status(self.peer, NO_COLUMN)
            loaded = [by_name[name.upper()] for name in names]
            level = min(size, self.connection.settings.stream_size)
            cursor = self.connection.statements.new_cursor()
            self.loads[cursor.number] = Load(cursor.number, table, loaded, level)
            w = Writer().ub1(replies.RETURN_PARAMETERS)
            w.raw(self.connection.statements.describe_body(loaded, execute_reply=False))
            w.var(0).var(3).var(0).var(level).var(0)
            return w.bytes() + replies.status(self.peer, cursor=cursor.number)
        return self.connection._answer(script, build)

    def stream_call(self, function, reader, message):
        number = reader.sb4v("the cursor")
        if reader.ub1("the stream length's presence") != 1:
            raise Malformed("a direct-path stream without its length")
        if reader.data[reader.at] != 3:
            raise Malformed(f"a stream length in {reader.data[reader.at]} bytes, not 3")
        length = reader.sb4v("the stream length")
        level = reader.ub4v("the stream size")
        reader.expect(b"\x00\x00\x00\x01", "the four bytes before the stream")
        if reader.left() != length:
            raise Malformed(f"a stream of {reader.left()} bytes announced as {length}")
        load = self.loads.get(number)
        if load is None:
            raise Malformed(f"a direct-path stream on the cursor {number}, which no prepare opened")
        if level != load.level:
            raise Malformed(f"a stream of the size {level} on a load of the size {load.level}")
        rows = self._rows(load, Reader(reader.take(length)))
        fields = {"function": function, "cursor": number, "bytes": length, "rows": len(rows)}
        script = self.connection._note("call", "directStream", fields, message)

        def build():
            if load.failed:
                return replies.status(self.peer, load.failed, cursor=number)
            for index, row in enumerate(rows):
                load.arrived += 1
                if load.arrived in load.table.reject:
                    # The stream fails at the refused row: the rows before it in the stream count, no later ones.
                    load.failed = load.table.reject_error
                    load.rows.extend(rows[:index])
                    return replies.status(self.peer, load.failed, row_count=index, cursor=number)
            load.rows.extend(rows)
            return self.connection.statements._return_parameters_of(number) + replies.status(
                self.peer, row_count=len(rows), cursor=number)
        return self.connection._answer(script, build)

    def end_call(self, function, reader, message):
        reader.expect(b"\x01", "the byte that opens a direct-path end")
        option = reader.ub1("the direct-path end's option")
        number = reader.sb4v("the cursor")
        reader.expect(b"\x00\x00\x00\x01", "the end of a direct-path end")
        reader.end("the direct-path end")
        if option not in (FINISH, ABORT):
            raise Malformed(f"a direct-path end with the option {option}")
        load = self.loads.get(number)
        if load is None:
            raise Malformed(f"a direct-path end on the cursor {number}, which no prepare opened")
        if load.pieces and option == FINISH:
            raise Malformed("a direct-path load that finishes inside a row")
        fields = {"function": function, "cursor": number, "option": "finish" if option == FINISH else "abort",
                  "rows": len(load.rows)}
        script = self.connection._note("call", "directEnd", fields, message)

        def build():
            if option == FINISH and load.failed:
                # A load whose stream failed is never finished: nothing lands, and only an abort ends it.
                return replies.status(self.peer, load.failed, cursor=number)
            del self.loads[number]
            if option == FINISH:
                positions = [load.table.columns.index(column) for column in load.columns]
                with load.table.lock:
                    for row in load.rows:
                        whole = [None] * len(load.table.columns)
                        for position, value in zip(positions, row):
                            whole[position] = value
                        load.table.append(whole)
            self.connection.statements.cursors.pop(number, None)
            return self.connection.statements._return_parameters_of(number) + replies.status(self.peer)
        return self.connection._answer(script, build)

    # The stream.

    def _rows(self, load, r):
        """The rows that this stream completes; a row that goes on stays in `load.pieces`."""
        done = []
        while r.left():
            flag = r.ub1("a row piece's flag")
            start = r.at - 1
            short = flag == (SHORT if load.level >= 300 else SHORT_OLD)
            if flag not in (WHOLE, FIRST, MIDDLE, LAST) and not short:
                raise Malformed(f"a row piece with the flag {flag}")
            if load.pieces and flag not in (MIDDLE, LAST):
                raise Malformed(f"a row piece of flag {flag} where the row before goes on")
            if not load.pieces and flag in (MIDDLE, LAST):
                raise Malformed(f"a row piece of flag {flag} that continues no row")
            if short:
                if any(column.type in _LONG_TYPES for column in load.columns):
                    raise Malformed("a short row on a table with LONG or LOB columns")
                piece_length = struct.unpack(">H", r.take(2, "a short row's length"))[0]
            count = r.ub1("a row piece's value count")
            piece = [self._value(load, r) for _ in range(count)]
            if short and r.at - start != piece_length:
                raise Malformed(f"a short row of {r.at - start} bytes announced as {piece_length}")
            load.pieces.append(piece)
            if flag in _ENDS:
                done.append(self._row(load, load.pieces))
                load.pieces = []
        return done

    def _value(self, load, r):
        if load.level >= 300:
            length = r.ub1("a value's length")
            if length == NULL_BYTE:
                return None
            if length == WIDE_LENGTH:
                length = struct.unpack(">H", r.take(2, "a value's long length"))[0]
            elif length > 250:
                raise Malformed(f"a value with the length byte {length}")
            return r.take(length, "a value")
        length = struct.unpack(">H", r.take(2, "a value's length"))[0]
        if length == 0xFFFF:
            return None
        if length == 0xFFFC:  # a UTF-16 CLOB piece is prefixed FF FC 00
            r.expect(b"\x00", "the prefix of a UTF-16 CLOB piece")
            length = struct.unpack(">H", r.take(2, "a value's length"))[0]
        return r.take(length, "a value")

    def _row(self, load, pieces):
        """The values of a row's pieces joined to its columns. A LONG or LOB value that goes on past its piece is
        the last value of that piece and the first of the next: the counts tell how many do."""
        total, wanted = sum(len(piece) for piece in pieces), len(load.columns)
        splits = total - wanted
        if splits < 0 or splits > len(pieces) - 1:
            raise Malformed(f"a row of {total} values in {len(pieces)} pieces for {wanted} columns")
        row = []
        for number, piece in enumerate(pieces):
            for index, value in enumerate(piece):
                continues = number > 0 and index == 0 and splits and row and \
                    load.columns[len(row) - 1].type in _LONG_TYPES
                if continues:
                    if value is None or row[-1] is None:
                        raise Malformed("a NULL in a value that goes on in the next piece")
                    row[-1] += value
                    splits -= 1
                else:
                    if len(row) == wanted:
                        raise Malformed(f"a row of more values than its {wanted} columns")
                    row.append(value)
        if splits or len(row) != wanted:
            raise Malformed(f"a row whose pieces give {len(row)} values for {wanted} columns")
        try:
            return tuple(self._decode(column, value, load.level) for column, value in zip(load.columns, row))
        except ValueError as fault:
            raise Malformed(f"a loaded value: {fault}") from None

    def _decode(self, column, data, level):
        if data is None:
            return None
        kind = column.type
        if kind in (NUMBER, 6):
            return values.number_value(data)
        if kind == DATE:
            if len(data) != 7:
                raise ValueError(f"a DATE of {len(data)} bytes")
            return values.moment_of(data)
        if kind in (TIMESTAMP, TIMESTAMP_LTZ):
            if len(data) not in (7, 11):
                raise ValueError(f"a TIMESTAMP of {len(data)} bytes")
            return values.moment_of(data)
        if kind == TIMESTAMP_TZ:
            if len(data) != 13:
                raise ValueError(f"a TIMESTAMP WITH TIME ZONE of {len(data)} bytes")
            return values.moment_of(data)
        if kind in (BINARY_FLOAT, 21):
            return values.binary_float_value(data)
        if kind in (BINARY_DOUBLE, 22):
            return values.binary_double_value(data)
        if kind in (RAW, LONG_RAW, BLOB, 15, 95):
            return bytes(data)
        if kind == CLOB and column.form == 1 and 800 <= self.connection.settings.charset <= 873:
            order = "utf-16-be" if level >= 300 else "utf-16-le"
            return bytes(data).decode(order)
        return bytes(data).decode(columns.codec(self.connection, column.form))
