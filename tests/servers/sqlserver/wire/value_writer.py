"""TYPE_INFO and values on their way to the client."""

from ..values.conversion import converter
from ..values.types import INT, MAX, SqlType
from . import scalars
from . import type_codes as codes
from .fields import TDS_72, TDS_73A, counted_bytes, counted_text, u16, u32

_TEXT_POINTER = counted_bytes(b"dummy textptr\0\0\0") + b"dummyTS\0"
_ASSEMBLY = ("Microsoft.SqlServer.Types.Sql{}, Microsoft.SqlServer.Types, Version=11.0.0.0, Culture=neutral, "
             "PublicKeyToken=89845dcd8080cc91")
_CLR_CLASSES = {"hierarchyid": "HierarchyId", "geometry": "Geometry", "geography": "Geography"}


def type_for_version(sql_type, version):
    """The type as which a client of this version sees one that it may not know."""
    if sql_type.family == "null":
        return INT
    if version < TDS_73A and sql_type.name in codes.SINCE_73:
        return SqlType("nvarchar", sql_type.precision)
    if version < TDS_73A and sql_type.family == "clr":
        sql_type = SqlType("varbinary", sql_type.length)
    if version < TDS_72 and sql_type.length == MAX and not sql_type.is_legacy_long:
        name = "ntext" if sql_type.is_unicode else "text" if sql_type.collation else "image"
        return SqlType(name, collation=sql_type.collation)
    return sql_type


def declared_length(sql_type):
    if sql_type.is_legacy_long:
        return 2**31 - 1 - sql_type.is_unicode
    special = {"variant": codes.VARIANT_LENGTH, "decimal": 17}
    return codes.UNBOUNDED if sql_type.length == MAX else special.get(sql_type.family, sql_type.byte_length)


class ValueWriter:
    """Writes the values of one column or output parameter."""

    def __init__(self, sql_type, nullable, version, settings):
        self.type = type_for_version(sql_type, version)
        self.code = codes.type_code(self.type, nullable)
        self._version, self._settings = version, settings
        is_text_for_time = sql_type.family == "temporal" and self.type is not sql_type
        self._adapt = converter(sql_type, self.type) if is_text_for_time else None
        self._frame, self.null = self._choose_framing()

    def _choose_framing(self):
        if self.code in codes.FIXED.values():
            return bytes, None
        if self.type.is_legacy_long:
            return lambda data: _TEXT_POINTER + counted_bytes(data, 4), b"\0"
        if self.type.length == MAX or self.type.family == "clr":
            return self._chunked, codes.PLP_NULL.to_bytes(8, "little")
        if self.type.family in ("text", "binary"):
            return lambda data: counted_bytes(data, 2), u16(codes.SHORT_NULL)
        if self.type.family == "variant":
            return lambda data: counted_bytes(data, 4), u32(0)
        return counted_bytes, b"\0"

    def type_info(self, database):
        sql_type, length = self.type, declared_length(self.type)
        if self.code in codes.FIXED.values() or sql_type.name == "date":
            details = b""
        elif sql_type.name in codes.SINCE_73:
            details = bytes([sql_type.scale])
        elif sql_type.family == "decimal":
            details = bytes([length, sql_type.precision, sql_type.scale])
        elif sql_type.family == "xml":
            details = b"\0"
        elif sql_type.family == "clr":
            details = (u16(length) + counted_text(database) + counted_text("sys") + counted_text(sql_type.name)
                       + counted_text(_ASSEMBLY.format(_CLR_CLASSES[sql_type.name]), 2))
        elif sql_type.is_legacy_long or sql_type.family == "variant":
            details = u32(length)
        else:
            details = u16(length) if sql_type.family in ("text", "binary") else bytes([length])
        return bytes([self.code]) + details + (sql_type.collation.wire() if sql_type.collation else b"")

    def value(self, value):
        if value is None:
            return self.null
        if self._adapt:
            value = self._adapt(value)
        return self._frame(self._variant(*value) if self.type.family == "variant" else scalars.encode(value, self.type))

    def _chunked(self, data):
        size = self._settings.chunk
        is_unknown = self._settings.plp == "unknown" or self.type.family == "xml"
        chunks = (counted_bytes(data[at:at + size], 4) for at in range(0, len(data), size))
        return b"".join(((codes.PLP_UNKNOWN if is_unknown else len(data)).to_bytes(8, "little"), *chunks, u32(0)))

    def _variant(self, held_type, value):
        base = type_for_version(held_type, self._version)
        properties = b""
        if base.family == "decimal":
            properties = bytes([base.precision, base.scale])
        elif base.name in codes.SINCE_73 and base.name != "date":
            properties = bytes([base.scale])
        elif base.family in ("text", "binary"):
            properties = (base.collation.wire() if base.collation else b"") + u16(base.byte_length)
        data = scalars.encode(converter(held_type, base)(value), base)
        return bytes([codes.type_code(base, False)]) + counted_bytes(properties) + data
