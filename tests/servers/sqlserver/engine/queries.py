"""Compiles SELECT."""

import itertools
from operator import itemgetter

from ..errors import error
from ..values import types
from ..values.columns import Column
from ..values.conversion import converter, sort_key
from ..values.types import common_type
from . import expressions
from .scope import Scope
from .system_views import system_view


class Query:
    """`pairs()` gives each row of the result behind the joined row from which it was made."""

    def __init__(self, columns, pairs, scope=None):
        self.columns, self.pairs, self.scope = columns, pairs, scope
        self.order = []  # the numbers of the result columns by which it is sorted
        # Set when each row stands for one row of one table; the joined row then ends with that row's id.
        self.table = self.project = None

    def rows(self):
        return map(itemgetter(1), self.pairs())


def compile_query(node, outer):
    if node.kind == "query":
        return _whole_query(node, outer)
    if node.kind == "select":
        return _select(node, outer, [])
    return {"combination": _combination, "values": _values, "series": _series}[node.kind](node, outer)


def compile_items(items, scope):
    """The columns of a select list, and the function from the joined row to their values."""
    columns, evaluators = [], []
    for item in items:
        if item.kind == "star":
            found, alias = scope.columns(item.qualifier), None
            if not found:
                raise error(4104, f"{item.qualifier or ''}.*")
        else:
            found, alias = [expressions.compile_value(item.value, scope)], item.alias
            if alias is None and item.value.kind == "column":
                alias = item.value.parts[-1]
        for value in found:
            column = value.column or Column("", value.type, value.nullable)
            columns.append(column if alias is None else column.changed(name=alias))
            evaluators.append(value.evaluate)
    return columns, lambda row: tuple([evaluate(row) for evaluate in evaluators])


def count_limit(node, scope):
    """The function that gives the value of TOP, OFFSET or FETCH, or None where there is none."""
    count = node and expressions.compile_value(node, Scope(scope.session)).converted(types.BIGINT)
    return lambda: count and count.evaluate(())


def _whole_query(node, outer):
    if node.tables:
        outer = Scope(outer.session, outer)
        for table in node.tables:
            outer.common_tables[table.alias.lower()] = _renamed(compile_query(table.query, outer), table.names)
    if node.body.kind == "select":
        query = _select(node.body, outer, node.order)
    else:
        query = compile_query(node.body, outer)
        query.scope = Scope(outer.session, outer)
        query.scope.add(None, query.columns)
        _sort(query, _sort_keys(query, node.order))
    if node.offset:
        _slice(query, count_limit(node.offset, outer), count_limit(node.limit, outer))
    return query


def _select(node, outer, order):
    scope = Scope(outer.session, outer)
    source, table = _source(node.source, scope) if node.source else (lambda: [()], None)
    where = expressions.compile_condition(node.where, scope)
    group_keys = [expressions.compile_value(key, scope) for key in node.groups]
    scope.aggregates = []
    columns, project = compile_items(node.items, scope)
    having = expressions.compile_condition(node.having, scope)
    query = Query(columns, None, scope)
    sort_keys = _sort_keys(query, order)
    is_grouped = group_keys or scope.aggregates

    def pairs():
        rows = filter(where, source())
        if is_grouped:
            rows = filter(having, _groups(rows, group_keys, scope))
        found = ((row, project(row)) for row in rows)
        return _distinct(found, columns) if node.distinct else found

    query.pairs = pairs
    _sort(query, sort_keys)
    if node.top:
        _slice(query, lambda: 0, count_limit(node.top, scope))
    if not is_grouped and not node.distinct:
        query.table, query.project = table, project
    return query


def _groups(rows, keys, scope):
    groups = {} if keys else {(): []}
    for row in rows:
        groups.setdefault(tuple(sort_key(key.evaluate(row), key.type) for key in keys), []).append(row)
    for _, members in sorted(groups.items(), key=itemgetter(0)):
        yield (members[0] if members else (None,) * scope.width) + tuple(of(members) for of in scope.aggregates)


def _row_key(row, columns):
    return tuple(sort_key(value, column.type) for value, column in zip(row, columns))


def _distinct(pairs, columns):
    found = {}
    for pair in pairs:
        found.setdefault(_row_key(pair[1], columns), pair)
    return found.values()


def _sort_keys(query, order):
    keys, names = [], [column.name.lower() for column in query.columns]
    for node, descending in order:
        number = 0
        if node.kind == "literal" and node.type is types.INT:
            if not 1 <= (number := node.value) <= len(names):
                raise error(207, number)
        elif node.kind == "column" and len(node.parts) == 1 and node.parts[0].lower() in names:
            number = names.index(node.parts[0].lower()) + 1
        if number:
            side, evaluate, key_type = 1, itemgetter(number - 1), query.columns[number - 1].type
        else:
            side, (key_type, evaluate, *_) = 0, expressions.compile_value(node, query.scope)
        keys.append((side, evaluate, key_type, descending))
        query.order.append(number)
    return keys


