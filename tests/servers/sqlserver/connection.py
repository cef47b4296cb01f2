"""One client: its requests, their replies and the attentions between them."""

import traceback

from .engine.requests import carry_out
from .errors import Cancelled, Disconnected, ProtocolViolation, error
from .login import log_on
from .wire import requests
from .wire.channel import HEADER, Channel
from .wire.fields import TDS_74, require
from .wire.reply import Reply
from .wire.tokens import Command, Dialect, Done, Token

_FIRST_SESSION_ID = 51
_SESSION_IDS = 30000


class Connection:
    def __init__(self, server, client_socket, number):
        self.server, self.number = server, number
        self.session_id = _FIRST_SESSION_ID + (number - 1) % _SESSION_IDS
        self.channel = Channel(client_socket, self.session_id,
                               lambda from_client, data: server.recording.add(number, from_client, data))
        self.dialect = Dialect(TDS_74, server.settings)
        self.preface = b""  # the last SSPI token, which goes out with the login's acknowledgement
        self._session = None
        self._script = None  # for the request that was received last

    def serve(self):
        try:
            self._session = log_on(self)
            while True:
                self._handle(self.receive())
        except Disconnected:
            pass
        except ProtocolViolation as violation:
            self._reject(str(violation))
        except Exception:
            self._reject("a fault of the stand-in itself: " + traceback.format_exc())
        finally:
            if self._session:
                self._session.close()
            self.channel.close()
            self.server.forget(self)

    def receive(self):
        message = self.channel.read_message()
        collation = (self._session.database if self._session else self.server.instance).collation
        request = requests.Request(message, "malformed")
        try:
            request = requests.decode(message, self.dialect.version, collation)
        finally:
            request.connection = self.number
            request.fields["encrypted"] = int(self.channel.is_encrypted)
            self._script = self.server.note(request)
        return request

    def answer(self, payload, row_ends=()):
        """Sends a whole reply to the request that was received last. `row_ends` are the offsets at which its rows
        end."""
        if self._script:
            self._script.play(self.channel, payload, row_ends)
        else:
            self.channel.write(self.channel.packets(payload))

    def drop(self):
        """From any thread."""
        self.channel.shut_down()
        if script := self._script:
            script.resumed.set()

    def _reject(self, complaint):
        self.server.note_violation(f"connection {self.number}: {complaint}")
        fault = error(4002, complaint)
        try:
            self.channel.write(self.channel.packets(self.dialect.message(fault.number, fault.text, fault.severity)
                                                    + self.dialect.done(Token.DONE, Done.ERROR)))
        except Disconnected:
            pass  # The violation is on record all the same.

    def _handle(self, request):
        require(request.kind not in ("prelogin", "login", "sspi"), f"a {request.kind} message after the login")
        if request.kind in ("attention", "ignored"):
            self._session.bulk_target = None
            status = Done.ATTENTION if request.kind == "attention" else Done.ERROR
            self.answer(self.dialect.done(Token.DONE, status, Command.OTHER))
        elif self._script and self._script.replaces_reply:
            self.answer(b"")
        elif self._script:
            self.answer(*self._collect(request))
        else:
            self._stream(request)

    def _run(self, request, reply):
        carry_out(self._session, request, reply)
        return reply.finish()

    def _collect(self, request):
        """The whole reply and the offsets at which its rows end."""
        sink = _CollectingSink(self.channel)
        payload = sink.whole(self._run(request, Reply(self.dialect, sink)))
        return payload, sink.row_ends()

    def _stream(self, request):
        sink = _PacketSink(self)
        reply = Reply(self.dialect, sink)
        try:
            sink.end(self._run(request, reply))
        except Cancelled:
            acknowledgement = self.dialect.done(Token.DONE, Done.ATTENTION, Command.OTHER)
            if self.server.settings.attention == "joined" and not self._script:
                sink.end(reply.abandon() + acknowledgement)
            else:
                sink.end(reply.abandon() + self.dialect.done(Token.DONE, Done.ERROR, Command.OTHER))
                self.answer(acknowledgement)
        if self._session.is_doomed:
            raise Disconnected


class _PacketSink:
    """Sends packets as they fill, and looks for an attention after each."""

    def __init__(self, connection):
        self._connection, self._channel = connection, connection.channel
        self._buffer = bytearray()

    def send(self, data):
        if self._send_full_packets():
            self.wait(0)
        self._buffer += data

    def push(self):
        self._send_full_packets()
        if self._buffer:
            self._channel.write(self._channel.packet(self._buffer, False))
            self._buffer.clear()

    def wait(self, seconds):
        self._send_full_packets()
        if self._channel.has_input(seconds):
            kind = self._connection.receive().kind
            require(kind == "attention", f"a {kind} message while the reply to the last request is under way")
            raise Cancelled

    def end(self, data):
        self._buffer += data
        self._send_full_packets()
        self._channel.write(self._channel.packet(self._buffer, True))

    def _send_full_packets(self):
        size, any_sent = self._channel.packet_size - HEADER.size, False
        while len(self._buffer) > size:
            self._channel.write(self._channel.packet(self._buffer[:size], False))
            del self._buffer[:size]
            any_sent = True
        return any_sent


class _CollectingSink:
    """Keeps the whole reply for a script to send."""

    def __init__(self, channel):
        self._tokens = []
        self.send, self.wait = self._tokens.append, channel.sleep

    def push(self):
        pass

    def whole(self, last_token):
        return b"".join(self._tokens) + last_token

    def row_ends(self):
        ends, offset = [], 0
        for token in self._tokens:
            offset += len(token)
            if token[0] in (Token.ROW, Token.NBCROW):
                ends.append(offset)
        return ends
