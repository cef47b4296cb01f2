"""Oracle types as the stand-in answers them: what the describe information says of a column, how a value of each
type goes into a row (with the trailer that the call's form gives it) and how a bound value is read back."""

import datetime
import decimal
from dataclasses import dataclass

from . import values
from .wire import COMPRESSED, Malformed, Reader

VARCHAR2, NUMBER, INTEGER, FLOAT, VARNUM, LONG, VARCHAR, ROWID, DATE = 1, 2, 3, 4, 6, 8, 9, 11, 12
VARRAW, RAW, LONG_RAW, LONG_VARCHAR, LONG_VARRAW, CHAR, CHARZ = 15, 23, 24, 94, 95, 96, 97
BINARY_FLOAT, BINARY_DOUBLE, CURSOR, OBJECT, CLOB, BLOB, BFILE, RESULT_SET = 100, 101, 102, 109, 112, 113, 114, 116
TIMESTAMP, TIMESTAMP_TZ, INTERVAL_YM, INTERVAL_DS, UROWID, TIMESTAMP_LTZ = 180, 181, 182, 183, 208, 231

TEXTS = (VARCHAR2, CHAR, LONG, VARCHAR, LONG_VARCHAR, CHARZ, 5)
LONGS = (LONG, LONG_RAW, LONG_VARCHAR, LONG_VARRAW)
LOBS = (CLOB, BLOB, BFILE)
CURSORS = (CURSOR, RESULT_SET)
# The largest size that the describe information gives, by type; the others take the column's own size. A real
# server describes a LONG with the size 0.
SIZES = {LONG: 0, LONG_RAW: 0, NUMBER: 22, DATE: 7, BINARY_FLOAT: 4, BINARY_DOUBLE: 8, TIMESTAMP: 11, TIMESTAMP_TZ: 13,
         TIMESTAMP_LTZ: 11, INTERVAL_YM: 5, INTERVAL_DS: 11, ROWID: 10, UROWID: 4000, CLOB: 86, BLOB: 86,
         BFILE: 86, CURSOR: 1, RESULT_SET: 1, OBJECT: 4000}
ANSWERED = {*SIZES, VARCHAR2, CHAR, LONG, RAW, LONG_RAW}

# The call forms, which decide each value's trailer: the client reads a 0x47 call's values with their indicator.
FORM_0x47, FORM_0x5E = 0x47, 0x5E

# The type identifier with which a client binds an XMLType value: the only object type that the server takes.
XMLTYPE_ID = bytes(13) + b"\x02\x01\x00"
# An XMLType bind goes with the size 11, whatever its value.
OBJECT_BIND_SIZE = 11
# The header of an object image, behind its length: the XML text follows it (the form in which a client binds), or
# the image holds the locator of a CLOB that holds the text, behind a longer header.
_INLINE_HEADER = bytes.fromhex("00000004")
_LOCATOR_HEADER = bytes.fromhex("00020019") + bytes(20)


@dataclass
class Column:
    """A result column: `size` is the largest value in bytes (by type when 0), `scale` -127 for a bare NUMBER (the
    default for a NUMBER given neither precision nor scale).
    `form` 2 puts text in the national character set (NCHAR, NCLOB). A LOB column's values go behind locators of
    `locator_size` bytes (length field included), or, `inline`, as the data itself in the form of a LONG or LONG
    RAW. `type_id` is the type identifier that the describe information gives a column of type 109 (XMLType's unless
    given)."""
    name: str
    type: int
    size: int = 0
    precision: int = 0
    scale: int | None = None
    nullable: bool = True
    form: int = 1
    inline: bool = False
    locator_size: int = 86
    type_id: bytes = b""

    def __post_init__(self):
        if self.type not in ANSWERED:
            raise ValueError(f"the stand-in does not answer columns of type {self.type}")
        if self.form not in (1, 2):
            raise ValueError(f"the character-set form {self.form}")
        if not 3 <= self.locator_size <= 0xFFFF:
            raise ValueError(f"a locator of {self.locator_size} bytes")
        self.size = self.size or SIZES.get(self.type, 4000)
        if self.scale is None:
            # A NUMBER given neither precision nor scale is a bare NUMBER, which describes with precision 0 and
            # scale -127 as a real server's do.
            self.scale = -127 if self.type == NUMBER and not self.precision else 0
        if isinstance(self.type_id, str):
            self.type_id = bytes.fromhex(self.type_id)
        if self.type == OBJECT and not self.type_id:
            self.type_id = XMLTYPE_ID  # the only object type that the server knows

    @property
    def textual(self):
        return self.type in TEXTS or self.type == CLOB


