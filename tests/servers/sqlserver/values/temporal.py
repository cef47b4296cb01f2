"""Dates and times as ticks of 100 ns since 0001-01-01 (a time: since midnight); a datetimeoffset is a Zoned."""

import datetime
import re
from collections import namedtuple

from ..errors import error

SECOND = 10**7
MINUTE = 60 * SECOND
DAY = 1440 * MINUTE
MAX_OFFSET_MINUTES = 14 * 60

Zoned = namedtuple("Zoned", "utc minutes")


def day_ticks(year, month, day):
    return (datetime.date(year, month, day).toordinal() - 1) * DAY


EPOCH_1900 = day_ticks(1900, 1, 1)
END = day_ticks(9999, 12, 31) + DAY
_RANGES = {"datetime": (day_ticks(1753, 1, 1), END), "smalldatetime": (EPOCH_1900, day_ticks(2079, 6, 7))}

_LITERAL = re.compile(r"""\s* (?: (\d{4})-(\d\d?)-(\d\d?) | (\d{4})(\d\d)(\d\d) | (\d\d?)/(\d\d?)/(\d{4}) )? [\sT]*
                          (?: (\d\d?):(\d\d?) (?: :(\d\d?) (?:\.(\d{0,9}))? )? \s* ([AP]M)? )?
                          \s* (?: ([+-])(\d\d?):(\d\d) | Z )? \s*""", re.VERBOSE | re.IGNORECASE)


def to_300ths(ticks):
    return (ticks * 300 + SECOND // 2) // SECOND


def from_300ths(count):
    return (count * SECOND + 150) // 300


def in_range(ticks, name):
    low, high = _RANGES.get(name, (0, END))
    return low <= ticks < high


def split(value, source):
    """The local date and time, and the offset in minutes."""
    if source.name == "datetimeoffset":
        return value.utc + value.minutes * MINUTE, value.minutes
    return value + EPOCH_1900 if source.name == "time" else value, 0


def fit(local, minutes, target, source_name):
    """The value of the target type that is nearest to a local date and time."""
    if target.name == "date":
        local -= local % DAY
    elif target.name == "datetime":
        local = from_300ths(to_300ths(local))
    else:
        unit = MINUTE if target.name == "smalldatetime" else 10 ** (7 - target.scale)
        local = (local + unit // 2) // unit * unit
        if local == END:
            local -= unit
    if target.name == "time":
        return local % DAY
    utc = local - minutes * MINUTE if target.name == "datetimeoffset" else local
    if not in_range(local, target.name) or not in_range(utc, target.name):
        raise error(242, source_name, target.name)
    return Zoned(utc, minutes) if target.name == "datetimeoffset" else local


def parse(text, target):
    found = _LITERAL.fullmatch(text)
    if not found:
        raise error(241)
    parts = found.groups()
    date = parts[0:3] if parts[0] else parts[3:6] if parts[3] else (parts[8], *parts[6:8]) if parts[6] else (1900, 1, 1)
    hour, minute, second = (int(part or 0) for part in parts[9:12])
    fraction, half_day, sign = parts[12] or "", parts[13], parts[14]
    if half_day:
        hour = hour % 12 + 12 * (half_day.upper() == "PM")
    minutes = (int(parts[15]) * 60 + int(parts[16])) * (-1 if sign == "-" else 1) if sign else 0
    is_old_type = target.name in _RANGES
    if abs(minutes) > MAX_OFFSET_MINUTES or is_old_type and (sign or len(fraction) > 3):
        raise error(241)
    try:
        datetime.time(hour, minute, second)
        ticks = day_ticks(*map(int, date))
    except ValueError:
        raise (error(242, "varchar", target.name) if is_old_type else error(241)) from None
    ticks += (hour * 60 + minute) * MINUTE + second * SECOND + (int(fraction.ljust(9, "0")) + 50) // 100
    return fit(ticks, minutes, target, "varchar")


def calendar(ticks):
    return datetime.datetime.min + datetime.timedelta(microseconds=ticks // 10)


def from_calendar(moment):
    return (moment - datetime.datetime.min) // datetime.timedelta(microseconds=1) * 10


def iso_text(value, source):
    local, minutes = split(value, source)
    if source.name == "datetime":
        local = (local + 5000) // 10000 * 10000
    date, time = calendar(local).isoformat(" ", "seconds").split()
    if source.scale:
        time += f".{local % SECOND:07}"[:source.scale + 1]
    if source.name == "datetimeoffset":
        time += f" {'-' if minutes < 0 else '+'}{abs(minutes) // 60:02}:{abs(minutes) % 60:02}"
    return {"date": date, "time": time}.get(source.name, f"{date} {time}")


def styled_text(value, source, style):
    """The text that CONVERT gives."""
    text, moment = iso_text(value, source), calendar(split(value, source)[0])
    if style in (0, 100) or style is None and source.name in _RANGES:
        return f"{moment:%b} {moment.day:2} {moment.year} {(moment.hour + 11) % 12 + 1:2}:{moment:%M%p}"
    return {8: f"{moment:%H:%M:%S}", 108: f"{moment:%H:%M:%S}", 23: text[:10], 20: text[:19], 120: text[:19],
            112: text[:10].replace("-", ""), 126: text.replace(" ", "T", 1).replace(" ", "")}.get(style, text)
