"""The server's own forms of column values: NUMBER, DATE and the TIMESTAMPs, BINARY_FLOAT and BINARY_DOUBLE.

Written from the byte forms alone, for the stand-in's answers and for reading what a client sends. Every decoder
refuses bytes that a server would never send (ValueError), so that a test learns of a wrong encoder at once."""

import datetime
import decimal
import math
import struct

# Base-100 exponents of the NUMBER form: 1E-130 is the smallest magnitude, 9.99...E125 the largest.
_LOWEST_EXPONENT, _HIGHEST_EXPONENT = -65, 62
_MOST_PAIRS = 20
_TERMINATOR = 102
ZERO = b"\x80"

# Arithmetic on NUMBER values never rounds: a NUMBER has at most 40 digits, and a value given to the encoder is
# rounded to them by the encoder alone. The process-wide context (28 digits) is never used.
EXACT = decimal.Context(prec=200, rounding=decimal.ROUND_HALF_UP)


def _pairs_of(magnitude):
    """A positive Decimal as (base-100 exponent, pairs), normalised and rounded half up to at most 20 pairs."""
    sign, digits, exponent = magnitude.as_tuple()
    text = "".join(map(str, digits)).lstrip("0")
    top = exponent + len(digits) - 1  # the power of ten of the first digit
    high = math.floor(top / 2)
    # The first pair stands at 100^high: an even power of ten puts the first digit alone in it.
    if top % 2 == 0:
        text = "0" + text
    text += "0" * (len(text) % 2)
    pairs = [int(text[at:at + 2]) for at in range(0, len(text), 2)]
    if len(pairs) > _MOST_PAIRS:
        carry = pairs[_MOST_PAIRS] >= 50
        pairs = pairs[:_MOST_PAIRS]
        at = _MOST_PAIRS - 1
        while carry and at >= 0:
            pairs[at] += 1
            carry = pairs[at] == 100
            if carry:
                pairs[at] = 0
            at -= 1
        if carry:
            pairs.insert(0, 1)
            pairs.pop()
            high += 1
    while pairs and pairs[-1] == 0:
        pairs.pop()
    while pairs and pairs[0] == 0:
        pairs.pop(0)
        high -= 1
    return high, pairs


def number_bytes(value):
    """The NUMBER bytes of an int, a Decimal, a decimal text or a finite float (by its shortest text)."""
    if isinstance(value, float):
        if not math.isfinite(value):
            raise ValueError(f"{value} has no NUMBER form")
        value = repr(value)
    number = decimal.Decimal(value) if not isinstance(value, decimal.Decimal) else value
    if not number.is_finite():
        raise ValueError(f"{value} has no NUMBER form")
    if number.is_zero():
        return ZERO
    high, pairs = _pairs_of(EXACT.abs(number))
    if high > _HIGHEST_EXPONENT:
        raise ValueError(f"{value} is beyond the NUMBER range")
    if high < _LOWEST_EXPONENT or not pairs:
        return ZERO
    if number > 0:
        return bytes([0xC1 + high] + [pair + 1 for pair in pairs])
    body = bytes([0x3E - high] + [101 - pair for pair in pairs])
    return body + bytes([_TERMINATOR]) if len(pairs) < _MOST_PAIRS else body


def number_value(data):
    """The Decimal of NUMBER bytes; bytes out of the form raise ValueError."""
    data = bytes(data)
    if not 1 <= len(data) <= 21:
        raise ValueError(f"a NUMBER of {len(data)} bytes")
    head, body = data[0], data[1:]
    if head == 0x80:
        if not body:
            return decimal.Decimal(0)
        positive = True  # the smallest magnitudes: exponent -65
    else:
        positive = bool(head & 0x80)
    if positive:
        high = head - 0xC1
        pairs = [byte - 1 for byte in body]
        if any(not 0 <= pair <= 99 for pair in pairs):
            raise ValueError(f"a mantissa byte out of 1 to 100 in {data.hex()}")
    else:
        if body and body[-1] == _TERMINATOR:
            body = body[:-1]
        elif len(body) < _MOST_PAIRS:
            raise ValueError(f"a negative NUMBER without its terminator: {data.hex()}")
        high = 0x3E - head
        pairs = [101 - byte for byte in body]
        if any(not 0 <= pair <= 99 for pair in pairs):
            raise ValueError(f"a mantissa byte out of 2 to 101 in {data.hex()}")
    if not pairs or pairs[0] == 0 or pairs[-1] == 0:
        raise ValueError(f"a NUMBER that is not normalised: {data.hex()}")
    digits = int("".join(f"{pair:02d}" for pair in pairs))
    magnitude = decimal.Decimal(digits).scaleb(2 * (high - len(pairs) + 1), EXACT)
    return magnitude if positive else EXACT.minus(magnitude)


# DATE and TIMESTAMP forms.