def _sort(query, keys):
    unsorted = query.pairs

    def pairs():
        found = list(unsorted())
        for side, evaluate, key_type, descending in reversed(keys):
            found.sort(key=lambda pair: sort_key(evaluate(pair[side]), key_type), reverse=descending)
        return found

    if keys:
        query.pairs = pairs


def _slice(query, offset, limit):
    whole = query.pairs
    query.pairs = lambda: itertools.islice(itertools.islice(whole(), offset(), None), limit())


def _renamed(query, names):
    if names:
        if len(names) != len(query.columns):
            raise error(213)
        query.columns = [column.changed(name=name) for column, name in zip(query.columns, names)]
    return query


def _of_rows(columns, rows):
    return Query(columns, lambda: ((row, row) for row in rows()))


def _combination(node, outer):
    left, right = compile_query(node.left, outer), compile_query(node.right, outer)
    if len(left.columns) != len(right.columns):
        raise error(205)
    columns = [Column(a.name, common_type(a.type, b.type), a.nullable or b.nullable)
               for a, b in zip(left.columns, right.columns)]

    def converted(side):
        converters = [converter(have.type, want.type) for have, want in zip(side.columns, columns)]
        return lambda: [tuple(convert(value) for convert, value in zip(converters, row)) for row in side.rows()]

    left_rows, right_rows = converted(left), converted(right)

    def pairs():
        if node.operator == "UNION":
            rows = left_rows() + right_rows()
        else:
            others = {_row_key(row, columns) for row in right_rows()}
            rows = [row for row in left_rows() if (_row_key(row, columns) in others) == (node.operator == "INTERSECT")]
        return zip(rows, rows) if node.keep_all else _distinct(zip(rows, rows), columns)

    return Query(columns, pairs)


def _values(node, outer):
    if len({len(row) for row in node.rows}) > 1:
        raise error(205)
    scope = Scope(outer.session, outer)
    by_column = [expressions.unify([expressions.compile_value(cell, scope) for cell in cells])
                 for cells in zip(*node.rows)]
    columns = [Column("", cells[0].type, any(cell.nullable for cell in cells)) for cells in by_column]
    return _of_rows(columns, lambda: (tuple(cell.evaluate(()) for cell in row) for row in zip(*by_column)))


def _series(node, outer):
    if len(node.bounds) != 2:
        raise error(174, "generate_series")
    first, last = (count_limit(bound, outer) for bound in node.bounds)
    return _of_rows([Column("value", types.INT, False)], lambda: zip(range(first(), last() + 1)))


def _source(node, scope):
    """Adds the columns to the scope. Gives the function for the rows, and the table if they are those of one."""
    if node.kind == "join":
        return _join(node, scope), None
    if node.kind == "derived":
        query = _renamed(compile_query(node.query, scope.outer), node.names)
        scope.add(node.alias, query.columns)
        return query.rows, None
    session, alias = scope.session, node.alias or node.name[-1]
    found = len(node.name) == 1 and scope.common_tables.get(node.name[0].lower()) or _relation(node.name, session)
    if isinstance(found, Query):
        scope.add(alias, found.columns)
        return found.rows, None
    scope.add(alias, found.columns, hidden_cells=1)

    def rows():
        return [(*row.cells, row.id) for row in found.stored_rows(session)]

    session.transaction.begin_implicitly()
    return rows, found


def _relation(name, session):
    found = session.find(name)
    if not found and (view := system_view(name, session)):
        return _of_rows(*view)
    if not found or found.kind not in ("table", "view", "rows"):
        raise error(208, ".".join(name))
    if found.kind == "view":
        return view_query(found, session)
    return found if found.kind == "table" else _of_rows(found.columns, lambda: found.rows)


def view_query(view, session):
    current, session.database = session.database, view.database
    try:
        return _renamed(compile_query(view.query, Scope(session)), view.names)
    finally:
        session.database = current


def _join(node, scope):
    start, first_source = scope.width, len(scope.sources)
    left, _ = _source(node.left, scope)
    middle, second_source = scope.width, len(scope.sources)
    right, _ = _source(node.right, scope)
    keeps_left, keeps_right = node.style in ("LEFT", "FULL"), node.style in ("RIGHT", "FULL")
    for position, source in list(enumerate(scope.sources))[first_source:]:
        if keeps_left if position >= second_source else keeps_right:
            scope.sources[position] = source._replace(columns=[each.changed(nullable=True) for each in source.columns])
    on = expressions.compile_condition(node.on, scope)
    before, no_left, no_right = (None,) * start, (None,) * (middle - start), (None,) * (scope.width - middle)

    def rows():
        right_rows, matched = list(right()), set()
        for left_row in left():
            partners = [n for n, right_row in enumerate(right_rows) if on(before + left_row + right_row)]
            matched.update(partners)
            yield from (left_row + right_rows[n] for n in partners)
            if keeps_left and not partners:
                yield left_row + no_right
        if keeps_right:
            yield from (no_left + right_row for n, right_row in enumerate(right_rows) if n not in matched)

    return rows
