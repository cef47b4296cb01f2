"""The built-in functions.

Most are one line of _PLAIN: the result type, the types into which the arguments are converted, and a function of
their values that is not called when one is NULL. _SPECIAL holds those that look at their arguments' types, and
system_functions those that ask about the session or the catalog.
"""

import calendar
import datetime
import math
import os
import random
from decimal import ROUND_DOWN, ROUND_HALF_UP, Decimal

from ..errors import error
from ..syntax.lexer import split_name
from ..values import temporal, types
from ..values.conversion import converter, text_bytes
from ..values.temporal import DAY, MINUTE, SECOND
from ..values.types import BIGINT, DATETIME, FLOAT, INT, MAX, NVARCHAR_MAX, SqlType
from ..wire import scalars
from . import operators
from .operators import strict
from .scope import Expression
from .system_functions import SYSTEM_FUNCTIONS

_TEXT = NVARCHAR_MAX
_MOMENT = SqlType("datetime2", scale=7)
_LIKE_FIRST = "the varying form of the first argument's type"
_LONGEST_LIKE_FIRST = "the same, as long as it can be"

_DATE_PARTS = {alias: names.split()[0] for names in (
    "year yy yyyy", "quarter qq q", "month mm m", "dayofyear dy y", "day dd d", "week wk ww", "weekday dw", "hour hh",
    "minute mi n", "second ss s", "millisecond ms", "microsecond mcs") for alias in names.split()}
_PART_TICKS = {"week": 7 * DAY, "day": DAY, "dayofyear": DAY, "weekday": DAY, "hour": 60 * MINUTE, "minute": MINUTE,
               "second": SECOND, "millisecond": 10**4, "microsecond": 10}
_PART_MONTHS = {"year": 12, "quarter": 3, "month": 1}


def compile_call(name, arguments, session):
    if name in _SPECIAL:
        function = _SPECIAL[name]
        _check_count(name, arguments, function, function.__code__.co_argcount)
        return function(*arguments)
    if name in SYSTEM_FUNCTIONS:
        result, parameters, asking = SYSTEM_FUNCTIONS[name]
        _check_count(name, arguments, asking, len(parameters))
        return strict(result, lambda *values: asking(session, *values), *_converted(arguments, parameters))
    if name not in _PLAIN:
        raise error(137, name) if name.startswith("@") else error(195, name, "built-in function name")
    result, parameters, function = _PLAIN[name]
    _check_count(name, arguments, function, len(parameters))
    if result in (_LIKE_FIRST, _LONGEST_LIKE_FIRST):
        result = _varying_type(as_text(arguments[0]).type, result is _LONGEST_LIKE_FIRST)
    call = strict(result, function, *_converted(arguments, parameters))
    return call._replace(type=_TEXT).converted(result) if result.family == "text" else call


def _check_count(name, arguments, function, most):
    optional = len(getattr(function, "__defaults__", None) or ())
    if name != "CONCAT" and not most - optional <= len(arguments) <= most:
        raise error(174, name.lower())


def _converted(arguments, parameters):
    return [argument.converted(parameter, explicit=True) for argument, parameter in zip(arguments, parameters)]


def _varying_type(text_type, longest):
    name, limit = ("nvarchar", 4000) if text_type.is_unicode else ("varchar", 8000)
    return types.varying(name, limit if longest and text_type.length != MAX else text_type.length, text_type.collation)


def as_text(expression):
    return expression if expression.type.family == "text" else expression.converted(SqlType("varchar", 64))


def exact(number):
    return number if isinstance(number, float) else Decimal(number)


def first_present(*choices):
    return Expression(choices[0].type,
                      lambda row: next((value for choice in choices if (value := choice.evaluate(row)) is not None),
                                       None),
                      all(choice.nullable for choice in choices))


def _null_if(value, other):
    is_equal = operators.comparison("=", value, other).evaluate
    return Expression(value.type, lambda row: None if is_equal(row) else value.evaluate(row))


def _count_type(sql_type):
    return BIGINT if sql_type.length == MAX and not sql_type.is_legacy_long else INT


def _data_length(value):
    def length(content):
        return len(scalars.encode(*(content[::-1] if value.type.family == "variant" else (content, value.type))))

    return strict(_count_type(value.type), length, value)


