"""Column and parameter types, and values in FD:OCA form: what the server sends and what it reads from a client.

A column is written as SQL: "NAME TYPE[(n[,s])] [FOR BIT DATA] [NOT NULL] [CCSID n] [FDOCA xx] [SDA xx]", for
example "PRICE DECIMAL(7,2) NOT NULL" or "NOTE VARGRAPHIC(20)". Columns are nullable unless NOT NULL says otherwise.
"""

import datetime
import re
import struct

from . import ddm

# SQL type name: (FD:OCA type, SQLDA type, fixed length or None, CCSID kind)
TYPES = {
    "INTEGER": (0x02, 496, 4, "none"), "INT": (0x02, 496, 4, "none"), "SMALLINT": (0x04, 500, 2, "none"),
    "BIGINT": (0x16, 492, 8, "none"), "REAL": (0x0C, 480, 4, "none"), "DOUBLE": (0x0A, 480, 8, "none"),
    "FLOAT": (0x0A, 480, 8, "none"), "DECIMAL": (0x0E, 484, None, "none"), "NUMERIC": (0x10, 488, None, "none"),
    "DATE": (0x20, 384, 10, "sbc"), "TIME": (0x22, 388, 8, "sbc"), "TIMESTAMP": (0x24, 392, 26, "sbc"),
    "CHAR": (0x30, 452, None, "sbc"), "VARCHAR": (0x32, 448, None, "sbc"), "LONG VARCHAR": (0x34, 456, None, "sbc"),
    "GRAPHIC": (0x36, 468, None, "dbc"), "VARGRAPHIC": (0x38, 464, None, "dbc"),
    "LONG VARGRAPHIC": (0x3A, 472, None, "dbc"), "BINARY": (0xC0, 912, None, "binary"),
    "VARBINARY": (0xC2, 908, None, "binary"), "BLOB": (0xC8, 404, None, "binary"), "CLOB": (0xCA, 408, None, "mbc"),
    "DBCLOB": (0xCC, 412, None, "dbc"),
    "ROWID": (0x1E, 904, None, "binary"), "XML": (0xC6, 988, None, "xml"), "DECFLOAT": (0xBA, 996, 16, "none"),
    "BOOLEAN": (0xBE, 2436, 1, "none"), "TIMESTZ": (0xB6, 2448, 154, "sbc"),
    "BLOB LOCATOR": (0x18, 960, 4, "none"), "CLOB LOCATOR": (0x1A, 964, 4, "none"),
    "DBCLOB LOCATOR": (0x1C, 968, 4, "none"),
}
# The SQLDA length of a TIMESTAMP WITH TIME ZONE counts 122 more than its text.
TIMESTZ_EXTRA = 122
BIT_DATA = {0x30: (0x26, 452), 0x32: (0x28, 448), 0x34: (0x2A, 456)}
LONG_LENGTH = {0x34: 32700, 0x3A: 16350}

# FD:OCA types by their kind of value, even and odd alike.
INTEGERS = {0x02: 4, 0x04: 2, 0x16: 8}
FLOATS = {0x0A: 8, 0x0C: 4}
FIXED_TEXT = {0x30, 0x3C}
VARYING_TEXT = {0x32, 0x34, 0x3E, 0x40}
FIXED_BYTES = {0x26, 0xC0}
VARYING_BYTES = {0x1E, 0x28, 0x2A, 0xC2}
GRAPHIC_FIXED, GRAPHIC_VARYING = {0x36}, {0x38, 0x3A}
DATETIME = {0x20: 10, 0x22: 8, 0x24: 26}
LOBS = {0xC4, 0xC6, 0xC8, 0xCA, 0xCC, 0xCE}
LOCATORS = {0x18, 0x1A, 0x1C}

_CODECS = {1208: "utf-8", 819: "latin-1", 1252: "cp1252", 37: "cp037", 500: "cp500", 1200: "utf-16-be",
           13488: "utf-16-be", 1047: "cp1140", 367: "ascii", 850: "cp850", 1140: "cp1140", 273: "cp273"}


def codec(ccsid):
    return _CODECS.get(ccsid, "latin-1")


