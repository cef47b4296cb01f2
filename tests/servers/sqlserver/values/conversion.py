"""Converting, comparing and showing values."""

import math
import re
import struct
from decimal import Decimal

from ..errors import error
from . import temporal
from .types import INTEGER_RANGES, MAX, Variant, from_utf16, utf16

_NUMBERS = {"integer", "bit", "decimal", "money", "float"}
_MONEY_UNIT = Decimal("0.0001")
_GUID_TEXT = re.compile(r"\{?([0-9a-f]{8})-([0-9a-f]{4})-([0-9a-f]{4})-([0-9a-f]{4})-([0-9a-f]{12})\}?\s*", re.I)
_OLD_TEMPORAL = ("datetime", "smalldatetime")


def converter(source, target, explicit=False, style=None, refuse_cut=False):
    """A function from values of one type to values of another. Types that do not convert fail at once."""
    if source is target or source.family == "null":
        return lambda value: value
    _check_convertible(source, target, explicit)
    if target.family == "variant" and source.family != "variant":
        return lambda value: None if value is None else Variant(source, value)
    if source.family == "variant" and target.family != "variant":
        return lambda held: None if held is None else converter(held.type, target, True, style)(held.value)
    step = _STEPS[target.family]
    if target.family in ("text", "binary"):
        return lambda value: None if value is None else _fit(step(value, source, target, style), source, target,
                                                             refuse_cut)
    return lambda value: None if value is None else step(value, source, target, style)


def convert(value, source, target, explicit=False):
    return converter(source, target, explicit)(value)


def _check_convertible(source, target, explicit):
    implicit, possible = _convertibility(source, target)
    if not possible:
        raise error(529 if explicit else 206, source.name, target.name)
    if not implicit and not explicit:
        raise error(257, source.name, target.name)


def _convertibility(source, target):
    """Whether the conversion is made unasked, and whether it can be made at all."""
    have, want = source.family, target.family
    if have == want:
        return True, {source.name, target.name} != {"date", "time"}
    if want == "variant":
        return True, source.length != MAX and have != "clr"
    if source.is_legacy_long or target.is_legacy_long:
        return True, want == "xml" and have == "text" or have == "text" and target.name == "image"
    if have == "variant":
        return False, want not in ("xml", "clr")
    if have == "text":
        return want != "binary", want != "clr"
    if want == "text":
        return have not in ("xml", "clr"), have != "clr"
    if have == "binary":
        return True, want in ("integer", "bit", "guid", "clr", "xml")
    if want == "binary":
        return have not in ("xml", "clr"), have in ("integer", "bit", "guid", "clr", "xml")
    if have in _NUMBERS:
        return True, want in _NUMBERS or target.name in _OLD_TEMPORAL
    return False, want in _NUMBERS and source.name in _OLD_TEMPORAL


def _number(value, source, target):
    """A value of any type as an int, a Decimal or a float."""
    if source.family == "temporal":
        return Decimal(value - temporal.EPOCH_1900) / temporal.DAY
    if source.family == "binary":
        return int.from_bytes(value[-target.length:].rjust(target.length, b"\0"), "big", signed=target.length > 1)
    if source.family != "text":
        return value
    text = value.strip(" ")
    if target.family == "bit":
        text = {"true": "1", "false": "0"}.get(text.lower(), text)
    if target.family in ("integer", "bit"):
        if not re.fullmatch(r"[+-]?[0-9]*", text):
            raise error(245, source.name, value, target.name)
        return int(text) if text.strip("+-") else 0
    if not re.fullmatch(r"[+-]?(\d+\.?\d*|\.\d+)" + (r"([eE][+-]?\d+)?" if target.family == "float" else ""), text):
        raise error(8114, source.name, "numeric" if target.family == "decimal" else target.name)
    return Decimal(text)


def _to_integer(value, source, target, _style):
    number = _number(value, source, target)
    number = int(number.to_integral_value() if source.family in ("money", "temporal") else number)
    low, high = INTEGER_RANGES[target.name]
    if not low <= number <= high:
        is_narrowed = source.family == "integer" and target.length < 4
        raise error(220, target.name, number) if is_narrowed else error(8115, "expression", target.name)
    return number


def _to_decimal(value, source, target, _style):
    number = Decimal(_number(value, source, target))
    limit = 10 ** (target.precision - target.scale)
    if abs(number) >= limit or abs(number := number.quantize(Decimal(1).scaleb(-target.scale))) >= limit:
        raise error(8115, "numeric" if source.family == "decimal" else source.name, "numeric")
    return number + 0


def _to_money(value, source, target, _style):
    number, limit = Decimal(_number(value, source, target)), 2 ** (8 * target.length - 1)
    if abs(number) > limit or not -limit <= (number := number.quantize(_MONEY_UNIT)).scaleb(4) < limit:
        raise error(8115, "expression", target.name)
    return number + 0