def _length(value):
    if value.type.family == "binary":
        return _data_length(value)
    return strict(_count_type(value.type), lambda text: len(types.utf16(text.rstrip(" "))) // 2, as_text(value))


def _substring(value, start, count):
    is_binary = value.type.family == "binary"
    result = types.varying("varbinary", value.type.length) if is_binary else _varying_type(as_text(value).type, False)
    return strict(result, lambda whole, first, size: whole[max(first - 1, 0):max(first - 1 + size, 0)],
                  value if is_binary else as_text(value), start.converted(BIGINT), count.converted(BIGINT))


def _replicate(value, count):
    text = as_text(value)
    result = _varying_type(text.type, True)

    def repeat(piece, times):
        fitting = times if result.length == MAX or not piece else result.byte_length // len(text_bytes(piece, result))
        return piece * min(times, fitting) if times >= 0 else None

    return strict(result, repeat, text, count.converted(BIGINT))


def _same_type(function, value, *others):
    """A function of a number whose result has that number's type."""
    result = value.type if value.type.is_number and value.type.family != "bit" else FLOAT
    narrow = converter(SqlType("decimal"), result)
    return strict(result, lambda *values: narrow(function(*values)), value.converted(result),
                  *_converted(others, [FLOAT] * len(others)))


def _round(number, digits, truncate=0):
    return Decimal(number).quantize(Decimal(1).scaleb(-int(digits)), ROUND_DOWN if truncate else ROUND_HALF_UP)


def _checked(function):
    def calculate(*values):
        try:
            return function(*values)
        except (ValueError, OverflowError):
            raise error(3623) from None

    return calculate


def _part_name(alias):
    if alias.lower() not in _DATE_PARTS:
        raise error(195, alias, "datepart option")
    return _DATE_PARTS[alias.lower()]


def _date_part(alias, ticks):
    moment, part = temporal.calendar(ticks), _part_name(alias)
    day_of_year = moment.timetuple().tm_yday
    derived = {"quarter": (moment.month + 2) // 3, "dayofyear": day_of_year, "weekday": moment.isoweekday() % 7 + 1,
               "week": (day_of_year - 1 + datetime.date(moment.year, 1, 1).isoweekday() % 7) // 7 + 1,
               "millisecond": moment.microsecond // 1000}
    return derived[part] if part in derived else getattr(moment, part)


def _date_name(alias, ticks):
    layout = {"month": "%B", "weekday": "%A"}.get(_part_name(alias))
    return temporal.calendar(ticks).strftime(layout) if layout else str(_date_part(alias, ticks))


def _month_number(ticks):
    moment = temporal.calendar(ticks)
    return moment.year * 12 + moment.month - 1


def _date_difference(alias, start, end):
    part = _part_name(alias)
    if part in _PART_MONTHS:
        return _month_number(end) // _PART_MONTHS[part] - _month_number(start) // _PART_MONTHS[part]
    # Weeks start on Sunday, and the calendar on a Monday.
    return (end + DAY) // _PART_TICKS[part] - (start + DAY) // _PART_TICKS[part]


def _date_add(part, count, value):
    result = value.type if value.type.family == "temporal" else DATETIME

    def add(alias, number, moment):
        name, (ticks, minutes) = _part_name(alias), temporal.split(moment, result)
        if name in _PART_MONTHS:
            year, month = divmod(_month_number(ticks) + number * _PART_MONTHS[name], 12)
            if not datetime.MINYEAR <= year <= datetime.MAXYEAR:
                raise error(242, "int", result.name)
            day = min(temporal.calendar(ticks).day, calendar.monthrange(year, month + 1)[1])
            return temporal.fit(temporal.day_ticks(year, month + 1, day) + ticks % DAY, minutes, result, "int")
        return temporal.fit(ticks + number * _PART_TICKS[name], minutes, result, "int")

    return strict(result, add, part, count.converted(INT), value.converted(result))


def _clock(result):
    return result, (), lambda: temporal.fit(temporal.from_calendar(datetime.datetime.utcnow()), 0, result, "")


def _parse_name(text, number):
    parts = split_name(text)
    return parts[-number] or None if 1 <= number <= len(parts) else None


_SPECIAL = {
    "ISNULL": lambda value, other: other if value.type is types.NULL
            else first_present(value, other.converted(value.type)),
    "NULLIF": _null_if, "DATALENGTH": _data_length, "LEN": _length, "SUBSTRING": _substring, "REPLICATE": _replicate,
    "DATEADD": _date_add,
    "CONCAT": lambda *values: operators.concatenation([as_text(value) for value in values], False),
    "ABS": lambda value: _same_type(abs, value),
    "CEILING": lambda value: _same_type(math.ceil, value),
    "FLOOR": lambda value: _same_type(math.floor, value),
    "SIGN": lambda value: _same_type(lambda number: (number > 0) - (number < 0), value),
    "DEGREES": lambda value: _same_type(math.degrees, value),
    "RADIANS": lambda value: _same_type(math.radians, value),
    "POWER": lambda value, exponent: _same_type(_checked(math.pow), value, exponent),
    "ROUND": lambda value, digits, truncate=None: _same_type(_round, value, digits, *filter(None, [truncate])),
}

_PLAIN = {
    "UPPER": (_LIKE_FIRST, (_TEXT,), str.upper),
    "LOWER": (_LIKE_FIRST, (_TEXT,), str.lower),
    "LTRIM": (_LIKE_FIRST, (_TEXT,), lambda text: text.lstrip(" ")),
    "RTRIM": (_LIKE_FIRST, (_TEXT,), lambda text: text.rstrip(" ")),
    "TRIM": (_LIKE_FIRST, (_TEXT,), lambda text: text.strip(" ")),
    "REVERSE": (_LIKE_FIRST, (_TEXT,), lambda text: text[::-1]),
    "LEFT": (_LIKE_FIRST, (_TEXT, INT), lambda text, count: text[:count]),
    "RIGHT": (_LIKE_FIRST, (_TEXT, INT), lambda text, count: text[max(len(text) - count, 0):]),
    "REPLACE": (_LONGEST_LIKE_FIRST, (_TEXT,) * 3, lambda text, old, new: text.replace(old, new) if old else text),
    "STUFF": (_LONGEST_LIKE_FIRST, (_TEXT, INT, INT, _TEXT),
              lambda text, start, count, new: text[:start - 1] + new + text[start - 1 + count:]),
    "CHARINDEX": (INT, (_TEXT, _TEXT, INT), lambda part, text, start=1: text.lower().find(part.lower(), start - 1) + 1),
    "SPACE": (SqlType("varchar", 8000), (INT,), lambda count: " " * count),
    "ASCII": (INT, (_TEXT,), lambda text: text_bytes(text, SqlType("varchar"))[0] if text else None),
    "UNICODE": (INT, (_TEXT,), lambda text: int.from_bytes(types.utf16(text)[:2], "little") if text else None),
    "CHAR": (SqlType("char", 1), (INT,),
             lambda code: _TEXT.collation.decode(bytes([code])) if 0 <= code <= 0xFF else None),
    "NCHAR": (SqlType("nchar", 1), (INT,), lambda code: chr(code) if 0 <= code <= 0xFFFF else None),
    "QUOTENAME": (SqlType("nvarchar", 258), (_TEXT,), lambda name: "[" + name.replace("]", "]]") + "]"),
    "PARSENAME": (types.SYSNAME, (_TEXT, INT), _parse_name),
    "NEWID": (types.GUID, (), lambda: os.urandom(16)),
    "RAND": (FLOAT, (INT,), lambda seed=None: random.Random(seed).random()),
    "PI": (FLOAT, (), lambda: math.pi),
    "ATN2": (FLOAT, (FLOAT, FLOAT), math.atan2),
    "COT": (FLOAT, (FLOAT,), lambda angle: math.tan(math.pi / 2 - angle)),
    **{name.upper(): (FLOAT, (FLOAT,), _checked(getattr(math, name)))
       for name in ("sqrt", "exp", "log", "log10", "sin", "cos", "tan", "asin", "acos", "atan")},
    **dict.fromkeys(("GETDATE", "GETUTCDATE", "CURRENT_TIMESTAMP"), _clock(DATETIME)),
    **dict.fromkeys(("SYSDATETIME", "SYSUTCDATETIME"), _clock(_MOMENT)),
    "SYSDATETIMEOFFSET": _clock(SqlType("datetimeoffset", scale=7)),
    "DATEPART": (INT, (_TEXT, _MOMENT), _date_part),
    "DATENAME": (SqlType("nvarchar", 30), (_TEXT, _MOMENT), _date_name),
    "DATEDIFF": (INT, (_TEXT, _MOMENT, _MOMENT), _date_difference),
    "YEAR": (INT, (_MOMENT,), lambda ticks: _date_part("year", ticks)),
    "MONTH": (INT, (_MOMENT,), lambda ticks: _date_part("month", ticks)),
    "DAY": (INT, (_MOMENT,), lambda ticks: _date_part("day", ticks)),
}
