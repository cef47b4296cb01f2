"""The names that an expression can see, and what compiling it gives."""

from collections import namedtuple
from operator import itemgetter

from ..errors import error
from ..values.conversion import converter

# The columns of one table in a FROM clause, which start at `offset` in the joined row.
Source = namedtuple("Source", "alias columns offset")


class Expression(namedtuple("Expression", "type evaluate nullable column", defaults=(True, None))):
    """`evaluate` takes the joined row. A condition has no type and gives True, False or None."""

    def converted(self, target, **manner):
        evaluate, convert = self.evaluate, converter(self.type, target, **manner)
        return Expression(target, lambda row: convert(evaluate(row)), self.nullable)


def constant(value, sql_type):
    return Expression(sql_type, lambda _: value, value is None)


class Scope:
    def __init__(self, session, outer=None):
        self.session, self.outer = session, outer
        self.common_tables = dict(outer.common_tables) if outer else {}
        self.sources = []
        self.width = 0
        self.row = ()  # for which a subquery is running
        self.aggregates = None  # where they are allowed: functions of a group, whose values follow the joined row

    def add(self, alias, columns, hidden_cells=0):
        self.sources.append(Source((alias or "").lower(), columns, self.width))
        self.width += len(columns) + hidden_cells

    def columns(self, qualifier=None):
        return [Expression(column.type, itemgetter(position), column.nullable, column)
                for source in self.sources if qualifier is None or source.alias == qualifier.lower()
                for position, column in enumerate(source.columns, source.offset)]

    def resolve(self, parts):
        qualifier = parts[-2] if len(parts) > 1 else None
        candidates = self.columns(qualifier)
        found = [candidate for candidate in candidates if candidate.column.name.lower() == parts[-1].lower()]
        if len(found) > 1:
            raise error(209, parts[-1])
        if found:
            return found[0]
        if not self.outer or qualifier and candidates:
            raise error(4104, ".".join(parts)) if qualifier and not candidates else error(207, parts[-1])
        outer, inner = self.outer, self.outer.resolve(parts)
        return inner._replace(evaluate=lambda _: inner.evaluate(outer.row))