def _calendar_bytes(year, month, day, hour, minute, second):
    if not -4712 <= year <= 9999 or year == 0:
        raise ValueError(f"the year {year}")
    # The century and the year of the century, each + 100; years before Christ count down from 100.
    century, rest = divmod(abs(year), 100)
    head = [century + 100, rest + 100] if year > 0 else [100 - century, 100 - rest]
    return bytes(head + [month, day, hour + 1, minute + 1, second + 1])


def date_bytes(moment):
    """A DATE: seven bytes of a datetime (or date); fractions are dropped."""
    if not isinstance(moment, datetime.datetime):
        moment = datetime.datetime(moment.year, moment.month, moment.day)
    return _calendar_bytes(moment.year, moment.month, moment.day, moment.hour, moment.minute, moment.second)


def timestamp_bytes(moment, nanoseconds=None):
    """A TIMESTAMP (also WITH LOCAL TIME ZONE): 11 bytes, or 7 without a fraction."""
    nanos = moment.microsecond * 1000 if nanoseconds is None else nanoseconds
    if not 0 <= nanos <= 999999999:
        raise ValueError(f"{nanos} nanoseconds")
    head = _calendar_bytes(moment.year, moment.month, moment.day, moment.hour, moment.minute, moment.second)
    return head + struct.pack(">I", nanos) if nanos else head


def timestamp_tz_bytes(moment, nanoseconds=None):
    """A TIMESTAMP WITH TIME ZONE of an aware datetime: the time in UTC, then the zone's hours + 20, minutes + 60."""
    offset = moment.utcoffset()
    if offset is None:
        raise ValueError("a TIMESTAMP WITH TIME ZONE needs a zone")
    minutes = int(offset.total_seconds()) // 60
    if offset.total_seconds() % 60 or not -14 * 60 <= minutes <= 14 * 60:
        raise ValueError(f"the zone offset {offset}")
    sign = -1 if minutes < 0 else 1
    hours, rest = divmod(abs(minutes), 60)
    utc = moment.astimezone(datetime.timezone.utc)
    nanos = moment.microsecond * 1000 if nanoseconds is None else nanoseconds
    head = timestamp_bytes(utc.replace(tzinfo=None), 0)
    return head + struct.pack(">I", nanos) + bytes([sign * hours + 20, sign * rest + 60])


def date_fields(data):
    """(year, month, day, hour, minute, second, nanoseconds) of 7, 11 or 13 bytes as stored (for 13: in UTC)."""
    data = bytes(data)
    if len(data) not in (7, 11, 13):
        raise ValueError(f"a date of {len(data)} bytes")
    year = 100 * data[0] + data[1] - 10100
    month, day, hour, minute, second = data[2], data[3], data[4] - 1, data[5] - 1, data[6] - 1
    nanos = struct.unpack(">I", data[7:11])[0] if len(data) > 7 else 0
    if (year == 0 or not 1 <= month <= 12 or not 1 <= day <= 31 or not 0 <= hour <= 23 or not 0 <= minute <= 59
            or not 0 <= second <= 59 or nanos > 999999999):
        raise ValueError(f"the date bytes {data.hex()}")
    return year, month, day, hour, minute, second, nanos


def zone_of(data):
    """The offset of a TIMESTAMP WITH TIME ZONE's bytes 11 and 12."""
    if len(data) != 13 or data[11] & 0x80:
        raise ValueError(f"a zone that is not an offset: {bytes(data).hex()}")
    hours, minutes = data[11] - 20, data[12] - 60
    if not -14 <= hours <= 14 or not -59 <= minutes <= 59 or hours * minutes < 0:
        raise ValueError(f"the zone bytes {data[11]} and {data[12]}")
    return datetime.timedelta(hours=hours, minutes=minutes)


