"""The procedures through which a client works a server cursor."""

from ..errors import error, unsupported
from ..wire import tokens
from ..wire.tokens import Command
from . import dynamic_sql
from .cursors import Cursor, Fetch, Scroll, cursor_columns, granted
from .invocation import Outcome, bind, unbound_variables, written_argument
from .queries import compile_query
from .scope import Scope
from .statements import gives_result

_SCROLL_TYPE, _PARAMETERIZED = 0x1F, 0x1000
_CONCURRENCY, _ALLOW_DIRECT = 0x0F, 0x2000
_OPTION_NAME = 2
_EXECUTED_DIRECTLY = 16954
_DEFAULT_ROWSET = 20


class _Options:
    """The scroll and concurrency options, which go back as they were granted."""

    def __init__(self, arguments):
        self._scroll = arguments.output("@scrollopt", Scroll.KEYSET)
        self._concurrency = arguments.output("@ccopt", 4)
        scroll, concurrency = self._scroll.value or 0, self._concurrency.value or 0
        if scroll & _SCROLL_TYPE not in list(Scroll):
            raise error(16902, arguments.procedure, "scrollopt")
        if concurrency & _CONCURRENCY not in (1, 2, 4, 8):
            raise error(16902, arguments.procedure, "ccopt")
        self.wanted = Scroll(scroll & _SCROLL_TYPE), concurrency & _CONCURRENCY
        self.parameterized, self.allow_direct = scroll & _PARAMETERIZED, concurrency & _ALLOW_DIRECT

    def grant(self, scroll, concurrency):
        self._scroll.value, self._concurrency.value = int(scroll), concurrency


def _single_query(session, statements):
    """A cursor stands on one SELECT, or on the call of a procedure that is one SELECT."""
    while len(statements) == 1 and statements[0].kind in ("block", "execute"):
        node = statements[0]
        if node.kind == "block":
            statements = node.body
            continue
        procedure = session.find(node.name)
        if not procedure or procedure.kind != "procedure":
            return None
        arguments = [written_argument(session, argument) for argument in node.arguments]
        session.frame.variables, _ = bind(session, procedure.name, procedure.parameters, arguments)
        statements = procedure.body
    is_query = len(statements) == 1 and gives_result(statements[0])
    return compile_query(statements[0], Scope(session)) if is_query else None


def _open(session, prepared, arguments, handle, options, row_count):
    variables, outputs = dynamic_sql.bind_rest(session, prepared, arguments)
    with session.nested(variables=variables):
        if query := _single_query(session, prepared.statements):
            cursor = Cursor(session, query, *options.wanted)
            handle.value, row_count.value = session.new_cursor_handle(), cursor.row_count
            session.cursors[handle.value] = cursor
            options.grant(cursor.scroll, cursor.concurrency)
            _describe(session, query)
            return arguments.outcome(Outcome(0, outputs))
    if not options.allow_direct:
        raise error(16937)
    handle.value = row_count.value = 0
    session.reply.info(_EXECUTED_DIRECTLY, "Executing SQL directly; no cursor.")
    return dynamic_sql.execute(session, prepared, arguments)


def _describe(session, query):
    session.reply.columns(cursor_columns(query), session.database.name, browse=True)
    session.done(Command.SELECT, is_result=True)


def _cursor_open(session, arguments):
    handle, text, options = arguments.output("@cursor"), arguments.text("@stmt"), _Options(arguments)
    row_count = arguments.output("@rowcount", 0)
    prepared = dynamic_sql.prepare(session, text, arguments.text("@paramdef") if options.parameterized else "")
    return _open(session, prepared, arguments, handle, options, row_count)


def _take_and_prepare(session, arguments):
    declarations = arguments.text("@params")
    return dynamic_sql.prepare(session, arguments.text("@stmt"), declarations)


def _check_parameterized(prepared, options, arguments):
    if prepared.parameters and not options.parameterized:
        raise error(16902, arguments.procedure, "scrollopt")


def _cursor_prepare(session, arguments):
    handle, prepared = arguments.output("@handle"), _take_and_prepare(session, arguments)
    wants_metadata, options = arguments.integer("@options"), _Options(arguments)
    arguments.expect_end()
    _check_parameterized(prepared, options, arguments)
    with session.nested(variables=unbound_variables(prepared.parameters)):
        session.options["FMTONLY"] = True
        if query := _single_query(session, prepared.statements):
            options.grant(*granted(query, *options.wanted))
            if wants_metadata:
                _describe(session, query)
    handle.value = dynamic_sql.remember(session, prepared)
    return arguments.outcome()


def _cursor_execute(session, arguments):
    prepared = dynamic_sql.recall(session, arguments.integer("@handle"))
    handle, options = arguments.output("@cursor"), _Options(arguments)
    return _open(session, prepared, arguments, handle, options, arguments.output("@rowcount", 0))


def _cursor_prepare_and_execute(session, arguments):
    prepared_handle, handle = arguments.output("@handle"), arguments.output("@cursor")
    prepared, options = _take_and_prepare(session, arguments), _Options(arguments)
    _check_parameterized(prepared, options, arguments)
    outcome = _open(session, prepared, arguments, handle, options, arguments.output("@rowcount", 0))
    prepared_handle.value = dynamic_sql.remember(session, prepared)
    return outcome


def _take_handle(session, arguments):
    handle = arguments.integer("@cursor")
    if handle not in session.cursors:
        raise error(16909, arguments.procedure, handle or 0)
    return handle


def _cursor_fetch(session, arguments):
    cursor = session.cursors[_take_handle(session, arguments)]
    how, number = arguments.integer("@fetchtype", Fetch.NEXT), arguments.integer("@rownum", 0)
    count = arguments.integer("@nrows", _DEFAULT_ROWSET)
    arguments.expect_end()
    if how not in list(Fetch) or count is None or count < 0:
        raise error(16902, arguments.procedure, "nrows" if how in list(Fetch) else "fetchtype")
    rows = cursor.fetch(Fetch(how), number or 0, count)
    if arguments.no_metadata:
        session.reply.add(tokens.NO_METADATA)
    else:
        session.reply.columns(cursor.columns, session.database.name, browse=True)
    with session.nested():
        session.send_rows(cursor.columns, rows)
    return arguments.outcome()


def _cursor_option(session, arguments):
    cursor = session.cursors[_take_handle(session, arguments)]
    if arguments.integer("@code") != _OPTION_NAME:
        raise unsupported("any cursor option but the name")
    cursor.name = arguments.text("@value")
    arguments.expect_end()
    return arguments.outcome()


def _cursor_close(session, arguments):
    handle = _take_handle(session, arguments)
    arguments.expect_end()
    del session.cursors[handle]
    return arguments.outcome()


PROCEDURES = {"sp_cursoropen": _cursor_open, "sp_cursorprepare": _cursor_prepare, "sp_cursorexecute": _cursor_execute,
              "sp_cursorprepexec": _cursor_prepare_and_execute, "sp_cursorunprepare": dynamic_sql.unprepare,
              "sp_cursorfetch": _cursor_fetch, "sp_cursoroption": _cursor_option, "sp_cursorclose": _cursor_close}
