"""Decodes the messages of a client."""

import struct
from collections import namedtuple

from ..values.conversion import show
from ..values.types import from_utf16
from .channel import IGNORE, Packet
from .fields import TDS_71, TDS_72, TDS_74, Reader, require
from .tokens import Token
from .value_reader import ValueReader

Argument = namedtuple("Argument", "name type value output default")
Call = namedtuple("Call", "procedure no_metadata arguments")

_PROCEDURE_IDS = dict(enumerate(
    ("sp_cursor", "sp_cursoropen", "sp_cursorprepare", "sp_cursorexecute", "sp_cursorprepexec", "sp_cursorunprepare",
     "sp_cursorfetch", "sp_cursoroption", "sp_cursorclose", "sp_executesql", "sp_prepare", "sp_execute", "sp_prepexec",
     "sp_prepexecrpc", "sp_unprepare"), 1))
_TRANSACTION_REQUESTS = {5: "begin", 7: "commit", 8: "rollback", 9: "save"}
_MAX_ARGUMENTS = 2100
_SHOWN_CHARACTERS = 4000

PRELOGIN_VERSION, PRELOGIN_ENCRYPTION, PRELOGIN_INSTANCE, PRELOGIN_THREAD, PRELOGIN_MARS, PRELOGIN_TRACE = range(6)
PRELOGIN_END = 0xFF
_PRELOGIN_LENGTHS = {PRELOGIN_VERSION: (6,), PRELOGIN_ENCRYPTION: (1,), PRELOGIN_THREAD: (0, 4), PRELOGIN_MARS: (1,),
                     PRELOGIN_TRACE: (36,)}


class Request:
    """`kind`, `text`, `calls` and `fields` are what a test sees of it."""

    def __init__(self, message, kind):
        self.message, self.kind = message, kind
        self.connection = 0
        self.text = ""
        self.calls = []
        self.fields = {"packets": message.packets}
        self.descriptor = None  # of the transaction in which the client believes itself to be
        self.sspi = b""
        self.transaction_name = ""
        self.columns, self.rows = [], []  # of a bulk load: names with types, and values

    def matches(self, match):
        if match:
            return match == self.kind or match in self.text
        return self.kind not in ("prelogin", "login", "sspi", "attention")


def decode(message, version, collation):
    if message.status & IGNORE:
        return Request(message, "ignored")
    request, reader = Request(message, Packet(message.type).name.lower()), Reader(message.payload)
    if version >= TDS_72 and request.kind in ("batch", "rpc", "transaction"):
        request.descriptor = _read_headers(reader)
    _DECODERS[request.kind](request, reader, version, collation)
    reader.expect_end()
    return request


def _read_headers(reader):
    headers, descriptor = Reader(reader.take(reader.number(4) - 4)), None
    while headers.remaining:
        header = Reader(headers.take(headers.number(4) - 4))
        header_type = header.number(2)
        require(1 <= header_type <= 3, f"a request header of type {header_type}")
        if header_type == 2:
            descriptor = header.number(8)
            header.take(4)  # outstanding requests
            header.expect_end()
    require(descriptor is not None, "no transaction descriptor among the headers")
    return descriptor


def _prelogin(request, reader, *_):
    options, places = {}, []
    while (option := reader.number(1)) != PRELOGIN_END:
        places.append((option, *struct.unpack(">HH", reader.take(4))))
    for option, offset, length in places:
        require(reader.position <= offset <= len(reader.data) - length, f"pre-login option {option} is misplaced")
        require(length in _PRELOGIN_LENGTHS.get(option, (length,)), f"pre-login option {option} has {length} bytes")
        options[option] = reader.data[offset:offset + length]
    require(places and places[0][0] == PRELOGIN_VERSION, "the first pre-login option is not the version")
    require(options.get(PRELOGIN_ENCRYPTION, b"\xff")[0] <= 3, "no valid encryption option")
    reader.rest()
    request.fields.update(encryption=options[PRELOGIN_ENCRYPTION][0],
                          instance=options.get(PRELOGIN_INSTANCE, b"").rstrip(b"\0").decode("latin-1"))


