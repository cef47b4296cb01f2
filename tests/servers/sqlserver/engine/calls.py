"""Calls procedures, for EXECUTE and for a remote procedure call alike."""

from ..errors import error
from ..values import types
from ..wire import tokens
from ..wire.tokens import Command, Done
from . import catalog, cursor_procedures, description, dynamic_sql
from .expressions import evaluate
from .invocation import FixedArguments, bind, end_token, written_argument

_BY_POSITION = {**dynamic_sql.PROCEDURES, **cursor_procedures.PROCEDURES, **description.PROCEDURES}


def invoke(session, parts, arguments, no_metadata=False):
    database_name, schema, name = ["", "", *parts][-3:]
    database, name = session.database_named(database_name), name.removesuffix(";1")
    if not database:
        raise error(911, database_name)
    if schema.lower() in ("", "sys", "dbo"):
        if name.lower() in _BY_POSITION:
            return _BY_POSITION[name.lower()](session, FixedArguments(name.lower(), arguments, no_metadata))
        if name.lower() in catalog.PROCEDURES:
            return catalog.run(session, database, name.lower(), arguments)
    procedure = session.find([database_name, schema, name])
    if not procedure or procedure.kind != "procedure":
        raise error(2812, ".".join(parts))
    variables, outputs = bind(session, procedure.name, procedure.parameters, arguments)
    with session.nested(procedure.name, variables):
        if not procedure.name.startswith("#"):
            session.database = procedure.database
        return dynamic_sql.run_scope(session, procedure.body, outputs)


def _execute(session, node):
    outcome = invoke(session, node.name, [written_argument(session, argument) for argument in node.arguments])
    variables = session.frame.variables
    for position, returned in outcome.outputs.items():
        variables[node.arguments[position].value.name.lower()].assign(returned.value, returned.type)
    if node.status and outcome.status is not None:
        variables[node.status.lower()].assign(outcome.status, types.INT)
    _end(session, outcome)


def _execute_text(session, node):
    prepared = dynamic_sql.prepare(session, evaluate(node.source, session, types.NVARCHAR_MAX) or "", "")
    _end(session, dynamic_sql.execute(session, prepared, FixedArguments("", [])))


def _end(session, outcome):
    if outcome.status is None:
        session.reply.done(end_token(session), Command.EXECUTE, status=Done.ERROR)
    elif session.frame.depth:
        session.done(Command.EXECUTE)
    else:
        session.reply.add(tokens.return_status(outcome.status))
        session.reply.done(end_token(session), Command.EXECUTE)


STATEMENTS = {"execute": _execute, "execute_text": _execute_text}
