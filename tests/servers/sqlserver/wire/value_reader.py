"""TYPE_INFO and values as a client sends them, in a call or in a bulk load."""

from ..errors import ProtocolViolation
from ..values.collations import collation_from_wire
from ..values.types import CLR_TYPES, MAX, MAX_BYTES, MAX_PRECISION, NULL, SqlType, Variant
from . import scalars
from . import type_codes as codes
from .fields import TDS_72, TDS_73A, Reader, require

_NULLABLE_TYPES = {(code, SqlType(name).length): SqlType(name) for name, code in codes.NULLABLE.items()}
_STRINGS = ("char", "varchar", "nchar", "nvarchar", "binary", "varbinary")


class ValueReader:
    """Reads a TYPE_INFO when it is made, and then values of that type."""

    def __init__(self, reader, version, collation, in_row=False):
        self._reader, self._version, self._collation, self._in_row = reader, version, collation, in_row
        self._limit = None
        self._code = reader.number(1)
        self.type = self._read_type()

    def _read_type(self):
        reader, name = self._reader, codes.NAMES.get(self._code)
        if self._code == codes.NULL_TYPE:
            return NULL
        if self._code in codes.NULLABLE.values():
            length = reader.number(1)
            require((self._code, length) in _NULLABLE_TYPES, f"type 0x{self._code:02X} with the length {length}")
            return _NULLABLE_TYPES[self._code, length]
        if self._code == codes.CLR and self._version >= TDS_72:
            *_, name = (reader.text(1).lower() for _ in range(3))
            require(name in CLR_TYPES, f"unknown CLR type {name}")
            return SqlType(name)
        require(name, f"unknown type 0x{self._code:02X}")
        if name in _STRINGS:
            return self._read_string_type(name)
        if name in ("decimal", "numeric", "uniqueidentifier"):
            self._limit = reader.number(1)
            require(self._limit <= 17, f"{name} with the length {self._limit}")
        elif name in ("text", "ntext", "image", "sql_variant"):
            reader.take(4)
        elif name == "xml":
            require(self._version >= TDS_72, "xml before TDS 7.2")
            require(reader.number(1) == 0, "xml with a schema collection")
        return self._read_properties(reader, name)

    def _read_string_type(self, name):
        length, unit = self._reader.number(2), 2 if name.startswith("n") else 1
        if length == codes.UNBOUNDED:
            require("var" in name and self._version >= TDS_72, f"{name} with the length 0xFFFF")
            return self._read_properties(self._reader, name)
        require(length <= MAX_BYTES and length % unit == 0, f"{name} with a length of {length} bytes")
        return self._read_properties(self._reader, name, length // unit)

    def _read_properties(self, reader, name, length=MAX):
        if name in ("decimal", "numeric"):
            precision, scale = reader.take(2)
            require(1 <= precision <= MAX_PRECISION and scale <= precision, f"{name}({precision},{scale})")
            return SqlType(name, precision=precision, scale=scale)
        if name in codes.SINCE_73:
            require(self._version >= TDS_73A, f"{name} before TDS 7.3")
            scale = 0 if name == "date" else reader.number(1)
            require(scale <= 7, f"{name}({scale})")
            return SqlType(name, scale=scale)
        has_collation = "char" in name or "text" in name
        collation = collation_from_wire(reader.take(5), self._collation) if has_collation else None
        return SqlType(name, length, collation=collation)

    def value(self):
        data = self._read_bytes()
        if data is None:
            return None
        return self._variant(Reader(data)) if self.type.family == "variant" else scalars.decode(data, self.type)

    def _read_bytes(self):
        reader, sql_type = self._reader, self.type
        if sql_type is NULL:
            return None
        if self._code in codes.FIXED.values():
            return reader.take(sql_type.length)
        if sql_type.is_legacy_long:
            return self._read_legacy_long()
        if sql_type.length == MAX or sql_type.family == "clr":
            return self._read_chunks()
        if sql_type.name in _STRINGS:
            length = reader.number(2)
            return None if length == codes.SHORT_NULL else reader.take(length)
        length = reader.number(4 if sql_type.family == "variant" else 1)
        require(self._limit is None or length <= self._limit, f"{length} bytes for a {sql_type} of {self._limit}")
        return reader.take(length) or None

    def _read_legacy_long(self):
        if self._in_row:
            if not self._reader.take(self._reader.number(1)):
                return None
            self._reader.take(8)  # the timestamp behind the text pointer
        length = self._reader.number(4)
        return None if length == codes.LONG_NULL else self._reader.take(length)

    def _read_chunks(self):
        total = self._reader.number(8)
        if total == codes.PLP_NULL:
            return None
        data = b"".join(iter(lambda: self._reader.take(self._reader.number(4)), b""))
        require(total in (codes.PLP_UNKNOWN, len(data)), f"chunks of {len(data)} bytes where {total} were announced")
        return data

    def _variant(self, reader):
        code = reader.number(1)
        name, properties = codes.NAMES.get(code), Reader(reader.take(reader.number(1)))
        if name in (None, "text", "ntext", "image", "xml", "sql_variant"):
            raise ProtocolViolation(f"type 0x{code:02X} inside a sql_variant")
        base = self._read_properties(properties, name)
        if name in _STRINGS:
            length = properties.number(2)
            require(length <= MAX_BYTES, f"{name} of {length} bytes inside a sql_variant")
            base = SqlType(name, length // 2 if base.is_unicode else length, collation=base.collation)
        properties.expect_end()
        return Variant(base, scalars.decode(reader.rest(), base))