def _login(request, reader, *_):
    record = reader.data
    length, version, packet_size = struct.unpack("<III", reader.take(12))
    require(length == len(record), f"a login record of {len(record)} bytes that claims {length}")
    require(TDS_71 >> 24 <= version >> 24 <= TDS_74 >> 24, f"the TDS version 0x{version:08X}")
    is_integrated = reader.take(24)[13] & 0x80
    fixed_size = 94 if version >= TDS_72 else 86

    def variable(name, unit=2, limit=128):
        offset, count = reader.number(2), reader.number(2)
        require(count <= limit, f"the login's {name} has the length {count}")
        require(not count or fixed_size <= offset <= length - count * unit, f"the login's {name} is misplaced")
        return record[offset:offset + count * unit]

    for name in "host", "user", "password", "application", "server", "extension", "library", "language", "database":
        data = variable(name, 1, 255) if name == "extension" else variable(name)
        if name == "password":
            data = bytes((byte ^ 0xA5) >> 4 | (byte ^ 0xA5) << 4 & 0xF0 for byte in data)
        if name != "extension":
            request.fields[name] = from_utf16(data)
    reader.take(6)  # client id
    request.sspi = variable("SSPI data", 1, 0xFFFF)
    variable("database file", limit=260)
    reader.take(fixed_size - reader.position)
    reader.rest()
    require(bool(is_integrated) == bool(request.sspi), "the integrated-security flag and the SSPI data disagree")
    request.fields.update(version=f"{version:08X}", packetSize=packet_size, sspi=len(request.sspi))


def _sspi(request, reader, *_):
    request.sspi = reader.rest()


def _batch(request, reader, *_):
    require(reader.remaining % 2 == 0, "a batch with an odd number of bytes")
    request.text = from_utf16(reader.rest())


def _rpc(request, reader, version, collation):
    separator = 0xFF if version >= TDS_72 else 0x80
    while not request.calls or reader.remaining:
        name_length = reader.number(2)
        is_by_id = name_length == 0xFFFF
        name = _PROCEDURE_IDS.get(reader.number(2)) if is_by_id else from_utf16(reader.take(2 * name_length))
        options = reader.number(2)
        require(name, "a call without a known procedure id or a name")
        require(options <= 7, f"the call options 0x{options:04X}")
        arguments = []
        while reader.peek() not in (None, separator):
            arguments.append(_argument(reader, version, collation))
        require(len(arguments) <= _MAX_ARGUMENTS, f"a call with {len(arguments)} parameters")
        reader.take(min(reader.remaining, 1))
        request.calls.append(Call(name, bool(options & 2), arguments))
    request.text = "\n".join(
        f"{call.procedure} {', '.join(map(_abridged, call.arguments))}".rstrip() for call in request.calls)


def _argument(reader, version, collation):
    name, status = reader.text(1), reader.number(1)
    require(status <= 3, f"the parameter status 0x{status:02X}")
    values = ValueReader(reader, version, collation)
    require(not (status & 1 and values.type.is_legacy_long), f"an output parameter of the type {values.type}")
    return Argument(name, values.type, values.value(), bool(status & 1), bool(status & 2))


def _abridged(argument):
    value = argument.value
    return show(value[:_SHOWN_CHARACTERS] if isinstance(value, (str, bytes)) else value, argument.type)


def _transaction(request, reader, version, _):
    request_type = reader.number(2)
    require(version >= TDS_72 and request_type in _TRANSACTION_REQUESTS, f"the transaction request {request_type}")

    def name():
        data = reader.take(reader.number(1))
        require(len(data) % 2 == 0, "a transaction name with an odd number of bytes")
        return from_utf16(data)

    request.text, isolation, chained = _TRANSACTION_REQUESTS[request_type], 0, 0
    if request.text == "begin":
        isolation = reader.number(1)
    request.transaction_name = name()
    if request.text in ("commit", "rollback") and (chained := reader.number(1)):
        isolation = reader.number(1)
        name()
    require(isolation <= 5 and chained <= 1, f"the isolation level {isolation} or the flags {chained}")
    request.fields.update(isolation=isolation, chained=chained)


def _bulk(request, reader, version, collation):
    require(reader.number(1) == Token.COLMETADATA, "a bulk load that does not start with COLMETADATA")
    readers = []
    for _ in range(reader.number(2)):
        reader.take(6 if version >= TDS_72 else 4)  # user type and flags
        readers.append(ValueReader(reader, version, collation, in_row=True))
        if readers[-1].type.is_legacy_long:
            reader.text(2)  # Unlike in a reply, the table name has no count of parts.
        request.columns.append((reader.text(1), readers[-1].type))
    while reader.peek() == Token.ROW:
        reader.take(1)
        request.rows.append([values.value() for values in readers])
    if reader.peek() == Token.DONE:
        require(len(reader.rest()) in (9, 13), "bytes behind the DONE of a bulk load")
    request.text = f"{len(request.rows)} rows"


_DECODERS = {"prelogin": _prelogin, "login": _login, "sspi": _sspi, "batch": _batch, "rpc": _rpc,
             "transaction": _transaction, "bulk": _bulk, "attention": lambda *_: None}
