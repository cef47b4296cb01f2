"""The tokens of a reply."""

import enum
import struct

from .fields import TDS_72, TDS_73B, counted_bytes, counted_text, u16, u32
from .value_writer import ValueWriter

SERVER_NAME = "STANDIN"


class Token(enum.IntEnum):
    RETURNSTATUS = 0x79
    COLMETADATA = 0x81
    TABNAME = 0xA4
    COLINFO = 0xA5
    ORDER = 0xA9
    ERROR = 0xAA
    INFO = 0xAB
    RETURNVALUE = 0xAC
    LOGINACK = 0xAD
    ROW = 0xD1
    NBCROW = 0xD2
    ENVCHANGE = 0xE3
    SSPI = 0xED
    DONE = 0xFD
    DONEPROC = 0xFE
    DONEINPROC = 0xFF


class Done(enum.IntEnum):
    """Bits of a DONE token's status."""

    MORE = 0x01
    ERROR = 0x02
    COUNT = 0x10
    ATTENTION = 0x20
    RPC_IN_BATCH = 0x80


class Command(enum.IntEnum):
    """What a DONE token says has ended."""

    NONE = 0
    SET_ON = 185
    SET_OFF = 186
    SET_ROWCOUNT = 189
    CONDITION = 192
    SELECT = 193
    SELECT_INTO = 194
    INSERT = 195
    DELETE = 196
    UPDATE = 197
    CREATE_TABLE = 198
    DROP_TABLE = 199
    CREATE_INDEX = 200
    CREATE_DATABASE = 203
    CREATE_VIEW = 207
    ROLLBACK = 210
    BEGIN_TRANSACTION = 212
    COMMIT = 213
    SAVE_TRANSACTION = 214
    ALTER_TABLE = 216
    RETURN = 219
    CREATE_TRIGGER = 221
    CREATE_PROCEDURE = 222
    EXECUTE = 224
    USE = 226
    TRUNCATE = 234
    BULK_INSERT = 240
    WAITFOR = 243
    RAISERROR = 246
    PRINT = 247
    SET = 249
    OTHER = 253
    BEGIN_TRY = 349
    BEGIN_CATCH = 350
    END_CATCH = 351


class Change(enum.IntEnum):
    """Kinds of ENVCHANGE."""

    DATABASE = 1
    LANGUAGE = 2
    PACKET_SIZE = 4
    COLLATION = 7
    BEGIN = 8
    COMMIT = 9
    ROLLBACK = 10
    RESET = 18
    ROUTING = 20


_NULLABLE, _CASE_SENSITIVE, _UPDATABLE_UNKNOWN, _IDENTITY, _COMPUTED = 0x01, 0x02, 0x08, 0x10, 0x20
_INFO_EXPRESSION, _INFO_KEY, _INFO_HIDDEN, _INFO_RENAMED = 0x04, 0x08, 0x10, 0x20
_TIMESTAMP_USER_TYPE = 0x50
NO_METADATA = bytes([Token.COLMETADATA]) + u16(0xFFFF)


def sized(token, body):
    return bytes([token]) + counted_bytes(body, 2)


def environment_change(change, new, old):
    field = counted_text if isinstance(new, str) else counted_bytes
    return sized(Token.ENVCHANGE, bytes([change]) + field(new) + field(old))


def routing(host, port):
    target = b"\0" + u16(port) + counted_text(host, 2)
    return sized(Token.ENVCHANGE, bytes([Change.ROUTING]) + counted_bytes(target, 2) + u16(0))


def return_status(value):
    return struct.pack("<Bi", Token.RETURNSTATUS, value)


def order(column_numbers):
    return sized(Token.ORDER, b"".join(map(u16, column_numbers)))


