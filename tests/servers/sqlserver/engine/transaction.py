"""A session's transaction."""

from contextlib import contextmanager

from ..errors import error
from ..wire.fields import TDS_72
from ..wire.tokens import Change, environment_change


class Blocked(Exception):
    """The statement needs a row that another session's open transaction has changed."""


class Transaction:
    def __init__(self, session):
        self._session = session
        self.depth = 0
        self.descriptor = 0
        self._name = ""
        self._undo = []
        self._savepoints = {}
        self._open_statements = 0

    def on_rollback(self, action):
        self._undo.append(action)

    @contextmanager
    def statement(self):
        """What is done inside is done whole or not at all, and committed unless a transaction is open."""
        mark = len(self._undo)
        self._open_statements += 1
        try:
            yield
        except BaseException:
            self._undo_to(mark)
            raise
        finally:
            self._open_statements -= 1
        if not self.depth and not self._open_statements:
            self._make_permanent()

    def begin_implicitly(self):
        options = self._session.options
        if options["IMPLICIT_TRANSACTIONS"] and not self.depth and not options["FMTONLY"]:
            self.begin()

    def begin(self, name=""):
        self.depth += 1
        if self.depth == 1:
            self._name = name
            self.descriptor = self._session.id << 32 | self._session.instance.new_id()
            self._announce(Change.BEGIN, self.descriptor.to_bytes(8, "little"), b"")

    def commit(self):
        if not self.depth:
            raise error(3902)
        self.depth -= 1
        if not self.depth:
            self._make_permanent()
            self._end(Change.COMMIT)

    def save(self, name):
        if not self.depth:
            raise error(628)
        self._savepoints[name] = len(self._undo)

    def rollback(self, name=""):
        if not self.depth:
            raise error(3903)
        if name in self._savepoints:
            self._undo_to(self._savepoints[name])
        elif name in ("", self._name):
            self.abort()
        else:
            raise error(6401, name)

    def abort(self):
        self._undo_to(0)
        if self.depth:
            self._end(Change.ROLLBACK)

    def _undo_to(self, mark):
        while len(self._undo) > mark:
            self._undo.pop()()

    def _make_permanent(self):
        if self._undo:
            self._session.instance.storage.commit(self._session.id)
            self._undo.clear()

    def _end(self, change):
        self._announce(change, b"", self.descriptor.to_bytes(8, "little"))
        self.depth = self.descriptor = 0
        self._savepoints.clear()
        if self._session.options["CURSOR_CLOSE_ON_COMMIT"]:
            self._session.cursors.clear()

    def _announce(self, change, new, old):
        reply = self._session.reply
        if reply and reply.dialect.version >= TDS_72:
            reply.add(environment_change(change, new, old))
