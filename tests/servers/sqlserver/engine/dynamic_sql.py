"""sp_executesql and prepared statements."""

from collections import namedtuple

from ..errors import Ends, SqlError, error
from ..syntax.statements import parse_batch, parse_parameters
from ..wire.tokens import Command
from .invocation import ABORTED, Outcome, bind, unbound_variables
from .queries import compile_query
from .scope import Scope
from .statements import gives_result

Prepared = namedtuple("Prepared", "text parameters statements")
_RETURN_METADATA = 1


def prepare(session, text, declarations):
    parameters = parse_parameters(declarations)
    names = [parameter.name.lower() for parameter in parameters]
    return Prepared(f"({declarations}){text}"[:200], parameters,
                    parse_batch(text, session.options["QUOTED_IDENTIFIER"], names))


def run_scope(session, statements, outputs):
    """Runs a body in the current frame. An error that ends only that frame stops here."""
    try:
        return Outcome(session.run_body(statements), outputs)
    except SqlError as fault:
        if fault.ends is Ends.BATCH or not fault.reported:
            raise
        return ABORTED


def bind_rest(session, prepared, arguments):
    return bind(session, "", prepared.parameters, arguments.all, arguments.taken, prepared.text)


def execute(session, prepared, arguments):
    variables, outputs = bind_rest(session, prepared, arguments)
    with session.nested(variables=variables):
        outcome = run_scope(session, prepared.statements, outputs)
    return outcome if outcome is ABORTED else arguments.outcome(Outcome(session.error_number, outputs))


def remember(session, prepared):
    handle = session.new_prepared_handle()
    session.prepared[handle] = prepared
    return handle


def recall(session, handle):
    if handle not in session.prepared:
        raise error(8179, handle or 0)
    return session.prepared[handle]


def _execute_sql(session, arguments):
    text = arguments.text("@statement")
    return execute(session, prepare(session, text, arguments.text("@params") if arguments.has_more else ""), arguments)


def _take_and_prepare(session, arguments):
    handle, declarations = arguments.output("@handle"), arguments.text("@params")
    return handle, prepare(session, arguments.text("@stmt"), declarations)


def _prepare(session, arguments):
    handle, prepared = _take_and_prepare(session, arguments)
    options = arguments.integer("@options", _RETURN_METADATA)
    arguments.expect_end()
    statements = prepared.statements
    if len(statements) == 1 and (gives_result(statements[0]) or statements[0].kind in ("insert", "update", "delete")):
        with session.nested(variables=unbound_variables(prepared.parameters)):
            session.options["FMTONLY"] = True
            if statements[0].kind != "query":
                session.table(statements[0].table)
            elif options == _RETURN_METADATA:
                query = compile_query(statements[0], Scope(session))
                session.send_result(query.columns, (), Command.SELECT, order=query.order)
    handle.value = remember(session, prepared)
    return arguments.outcome()


def _prepare_and_execute(session, arguments):
    handle, prepared = _take_and_prepare(session, arguments)
    outcome = execute(session, prepared, arguments)
    if outcome is not ABORTED:
        handle.value = remember(session, prepared)
    return outcome


def _execute_prepared(session, arguments):
    return execute(session, recall(session, arguments.integer("@handle")), arguments)


def unprepare(session, arguments):
    handle = arguments.integer("@handle")
    arguments.expect_end()
    recall(session, handle)
    del session.prepared[handle]
    return arguments.outcome()


PROCEDURES = {"sp_executesql": _execute_sql, "sp_prepare": _prepare, "sp_prepexec": _prepare_and_execute,
              "sp_execute": _execute_prepared, "sp_unprepare": unprepare}
