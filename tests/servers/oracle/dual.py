"""The one query that the stand-in answers for clients of TNS 315 and later: SELECT of literals FROM DUAL."""

import re

from . import replies, values
from .wire import Writer

_QUERY = re.compile(r"^\s*SELECT\s+(.+?)\s+FROM\s+DUAL\s*$", re.IGNORECASE | re.DOTALL)
_ITEM = re.compile(r"^\s*(?:'((?:[^']|'')*)'|(-?\d+))\s+(?:AS\s+)?([A-Za-z][A-Za-z0-9_]*)\s*$", re.IGNORECASE)
VARCHAR2, NUMBER = 1, 2
DESCRIBE, ROW_HEADER, ROW_DATA = 16, 6, 7


def columns(sql):
    """(name, type, value) for each item of the select list, a number as its NUMBER bytes; None for any other statement
    (or a number beyond the NUMBER range)."""
    match = _QUERY.match(sql)
    if not match:
        return None
    found = []
    for item in match.group(1).split(","):
        parsed = _ITEM.match(item)
        if not parsed:
            return None
        text, number, name = parsed.groups()
        if text is not None:
            found.append((name.upper(), VARCHAR2, text.replace("''", "'")))
        else:
            try:
                found.append((name.upper(), NUMBER, values.number_bytes(int(number))))
            except ValueError:
                return None  # beyond the NUMBER range
    return found


def reply(peer, charset, items):
    """Describe information, the row, and the status that ends the fetch."""
    w = Writer().ub1(DESCRIBE).ub1(0).var(0).var(len(items)).ub1(0)
    for position, (name, kind, value) in enumerate(items, 1):
        size = len(str(value).encode()) if kind == VARCHAR2 else 22
        w.ub1(kind).ub1(0).ub1(0).ub1(0)  # type, flags, precision, scale
        w.var(size).var(0).var(0)  # buffer size, array elements, continuation flags
        w.var(0)  # no object id
        w.var(0).var(charset if kind == VARCHAR2 else 0).ub1(1 if kind == VARCHAR2 else 0)
        w.var(size)  # the largest size
        w.ub1(0).ub1(0)  # not nullable, the short name length
        w.var(len(name)).chunked(name.encode())
        w.var(0).var(0)  # no schema, no type name
        w.var(position).var(0)
    w.var(0).var(0).var(0).var(0).var(0).var(0)
    w.ub1(ROW_HEADER).ub1(0).var(len(items)).var(0).var(1).var(0).var(0).var(0)
    w.ub1(ROW_DATA)
    for _, kind, value in items:
        w.chunked(str(value).encode() if kind == VARCHAR2 else value)
    return w.bytes() + replies.status(peer, 1403, row_count=1, cursor=1)
