"""The data types.

Values are: int for the integers and bit; Decimal for decimal and money; float; str for all text and xml; bytes for
binary, CLR types and uniqueidentifier (in wire order); ticks for dates and times (see temporal); Variant;
None for NULL.
"""

import decimal
from collections import namedtuple

from ..errors import error
from .collations import DEFAULT_COLLATION

# Threads copy this context. It is wide enough for the exact product of two 38-digit numbers.
decimal.DefaultContext.prec = 100
decimal.DefaultContext.rounding = decimal.ROUND_HALF_UP
decimal.setcontext(decimal.DefaultContext.copy())

MAX = -1
MAX_BYTES = 8000
MAX_PRECISION = 38

Variant = namedtuple("Variant", "type value")

INTEGER_RANGES = {"tinyint": (0, 255), "smallint": (-2**15, 2**15 - 1), "int": (-2**31, 2**31 - 1),
                  "bigint": (-2**63, 2**63 - 1)}
CLR_TYPES = {"hierarchyid": 892, "geometry": MAX, "geography": MAX}

# From the highest precedence to the lowest: name, family, the id in sys.types.
_TYPES = [
    ("hierarchyid", "clr", 240), ("geometry", "clr", 240), ("geography", "clr", 240), ("sql_variant", "variant", 98),
    ("xml", "xml", 241), ("datetimeoffset", "temporal", 43), ("datetime2", "temporal", 42),
    ("datetime", "temporal", 61), ("smalldatetime", "temporal", 58), ("date", "temporal", 40),
    ("time", "temporal", 41), ("float", "float", 62), ("real", "float", 59), ("decimal", "decimal", 106),
    ("numeric", "decimal", 108), ("money", "money", 60), ("smallmoney", "money", 122), ("bigint", "integer", 127),
    ("int", "integer", 56), ("smallint", "integer", 52), ("tinyint", "integer", 48), ("bit", "bit", 104),
    ("ntext", "text", 99), ("text", "text", 35), ("image", "binary", 34), ("timestamp", "binary", 189),
    ("uniqueidentifier", "guid", 36), ("nvarchar", "text", 231), ("nchar", "text", 239), ("varchar", "text", 167),
    ("char", "text", 175), ("varbinary", "binary", 165), ("binary", "binary", 173), ("null", "null", 56),
]
_FAMILIES = {name: family for name, family, _ in _TYPES}
_RANKS = {name: rank for rank, (name, _, _) in enumerate(_TYPES)}
SYSTEM_TYPE_IDS = {name: number for name, _, number in _TYPES}

_SYNONYMS = {"integer": "int", "dec": "decimal", "character": "char", "rowversion": "timestamp"}
_SIZED = ("char", "varchar", "nchar", "nvarchar", "binary", "varbinary")
_SCALED = ("time", "datetime2", "datetimeoffset")

# Name: precision, scale, bytes.
_FIXED = {"bit": (1, 0, 1), "tinyint": (3, 0, 1), "smallint": (5, 0, 2), "int": (10, 0, 4), "bigint": (19, 0, 8),
          "real": (24, 0, 4), "float": (53, 0, 8), "smallmoney": (10, 4, 4), "money": (19, 4, 8),
          "smalldatetime": (16, 0, 4), "datetime": (23, 3, 8), "date": (10, 0, 3), "uniqueidentifier": (0, 0, 16),
          "timestamp": (0, 0, 8), "null": (10, 0, 4), "sql_variant": (0, 0, 8016)}


