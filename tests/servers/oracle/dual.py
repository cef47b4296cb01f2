"""Queries of literals FROM DUAL, which the stand-in answers for clients of TNS 315 and later beside the answers of
the tests."""

import re

from .columns import NUMBER, VARCHAR2, Column, Raw
from . import values

_QUERY = re.compile(r"^\s*SELECT\s+(.+?)\s+FROM\s+DUAL\s*$", re.IGNORECASE | re.DOTALL)
_ITEM = re.compile(r"^\s*(?:'((?:[^']|'')*)'|(-?\d+))\s+(?:AS\s+)?([A-Za-z][A-Za-z0-9_]*)\s*$", re.IGNORECASE)


def answer(sql):
    """The one row of a SELECT of quoted texts and integers FROM DUAL; None for any other statement (or a number
    beyond the NUMBER range)."""
    from .statements import Answer
    match = _QUERY.match(sql)
    if not match:
        return None
    found, row = [], []
    for item in match.group(1).split(","):
        parsed = _ITEM.match(item)
        if not parsed:
            return None
        text, number, name = parsed.groups()
        if text is not None:
            text = text.replace("''", "'")
            found.append(Column(name.upper(), VARCHAR2, max(1, len(text.encode())), nullable=False))
            row.append(text)
        else:
            try:
                row.append(Raw(values.number_bytes(int(number))))
            except ValueError:
                return None  # beyond the NUMBER range
            found.append(Column(name.upper(), NUMBER, nullable=False))
    return Answer(found, [tuple(row)])