class Raw(bytes):
    """A value's bytes as they are to be sent, whatever its column's type: for replies that a client must refuse."""


class Locator(bytes):
    """A LOB locator to be sent back as it came (an IN/OUT LOB argument that the call leaves as it is)."""


@dataclass(frozen=True)
class Xml:
    """An XMLType value: its text (or a generated CLOB's). The image carries the locator of a CLOB in the store that
    holds the text, which the client then reads with the LOB call, or, `inline`, the text itself."""
    text: object
    inline: bool = False


def object_image(payload, inline):
    """An object image: 85 01, its length (a byte, or FE and four bytes big-endian), 01, the header, the payload
    (the text itself, or a locator)."""
    body = (_INLINE_HEADER if inline else _LOCATOR_HEADER) + payload
    if 4 + len(body) < 0xFE:
        return bytes([0x85, 0x01, 4 + len(body), 0x01]) + body
    return b"\x85\x01\xfe" + (8 + len(body)).to_bytes(4, "big") + b"\x01" + body


def put_object(w, image):
    """An object value: no type reference, three bytes, the image's length, two bytes, then the image as a value."""
    w.var(0).raw(bytes(3)).var(len(image)).raw(b"\x01\x01")
    put_data(w, image)


@dataclass(frozen=True)
class Rowid:
    """The five numbers of a ROWID as they travel: block address, partition, a byte, block and slot."""
    address: int
    partition: int
    extra: int
    block: int
    slot: int


def codec(connection, form):
    """The Python codec of the database (form 1) or national (form 2) character set."""
    charset = connection.settings.ncharset if form == 2 else connection.charset
    if charset == 2000:
        return "utf-16-be"
    return "latin-1" if charset in (31, 1, 2) else "utf-8"


def value_bytes(kind, value, text_codec):
    """The bytes of a plain value (not a ROWID, UROWID, LOB or cursor) of an Oracle type."""
    if isinstance(value, Raw):
        return bytes(value)
    if kind in TEXTS or kind == CLOB:
        return value.encode(text_codec) if isinstance(value, str) else bytes(value)
    if kind in (NUMBER, VARNUM, INTEGER, FLOAT):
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
    if kind == INTERVAL_YM:
        return values.interval_ym_bytes(value)
    if kind == INTERVAL_DS:
        return values.interval_ds_bytes(value)
    return bytes(value)


# The capability byte whose bit 0x20 makes chunk lengths numbers rather than bytes, where both sides set it.
CAP_CHUNKS, BIG_CHUNKS = 37, 0x20


def put_data(w, data, big_chunks=False):
    """A value's length byte and bytes, or 0xFE and chunks of 255 ended by an empty one. No chunk counts 0xFE,
    which clients of multi-byte character sets take for a marker. With `big_chunks` (negotiated) each chunk's
    length is a number, not a byte."""
    if len(data) < 0xFD:
        w.ub1(len(data)).raw(data)
        return
    w.ub1(0xFE)
    put_chunks(w, data, big_chunks)


def put_chunks(w, data, big_chunks=False):
    """The chunks of a value behind its 0xFE, ended by an empty one."""
    at = 0
    while at < len(data):
        size = min(0xFF, len(data) - at)
        size = 0xFD if size == 0xFE else size
        (w.var if big_chunks else w.ub1)(size)
        w.raw(data[at:at + size])
        at += size
    (w.var if big_chunks else w.ub1)(0)


def trailer(w, kind, form, version, null):
    """What follows a value: a 0x47 call's values carry their indicator; before 9.2 the indicator and a number;
    LONG values of a 0x5E call two numbers, NULL ones too."""
    if form == FORM_0x47:
        w.n2(-1 if null else 0)
    elif version < 92000:
        w.n2(-1 if null else 0).n4(0)
    elif kind in LONGS:
        w.var(0).var(0)


def put_null(w, kind, form, version):
    if kind == ROWID:
        w.ub1(0)
    elif kind == UROWID:
        w.var(0)
        if form == FORM_0x47:
            w.var(-1)
        return
    elif kind in LOBS:
        w.var(0)
    elif kind == OBJECT:
        # An object value starts with its type's reference (none here), three bytes, the image's length and two
        # bytes; a NULL has no image: the seven bytes that a client binds for one.
        w.var(0).raw(bytes(3)).var(0).raw(b"\x01\x01")
    else:
        w.ub1(0)
    trailer(w, kind, form, version, True)


# Reading what a client binds.

@dataclass
class Bind:
    """A bind description as the client sends it."""
    type: int
    flags: int
    precision: int
    scale: int
    size: int
    array: int
    cont: int
    type_id: bytes
    version: int
    charset: int
    form: int

    def describe(self):
        return f"{self.type}:{self.size}:{self.form}"