class Column:
    """One described column or parameter."""

    def __init__(self, name, fdoca, sql_type, length, precision=0, scale=0, ccsid=0, nullable=True, sda=None):
        self.name, self.fdoca, self.sql_type, self.length = name, fdoca, sql_type, length
        self.precision, self.scale, self.ccsid, self.nullable, self.sda = precision, scale, ccsid, nullable, sda

    @property
    def wire_type(self):
        """The type byte of its FD:OCA entry: odd when nullable."""
        return self.fdoca | 1 if self.nullable else self.fdoca & 0xFE

    @property
    def is_lob(self):
        return self.fdoca & 0xFE in LOBS

    def describe(self):
        return f"{self.name} {self.wire_type:02X}/{self.length}"


_COLUMN = re.compile(r"^\s*(?:(\"[^\"]*\"|[A-Za-z_][\w$#@]*)\s+(?=[A-Za-z]))?"
                     r"((?:LONG\s+)?[A-Za-z]+(?:\s+LOCATOR\b)?)\s*(?:\(\s*(\d+\s*[KMG]?)\s*(?:,\s*(\d+)\s*)?\))?(.*)$", re.I)


def _type_of(words):
    """The SQL type that the words begin with, and how many words it takes."""
    if len(words) > 1 and f"{words[0]} {words[1]}".upper() in TYPES:
        return f"{words[0]} {words[1]}".upper(), 2
    if words and re.sub(r"\(.*", "", words[0]).upper() in TYPES:
        return re.sub(r"\(.*", "", words[0]).upper(), 1
    return None, 0


def parse_columns(text, ccsids):
    """Columns from "NAME TYPE ...; NAME TYPE ..."; `ccsids` gives the server's sbc, dbc, mbc and xml CCSIDs."""
    columns = []
    for number, item in enumerate(part for part in text.split(";") if part.strip()):
        words = item.split()
        kind, _ = _type_of(words)
        if kind is not None and not (len(words) > 1 and _type_of(words[1:])[0] and not item.upper().startswith(
                ("LONG ", "NOT "))):
            item = '"" ' + item
        match = _COLUMN.match(item)
        if not match:
            raise ValueError(f"no column in {item!r}")
        name, kind, size, scale, rest = match.groups()
        if size:
            size = size.replace(" ", "").upper()
            size = str(int(size.rstrip("KMG")) * {"K": 1024, "M": 1048576, "G": 1073741824}.get(size[-1], 1))
        kind = " ".join(kind.upper().split())
        if kind not in TYPES:
            raise ValueError(f"no type {kind!r} in {item!r}")
        name = (name or "").strip('"')
        fdoca, sql_type, fixed, ccsid_kind = TYPES[kind]
        words = rest.upper().split()
        precision, scale_value = 0, 0
        if fdoca in (0x0E, 0x10):
            precision, scale_value = int(size or 5), int(scale or 0)
            length = precision // 2 + 1 if fdoca == 0x0E else precision
        elif fixed is not None:
            length = fixed
        elif fdoca in LONG_LENGTH:
            length = LONG_LENGTH[fdoca]
        else:
            length = int(size or (1 if fdoca in (0x30, 0x36, 0xC0) else 1048576 if fdoca in LOBS else 1))
        if fdoca == 0xBA:
            length = 8 if size and int(size) == 16 else 16
            if size and int(size) not in (16, 34):
                raise ValueError(f"DECFLOAT({size}) in {item!r}: 16 or 34")
            precision = 16 if length == 8 else 34
        if kind == "TIMESTAMP":
            # TIMESTAMP(p): p fraction digits (0 to 12), its text 19 characters and p more behind a point.
            fraction = int(size) if size else 6
            if fraction > 12:
                raise ValueError(f"TIMESTAMP({size}) in {item!r}: 0 to 12 fraction digits")
            length = 20 + fraction if fraction else 19
            precision, scale_value = length, fraction
        if fdoca == 0xB6:
            fraction = int(size) if size else 6
            length = TIMESTZ_EXTRA + 25 + (fraction + 1 if fraction else 0)
            precision, scale_value = length - TIMESTZ_EXTRA, fraction
        if fdoca == 0x1E and not size:
            length = 40
        if fdoca == 0x0C and size:
            fdoca, length = (0x0A, 8) if int(size) > 24 else (0x0C, 4)
        if fdoca == 0x0A and kind == "FLOAT" and size and int(size) <= 24:
            fdoca, length = 0x0C, 4
        # XML is in the XML CCSID the server announced, or in the double-byte one when it announced none.
        ccsid = {"none": 0, "binary": 65535, "sbc": ccsids["sbc"], "dbc": ccsids["dbc"],
                 "mbc": ccsids["mbc"] or ccsids["sbc"], "xml": ccsids.get("xml") or ccsids["dbc"]}[ccsid_kind]
        if fdoca == 0xCA and ccsids["mbc"]:
            fdoca = 0xCE  # a mixed-byte CLOB where the server has a mixed CCSID
        phrase = " ".join(words)
        if "FOR BIT DATA" in phrase and fdoca in BIT_DATA:
            fdoca, sql_type = BIT_DATA[fdoca]
            ccsid = 65535
        nullable = "NOT NULL" not in phrase
        sda = None
        for at, word in enumerate(words):
            if word == "CCSID":
                ccsid = int(words[at + 1])
            elif word == "FDOCA":
                fdoca = int(words[at + 1], 16) & 0xFE
            elif word == "SDA":
                sda = int(words[at + 1], 16)
        columns.append(Column(name or "", fdoca, sql_type, length, precision, scale_value, ccsid, nullable, sda))
        if fdoca == 0x22:
            columns[-1].scale = 0
        if fdoca == 0x24 and kind != "TIMESTAMP":
            columns[-1].precision, columns[-1].scale = 26, 6
        columns[-1].number = number + 1
    return columns


