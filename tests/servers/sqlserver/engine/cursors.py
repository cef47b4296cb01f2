"""Server cursors."""

import enum
from decimal import Decimal

from ..errors import error
from ..values import temporal, types
from ..values.columns import Column


class Scroll(enum.IntEnum):
    KEYSET = 0x01
    DYNAMIC = 0x02
    FORWARD_ONLY = 0x04
    STATIC = 0x08
    FAST_FORWARD = 0x10


class Fetch(enum.IntEnum):
    FIRST = 0x01
    NEXT = 0x02
    PREVIOUS = 0x04
    LAST = 0x08
    ABSOLUTE = 0x10
    RELATIVE = 0x20
    REFRESH = 0x80


READ_ONLY = 1
_FETCHED, _MISSING = 1, 2


def cursor_columns(query):
    return [*query.columns, Column("ROWSTAT", types.INT, False).changed(hidden=True)]


def granted(query, scroll, concurrency):
    """The type and concurrency that the query allows. Rows can be found again only in one table with a unique index."""
    if not query.table or scroll == Scroll.KEYSET and not query.table.row_identifier:
        scroll = scroll if scroll in (Scroll.FORWARD_ONLY, Scroll.FAST_FORWARD) else Scroll.STATIC
    return scroll, READ_ONLY if not query.table or scroll in (Scroll.STATIC, Scroll.FAST_FORWARD) else concurrency


def _blank(column):
    """What a deleted row of a keyset shows."""
    sql_type = column.type
    if column.nullable:
        return None
    if sql_type.family == "temporal":
        return temporal.fit(temporal.EPOCH_1900, 0, sql_type, "")
    return {"text": "", "xml": "", "binary": b"", "clr": b"", "guid": bytes(16), "decimal": Decimal(0),
            "money": Decimal(0), "float": 0.0, "variant": types.Variant(types.INT, 0)}.get(sql_type.family, 0)


class Cursor:
    def __init__(self, session, query, scroll, concurrency):
        self._session, self._query = session, query
        self.table = query.table
        self.columns = cursor_columns(query)
        self.scroll, self.concurrency = granted(query, scroll, concurrency)
        self.name = None
        self._members = self._read()
        self._start = -1  # of the rowset among the members; -1 is before the first
        self.rowset = []  # row ids, each with its values

    @property
    def row_count(self):
        return len(self._members) if self.scroll in (Scroll.KEYSET, Scroll.STATIC) else -1

    def _read(self):
        return [(joined[-1] if self.table else None, values) for joined, values in self._query.pairs()]

    def fetch(self, how, number, count):
        """The rows of the new rowset, each with its status."""
        if self.scroll in (Scroll.FORWARD_ONLY, Scroll.FAST_FORWARD) and how not in (Fetch.NEXT, Fetch.REFRESH):
            raise error(16911, "sp_cursorfetch", how.name.title())
        if self.scroll == Scroll.DYNAMIC and how == Fetch.ABSOLUTE:
            raise error(16925)
        end = self._start + len(self.rowset) if self._start >= 0 else 0
        if self.table and self.scroll in (Scroll.DYNAMIC, Scroll.FORWARD_ONLY):
            end = self._follow_changes(end)
        size = len(self._members)
        start = {Fetch.FIRST: 0, Fetch.NEXT: end, Fetch.LAST: max(size - count, 0), Fetch.REFRESH: self._start,
                 Fetch.PREVIOUS: max(self._start - count, 0) if self._start > 0 else -1,
                 Fetch.ABSOLUTE: number - 1 if number >= 0 else size + number,
                 Fetch.RELATIVE: self._start + number}[how]
        if how == Fetch.FIRST and count == 0:
            start = -1  # Asking for no rows from the first on is the way to get before it.
        self._start = min(max(start, -1), size)
        self.rowset = self._members[start:start + count] if start >= 0 else []
        return [self._row(*member) for member in self.rowset]

    def _follow_changes(self, end):
        """Reads the members anew and keeps the rowset's bounds behind the rows that they were behind."""
        old, self._members = self._members, self._read()
        positions = {row_id: position for position, (row_id, _) in enumerate(self._members)}

        def moved(bound):
            return next((positions[row_id] + 1 for row_id, _ in reversed(old[:bound]) if row_id in positions), 0)

        if self._start >= 0:
            self._start = positions.get(self.rowset[0][0], moved(self._start)) if self.rowset else moved(self._start)
        return moved(end)

    def _row(self, row_id, values):
        if self.scroll != Scroll.KEYSET:
            return (*values, _FETCHED)
        for row in self.table.stored_rows(self._session, row_id):
            return (*self._query.project((*row.cells, row_id)), _FETCHED)
        return (*map(_blank, self._query.columns), _MISSING)


def rows_under_cursor(session, name, table):
    """For WHERE CURRENT OF, which on such a cursor means its whole rowset."""
    cursor = next((cursor for cursor in session.cursors.values() if (cursor.name or "").lower() == name.lower()), None)
    if not cursor:
        raise error(16916, name)
    if cursor.concurrency == READ_ONLY:
        raise error(16929)
    if cursor.table is not table:
        raise error(16933)
    if not cursor.rowset:
        raise error(16931)
    return [row for row_id, _ in cursor.rowset for row in table.stored_rows(session, row_id, for_update=True)]
