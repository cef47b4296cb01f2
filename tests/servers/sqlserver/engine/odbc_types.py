"""How the catalog procedures describe a type."""

from collections import namedtuple

from ..values.types import MAX
from ..wire.value_writer import type_for_version

OdbcType = namedtuple("OdbcType", "data_type name precision length scale radix sql_type subcode octets legacy_code")

_DATETIME = 9
# Name: the ODBC 3 data type, and the old server's codes for a column without and with NULL.
_CODES = {
    "bit": (-7, 50, 50), "tinyint": (-6, 48, 38), "smallint": (5, 52, 38), "int": (4, 56, 38), "bigint": (-5, 63, 108),
    "real": (7, 59, 109), "float": (6, 62, 109), "decimal": (3, 55, 106), "numeric": (2, 63, 108),
    "money": (3, 60, 110), "smallmoney": (3, 122, 110), "datetime": (93, 61, 111), "smalldatetime": (93, 58, 111),
    "date": (91, 0, 0), "time": (-154, 0, 0), "datetime2": (93, 0, 0), "datetimeoffset": (-155, 0, 0),
    "char": (1, 47, 39), "varchar": (12, 39, 39), "text": (-1, 35, 35), "nchar": (-8, 47, 39), "nvarchar": (-9, 39, 39),
    "ntext": (-10, 35, 35), "binary": (-2, 45, 37), "varbinary": (-3, 37, 37), "image": (-4, 34, 34),
    "timestamp": (-2, 45, 45), "uniqueidentifier": (-11, 37, 37), "sql_variant": (-150, 39, 39), "xml": (-152, 0, 0),
    "hierarchyid": (-151, 23, 23), "geometry": (-151, 23, 23), "geography": (-151, 23, 23),
}
_ODBC_2_CODES = {91: 9, 93: 11}
_SUBCODES = {91: 1, 93: 3, -154: 0, -155: 0}
_STRUCTURE_BYTES = {91: 6, 93: 16, -154: 12, -155: 20}


def odbc_type(declared, nullable, tds_version, odbc_version):
    """Each generation of the procedures knows the types of one TDS version."""
    sql_type = type_for_version(declared, tds_version)
    code, *legacy_codes = _CODES[sql_type.name]
    precision, length, scale, radix, octets = sql_type.precision, sql_type.length, None, None, None
    if sql_type.family == "temporal":
        length, scale = _STRUCTURE_BYTES[code], sql_type.scale
    elif sql_type.family == "float":
        precision, radix = (precision, 2) if odbc_version == 3 else (7 if length == 4 else 15, 10)
    elif sql_type.family in ("integer", "decimal", "money"):
        length, scale, radix = length if sql_type.family == "integer" else precision + 2, sql_type.scale, 10
    elif sql_type.family == "guid":
        precision = 36
    elif sql_type.family != "bit":
        unbounded = 2**31 - 1 - sql_type.is_unicode if sql_type.is_legacy_long else 0
        length = octets = unbounded if length == MAX else min(sql_type.byte_length, 8000)
        precision = length // 2 if sql_type.is_unicode else length
    is_old_long = sql_type.is_legacy_long and declared.name != "xml"
    return OdbcType(code if odbc_version == 3 else _ODBC_2_CODES.get(code, code),
                    sql_type.name if is_old_long else declared.name, precision, length, scale, radix,
                    _DATETIME if code in _ODBC_2_CODES else code, _SUBCODES.get(code), octets, legacy_codes[nullable])
