"""The type bytes of TYPE_INFO and the special lengths."""

FIXED = {"tinyint": 0x30, "bit": 0x32, "smallint": 0x34, "int": 0x38, "smalldatetime": 0x3A, "real": 0x3B,
         "money": 0x3C, "datetime": 0x3D, "float": 0x3E, "smallmoney": 0x7A, "bigint": 0x7F}

# The nullable forms of the same types, which their length tells apart.
NULLABLE = {"tinyint": 0x26, "smallint": 0x26, "int": 0x26, "bigint": 0x26, "bit": 0x68, "real": 0x6D, "float": 0x6D,
            "smallmoney": 0x6E, "money": 0x6E, "smalldatetime": 0x6F, "datetime": 0x6F}

OTHER = {"uniqueidentifier": 0x24, "date": 0x28, "time": 0x29, "datetime2": 0x2A, "datetimeoffset": 0x2B,
         "decimal": 0x6A, "numeric": 0x6C, "varbinary": 0xA5, "varchar": 0xA7, "binary": 0xAD, "char": 0xAF,
         "nvarchar": 0xE7, "nchar": 0xEF, "image": 0x22, "text": 0x23, "ntext": 0x63, "sql_variant": 0x62, "xml": 0xF1}

CLR = 0xF0
NULL_TYPE = 0x1F
NAMES = {code: name for table in (FIXED, OTHER) for name, code in table.items()}

SINCE_73 = ("date", "time", "datetime2", "datetimeoffset")
SHORT_NULL = UNBOUNDED = 0xFFFF
LONG_NULL = 0xFFFFFFFF
PLP_NULL, PLP_UNKNOWN = 2**64 - 1, 2**64 - 2
VARIANT_LENGTH = 8009


def type_code(sql_type, nullable):
    name = "binary" if sql_type.name == "timestamp" else sql_type.name
    return CLR if sql_type.family == "clr" else OTHER.get(name) or (NULLABLE if nullable else FIXED)[name]