def read_bind(reader, server_version):
    kind, flags, precision, scale = (reader.ub1("a bind description") for _ in range(4))
    size, array, cont = (reader.sb4v("a bind description") for _ in range(3))
    id_length = reader.ub4v("a bind's type identifier length")
    if id_length > 32:
        raise Malformed(f"a bind's type identifier of {id_length} bytes")
    type_id = reader.chunked("a bind's type identifier") if id_length else b""
    if len(type_id) != id_length:
        raise Malformed(f"a type identifier of {len(type_id)} bytes announced as {id_length}")
    # A client that draws its numbers at full width gives these two in 16 bits, as the recorded 10.2 client did.
    number = reader.sb4v if reader.integers is COMPRESSED else reader.ub2v
    version, charset = number("a bind's version"), number("a bind's character set")
    form = reader.ub1("a bind's character-set form")
    if server_version >= 90000 and reader.sb4v("the number after a bind description") != 0:
        raise Malformed("a bind description that does not end in 0")
    if size < 0 or form not in (0, 1, 2):
        raise Malformed(f"a bind of size {size} and form {form}")
    return Bind(kind, flags, precision, scale, size, array, cont, type_id, version, charset, form)


def check_object_bind(bind):
    """A bind of type 109 is an XMLType: its type identifier and its size are those with which clients bind one."""
    if bind.type != OBJECT:
        return
    if bind.type_id != XMLTYPE_ID:
        raise Malformed(f"an object bind whose type identifier is {bind.type_id.hex() or 'missing'}, not XMLType's "
                        f"{XMLTYPE_ID.hex()}")
    if bind.size != OBJECT_BIND_SIZE:
        raise Malformed(f"an XMLType bind of size {bind.size}, not {OBJECT_BIND_SIZE}")


def is_long(bind, plsql=False):
    """Long binds go after all others in each row of values. Outside PL/SQL the length prefix of a VARRAW or LONG
    VARRAW of the database character set counts against the limit."""
    size = bind.size
    if not plsql and bind.form != 2 and bind.type == VARRAW:
        size -= 2
    elif not plsql and bind.form != 2 and bind.type == LONG_VARRAW:
        size += 4
    return size > 4000


def read_value(reader, bind, connection):
    """A bound value: (as sent, decoded). The decoded form is what a test compares: text, a decimal text, ISO
    dates, hexadecimal bytes, a LOB's number in the stand-in's store, None for NULL."""
    start = reader.at
    kind = bind.type
    try:
        value = _read_value(reader, bind, connection)
    except ValueError as fault:
        raise Malformed(f"a bound value of type {kind}: {fault}") from None
    return reader.data[start:reader.at], value


def _read_value(reader, bind, connection):
    kind = bind.type
    if kind in LOBS:
        length = reader.ub2v("a bound locator's length")
        if length == 0:
            return None  # NULL is the single byte 0, with no locator behind it
        locator = reader.chunked("a bound locator")
        if len(locator) != length:
            raise Malformed(f"a bound locator of {len(locator)} bytes announced as {length}")
        lob = connection.statements.lobs.find(locator)
        return {"lob": lob.number if lob else None, "locator": locator.hex()}
    if kind == ROWID:
        if not reader.ub1("a bound ROWID"):
            return None
        parts = (reader.ub4v("a ROWID"), reader.ub2v("a ROWID"), reader.ub1("a ROWID"), reader.ub4v("a ROWID"),
                 reader.ub2v("a ROWID"))
        return list(parts)
    if kind == OBJECT:
        return _read_object(reader, connection)
    if kind in CURSORS:
        # A REF CURSOR bind carries no value of its own: its length byte and a zero.
        if reader.chunked("a bound REF CURSOR") not in (b"", b"\0"):
            raise Malformed("a bound REF CURSOR that carries a value")
        return None
    data = reader.chunked(f"a bound value of type {kind}")
    if not data:
        return None
    if kind in TEXTS:
        return data.decode(codec(connection, bind.form))
    if kind in (NUMBER, VARNUM, INTEGER, FLOAT):
        return number_text(values.number_value(data))
    if kind in (DATE, TIMESTAMP, TIMESTAMP_LTZ):
        if kind == DATE and len(data) != 7 or kind != DATE and len(data) not in (7, 11):
            raise ValueError(f"a date of {len(data)} bytes for type {kind}")
        return values.moment_of(data).isoformat()
    if kind == TIMESTAMP_TZ:
        if len(data) != 13:
            raise ValueError(f"a TIMESTAMP WITH TIME ZONE of {len(data)} bytes")
        return values.moment_of(data).isoformat()
    if kind == BINARY_FLOAT:
        return values.binary_float_value(data)
    if kind == BINARY_DOUBLE:
        return values.binary_double_value(data)
    if kind == INTERVAL_YM:
        return values.interval_ym_value(data)
    if kind == INTERVAL_DS:
        return values.interval_ds_value(data).total_seconds()
    return data.hex()