def moment_of(data):
    """A datetime of DATE or TIMESTAMP bytes; aware, in its own zone, for TIMESTAMP WITH TIME ZONE."""
    year, month, day, hour, minute, second, nanos = date_fields(data)
    moment = datetime.datetime(year, month, day, hour, minute, second, nanos // 1000)
    if len(data) == 13:
        zone = datetime.timezone(zone_of(data))
        moment = moment.replace(tzinfo=datetime.timezone.utc).astimezone(zone)
    return moment


def timestamp_tz_text(data):
    """The local time and zone, as "2004-02-29 13:05:06.123 +05:30" with as many fraction digits as it needs."""
    moment = moment_of(data)
    nanos = date_fields(data)[6]
    fraction = f".{nanos:09d}".rstrip("0") if nanos else ""
    offset = int(moment.utcoffset().total_seconds()) // 60
    sign = "-" if offset < 0 else "+"
    return f"{moment:%Y-%m-%d %H:%M:%S}{fraction} {sign}{abs(offset) // 60:02d}:{abs(offset) % 60:02d}"


# BINARY_FLOAT and BINARY_DOUBLE: IEEE bits in an order-preserving form.

def _ordered(raw, size):
    value = int.from_bytes(raw, "big")
    top = 1 << (8 * size - 1)
    value = value | top if not value & top else ~value & ((1 << 8 * size) - 1)
    return value.to_bytes(size, "big")


def _unordered(data, size):
    if len(data) != size:
        raise ValueError(f"a binary number of {len(data)} bytes, not {size}")
    value = int.from_bytes(data, "big")
    top = 1 << (8 * size - 1)
    value = value & ~top if value & top else ~value & ((1 << 8 * size) - 1)
    return value.to_bytes(size, "big")


def binary_double_bytes(value):
    return _ordered(struct.pack(">d", value), 8)


def binary_double_value(data):
    return struct.unpack(">d", _unordered(bytes(data), 8))[0]


def binary_float_bytes(value):
    return _ordered(struct.pack(">f", value), 4)


def binary_float_value(data):
    return struct.unpack(">f", _unordered(bytes(data), 4))[0]


# INTERVAL YEAR TO MONTH and DAY TO SECOND: each field offset so that its bytes sort as the values do.

_INTERVAL_BIAS = 0x80000000


def interval_ym_bytes(months):
    """Five bytes of an interval of `months` months: the years + 2^31 (four bytes), then the months + 60."""
    years = int(months / 12)  # toward zero: both parts carry the sign
    rest = months - 12 * years
    if not -999999999 <= years <= 999999999:
        raise ValueError(f"an interval of {years} years")
    return struct.pack(">IB", years + _INTERVAL_BIAS, rest + 60)


def interval_ym_value(data):
    if len(data) != 5:
        raise ValueError(f"an INTERVAL YEAR TO MONTH of {len(data)} bytes")
    years, months = struct.unpack(">IB", bytes(data))
    years, months = years - _INTERVAL_BIAS, months - 60
    if not -11 <= months <= 11 or years * months < 0:
        raise ValueError(f"the interval bytes {bytes(data).hex()}")
    return 12 * years + months


def interval_ds_bytes(span):
    """Eleven bytes of a timedelta: days + 2^31, hours, minutes and seconds + 60, nanoseconds + 2^31."""
    micros = span // datetime.timedelta(microseconds=1)
    sign = -1 if micros < 0 else 1
    micros = abs(micros)
    seconds, fraction = divmod(micros, 1000000)
    minutes, second = divmod(seconds, 60)
    hours, minute = divmod(minutes, 60)
    days, hour = divmod(hours, 24)
    if days > 999999999:
        raise ValueError(f"an interval of {days} days")
    return struct.pack(">IBBBI", sign * days + _INTERVAL_BIAS, sign * hour + 60, sign * minute + 60,
                       sign * second + 60, (sign * fraction * 1000 + _INTERVAL_BIAS) & 0xFFFFFFFF)


def interval_ds_value(data):
    if len(data) != 11:
        raise ValueError(f"an INTERVAL DAY TO SECOND of {len(data)} bytes")
    days, hour, minute, second, nanos = struct.unpack(">IBBBI", bytes(data))
    parts = [days - _INTERVAL_BIAS, hour - 60, minute - 60, second - 60, nanos - _INTERVAL_BIAS]
    if not (-23 <= parts[1] <= 23 and -59 <= parts[2] <= 59 and -59 <= parts[3] <= 59
            and -999999999 <= parts[4] <= 999999999) or (any(p > 0 for p in parts) and any(p < 0 for p in parts)):
        raise ValueError(f"the interval bytes {bytes(data).hex()}")
    return datetime.timedelta(days=parts[0], hours=parts[1], minutes=parts[2], seconds=parts[3],
                              microseconds=parts[4] / 1000)


# The varying-width character form of LOB data: per UTF-16 code unit a length byte (0 for the character 0, 1 when
# the high byte is 0, else 2) and the unit's bytes, most significant first. Characters above U+FFFF are their
# surrogate pairs.

def varying_width_bytes(text):
    """The form of a str, or of UTF-16 units (big-endian bytes), which may end inside a surrogate pair."""
    units = text.encode("utf-16-be") if isinstance(text, str) else bytes(text)
    out = bytearray()
    for at in range(0, len(units), 2):
        high, low = units[at], units[at + 1]
        if not high and not low:
            out.append(0)
        elif not high:
            out += bytes([1, low])
        else:
            out += bytes([2, high, low])
    return bytes(out)


def varying_width_units(data):
    """The UTF-16 units (big-endian bytes) of the varying-width form; a length byte above 2, or a unit cut off,
    raises ValueError."""
    units, at = bytearray(), 0
    while at < len(data):
        length = data[at]
        if length > 2 or at + 1 + length > len(data):
            raise ValueError(f"a varying-width character of length {length} at offset {at}")
        units += bytes(data[at + 1:at + 1 + length]).rjust(2, b"\0")
        at += 1 + length
    return bytes(units)


def varying_width_text(data):
    try:
        return varying_width_units(data).decode("utf-16-be")
    except UnicodeDecodeError as fault:
        raise ValueError(f"varying-width data that is not UTF-16: {fault}") from None