class Dialect:
    """Makes the tokens whose form depends on the version."""

    def __init__(self, version, settings):
        self.version, self.settings = version, settings
        self._is_wide = version >= TDS_72

    def done(self, token, status, command=Command.NONE, count=0):
        return struct.pack("<BHHQ" if self._is_wide else "<BHHI", token, status, command, count)

    def message(self, number, text, severity=0, state=1, procedure="", line=1):
        body = (struct.pack("<iBB", number, state, severity) + counted_text(text, 2) + counted_text(SERVER_NAME)
                + counted_text(procedure) + (u32 if self._is_wide else u16)(line))
        return sized(Token.ERROR if severity > 10 else Token.INFO, body)

    def login_acknowledgement(self):
        return sized(Token.LOGINACK, struct.pack(">BI", 1, self.version) + counted_text("Microsoft SQL Server\0\0")
                     + struct.pack(">BBH", *self.settings.version_numbers))

    def writers(self, columns):
        return [ValueWriter(column.type, column.nullable, self.version, self.settings) for column in columns]

    def column_metadata(self, columns, database):
        parts = [bytes([Token.COLMETADATA]), u16(len(columns))]
        for column, writer in zip(columns, self.writers(columns)):
            parts += self._user_type(column.type), u16(self._flags(column)), writer.type_info(database)
            if writer.type.is_legacy_long:
                name = column.table.name if column.table else ""
                parts.append(b"\1" * self._is_wide + counted_text(name, 2))
            parts.append(counted_text(column.name))
        return b"".join(parts)

    def _user_type(self, sql_type):
        return (u32 if self._is_wide else u16)(_TIMESTAMP_USER_TYPE if sql_type.name == "timestamp" else 0)

    def _flags(self, column):
        flags = _NULLABLE * column.nullable
        if column.type.collation and not column.type.collation.ignores_case:
            flags |= _CASE_SENSITIVE
        if column.identity:
            return flags | _IDENTITY
        if not column.table:
            return flags | _COMPUTED * (self._is_wide and not column.hidden)
        return flags | _UPDATABLE_UNKNOWN * (column.type.name != "timestamp")

    def browse_information(self, columns):
        """TABNAME and COLINFO."""
        tables = list(dict.fromkeys(column.table for column in columns if column.table))
        entries = b""
        for number, column in enumerate(columns, 1):
            status, table, base_name = _INFO_HIDDEN * column.hidden, column.table, b""
            if not table:
                status |= _INFO_EXPRESSION
            elif column.base_name in table.key_names():
                status |= _INFO_KEY
            if table and column.base_name != column.name:
                status, base_name = status | _INFO_RENAMED, counted_text(column.base_name)
            entries += bytes([number % 256, tables.index(table) + 1 if table else 0, status]) + base_name
        names = b"".join(b"\1" + counted_text(table.name, 2) for table in tables)
        return (sized(Token.TABNAME, names) if tables else b"") + sized(Token.COLINFO, entries)

    def row_encoder(self, columns):
        writers = self.writers(columns)
        bitmap_size = (len(columns) + 7) // 8
        policy = self.settings.nbcrow if self.version >= TDS_73B else "never"

        def encode(row):
            cells = [writer.value(value) for writer, value in zip(writers, row)]
            nulls = [index for index, value in enumerate(row) if value is None] if None in row else ()
            if policy == "always" or nulls and policy == "shorter" and sum(len(cells[i]) for i in nulls) > bitmap_size:
                bitmap = sum(1 << index for index in nulls).to_bytes(bitmap_size, "little")
                cells = (cell for cell, value in zip(cells, row) if value is not None)
                return b"".join((bytes([Token.NBCROW]), bitmap, *cells))
            return b"".join((bytes([Token.ROW]), *cells))

        return encode

    def return_value(self, ordinal, name, sql_type, value, database):
        writer = ValueWriter(sql_type, True, self.version, self.settings)
        return (bytes([Token.RETURNVALUE]) + u16(ordinal) + counted_text(name) + b"\1" + self._user_type(sql_type)
                + u16(0) + writer.type_info(database) + writer.value(value))
