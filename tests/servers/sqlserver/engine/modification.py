"""INSERT, UPDATE, DELETE, TRUNCATE TABLE and bulk loads."""

import itertools

from ..errors import error
from ..values.conversion import converter
from ..values.types import MAX
from ..wire.tokens import Command
from .cursors import rows_under_cursor
from .expressions import compile_condition, compile_value
from .queries import compile_items, compile_query, count_limit
from .schema import SchemaObject
from .scope import Scope
from .table_writer import OMITTED, TableWriter


def _storing(session, source_type, column):
    return converter(source_type, column.type, refuse_cut=session.options["ANSI_WARNINGS"])


def _cell_function(node, scope, column):
    if node.kind == "default":
        return lambda _: OMITTED
    value = compile_value(node, scope)
    store = _storing(scope.session, value.type, column)
    return lambda row: store(value.evaluate(row))


def _spread(table, positions, values):
    cells = [OMITTED] * len(table.columns)
    for position, value in zip(positions, values):
        cells[position] = value
    return cells


def insert(session, node):
    table = session.table(node.table)
    if node.columns is None:
        positions = [position for position, column in enumerate(table.columns) if not column.identity]
    else:
        positions = [table.position(name) for name in node.columns]
    rows = _inserted_values(session, node, [table.columns[position] for position in positions])

    def changes(writer):
        if any(table.columns[position].identity for position in positions) and session.identity_insert is not table:
            raise error(544, table.name)
        return [], [writer.complete(_spread(table, positions, values)) for values in session.limited(rows())]

    _modify(session, node, table, changes)


def _inserted_values(session, node, columns):
    def check_count(count):
        if count != len(columns):
            raise error(213 if node.columns is None else 109 if count < len(columns) else 110)

    scope = Scope(session)
    if node.source.kind == "values":
        for row in node.source.rows:
            check_count(len(row))
        rows = [[_cell_function(cell, scope, column) for cell, column in zip(row, columns)] for row in node.source.rows]
        return lambda: ([cell(()) for cell in row] for row in rows)
    query = compile_query(node.source, scope)
    check_count(len(query.columns))
    stores = [_storing(session, source.type, column) for source, column in zip(query.columns, columns)]
    return lambda: ([store(value) for store, value in zip(stores, row)] for row in query.rows())


def _selection(session, node):
    """The table, the scope of its columns, and the function for the stored rows that the statement applies to."""
    table, scope = session.table(node.table), Scope(session)
    scope.add(node.table[-1], table.columns)
    where, top = compile_condition(node.where, scope), count_limit(node.top, scope)

    def rows():
        if node.cursor:
            return rows_under_cursor(session, node.cursor, table)
        found = (row for row in table.stored_rows(session, for_update=True) if where(row.cells))
        return list(session.limited(itertools.islice(found, top())))

    return table, scope, rows


def update(session, node):
    table, scope, rows = _selection(session, node)
    assigned = {}
    for name, value in node.assignments:
        position = table.position(name)
        if table.columns[position].identity:
            raise error(8102, name)
        assigned[position] = _cell_function(value, scope, table.columns[position])

    def changes(writer):
        old = rows()
        return old, [writer.complete(assigned[position](row.cells) if position in assigned else cell
                                     for position, cell in enumerate(row.cells)) for row in old]

    _modify(session, node, table, changes)


def delete(session, node):
    table, _, rows = _selection(session, node)
    _modify(session, node, table, lambda _: (rows(), []))


def _modify(session, node, table, changes):
    """`changes(writer)` gives the stored rows that go and the rows of cells that come."""
    verb = node.kind.upper()
    output_columns, output = _output_clause(session, node, table)
    removed = added = []
    if not session.options["FMTONLY"]:
        session.transaction.begin_implicitly()
        writer = TableWriter(session, table, verb)
        removed, added = changes(writer)
        _write(session, writer, table.triggers(verb), removed, added)
    if output:
        nothing = (None,) * len(table.columns)
        pairs = itertools.zip_longest(added, (row.cells for row in removed), fillvalue=nothing)
        session.send_result(output_columns, (output(new + old) for new, old in pairs), Command[verb])
    else:
        session.done(Command[verb], max(len(removed), len(added)))


def _output_clause(session, node, table):
    if not node.output:
        return None, None
    scope = Scope(session)
    scope.add("inserted", table.columns)
    scope.add("deleted", table.columns)
    return compile_items(node.output, scope)


def _write(session, writer, triggers, removed, added, check_constraints=True):
    triggers = [trigger for trigger in triggers if trigger.name != session.frame.procedure]
    if not any(trigger.instead for trigger in triggers):
        writer.apply(removed, added, check_constraints)
    for trigger in triggers:
        with session.nested(trigger.name):
            for name, rows in ("inserted", added), ("deleted", [row.cells for row in removed]):
                session.frame.tables[name] = SchemaObject(kind="rows", columns=trigger.table.columns, rows=rows)
            session.run_body(trigger.body)


def truncate(session, node):
    table = session.table(node.table)
    session.transaction.begin_implicitly()
    TableWriter(session, table, "DELETE").apply(table.stored_rows(session, for_update=True), [])
    table.next_identity = next((column.identity[0] for column in table.columns if column.identity), None)
    session.done(Command.TRUNCATE)


def announce_bulk_load(session, node):
    table = session.table(node.table)
    session.bulk_target = table, [table.position(name) for name in node.columns], node.options
    session.done(Command.OTHER)


def bulk_load(session, node):
    """`node` has the target that was announced, and the columns and rows of the message."""
    table, positions, options = node.target
    if len(node.columns) != len(positions):
        raise error(4804)
    stores = []
    for number, ((_, sent), position) in enumerate(zip(node.columns, positions), 1):
        column = table.columns[position]
        if column.type.length != sent.length and MAX in (column.type.length, sent.length):
            raise error(4816, number)
        stores.append(converter(sent, column.type, explicit=True, refuse_cut=True))
    session.transaction.begin_implicitly()
    writer, null = TableWriter(session, table, "INSERT"), None if "KEEP_NULLS" in options else OMITTED
    added = [writer.complete(_spread(table, positions, (null if value is None else store(value)
                                                        for store, value in zip(stores, row)))) for row in node.rows]
    triggers = table.triggers("INSERT") if "FIRE_TRIGGERS" in options else []
    _write(session, writer, triggers, [], added, "CHECK_CONSTRAINTS" in options)
    session.done(Command.BULK_INSERT, len(added))
