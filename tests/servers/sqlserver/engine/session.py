"""What the server remembers for one client."""

import itertools
from contextlib import contextmanager

from ..errors import error
from ..values.conversion import convert
from ..wire.tokens import Command, Done, Token
from .transaction import Transaction

FATAL_SEVERITY = 20
_MAX_NESTING = 32
_ROWS_BETWEEN_FLUSHES = 256
_FIRST_CURSOR_HANDLE = 180150003

# As for a client that announces itself as ODBC. Options that are not here can be set, and change nothing.
_DEFAULT_OPTIONS = {"ANSI_NULLS": True, "ANSI_PADDING": True, "ANSI_WARNINGS": True, "CONCAT_NULL_YIELDS_NULL": True,
                    "QUOTED_IDENTIFIER": True, "CURSOR_CLOSE_ON_COMMIT": False, "FMTONLY": False,
                    "IMPLICIT_TRANSACTIONS": False, "NOCOUNT": False, "NO_BROWSETABLE": False, "XACT_ABORT": False,
                    "ISOLATION": 2, "LOCK_TIMEOUT": -1, "ROWCOUNT": 0}


class Variable:
    def __init__(self, sql_type, value=None):
        self.type, self.value = sql_type, value

    def assign(self, value, source):
        self.value = convert(value, source, self.type)


class Frame:
    """The names of one batch, procedure or trigger, in lower case."""

    def __init__(self, procedure="", variables=None, depth=0):
        self.procedure, self.variables, self.depth = procedure, variables or {}, depth
        self.tables = {}  # table variables, and a trigger's "inserted" and "deleted"
        self.identity = None


class Session:
    def __init__(self, instance, session_id, database, user, login_fields):
        self.instance, self.id, self.user, self.login_fields = instance, session_id, user, login_fields
        self._login_database = database
        self.transaction = Transaction(self)
        self.reply = None  # to the request that is running
        self.run_body = None  # how statements run the body of a procedure or trigger, which holds statements again
        self.frame = Frame()
        self.new_prepared_handle = itertools.count(1).__next__
        self.new_cursor_handle = itertools.count(_FIRST_CURSOR_HANDLE, 2).__next__
        self.is_doomed = False  # by an error so severe that the connection ends
        self.open_try_blocks = 0
        self.caught = None  # the error that a CATCH block is handling
        self.reset()

    def reset(self):
        self.database = self._login_database
        self.options = dict(_DEFAULT_OPTIONS)
        self.temporary_tables, self.prepared, self.cursors = {}, {}, {}
        self.row_count = self.error_number = 0
        self.identity = None
        self.identity_insert = None  # the table for which it is on
        self.bulk_target = None  # the "insert bulk" statement whose rows are due

    def close(self):
        with self.instance.lock:
            self.reply = None
            self.transaction.abort()

    # Names.

    def database_named(self, name):
        return self.instance.databases.get(name.lower()) if name else self.database

    def find(self, parts, follow_synonym=True):
        """The object with this dotted name, or None."""
        database_name, schema, name = ["", "", *(part.lower() for part in parts)][-3:]
        if name.startswith("#"):
            return self.temporary_tables.get(name)
        if len(parts) == 1 and name in self.frame.tables:
            return self.frame.tables[name]
        database = self.database_named(database_name)
        found = database and database.objects.get((schema or "dbo", name))
        return self.find(found.target, False) if found and found.kind == "synonym" and follow_synonym else found

    def table(self, parts):
        table = self.find(parts)
        if not table or table.kind != "table":
            raise error(208, ".".join(parts))
        return table

    @contextmanager
    def nested(self, procedure="", variables=None):
        """The scope of a procedure or of dynamic SQL: its options, database and temporary tables end with it."""
        if self.frame.depth == _MAX_NESTING:
            raise error(217)
        frame, options, database, tables = self.frame, self.options, self.database, set(self.temporary_tables)
        self.frame, self.options = Frame(procedure, variables, frame.depth + 1), dict(options)
        try:
            yield
        finally:
            self.frame, self.options, self.database = frame, options, database
            for name in set(self.temporary_tables) - tables:
                del self.temporary_tables[name]

    # The reply.

    @property
    def _done_token(self):
        return Token.DONEINPROC if self.frame.depth else Token.DONE

    def done(self, command, count=None, is_result=False):
        """Ends a statement."""
        if count is not None:
            self.row_count = count
        if not self.options["NOCOUNT"]:
            self.reply.done(self._done_token, command, count)
        elif is_result or not self.frame.depth:
            self.reply.uncounted_done(self._done_token, command, count or 0)

    def report(self, fault):
        """Sends an error to the client, unless that is done already."""
        if not fault.reported:
            fault.reported = True
            self.error_number = fault.number
            self.is_doomed |= fault.severity >= FATAL_SEVERITY
            self.reply.error(fault)

    def failed(self, command=Command.OTHER):
        self.reply.done(self._done_token, command, status=Done.ERROR)

    def send_result(self, columns, rows, command=Command.SELECT, browse=False, order=()):
        self.reply.columns(columns, self.database.name, browse or self.options["NO_BROWSETABLE"], order)
        self.send_rows(columns, rows, command)

    def send_rows(self, columns, rows, command=Command.SELECT):
        write, count = self.reply.row_writer(columns), 0
        for count, row in enumerate(rows, 1):
            write(row)
            if count % _ROWS_BETWEEN_FLUSHES == 0:
                self.flush()
        self.done(command, count, is_result=True)

    def limited(self, rows):
        """As many as SET ROWCOUNT allows."""
        return itertools.islice(rows, self.options["ROWCOUNT"] or None)

    @contextmanager
    def _unlocked(self):
        self.instance.lock.release()
        try:
            yield
        finally:
            self.instance.lock.acquire()

    def flush(self, at_once=False):
        with self._unlocked():
            self.reply.flush()
            if at_once:
                self.reply.sink.push()

    def wait(self, seconds):
        """Lets other sessions run. An attention raises Cancelled."""
        with self._unlocked():
            self.reply.flush()
            self.reply.sink.wait(seconds)
