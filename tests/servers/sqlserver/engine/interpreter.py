"""Runs statements one after another, and decides how much an error cuts short."""

import itertools

from ..errors import Ends, SqlError, error
from ..values import types
from ..wire.tokens import Command
from . import calls
from . import statements as simple
from .expressions import compile_condition, evaluate
from .scope import Scope
from .session import FATAL_SEVERITY
from .transaction import Blocked

_SECONDS_BETWEEN_TRIES = 0.01
_MODIFICATIONS = {"insert": Command.INSERT, "update": Command.UPDATE, "delete": Command.DELETE,
                  "bulk_load": Command.BULK_INSERT}
_COMMANDS = {**_MODIFICATIONS, "query": Command.SELECT, "raiserror": Command.RAISERROR}
_SKIPPED_UNDER_FMTONLY = ("create", "alter", "drop", "truncate", "begin", "commit", "rollback", "save", "waitfor",
                          "print", "raiserror", "throw", "while", "return")


class _Return(Exception):
    pass


class _Break(Exception):
    pass


class _Continue(Exception):
    pass


def run_body(session, statements):
    """Runs a batch or a procedure in the current frame, and gives its return status."""
    simple.declare_variables(session, statements)
    try:
        _run_all(session, statements)
    except _Return as returned:
        return returned.args[0]
    return 0


def _run_all(session, statements):
    for node in statements:
        if not (session.options["FMTONLY"] and node.kind.startswith(_SKIPPED_UNDER_FMTONLY)):
            _run(session, node)
            session.flush()


def _run(session, node):
    try:
        if node.kind in _CONTROL_FLOW:
            _CONTROL_FLOW[node.kind](session, node)
        elif node.kind in calls.STATEMENTS:
            calls.STATEMENTS[node.kind](session, node)
        else:
            _run_atomically(session, node)
            session.error_number = 0
    except SqlError as fault:
        _handle(session, node, fault)


def _run_atomically(session, node):
    for tries in itertools.count():
        try:
            with session.transaction.statement():
                return simple.run(session, node)
        except Blocked:
            if 0 <= session.options["LOCK_TIMEOUT"] <= tries * _SECONDS_BETWEEN_TRIES * 1000:
                raise error(1222) from None
            session.wait(_SECONDS_BETWEEN_TRIES)


def _handle(session, node, fault):
    if fault.reported:
        raise fault
    if not fault.procedure:
        fault.line, fault.procedure = max(node.line, fault.line), session.frame.procedure
    if session.open_try_blocks and fault.severity < FATAL_SEVERITY:
        raise fault
    if session.options["XACT_ABORT"] and node.kind != "raiserror" or fault.severity >= FATAL_SEVERITY:
        fault.ends = Ends.BATCH
    session.report(fault)
    if fault.ends is not Ends.STATEMENT:
        raise fault
    if node.kind in _MODIFICATIONS:
        session.reply.info(3621, "The statement has been terminated.", state=0, line=node.line)
    session.row_count = 0
    session.failed(_COMMANDS.get(node.kind, Command.OTHER))


def _holds(session, condition):
    outcome = compile_condition(condition, Scope(session))(())
    session.done(Command.CONDITION)
    return outcome


def _if(session, node):
    if session.options["FMTONLY"]:
        _run_all(session, node.then + node.otherwise)
    else:
        _run_all(session, node.then if _holds(session, node.condition) else node.otherwise)


def _while(session, node):
    while _holds(session, node.condition):
        session.wait(0)
        try:
            _run_all(session, node.body)
        except _Break:
            break
        except _Continue:
            pass


def _try(session, node):
    session.done(Command.BEGIN_TRY)
    session.open_try_blocks += 1
    try:
        _run_all(session, node.body)
        return
    except SqlError as fault:
        if fault.reported:
            raise
        previous, session.caught = session.caught, fault
    finally:
        session.open_try_blocks -= 1
    session.done(Command.BEGIN_CATCH)
    try:
        _run_all(session, node.handler)
    finally:
        session.caught = previous
    session.done(Command.END_CATCH)


def _return(session, node):
    status = evaluate(node.value, session, types.INT) if node.value else 0
    if node.value:
        session.done(Command.SELECT, 1)
    else:
        session.done(Command.RETURN)
    raise _Return(status or 0)


def _jump(_session, node):
    raise _Break if node.kind == "break" else _Continue


_CONTROL_FLOW = {"block": lambda session, node: _run_all(session, node.body), "if": _if, "while": _while, "try": _try,
                 "return": _return, "break": _jump, "continue": _jump}