# Values that the server sends.

def _digits(value, precision, scale):
    text = str(value).strip()
    negative = text.startswith("-")
    text = text.lstrip("+-")
    whole, _, fraction = text.partition(".")
    fraction = (fraction + "0" * scale)[:scale]
    digits = (whole.lstrip("0") or "0") + fraction
    if len(digits) > precision:
        raise ValueError(f"{value} does not fit DECIMAL({precision},{scale})")
    return digits.rjust(precision, "0"), negative


def packed(value, precision, scale):
    digits, negative = _digits(value, precision, scale)
    if precision % 2 == 0:
        digits = "0" + digits
    nibbles = [int(digit) for digit in digits] + [0xD if negative else 0xC]
    return bytes(nibbles[at] << 4 | nibbles[at + 1] for at in range(0, len(nibbles), 2))


def zoned(value, precision, scale):
    digits, negative = _digits(value, precision, scale)
    data = bytearray(0xF0 | int(digit) for digit in digits)
    data[-1] = (0xD0 if negative else 0xC0) | int(digits[-1])
    return bytes(data)


def repeated(text):
    """"{N}abc" is abc repeated to N characters; any other text is itself."""
    match = re.match(r"^\{(\d+)\}(.*)$", text, re.S)
    if not match:
        return text
    count, piece = int(match.group(1)), match.group(2) or " "
    return (piece * (count // len(piece) + 1))[:count]


def encode_value(column, value, numbers, sqlam):
    """The bytes of a non-null value in a row, and the bytes of its EXTDTA for a LOB (else None)."""
    kind = column.fdoca & 0xFE
    if kind in INTEGERS:
        return numbers.integer(int(value), INTEGERS[kind]), None
    if kind in FLOATS:
        return numbers.float(float(value), FLOATS[kind]), None
    if kind == 0x0E:
        return packed(value, column.precision, column.scale), None
    if kind == 0x10:
        return zoned(value, column.precision, column.scale), None
    if kind in DATETIME:
        return str(value).encode(codec(column.ccsid))[:column.length].ljust(column.length, b" "), None
    if kind in FIXED_TEXT:
        data = repeated(str(value)).encode(codec(column.ccsid), errors="replace")
        pad = " ".encode(codec(column.ccsid))
        return data[:column.length].ljust(column.length, pad), None
    if kind in VARYING_TEXT:
        data = repeated(str(value)).encode(codec(column.ccsid), errors="replace")
        return struct.pack(">H", len(data)) + data, None
    if kind in FIXED_BYTES:
        data = _binary(value)
        return data[:column.length].ljust(column.length, b"\0"), None
    if kind in VARYING_BYTES:
        data = _binary(value)
        return struct.pack(">H", len(data)) + data, None
    if kind in GRAPHIC_FIXED:
        data = repeated(str(value)).ljust(column.length)[:column.length].encode("utf-16-be")
        return data, None
    if kind in GRAPHIC_VARYING:
        data = repeated(str(value)).encode("utf-16-be")
        return struct.pack(">H", len(data) // 2) + data, None
    if kind in LOCATORS:
        return numbers.integer(int(value), 4), None
    if kind == 0xBA:
        return decfloat(value, column.length), None
    if kind == 0xBE:
        if str(value).upper() not in ("0", "1", "TRUE", "FALSE"):
            raise ValueError(f"BOOLEAN {value!r}: 0, 1, true or false")
        return bytes([str(value).upper() in ("1", "TRUE")]), None
    if kind == 0xB6:
        data = str(value).encode(codec(column.ccsid))
        return struct.pack(">H", len(data)) + data, None
    if kind in LOBS:
        if kind == 0xC8:
            data = _binary(value)
        elif kind == 0xCC:
            data = repeated(str(value)).encode("utf-16-be")
        else:
            data = repeated(str(value)).encode(codec(column.ccsid), errors="replace")
        # A DBCLOB's length counts characters.
        count = len(data) // 2 if kind == 0xCC else len(data)
        placeholder = b"\x02" + struct.pack(">Q", count) if sqlam >= 8 else struct.pack(">I", count)
        return placeholder, data
    raise ValueError(f"no value form for FD:OCA type {column.fdoca:02X}")


def _declet(digits):
    """Three decimal digits in the 10 bits of densely packed decimal."""
    a, e, i = (digit >> 3 for digit in digits)
    (b, c, d), (f, g, h), (j, k, m) = (((digit >> 2) & 1, (digit >> 1) & 1, digit & 1) for digit in digits)
    bits = {(0, 0, 0): (b, c, d, f, g, h, 0, j, k, m), (0, 0, 1): (b, c, d, f, g, h, 1, 0, 0, m),
            (0, 1, 0): (b, c, d, j, k, h, 1, 0, 1, m), (0, 1, 1): (b, c, d, 1, 0, h, 1, 1, 1, m),
            (1, 0, 0): (j, k, d, f, g, h, 1, 1, 0, m), (1, 0, 1): (f, g, d, 0, 1, h, 1, 1, 1, m),
            (1, 1, 0): (j, k, d, 0, 0, h, 1, 1, 1, m), (1, 1, 1): (0, 0, d, 1, 1, h, 1, 1, 1, m)}[(a, e, i)]
    return int("".join(map(str, bits)), 2)


def decfloat(value, length):
    """A DECFLOAT of 8 bytes (16 digits) or 16 bytes (34 digits): IEEE 754 decimal64 or decimal128 with its
    coefficient in densely packed decimal, most significant byte first; "Infinity", "-Infinity" and "NaN" too."""
    import decimal
    digits_count, exponent_bits, bias, largest = (16, 8, 398, 384) if length == 8 else (34, 12, 6176, 6144)
    number = decimal.Decimal(str(value).strip())
    total = length * 8
    sign = 1 if number.is_signed() else 0
    if number.is_infinite() or number.is_nan():
        special = 0b11110 if number.is_infinite() else 0b11111
        return ((sign << (total - 1)) | (special << (total - 6))).to_bytes(length, "big")
    context = decimal.Context(prec=digits_count, Emin=1 - largest, Emax=largest, clamp=1,
                              rounding=decimal.ROUND_HALF_EVEN, traps=[decimal.Overflow])
    number = context.plus(number)
    _, coefficient_digits, exponent = number.as_tuple()
    coefficient = list(coefficient_digits)
    if len(coefficient) > digits_count:
        raise ValueError(f"{value} has more than {digits_count} digits")
    biased = exponent + bias
    if not 0 <= biased < 3 << exponent_bits:
        raise ValueError(f"the exponent of {value} is out of range for DECFLOAT({digits_count})")
    coefficient = [0] * (digits_count - len(coefficient)) + coefficient
    leading, rest = coefficient[0], coefficient[1:]
    high = biased >> exponent_bits
    if leading >= 8:
        combination = 0b11000 | high << 1 | leading & 1
    else:
        combination = high << 3 | leading
    bits = sign
    bits = bits << 5 | combination
    bits = bits << exponent_bits | biased & ((1 << exponent_bits) - 1)
    for at in range(0, len(rest), 3):
        bits = bits << 10 | _declet(rest[at:at + 3])
    return bits.to_bytes(length, "big")


def _binary(value):
    if isinstance(value, (bytes, bytearray)):
        return bytes(value)
    text = repeated(str(value))
    return bytes.fromhex(text) if re.fullmatch(r"(?:[0-9A-Fa-f]{2})*", text) else text.encode("latin-1")


def lob_length_form(sqlam):
    """The 2-byte length of a LOB entry in a QRYDSC: 9 bytes (a prefix and 8 bytes) from SQLAM 8, else 4."""
    return 0x8009 if sqlam >= 8 else 0x8004


def entry(column, sqlam):
    """The 3-byte FD:OCA entry of a column in a QRYDSC or SQLDTARD."""
    kind = column.fdoca & 0xFE
    type_byte = column.sda if column.sda is not None else column.wire_type
    if kind in (0x0E, 0x10):
        return bytes([type_byte, column.precision, column.scale])
    if kind in LOBS:
        return bytes([type_byte]) + struct.pack(">H", lob_length_form(sqlam))
    if kind in LOCATORS:
        return bytes([type_byte]) + struct.pack(">H", 4)
    if kind == 0xB6:
        return bytes([type_byte]) + struct.pack(">H", column.length - TIMESTZ_EXTRA)
    return bytes([type_byte]) + struct.pack(">H", min(column.length, 0xFFFF))


def generated(columns, number):
    """Row `number` (from 1) of a generated answer; README.md gives the rule."""
    row = []
    for column in columns:
        kind = column.fdoca & 0xFE
        if column.nullable and number % 10 == 0:
            row.append(None)
        elif kind == 0x04:
            row.append(number % 32768)
        elif kind in INTEGERS:
            row.append(number)
        elif kind in FLOATS:
            row.append(number + 0.5)
        elif kind in (0x0E, 0x10):
            whole = number % (10 ** max(column.precision - column.scale, 1))
            row.append(f"{whole}.{'25'.ljust(column.scale, '0')[:column.scale]}" if column.scale else str(whole))
        elif kind == 0x20:
            row.append((datetime.date(2000, 1, 1) + datetime.timedelta(days=number)).isoformat())
        elif kind == 0x22:
            seconds = number % 86400
            row.append(f"{seconds // 3600:02d}.{seconds // 60 % 60:02d}.{seconds % 60:02d}")
        elif kind == 0x24:
            moment = datetime.datetime(2000, 1, 1) + datetime.timedelta(seconds=number)
            digits = max(column.length - 20, 0)
            fraction = f"{number % 1000000:06d}".ljust(digits, "0")[:digits]
            row.append(moment.strftime("%Y-%m-%d-%H.%M.%S") + ("." + fraction if fraction else ""))
        elif kind in FIXED_BYTES | VARYING_BYTES or kind == 0xC8:
            row.append(number.to_bytes(4, "big"))
        elif kind in LOCATORS:
            row.append(number)
        elif kind == 0xBA:
            row.append(f"{number}.5")
        elif kind == 0xBE:
            row.append(number % 2)
        elif kind == 0xB6:
            moment = datetime.datetime(2000, 1, 1) + datetime.timedelta(seconds=number)
            row.append(moment.strftime("%Y-%m-%d-%H.%M.%S.") + f"{number % 1000000:06d}+00:00")
        else:
            row.append(f"row {number}")
    return row


# Values that a client sends: the FDODSC that describes them and the FDODTA that holds them.

class Parameter:
    def __init__(self, wire_type, length, precision=0, scale=0):
        self.wire_type, self.length, self.precision, self.scale = wire_type, length, precision, scale

    @property
    def nullable(self):
        return bool(self.wire_type & 1)

    @property
    def kind(self):
        return self.wire_type & 0xFE

    def describe(self):
        if self.kind in (0x0E, 0x10):
            return f"{self.wire_type:02X}({self.precision},{self.scale})"
        if self.kind in LOBS:
            return f"{self.wire_type:02X}({self.length:04X})"
        return f"{self.wire_type:02X}({self.length})"


def read_fdodsc(data, code_point):
    """The parameters of a client's FDODSC and whether it has the array form; strict about every triplet."""
    parameters, at, rlo, array = [], 0, False, False
    while at < len(data):
        if at + 2 > len(data):
            raise ddm.Malformed("FDODSC ends inside a triplet header", ddm.BAD_VALUE, code_point)
        length, kind = data[at], data[at + 1]
        if length < 3 or at + length > len(data):
            raise ddm.Malformed(f"FDODSC triplet {kind:02X} of length {length}", ddm.BAD_VALUE, code_point)
        body = data[at + 2:at + length]
        if kind in (0x76, 0x7F):
            if rlo or (kind == 0x76) != (not parameters and at == 0):
                raise ddm.Malformed(f"FDODSC triplet {kind:02X} out of place", ddm.BAD_VALUE, code_point)
            if body[0] != (0xD0 if kind == 0x76 else 0x00) or (length - 3) % 3:
                raise ddm.Malformed(f"FDODSC triplet {kind:02X} {bytes(data[at:at + 3]).hex()}", ddm.BAD_VALUE,
                                    code_point)
            if kind == 0x7F and len(parameters) % 84:
                raise ddm.Malformed(f"FDODSC continued after {len(parameters)} entries", ddm.BAD_VALUE, code_point)
            if parameters and kind == 0x76:
                raise ddm.Malformed("FDODSC with two groups", ddm.BAD_VALUE, code_point)
            for place in range(1, len(body), 3):
                wire_type = body[place]
                if wire_type & 0xFE in (0x0E, 0x10):
                    parameters.append(Parameter(wire_type, 0, body[place + 1], body[place + 2]))
                else:
                    parameters.append(Parameter(wire_type, int.from_bytes(body[place + 1:place + 3], "big")))
        elif kind == 0x71:
            if not parameters:
                raise ddm.Malformed("FDODSC row layout before its group", ddm.BAD_VALUE, code_point)
            if bytes(data[at:at + length]) == bytes.fromhex("0671e4d00001") and not rlo:
                rlo = True
            elif bytes(data[at:at + length]) == bytes.fromhex("0671f4e40000") and rlo and not array:
                array = True
            else:
                raise ddm.Malformed(f"FDODSC row layout {bytes(data[at:at + length]).hex()}", ddm.BAD_VALUE,
                                    code_point)
        else:
            raise ddm.Malformed(f"FDODSC triplet type {kind:02X}", ddm.BAD_VALUE, code_point)
        at += length
    if not rlo:
        raise ddm.Malformed("FDODSC without its row layout", ddm.BAD_VALUE, code_point)
    return parameters, array


class ParameterReader:
    """Reads parameter rows of an FDODTA; numbers in the client's byte order, text in its CCSIDs."""

    def __init__(self, data, little, ccsids, code_point):
        self.data, self.at, self.order, self.ccsids, self.code_point = data, 0, "<" if little else ">", ccsids, \
            code_point

    def take(self, count):
        if self.at + count > len(self.data):
            raise ddm.Malformed(f"FDODTA ends {self.at + count - len(self.data)} bytes short", ddm.BAD_VALUE,
                                self.code_point)
        self.at += count
        return self.data[self.at - count:self.at]

    def done(self):
        return self.at == len(self.data)

    def row(self, parameters):
        """One row's values: None for null, ("LOB", length) for a LOB whose data follows as EXTDTA."""
        if self.take(1) != b"\x00":
            raise ddm.Malformed("FDODTA row without its 0x00 indicator", ddm.BAD_VALUE, self.code_point)
        values = []
        for parameter in parameters:
            if parameter.nullable:
                indicator = self.take(1)[0]
                if indicator == 0xFF:
                    values.append(None)
                    continue
                if indicator != 0:
                    raise ddm.Malformed(f"parameter indicator {indicator:02X}", ddm.BAD_VALUE, self.code_point)
            values.append(self.value(parameter))
        return values

    def _short(self):
        return int.from_bytes(self.take(2), "big")

    def value(self, parameter):
        kind = parameter.kind
        sbc, dbc, mbc = self.ccsids["sbc"], self.ccsids["dbc"], self.ccsids["mbc"]
        if kind in INTEGERS:
            size = INTEGERS[kind]
            return struct.unpack(self.order + {2: "h", 4: "i", 8: "q"}[size], self.take(size))[0]
        if kind in FLOATS:
            size = FLOATS[kind]
            return struct.unpack(self.order + ("d" if size == 8 else "f"), self.take(size))[0]
        if kind == 0x0E:
            return _unpacked(self.take(parameter.precision // 2 + 1), parameter.scale, self)
        if kind == 0x10:
            return _unzoned(self.take(parameter.precision), parameter.scale, self)
        if kind in DATETIME:
            return self.take(parameter.length).decode(codec(sbc), errors="replace")
        if kind in FIXED_TEXT:
            return self.take(parameter.length).decode(codec(sbc if kind == 0x30 else mbc), errors="replace")
        if kind in VARYING_TEXT:
            return self.take(self._short()).decode(codec(sbc if kind in (0x32, 0x34) else mbc), errors="replace")
        if kind in FIXED_BYTES:
            return self.take(parameter.length).hex().upper()
        if kind in VARYING_BYTES:
            return self.take(self._short()).hex().upper()
        if kind in GRAPHIC_FIXED:
            return self.take(2 * parameter.length).decode(codec(dbc), errors="replace")
        if kind in GRAPHIC_VARYING:
            return self.take(2 * self._short()).decode(codec(dbc), errors="replace")
        if kind == 0xBA:
            return self.take(parameter.length).hex().upper()
        if kind == 0xB6:
            return self.take(self._short()).decode(codec(sbc), errors="replace")
        if kind in LOCATORS:
            return self.take(4).hex().upper()
        if kind in LOBS:
            if parameter.length == 0x8009:
                if self.take(1) != b"\x02":
                    raise ddm.Malformed("a 9-byte LOB length without its 0x02", ddm.BAD_VALUE, self.code_point)
                return ("LOB", int.from_bytes(self.take(8), "big"))
            if parameter.length in (0x8004, 0x8008):
                return ("LOB", int.from_bytes(self.take(parameter.length - 0x8000), "big"))
            raise ddm.Malformed(f"LOB entry length {parameter.length:04X}", ddm.BAD_VALUE, self.code_point)
        raise ddm.Malformed(f"parameter of FD:OCA type {parameter.wire_type:02X}", ddm.BAD_VALUE, self.code_point)


def _unpacked(data, scale, reader):
    nibbles = [half for byte in data for half in (byte >> 4, byte & 0x0F)]
    sign, digits = nibbles[-1], nibbles[:-1]
    if sign not in (0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F) or any(digit > 9 for digit in digits):
        raise ddm.Malformed(f"packed decimal {data.hex()}", ddm.BAD_VALUE, reader.code_point)
    return _decimal_text(digits, scale, sign in (0x0B, 0x0D))


def _unzoned(data, scale, reader):
    digits = [byte & 0x0F for byte in data]
    if any(digit > 9 for digit in digits):
        raise ddm.Malformed(f"zoned decimal {data.hex()}", ddm.BAD_VALUE, reader.code_point)
    return _decimal_text(digits, scale, data[-1] >> 4 in (0x0B, 0x0D))


def _decimal_text(digits, scale, negative):
    text = "".join(map(str, digits)).rjust(scale + 1, "0")
    whole, fraction = text[:len(text) - scale] if scale else text, text[len(text) - scale:] if scale else ""
    whole = whole.lstrip("0") or "0"
    return ("-" if negative else "") + whole + ("." + fraction if fraction else "")


def show(value):
    """A parameter value as the requests' text shows it."""
    if value is None:
        return "NULL"
    if isinstance(value, tuple):
        return f"LOB:{value[1]}"
    if isinstance(value, float):
        return repr(value)
    return str(value)
