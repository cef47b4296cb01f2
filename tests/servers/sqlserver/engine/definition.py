"""CREATE, ALTER and DROP. A rollback undoes them, but other sessions see them at once."""

from ..errors import SqlError, error, unsupported
from ..values import types
from ..values.columns import Column
from ..wire.tokens import Command
from .expressions import evaluate
from .queries import view_query
from .schema import Check, Database, Index, Reference, SchemaObject, Table
from .table_writer import TableWriter


def _identity(session, parts):
    """What every new object has."""
    database_name, schema, name = ["", "", *parts][-3:]
    database = session.database_named("tempdb" if name.startswith("#") else database_name)
    if not database:
        raise error(911, database_name)
    spelling = {known.lower(): known for known in database.schemas}.get(schema.lower() or "dbo")
    if not spelling:
        raise error(2760, schema)
    return {"id": session.instance.new_id(), "database": database, "schema": spelling, "name": name}


def _home(session, item):
    """The dictionary that holds an object, and its key there."""
    name = item.name.lower()
    local = {"#": session.temporary_tables, "@": session.frame.tables}.get(name[:1])
    return (item.database.objects, (item.schema.lower(), name)) if local is None else (local, name)


def _register(session, item, replace=False):
    session.transaction.begin_implicitly()
    home, key = _home(session, item)
    if key in home:
        if not replace or home[key].kind != item.kind:
            raise error(2714, item.name)
        _unregister(session, home[key])
    home[key] = item
    session.transaction.on_rollback(lambda: home.pop(key, None))


def _unregister(session, item):
    home, key = _home(session, item)
    del home[key]
    session.transaction.on_rollback(lambda: home.setdefault(key, item))


def _append(session, items, item):
    items.append(item)
    session.transaction.on_rollback(items.pop)


def create_table(session, node):
    table = Table(**_identity(session, node.name))
    _register(session, table, replace=table.name.startswith("@"))
    _extend(session, table, node)
    if not table.name.startswith("@"):
        session.done(Command.CREATE_TABLE)


def alter_table(session, node):
    _extend(session, session.table(node.name), node)
    session.done(Command.ALTER_TABLE)


def select_into(session, name, query):
    table = Table(**_identity(session, name))
    table.columns = [Column(column.name, types.INT if column.type is types.NULL else column.type, column.nullable,
                            table)
                     for column in query.columns]
    table.initial_cells = (None,) * len(table.columns)
    rows = list(session.limited(query.rows()))
    _register(session, table)
    TableWriter(session, table, "INSERT").apply([], rows)
    session.done(Command.SELECT_INTO, len(rows))


def _extend(session, table, node):
    key_names = [name.lower() for constraint in node.constraints if constraint.kind == "index"
                 and constraint.constraint == "PRIMARY KEY" for name, _ in constraint.columns]
    for definition in node.columns:
        _add_column(session, table, definition, definition.name.lower() in key_names)
    for constraint in sorted(node.constraints, key=lambda constraint: constraint.kind != "index"):
        add = {"index": _add_index, "reference": _add_reference, "check": _add_check}[constraint.kind]
        add(session, table, constraint)
    TableWriter(session, table, "ALTER TABLE").check([row.cells for row in table.stored_rows(session)])


def _add_column(session, table, definition, is_key):
    nullable = definition.nullable
    if nullable is None:
        nullable = not (is_key or definition.identity or definition.type.name == "timestamp")
    sql_type = definition.type.collated(definition.collation or table.database.collation)
    column = Column(definition.name, sql_type, nullable, table, identity=definition.identity)
    column.default = definition.default
    if column.identity:
        table.next_identity = column.identity[0]
    initial = evaluate(column.default, session, sql_type) if column.default and not nullable else None
    if initial is None and not nullable and table.stored_rows(session):
        raise unsupported("adding a NOT NULL column without a default to a table that has rows")
    table.initial_cells = (*table.initial_cells[:len(table.columns)], initial)
    _append(session, table.columns, column)


