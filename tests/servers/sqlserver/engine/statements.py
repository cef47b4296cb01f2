"""The statements that hold no others. A node of the kind x is run by the function that is listed under x."""

import re

from ..errors import Ends, SqlError, error
from ..values import temporal, types
from ..values.conversion import show
from ..wire.tokens import Change, Command, environment_change
from . import definition, modification
from .expressions import compile_value, evaluate
from .queries import compile_query
from .scope import Scope
from .session import Variable

_USER_ERROR = 50000
_MESSAGE = types.SqlType("nvarchar", 2047)
_PRINTED = types.SqlType("nvarchar", 4000)
_ANSI_DEFAULTS = ("ANSI_NULLS", "ANSI_PADDING", "ANSI_WARNINGS", "CURSOR_CLOSE_ON_COMMIT", "IMPLICIT_TRANSACTIONS",
                  "QUOTED_IDENTIFIER")


def run(session, node):
    _STATEMENTS[node.kind](session, node)


def flattened(statements):
    """The statements and all that are nested in their control flow."""
    for node in statements:
        yield node
        if node.kind in ("block", "if", "while", "try"):
            for part in "body", "then", "otherwise", "handler":
                yield from flattened(getattr(node, part, ()))


def declare_variables(session, statements):
    """A variable exists for the whole batch, whether or not its DECLARE is reached."""
    for node in flattened(statements):
        for variable in node.variables if node.kind == "declare" else ():
            sql_type = variable.type.collated(session.database.collation)
            session.frame.variables[variable.name.lower()] = Variable(sql_type)


def first_select(node):
    while node.kind != "select":
        node = node.body if node.kind == "query" else node.left
    return node


def assigned_variables(node):
    return [item.variable for item in first_select(node).items if item.kind == "item" and item.variable]


def gives_result(node):
    return node.kind == "query" and not first_select(node).into and not assigned_variables(node)


def _query(session, node):
    query, describing = compile_query(node, Scope(session)), session.options["FMTONLY"]
    if gives_result(node):
        rows = () if describing else session.limited(query.rows())
        session.send_result(query.columns, rows, browse=node.browse, order=query.order)
    elif describing:
        session.done(Command.SELECT, 0)
    elif names := assigned_variables(node):
        count = 0
        for count, row in enumerate(session.limited(query.rows()), 1):
            for name, column, value in zip(names, query.columns, row):
                session.frame.variables[name.lower()].assign(value, column.type)
        session.done(Command.SELECT, count)
    else:
        definition.select_into(session, first_select(node).into, query)


def _assign(session, name, value):
    variable = session.frame.variables[name.lower()]
    variable.value = evaluate(value, session, variable.type)


def _set_variable(session, node):
    _assign(session, node.name, node.value)
    session.done(Command.SELECT, 1)


def _declare(session, node):
    initialised = [variable for variable in node.variables if variable.default]
    for variable in initialised:
        _assign(session, variable.name, variable.default)
    if initialised:
        session.done(Command.SELECT, 1)


def _set_option(session, node):
    for name in node.names:
        session.options.update(dict.fromkeys(_ANSI_DEFAULTS if name == "ANSI_DEFAULTS" else [name], node.value))
    session.done(Command.SET_ON if node.value is True else Command.SET_OFF if node.value is False else Command.SET)


def _set_rowcount(session, node):
    count = evaluate(node.count, session, types.BIGINT)
    if count is None or count < 0:
        raise error(102, "-")
    session.options["ROWCOUNT"] = count
    session.done(Command.SET_ROWCOUNT)


def _set_identity_insert(session, node):
    table = session.table(node.table)
    session.identity_insert = table if node.on else None
    session.done(Command.SET)


def _use(session, node):
    old, new = session.database, session.database_named(node.name)
    if not new:
        raise error(911, node.name)
    session.database = new
    if not session.frame.depth:
        session.reply.add(environment_change(Change.DATABASE, new.name, old.name))
        session.reply.info(5701, f"Changed database context to '{new.name}'.")
        session.reply.add(environment_change(Change.COLLATION, new.collation.wire(), old.collation.wire()))
    session.done(Command.USE)


def _transaction(session, node):
    transaction = session.transaction
    if node.kind == "begin":
        transaction.begin_implicitly()
    if node.kind == "commit":
        transaction.commit()
    else:
        getattr(transaction, node.kind)(node.name)
    session.done({"begin": Command.BEGIN_TRANSACTION, "commit": Command.COMMIT, "rollback": Command.ROLLBACK,
                  "save": Command.SAVE_TRANSACTION}[node.kind])


def _print(session, node):
    text = evaluate(node.value, session, _PRINTED)
    session.reply.info(0, text or " ", procedure=session.frame.procedure, line=node.line)
    session.done(Command.PRINT)


def _raiserror(session, node):
    text, severity, state, *arguments = node.arguments
    values = iter([compile_value(argument, Scope(session)) for argument in arguments])

    def substitute(placeholder):
        if placeholder[0] == "%%":
            return "%"
        value = next(values, None)
        return show(value.evaluate(()), value.type) if value else "(null)"

    fault = SqlError(_USER_ERROR, re.sub("%[%sdiu]", substitute, evaluate(text, session, _MESSAGE) or " ")[:2047],
                     evaluate(severity, session, types.TINYINT), evaluate(state, session, types.TINYINT))
    if fault.severity > 10:
        raise fault
    session.reply.info(fault.number, fault.text, severity=fault.severity % 10, state=fault.state,
                       procedure=session.frame.procedure, line=node.line)
    if "NOWAIT" in node.options:
        session.flush(at_once=True)
    session.done(Command.RAISERROR)


def _throw(session, node):
    if node.arguments:
        number, text, state = (evaluate(argument, session, target)
                               for argument, target in zip(node.arguments, (types.INT, _MESSAGE, types.TINYINT)))
        raise SqlError(number, text, state=state, ends=Ends.SCOPE)
    if not session.caught:
        raise error(102, "THROW")
    session.caught.ends = Ends.SCOPE
    raise session.caught


def _waitfor(session, node):
    session.wait(evaluate(node.delay, session, types.DATETIME) % temporal.DAY / temporal.SECOND)
    session.done(Command.WAITFOR)


_STATEMENTS = {
    "query": _query, "assign": _set_variable, "declare": _declare, "set": _set_option, "set_rowcount": _set_rowcount,
    "set_identity_insert": _set_identity_insert, "use": _use, "print": _print, "raiserror": _raiserror,
    "throw": _throw, "waitfor": _waitfor, **dict.fromkeys(("begin", "commit", "rollback", "save"), _transaction),
    "insert": modification.insert, "update": modification.update, "delete": modification.delete,
    "truncate": modification.truncate, "insert_bulk": modification.announce_bulk_load,
    "bulk_load": modification.bulk_load,
    "create_table": definition.create_table, "alter_table": definition.alter_table,
    "create_index": definition.create_index, "create_view": definition.create_view,
    "create_procedure": definition.create_procedure, "create_trigger": definition.create_trigger,
    "create_synonym": definition.create_synonym, "create_schema": definition.create_schema,
    "create_database": definition.create_database, "create_login": definition.create_login, "drop": definition.drop,
}
