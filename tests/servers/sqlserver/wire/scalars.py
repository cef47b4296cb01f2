"""The bytes of a value that is not NULL, without any length in front."""

import math
import struct
from decimal import Decimal

from ..values import temporal
from ..values.conversion import text_bytes
from ..values.temporal import DAY, EPOCH_1900, MINUTE
from ..values.types import from_utf16, time_bytes
from .fields import require


def encode(value, sql_type):
    family = sql_type.family
    if family in ("integer", "bit"):
        return value.to_bytes(sql_type.length, "little", signed=sql_type.length > 1)
    if family in ("text", "xml"):
        return text_bytes(value, sql_type)
    if family == "float":
        return struct.pack("<f" if sql_type.length == 4 else "<d", value)
    if family == "decimal":
        return bytes([value >= 0]) + int(abs(value).scaleb(sql_type.scale)).to_bytes(sql_type.length - 1, "little")
    if family == "money":
        data = int(value.scaleb(4)).to_bytes(sql_type.length, "little", signed=True)
        return data[4:] + data[:4]
    return _encode_temporal(value, sql_type) if family == "temporal" else value


def _encode_temporal(value, sql_type):
    name, offset = sql_type.name, b""
    if name in ("datetime", "smalldatetime"):
        days, time = divmod(value - EPOCH_1900, DAY)
        if name == "datetime":
            return struct.pack("<iI", days, temporal.to_300ths(time))
        return struct.pack("<HH", days, time // MINUTE)
    if name == "datetimeoffset":
        value, offset = value.utc, struct.pack("<h", value.minutes)
    days, time = divmod(value, DAY)
    date_part = days.to_bytes(3, "little")
    time_part = (time // 10 ** (7 - sql_type.scale)).to_bytes(time_bytes(sql_type.scale), "little")
    return {"date": date_part, "time": time_part}.get(name, time_part + date_part + offset)


def decode(data, sql_type):
    family = sql_type.family
    if family in ("text", "xml", "binary", "clr"):
        return _decode_string(data, sql_type)
    if family == "decimal":
        return _decode_decimal(data, sql_type)
    require(len(data) == sql_type.length, f"a value of {len(data)} bytes for {sql_type}")
    if family == "integer":
        return int.from_bytes(data, "little", signed=len(data) > 1)
    if family == "bit":
        return int(data != b"\0")
    if family == "float":
        number, = struct.unpack("<f" if len(data) == 4 else "<d", data)
        require(math.isfinite(number), f"{number} is no value of {sql_type}")
        return number
    if family == "money":
        return Decimal(int.from_bytes(data[4:] + data[:4], "little", signed=True)).scaleb(-4)
    return _decode_temporal(data, sql_type) if family == "temporal" else data


def _decode_string(data, sql_type):
    require(not 0 <= sql_type.byte_length < len(data), f"a value of {len(data)} bytes for {sql_type}")
    if sql_type.is_unicode:
        require(len(data) % 2 == 0, f"an odd number of bytes for {sql_type}")
        return from_utf16(data)
    return sql_type.collation.decode(data) if sql_type.collation else data


def _decode_decimal(data, sql_type):
    require(2 <= len(data) <= 17 and data[0] <= 1, f"0x{data.hex()} is no value of {sql_type}")
    magnitude = int.from_bytes(data[1:], "little")
    require(magnitude < 10**sql_type.precision, f"{magnitude} has too many digits for {sql_type}")
    return Decimal(magnitude if data[0] else -magnitude).scaleb(-sql_type.scale)


def _decode_temporal(data, sql_type):
    name, minutes = sql_type.name, 0
    if name in ("datetime", "smalldatetime"):
        days, time = struct.unpack("<iI" if name == "datetime" else "<HH", data)
        date, time = EPOCH_1900 + days * DAY, temporal.from_300ths(time) if name == "datetime" else time * MINUTE
    else:
        size = 0 if name == "date" else time_bytes(sql_type.scale)
        time = int.from_bytes(data[:size], "little") * 10 ** (7 - sql_type.scale)
        date = int.from_bytes(data[size:size + 3], "little") * DAY
        minutes = int.from_bytes(data[size + 3:], "little", signed=True)
    ticks = date + time
    require(time < DAY and abs(minutes) <= temporal.MAX_OFFSET_MINUTES and temporal.in_range(ticks, name)
            and temporal.in_range(ticks + minutes * MINUTE, name), f"0x{data.hex()} is no value of {sql_type}")
    return temporal.Zoned(ticks, minutes) if name == "datetimeoffset" else ticks