def _to_float(value, source, target, _style):
    try:
        number = float(_number(value, source, target))
        if target.name == "real":
            number, = struct.unpack("<f", struct.pack("<f", number))
    except OverflowError:
        number = math.inf
    if not math.isfinite(number):
        raise error(8115, "expression", target.name)
    return number


def _to_temporal(value, source, target, _style):
    if source.family == "text":
        return temporal.parse(value, target)
    if source.is_number:
        return temporal.fit(temporal.EPOCH_1900 + int(value * temporal.DAY), 0, target, source.name)
    return temporal.fit(*temporal.split(value, source), target, source.name)


def _swap_guid(data):
    return data[3::-1] + data[5:3:-1] + data[7:5:-1] + data[8:]


def _to_guid(value, source, _target, _style):
    if source.family != "text":
        return value[:16].ljust(16, b"\0")
    if not (found := _GUID_TEXT.fullmatch(value)):
        raise error(8169)
    return _swap_guid(bytes.fromhex("".join(found.groups())))


def _to_text(value, source, target, style):
    if source.family == "binary":
        if style:
            return "0x" * (style == 1) + value.hex().upper()
        return from_utf16(value + b"\0" * (len(value) % 2)) if target.is_unicode else target.collation.decode(value)
    if source.family == "temporal":
        return temporal.styled_text(value, source, style)
    if source.family == "float":
        return re.sub(r"e([+-])(\d\d)$", r"e\g<1>0\2", f"{value:.6g}")
    if source.family == "money" and style != 2:
        return f"{value:.2f}"
    return show(value, source)


def _to_binary(value, source, target, style):
    if source.family in ("text", "xml"):
        return bytes.fromhex(value[2:] if style == 1 else value) if style else text_bytes(value, source)
    if source.is_number:
        data = value.to_bytes(source.length, "big", signed=source.length > 1)
        if target.length != MAX:
            data = data[-target.length:]
        return data.rjust(target.length, b"\0") if target.is_padded else data
    return value


def _to_xml(value, source, _target, _style):
    if source.family == "binary":
        value = from_utf16(value) if value.startswith(b"\xff\xfe") else value.decode("utf-8", "replace")
    return value.removeprefix("\ufeff")


def text_bytes(text, sql_type):
    return utf16(text) if sql_type.is_unicode else sql_type.collation.encode(text)


def _fit(value, source, target, refuse_cut):
    """Brings text or binary data into the target's code page and length."""
    is_text = target.family == "text"
    data, filler = (text_bytes(value, target), text_bytes(" ", target)) if is_text else (value, b"\0")
    limit = target.byte_length
    if limit != MAX and len(data) > limit:
        if source.is_number and is_text:
            raise error(8115, "expression", target.name)
        if refuse_cut and data[limit:] != filler * ((len(data) - limit) // len(filler)):
            raise error(8152)
        data = data[:limit]
    if target.is_padded:
        data += filler * ((limit - len(data)) // len(filler))
    if not is_text:
        return data
    return from_utf16(data) if target.is_unicode else target.collation.decode(data)


_STEPS = {"integer": _to_integer, "decimal": _to_decimal, "money": _to_money, "float": _to_float, "guid": _to_guid,
          "temporal": _to_temporal, "text": _to_text, "binary": _to_binary, "xml": _to_xml,
          "bit": lambda value, source, target, _: int(_number(value, source, target) != 0),
          "clr": lambda value, *_: value, "variant": lambda value, *_: value}


def sort_key(value, sql_type):
    """Orders the values of one type, NULL first, and is equal for those that compare equal."""
    if value is None:
        return ()
    if sql_type.family == "text":
        value = value.rstrip(" ")
        return (value.lower() if sql_type.collation.ignores_case else value,)
    if sql_type.family == "variant":
        return "number" if value.type.is_number else value.type.family, sort_key(value.value, value.type)
    if sql_type.family == "binary":
        return (value.rstrip(b"\0"),)
    return (value.utc if sql_type.name == "datetimeoffset" else value,)


def show(value, sql_type):
    """A value in full, for tests and messages."""
    if value is None:
        return "NULL"
    if sql_type.family == "variant":
        return show(value.value, value.type)
    if sql_type.family == "temporal":
        return temporal.iso_text(value, sql_type)
    if sql_type.family == "guid":
        digits = _swap_guid(value).hex().upper()
        return "-".join((digits[:8], digits[8:12], digits[12:16], digits[16:20], digits[20:]))
    if isinstance(value, bytes):
        return "0x" + value.hex().upper()
    return f"{value:f}" if isinstance(value, Decimal) else str(value)