def _read_object(reader, connection):
    """An object value (an XMLType target): four zero bytes, the image's length, 01 01, then the image as a value:
    85 01, its length (a byte, or FE and four bytes), 01 00 00 00 04 and the payload. NULL has no image."""
    if reader.take(4, "a bound object's first bytes") != bytes(4):
        raise Malformed("a bound object that does not start with four zero bytes")
    total = reader.ub4v("a bound object's length")
    reader.expect(b"\x01\x01", "the two ones of a bound object")
    if total == 0:
        return None
    image = Reader(reader.chunked("a bound object's image"))
    image.expect(b"\x85\x01", "the start of an object image")
    length = image.ub1("an object image's length")
    overhead = 8
    if length == 0xFE:
        length, overhead = int.from_bytes(image.take(4, "an object image's length"), "big"), 12
    image.expect(b"\x01\x00\x00\x00\x04", "an object image's fixed bytes")
    payload = image.take(image.left(), "an object's payload")
    if length != len(payload) + overhead or total != length:
        raise Malformed(f"an object payload of {len(payload)} bytes announced as {length} and {total}")
    try:
        text = payload.decode(codec(connection, 1))
    except UnicodeDecodeError:
        text = None
    return {"object": payload.hex(), "text": text}


def text_of(value):
    """A value as the answers file writes it, for a test to compare: decimals, ISO 8601, hexadecimal bytes,
    seconds of an INTERVAL DAY TO SECOND, the five numbers of a ROWID joined by dots."""
    if isinstance(value, decimal.Decimal):
        return number_text(value)
    if isinstance(value, (datetime.datetime, datetime.date)):
        return value.isoformat()
    if isinstance(value, datetime.timedelta):
        return repr(value.total_seconds())
    if isinstance(value, (bytes, bytearray)):
        return bytes(value).hex()
    if isinstance(value, Rowid):
        return ".".join(str(part) for part in (value.address, value.partition, value.extra, value.block, value.slot))
    return str(value)


def number_text(number):
    """A decimal's shortest text, every digit kept: plain within 40 digits of the point, else with an exponent."""
    number = number.normalize(values.EXACT)
    return format(number, "f") if -40 <= number.adjusted() <= 40 else str(number)


# What the server returns for an output bind of a type that only binds have.
OUTPUT_TYPES = {VARNUM: NUMBER, INTEGER: NUMBER, FLOAT: NUMBER, VARCHAR: VARCHAR2, 5: VARCHAR2, CHARZ: CHAR,
                VARRAW: RAW, LONG_VARRAW: LONG_RAW, LONG_VARCHAR: LONG}


class JsonNumber(float):
    """A JSON number with a fraction or an exponent (`parse_float`): a float that keeps the text it was written as,
    so that a NUMBER given so keeps every digit."""

    def __new__(cls, text):
        number = super().__new__(cls, text)
        number.text = text
        return number


def json_value(kind, value):
    """A value of a JSON answer file in the Python form of its type."""
    if value is None:
        return None
    if isinstance(value, dict):
        if kind == OBJECT and set(value) == {"inline"}:
            return Xml(value["inline"], inline=True)
        if set(value) != {"raw"}:
            raise ValueError(f"the value {value!r}: an object gives only raw bytes in hexadecimal")
        return Raw(bytes.fromhex(value["raw"]))
    if kind == OBJECT:
        return Xml(value)
    if kind in (NUMBER, VARNUM, INTEGER, FLOAT):
        if isinstance(value, JsonNumber):
            return decimal.Decimal(value.text)
        return decimal.Decimal(value if isinstance(value, str) else repr(value))
    if kind in (DATE, TIMESTAMP, TIMESTAMP_TZ, TIMESTAMP_LTZ):
        moment = datetime.datetime.fromisoformat(value)
        if (kind == TIMESTAMP_TZ) != (moment.tzinfo is not None):
            raise ValueError(f"{value!r} for a column of type {kind}")
        return moment
    if kind in (RAW, LONG_RAW, BLOB, BFILE, UROWID, VARRAW):
        return bytes.fromhex(value)
    if kind in (BINARY_FLOAT, BINARY_DOUBLE):
        return float(value)
    if kind == INTERVAL_DS:
        return datetime.timedelta(seconds=float(value) if isinstance(value, str) else value)
    if kind == ROWID:
        return Rowid(*value)
    return value
