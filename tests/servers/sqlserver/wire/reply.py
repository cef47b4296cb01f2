"""Collects the tokens of a reply and hands them to a sink."""

from collections import deque

from . import tokens
from .tokens import Command, Done, Token

_DONE_TOKENS = (Token.DONE, Token.DONEPROC, Token.DONEINPROC)


class Reply:
    """A sink has `send(data)`, `push()` to send a packet that is not full, and `wait(seconds)`. The first and the
    last raise Cancelled when an attention has arrived; `send` has then taken none of the data."""

    def __init__(self, dialect, sink):
        self.dialect, self.sink = dialect, sink
        self._pending = deque()

    def add(self, token):
        self._pending.append(token)

    def done(self, token, command=Command.NONE, count=None, status=0):
        status |= Done.MORE | (0 if count is None else Done.COUNT)
        self.add(self.dialect.done(token, status, command, count or 0))

    def uncounted_done(self, token, command, count):
        """Under NOCOUNT the number is still there, but not marked as valid."""
        self.add(self.dialect.done(token, Done.MORE, command, count))

    def info(self, number, text, **details):
        self.add(self.dialect.message(number, text, **details))

    def error(self, fault):
        self.add(self.dialect.message(fault.number, fault.text, fault.severity, fault.state, fault.procedure,
                                      fault.line))

    def columns(self, columns, database, browse=False, order=()):
        self.add(self.dialect.column_metadata(columns, database))
        if browse:
            self.add(self.dialect.browse_information(columns))
        if order:
            self.add(tokens.order(order))

    def row_writer(self, columns):
        encode = self.dialect.row_encoder(columns)
        return lambda row: self.add(encode(row))

    def flush(self):
        """Sends all but a last DONE, which may yet turn out to end the reply."""
        while len(self._pending) > 1 or self._pending and self._pending[0][0] not in _DONE_TOKENS:
            self.sink.send(self._pending[0])
            self._pending.popleft()

    def finish(self):
        """Sends the rest but for the final DONE, which it returns."""
        self.flush()
        if not self._pending:
            return self.dialect.done(Token.DONE, 0, Command.OTHER)
        last = self._pending.pop()
        return bytes([last[0], last[1] & ~Done.MORE]) + last[2:]

    def abandon(self):
        """What is still to be sent after an attention: the client must learn of changes to the session."""
        return b"".join(token for token in self._pending if token[0] == Token.ENVCHANGE)