class SqlType:
    """`length` counts UTF-16 units for the Unicode types and bytes for the others; MAX means no bound."""

    def __init__(self, name, length=MAX, precision=0, scale=0, collation=None):
        self.name = name
        self.family = _FAMILIES[name]
        self.precision, self.scale, self.length = _FIXED.get(name, (precision, scale, CLR_TYPES.get(name, length)))
        self.collation = (collation or DEFAULT_COLLATION) if self.family == "text" else None
        self.is_unicode = name in ("nchar", "nvarchar", "ntext", "xml")
        self.is_legacy_long = name in ("text", "ntext", "image")
        self.is_padded = name in ("char", "nchar", "binary", "timestamp")
        self.is_number = self.family in ("integer", "bit", "decimal", "money", "float")
        if name in _SCALED:
            self.precision = {"time": 8, "datetime2": 19, "datetimeoffset": 26}[name] + (scale + 1 if scale else 0)
            self.length = time_bytes(scale) + {"time": 0, "datetime2": 3, "datetimeoffset": 5}[name]
        elif self.family == "decimal":
            self.length = 5 if precision <= 9 else 9 if precision <= 19 else 13 if precision <= 28 else 17

    @property
    def byte_length(self):
        return self.length * 2 if self.is_unicode and self.length != MAX else self.length

    def outranks(self, other):
        return _RANKS[self.name] < _RANKS[other.name]

    def collated(self, collation):
        return SqlType(self.name, self.length, collation=collation) if self.collation else self

    def __str__(self):
        if self.name in _SIZED:
            return f"{self.name}({'max' if self.length == MAX else self.length})"
        if self.family == "decimal":
            return f"{self.name}({self.precision},{self.scale})"
        return f"{self.name}({self.scale})" if self.name in _SCALED else self.name


def time_bytes(scale):
    return 3 if scale <= 2 else 4 if scale <= 4 else 5


def declared_type(name, sizes=(), default_length=1, collation=None):
    """The type that T-SQL writes as name(sizes)."""
    name = _SYNONYMS.get(name, name)
    if name == "sysname":
        name, sizes = "nvarchar", (128,)
    if name not in _FAMILIES or name == "null":
        raise error(2715, name)
    if name in _SIZED and len(sizes) <= 1:
        return _sized_type(name, sizes[0] if sizes else default_length, collation)
    if _FAMILIES[name] == "decimal":
        precision, scale = (*sizes, 0)[:2] if sizes else (18, 0)
        if not 1 <= precision <= MAX_PRECISION:
            raise error(1001, precision)
        if not 0 <= scale <= precision:
            raise error(1002, scale)
        return SqlType(name, precision=precision, scale=scale)
    if name in _SCALED:
        if sizes and not 0 <= sizes[0] <= 7:
            raise error(1002, sizes[0])
        return SqlType(name, scale=sizes[0] if sizes else 7)
    if name == "float" and sizes:
        return SqlType("real" if sizes[0] <= 24 else "float")
    if sizes:
        raise error(102, "(")
    return SqlType(name, collation=collation)


def _sized_type(name, length, collation):
    limit = MAX_BYTES // 2 if name.startswith("n") else MAX_BYTES
    if length == 0 or length == MAX and "var" not in name:
        raise error(1001, length)
    if length > limit:
        raise error(131, length, name, limit)
    return SqlType(name, length, collation=collation)


def varying(name, length, collation=None):
    """varchar, nvarchar or varbinary of this length, or the max type when that is too long."""
    limit = MAX_BYTES // 2 if name == "nvarchar" else MAX_BYTES
    return SqlType(name, MAX if length == MAX or length > limit else max(length, 1), collation=collation)


def common_type(left, right):
    """The type in which two values meet in a comparison, a CASE or a UNION."""
    high, low = (right, left) if right.outranks(left) else (left, right)
    if high.family == "decimal" and low.is_number:
        scale = max(high.scale, low.scale)
        whole = max(high.precision - high.scale, low.precision - low.scale)
        return SqlType(high.name, precision=min(whole + scale, MAX_PRECISION), scale=min(scale, MAX_PRECISION - whole))
    if high.name in _SIZED and low.name in _SIZED and high.length != MAX:
        return SqlType(high.name, MAX if low.length == MAX else max(high.length, low.length), collation=high.collation)
    if high.name in _SCALED and low.family != "null":
        return SqlType(high.name, scale=max(high.scale, low.scale) if low.family == "temporal" else high.scale)
    return high


def utf16(text):
    return text.encode("utf-16-le", "surrogatepass")


def from_utf16(data):
    return data.decode("utf-16-le", "surrogatepass")


# The type of the literal NULL, which meets any other and becomes int in a result.
NULL = SqlType("null")
BIT, TINYINT, SMALLINT, INT, BIGINT = (SqlType(name) for name in ("bit", "tinyint", "smallint", "int", "bigint"))
FLOAT, DATETIME, GUID = SqlType("float"), SqlType("datetime"), SqlType("uniqueidentifier")
SYSNAME, NVARCHAR_MAX, VARIANT = SqlType("nvarchar", 128), SqlType("nvarchar"), SqlType("sql_variant")
