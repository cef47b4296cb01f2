"""Carries out a batch, calls, a transaction request or a bulk load."""

from contextlib import contextmanager
from functools import partial

from ..errors import Ends, SqlError, error
from ..syntax.lexer import Node, split_name
from ..syntax.statements import parse_batch
from ..values.types import MAX
from ..wire import tokens
from ..wire.channel import RESET, RESET_KEEPING_TRANSACTION
from ..wire.fields import require
from ..wire.tokens import Change, Command, Done, Token
from . import calls, interpreter
from .invocation import returned_value
from .session import Frame


def carry_out(session, request, reply):
    with session.instance.lock:
        session.reply, session.run_body = reply, partial(interpreter.run_body, session)
        bulk_target, session.bulk_target = session.bulk_target, None
        require(bulk_target or request.kind != "bulk", 'a bulk load without an "insert bulk" before it')
        with _ending_in_error(session, Token.DONEPROC if request.kind == "rpc" else Token.DONE):
            _check_descriptor(session, request.descriptor)
            _reset_if_asked(session, request.message.status)
            if request.kind == "bulk":
                _run(session,
                     [Node("bulk_load", line=1, target=bulk_target, columns=request.columns, rows=request.rows)])
            elif bulk_target:
                raise error(4022)
            else:
                {"batch": _batch, "rpc": _calls, "transaction": _transaction}[request.kind](session, request)


@contextmanager
def _ending_in_error(session, token, status=0):
    try:
        yield
    except SqlError as fault:
        session.report(fault)
        if fault.ends is Ends.BATCH:
            session.transaction.abort()
        command = Command.EXECUTE if token == Token.DONEPROC else Command.OTHER
        session.reply.done(token, command, status=status | Done.ERROR)


def _check_descriptor(session, descriptor):
    if descriptor not in (None, session.transaction.descriptor):
        raise error(3971, descriptor) if descriptor else error(3989)


def _reset_if_asked(session, status):
    if status & RESET:
        session.transaction.abort()
    if status & (RESET | RESET_KEEPING_TRANSACTION):
        session.reset()
        session.reply.add(tokens.environment_change(Change.RESET, b"", b""))


def _run(session, statements):
    identity, session.frame = session.frame.identity, Frame()
    session.frame.identity = identity
    interpreter.run_body(session, statements)


def _batch(session, request):
    _run(session, parse_batch(request.text, session.options["QUOTED_IDENTIFIER"]))


def _calls(session, request):
    for call in request.calls:
        status = 0 if call is request.calls[-1] else Done.RPC_IN_BATCH
        with _ending_in_error(session, Token.DONEPROC, status):
            outcome = calls.invoke(session, split_name(call.procedure) or [call.procedure], call.arguments,
                                   call.no_metadata)
            if outcome.status is None:
                status |= Done.ERROR
            else:
                _return_values(session, call, outcome)
            session.reply.done(Token.DONEPROC, Command.EXECUTE, status=status)


def _return_values(session, call, outcome):
    reply = session.reply
    reply.add(tokens.return_status(outcome.status))
    # Large objects come last.
    for position in sorted(outcome.outputs,
                           key=lambda position: (call.arguments[position].type.length == MAX, position)):
        argument = call.arguments[position]
        reply.add(reply.dialect.return_value(position, argument.name,
                                             *returned_value(argument, outcome.outputs[position]),
                                             session.database.name))


def _transaction(session, request):
    transaction, name = session.transaction, request.transaction_name
    if request.text == "commit":
        transaction.commit()
    else:
        getattr(transaction, request.text)(name)
    if request.fields["isolation"]:
        session.options["ISOLATION"] = request.fields["isolation"]
    if request.fields["chained"]:
        transaction.begin()
    session.reply.done(Token.DONE, Command.OTHER)