def _constraint_name(session, table, node, prefix):
    return node.name or f"{prefix}__{table.name[:8]}__{session.instance.new_id():016X}"


def _add_index(session, table, node):
    is_primary = node.constraint == "PRIMARY KEY"
    clustered = node.clustered
    if clustered is None:
        clustered = is_primary and not any(index.clustered for index in table.indexes)
    index = Index(session.instance.new_id(), _constraint_name(session, table, node, "PK" if is_primary else "UQ"),
                  node.constraint, node.unique, clustered, [table.position(name) for name, _ in node.columns],
                  [descending for _, descending in node.columns])
    writer = TableWriter(session, table, "INSERT")
    try:
        for row in table.stored_rows(session) if index.unique else ():
            writer.add_key(index, row.cells, row.version)
    except SqlError:
        raise error(1505, table.qualified_name, index.name) from None
    _append(session, table.indexes, index)


def _add_reference(session, table, node):
    target = session.table(node.table)
    wanted = [target.position(name) for name in node.targets or target.key_names()]
    index = next((index for index in target.indexes if index.unique and sorted(index.columns) == sorted(wanted)), None)
    if not index or len(wanted) != len(node.columns):
        raise SqlError(1776, f"There are no primary or candidate keys in the referenced table '{target.name}' that "
                             "match the referencing column list in the foreign key.")
    columns = [table.position(node.columns[wanted.index(position)]) for position in index.columns]
    _append(session, table.references,
            Reference(_constraint_name(session, table, node, "FK"), columns, target, index, node.cascades))


def _add_check(session, table, node):
    _append(session, table.checks, Check(_constraint_name(session, table, node, "CK"), node.condition))


def create_index(session, node):
    _add_index(session, session.table(node.table), node.index)
    session.done(Command.CREATE_INDEX)


def create_view(session, node):
    view = SchemaObject(kind="view", query=node.query, names=node.names, **_identity(session, node.name))
    view.columns = [column.changed(default=None) for column in view_query(view, session).columns]
    _register(session, view, node.replace)
    session.done(Command.CREATE_VIEW)


def create_procedure(session, node):
    _register(session, SchemaObject(kind="procedure", parameters=node.parameters, body=node.body,
                                    **_identity(session, node.name)), node.replace)
    session.done(Command.CREATE_PROCEDURE)


def create_trigger(session, node):
    table = session.table(node.table)
    _register(session,
              SchemaObject(kind="trigger", table=table, events=node.events, instead=node.instead, body=node.body,
                                    **_identity(session, [table.schema, node.name[-1]])), node.replace)
    session.done(Command.CREATE_TRIGGER)


def create_synonym(session, node):
    _register(session, SchemaObject(kind="synonym", target=node.target, **_identity(session, node.name)))
    session.done(Command.OTHER)


def create_schema(session, node):
    if node.name.lower() in map(str.lower, session.database.schemas):
        raise error(2714, node.name)
    _append(session, session.database.schemas, node.name)
    session.done(Command.OTHER)


def create_database(session, node):
    if session.database_named(node.name):
        raise error(1801, node.name)
    session.instance.databases[node.name.lower()] = Database(node.name, node.collation or session.instance.collation)
    session.done(Command.CREATE_DATABASE)


def create_login(session, node):
    session.instance.logins[node.name.lower()] = node.password
    session.done(Command.OTHER)


def drop(session, node):
    session.transaction.begin_implicitly()
    for name in node.names:
        item = session.find(name, follow_synonym=False)
        if item and item.kind == node.what:
            if any(child is not item for child, _ in item.database.references_to(item)):
                raise error(3726, item.qualified_name)
            triggers = [trigger for trigger in item.database.of_kind("trigger") if trigger.table is item]
            for dependent in *triggers, item:
                _unregister(session, dependent)
        elif not node.if_exists:
            raise error(3701, node.what, ".".join(name))
    session.done(Command.DROP_TABLE if node.what == "table" else Command.OTHER)
