"""One client's connection: the TNS connect phase, then messages dispatched until the client leaves."""

import select
import socket
import ssl
import struct
import time

from . import logon, replies, services, statements
from .profiles import PROFILES, with_version
from .wire import (ACCEPT, CONNECT, DATA, END_OF_SESSION, LARGE_LENGTH_VERSION, MARKER, MORE_DATA, REDIRECT, REFUSE,
                   RESEND, COMPRESSED, Disconnected, Malformed, Reader, SealBroken, Writer, data_packets, packet)

_BREAK, _RESET = 1, 2
# Clients of TNS 315 and later interrupt a call with this MARKER, which the server takes as a break.
_INTERRUPT = 3
_PIGGYBACK, _CLOSE_CURSORS = 17, 0x69
# Calls of the recorded desktop client of 10.2 that name its session by the id and serial number of its logon: one
# that gives them back (0x54), and one that it lets ride in front of its logoff (0x6B).
_SESSION_ID, _SESSION_NAMED = 0x54, 0x6B
_SESSION_ID_MODE = 1
_COMMITTED_CALL_VALUE = 5
_END_OF_REQUEST = 0x0800
_DEFAULT_TNS = {"old": 310, "10.1": 312, "10g": 312, "11g": 313, "12c": 315}
# The largest packet before the ACCEPT has said otherwise: a CONNECT, or the DATA packet of its descriptor.
_CONNECT_SDU = 8192
_SECONDS_BETWEEN_WRITES = 0.002
_SECONDS_BETWEEN_HEARING = 0.02

class Interrupted(Exception):
    """A break ended a call that was running: the break and reset have been exchanged."""


SESSION_CALLS = {0x09: "logoff", 0x0C: "autocommitOn", 0x0D: "autocommitOff", 0x0E: "commit", 0x0F: "rollback"}


class Connection:
    def __init__(self, server, sock, number):
        self.server, self.sock, self.number = server, sock, number
        self.settings = server.settings.copy()
        self.profile = PROFILES[self.settings.profile]
        if self.settings.version:
            self.profile = with_version(self.profile, self.settings.version)
        self.peer = replies.Peer()
        self.peer.echoes_sequence = self.profile.recorded
        self.peer.call_value = 1 if self.profile.recorded else 0
        self.hardware_order = ">"
        self.sdu, self.large, self.version = _CONNECT_SDU, False, 0
        self.negotiation = services.Negotiation(self.settings, self.profile)
        self.transform = None
        self.level, self.logon, self.charset = None, None, 0
        # The client's compile-time capabilities, as its Set Datatypes gave them.
        self.client_caps = b""
        self.logged_on = self.authenticated_by_token = False
        # The functions that the server knows, by code; each reads its request and answers it.
        self.functions = {0x3B: self._version, 0x76: self._auth, 0x73: self._auth_password}
        for code in SESSION_CALLS:
            self.functions[code] = self._session_call
        # The calls that may ride in front of another, without a reply of their own.
        self.piggybacks = {}
        if self.profile.recorded:
            self.functions[_SESSION_ID] = self._session_id_call
            self.piggybacks[_SESSION_NAMED] = self._session_named
        # A call whose reply waits for a further message of the client (the bind values after an I/O vector).
        self.awaiting = None
        self.statements = statements.Statements(self)

    # Serving.

    def serve(self):
        try:
            if self.settings.certificate and self.settings.tls != "resend":
                self._start_tls()
            if self._connect_phase():
                while self._serve_message():
                    pass
        except Malformed as fault:
            self.server.note_violation(f"connection {self.number}: {fault}")
            self._note("malformed", str(fault))
            if not isinstance(fault, SealBroken):
                self._answer_malformed()
        except (Disconnected, OSError, ssl.SSLError):
            pass
        except Exception as fault:  # A fault of the stand-in's own, which the test must hear of.
            self.server.note_violation(f"connection {self.number}: the stand-in failed: {fault!r}")
        finally:
            try:
                self.sock.close()
            finally:
                self.server.forget(self)

    def _start_tls(self):
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(self.settings.certificate, self.settings.key or None)
        self.sock = context.wrap_socket(self.sock, server_side=True)

    def drop(self):
        try:
            self.sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass

    def _answer_malformed(self):
        if self.version:
            try:
                self._send_message(replies.status(self.peer, 3120))
            except OSError:
                pass

    # Packets.

    def _read_exactly(self, count):
        data = b""
        while len(data) < count:
            piece = self.sock.recv(count - len(data))
            if not piece:
                raise Disconnected
            data += piece
        return data

    def _read_packet(self):
        head = self._read_exactly(8)
        length = struct.unpack(">I" if self.large else ">H", head[:4] if self.large else head[:2])[0]
        if length < 8:
            raise Malformed(f"a packet of length {length}")
        if length > self.sdu:
            raise Malformed(f"a packet of {length} bytes exceeds the SDU of {self.sdu}")
        whole = head + self._read_exactly(length - 8)
        self.server.recording.add(self.number, True, whole)
        return whole[4], whole[5], whole[8:]

    def _write(self, data):
        self.server.recording.add(self.number, False, data)
        self.sock.sendall(data)

    def _packets(self, payload, most=0):
        return data_packets(payload, self.sdu, self.large, most, self.transform)

    def _send_message(self, payload, most=0):
        self._write(b"".join(self._packets(payload, most)))

    def _read_message(self):
        """The TTC bytes of the next message; markers and the end of the session are dealt with on the way."""
        parts = []
        while True:
            kind, _, body = self._read_packet()
            if kind == MARKER:
                self._client_marker(body)
                if parts:
                    raise Malformed("a MARKER interrupts a request")
                continue
            if kind != DATA:
                raise Malformed(f"a packet of type {kind} after the ACCEPT")
            if len(body) < 2:
                raise Malformed("a DATA packet without data flags")
            flags = struct.unpack(">H", body[:2])[0]
            if flags & END_OF_SESSION:
                self._note("detach")
                raise Disconnected
            # Clients of TNS 315 and later mark the end of each request.
            if flags & ~(MORE_DATA | (_END_OF_REQUEST if self.large else 0)):
                raise Malformed(f"a DATA packet with the data flags {flags:#06x}")
            data = body[2:]
            if self.transform and data:
                data = self.transform.open(data)
            parts.append(data)
            if not flags & MORE_DATA:
                message = b"".join(parts)
                if not message:
                    continue
                return message

    def _client_marker(self, body):
        if len(body) != 3 or body[1] != 0 or body[2] not in self._markers():
            raise Malformed(f"a MARKER of {body.hex()}")
        self._note("marker", "reset" if body[2] == _RESET else "break", {"kind": body[0], "value": body[2]})
        if body[2] == _RESET:
            raise Malformed("a reset MARKER that no break asked for")
        self.awaiting = None  # a call that waited for more of the client is cancelled
        self._break_and_reset()
        self._send_message(replies.status(self.peer, 1013))

    def negotiated(self, index, bit):
        """Whether both the client's compile-time capabilities and the server's have this bit."""
        server = logon.server_caps(self.settings, self.profile)
        return all(len(caps) > index and caps[index] & bit for caps in (self.client_caps, server))

    def _markers(self):
        """The values of the MARKERs that the client may send: break and reset, and its interrupt from TNS 315 on
        (a break, as its first and its third)."""
        return (_BREAK, _RESET, _INTERRUPT) if self.large else (_BREAK, _RESET)

    def _break_and_reset(self):
        """Interrupts with a break, waits for the client's reset and answers it. A client answers the break only
        when it reads it, which may be after it has sent a request of its own (a call that went out behind its
        break, or behind a reply that came before the break arrived): what it sends in between is not carried out
        but dropped, as a break drops it, and noted as `discarded`."""
        self._write(packet(MARKER, b"\x01\x00\x01", self.large))
        while True:
            kind, _, body = self._read_packet()
            if kind == MARKER:
                if len(body) != 3 or body[1] != 0 or body[2] not in self._markers():
                    raise Malformed(f"a MARKER of {body.hex()}")
                if body[2] == _RESET:
                    self._note("marker", "reset", {"kind": body[0], "value": _RESET})
                    break
                # A further break while the reset is awaited asks for nothing new, but a test may count it.
                self._note("marker", "break", {"kind": body[0], "value": body[2]})
                continue
            if kind != DATA or len(body) < 2:
                raise Malformed(f"a packet of type {kind} where the reset MARKER belongs")
            if struct.unpack(">H", body[:2])[0] & END_OF_SESSION:
                self._note("detach")
                raise Disconnected
            self._note("discarded", "", {"bytes": len(body) - 2}, body[2:])
        if self.transform:
            self.transform.reset()
        self._write(packet(MARKER, b"\x01\x00\x02", self.large))

    def break_before_reply(self):
        """A break and at once its reset, in front of a reply, as the recorded 10.2 server failed a describe; the reply
        follows once the client has answered with its own reset, which must be the next thing that it sends."""
        self._write(packet(MARKER, bytes([1, 0, _BREAK]), self.large))
        self._write(packet(MARKER, bytes([1, 0, _RESET]), self.large))
        kind, _, body = self._read_packet()
        if kind != MARKER or body != bytes([1, 0, _RESET]):
            raise Malformed(f"a packet of type {kind} ({body[:16].hex()}) where the reset MARKER belongs")
        self._note("marker", "reset", {"kind": body[0], "value": _RESET})
        if self.transform:
            self.transform.reset()

    def _note(self, kind, text="", fields=None, payload=b""):
        return self.server.note(logon.Request(self.number, kind, text, fields, payload))

    # The connect phase.

    def _connect_phase(self):
        resends = 0
        while True:
            kind, flags, body = self._read_packet()
            if kind != CONNECT:
                raise Malformed(f"a packet of type {kind} before CONNECT")
            fields, descriptor = self._read_connect(body)
            script = self._note("connect", descriptor.decode("latin-1"), fields, body)
            if script and script.replaces_reply:
                script.play(self, b"")
                return False
            if self.settings.refuse:
                text = self.settings.refuse.encode()
                self._reply_packet(script, packet(REFUSE, b"\x22\x00" + struct.pack(">H", len(text)) + text))
                return False
            if self.settings.redirect or self.settings.redirect_text:
                host, _, port = self.settings.redirect.rpartition(":")
                text = (self.settings.redirect_text or
                        f"(ADDRESS=(PROTOCOL=TCP)(HOST={host})(PORT={port}))").encode()
                self._reply_packet(script, packet(REDIRECT, struct.pack(">H", len(text)) + text))
                return False
            tls_due = self.settings.tls == "resend" and not isinstance(self.sock, ssl.SSLSocket)
            if resends < self.settings.resend or tls_due:
                resends += 1
                self._reply_packet(script, packet(RESEND, b"", flags=self.settings.resend_flags))
                if tls_due:
                    self._start_tls()
                continue
            self._reply_packet(script, self._accept(fields))
            return True

    def _reply_packet(self, script, data):
        if script:
            script.play(self, b"", data)
        else:
            self._write(data)

    def _read_connect(self, body):
        r = Reader(body)
        version, lowest, options, sdu, tdu, characteristics = (r.ub2("CONNECT") for _ in range(6))
        r.ub2("the line turnaround")
        # The value 1 in the client's own byte order.
        hardware = r.ub2("the hardware byte order")
        if hardware not in (0x0001, 0x0100):
            raise Malformed(f"CONNECT gives the value 1 in hardware as {hardware:#06x}")
        self.hardware_order = "<" if hardware == 0x0100 else ">"
        length, offset = r.ub2("the connect data length"), r.ub2("the connect data offset")
        r.take(4, "the largest receivable connect data")
        flags0, flags1 = r.ub1("connect flags 0"), r.ub1("connect flags 1")
        if lowest > version or lowest < 300:
            raise Malformed(f"CONNECT versions {version} and {lowest}")
        if offset < 34:
            raise Malformed(f"CONNECT data at offset {offset}")
        fields = {"version": version, "lowest": lowest, "options": f"{options:04x}", "sdu": sdu, "tdu": tdu,
                  "characteristics": f"{characteristics:04x}", "flags0": f"{flags0:02x}", "flags1": f"{flags1:02x}",
                  "offset": offset, "inData": 0}
        if version >= LARGE_LENGTH_VERSION and len(body) >= 58:
            fields["sdu"] = struct.unpack(">I", body[50:54])[0]
        end = 8 + len(body)
        if end > offset:
            descriptor = body[offset - 8:]
            if len(descriptor) != length:
                raise Malformed(f"CONNECT carries {len(descriptor)} bytes of connect data and announces {length}")
        else:
            if end != offset:
                raise Malformed(f"a CONNECT of {end} bytes gives its data the offset {offset}")
            kind, _, data = self._read_packet()
            if kind != DATA or data[:2] != b"\0\0" or len(data) != 2 + length:
                raise Malformed("the connect data that follows CONNECT is not one DATA packet of its length")
            descriptor = data[2:]
            fields["inData"] = 1
        return fields, descriptor

    def _accept(self, fields):
        """The ACCEPT; from here on the connection speaks the version and the SDU that it names."""
        tns = self.settings.tns or _DEFAULT_TNS[self.settings.profile]
        version = min(fields["version"], tns)
        sdu = self.settings.accept_sdu or min(fields["sdu"] or 2048, self.settings.sdu)
        options = int(fields["options"], 16)
        if version >= LARGE_LENGTH_VERSION:
            # The sizes move to 32-bit fields after the header's end; the transport unit is 2 MB.
            body = struct.pack(">HHHHHHHBB", version, options, 0, 0, 0x0100, 0, 41, 0x41, 0x41) + bytes(8)
            body += struct.pack(">IIB", sdu, 0x200000, 0)
        else:
            body = struct.pack(">HHHHHHHBB", version, options, min(sdu, 0xFFFF), 0x7FFF, 0x0100, 0, 32, 0x41, 0x41)
            body += bytes(8)
        self.version = version
        self.large = self.negotiation.newer = version >= LARGE_LENGTH_VERSION
        if self.large:
            # Such clients take every reply in the layout of a 12c server from the start.
            self.peer.version_number, self.peer.always_extended = self.profile.version_number, True
        elif self.profile.recorded:
            # The recorded 10.2 server lays its replies out for its own version before the client has asked it.
            self.peer.version_number = self.profile.version_number
        # The client keeps its SDU within these bounds whatever the ACCEPT says.
        self.sdu = sdu if self.large else max(512, min(sdu, 16384))
        return packet(ACCEPT, body)

    # Messages.

    def _serve_message(self, message=None):
        if message is None:
            message = self._read_message()
        if message[0] == _PIGGYBACK and (self.large or self.piggybacks):
            return self._serve_message(self._piggyback(message))
        if self.awaiting:
            handler, self.awaiting = self.awaiting, None
            return handler(message)
        reader = Reader(message, 1, self.peer.integers)
        kind = message[0]
        if message[:4] == services.MAGIC:
            return self._services(message)
        if kind == 1:
            fields, banner = logon.protocol_request(reader)
            return self._answer(self._note("protocol", banner, fields, message),
                                lambda: logon.protocol_answer(self.settings, self.profile))
        if kind == 2:
            fields, answer_data = logon.datatypes_request(reader)
            self.level, self.charset = fields["level"], fields["charset"]
            self.client_caps = bytes.fromhex(fields["caps"])
            self.peer.text_codec = self._charset_codec()
            self.peer.chunked = bool(fields["flags"] & 2)
            if fields["fullWidth"]:
                self.peer.integers = self.hardware_order
            # Status records carry a flags word first when the client, as it decides, expects one.
            server = logon.server_caps(self.settings, self.profile)
            expected = self.level != 8 and bool(self.negotiation.encryption) and len(server) > 15 and server[15] & 1
            self.peer.extended_status = self.peer.always_extended or bool(expected)
            return self._answer(self._note("datatypes", "", fields, message),
                                lambda: logon.datatypes_answer(*answer_data))
        if kind == 3:
            function = reader.ub1("the function code")
            self.peer.sequence = reader.ub1("the sequence number")
            handler = self.functions.get(function)
            if handler is None:
                script = self._note("call", f"function 0x{function:02x}", {"function": function}, message)
                return self._answer(script, lambda: replies.status(self.peer, 3115))
            return handler(function, reader, message)
        raise Malformed(f"a message of type {kind}")

    def _piggyback(self, message):
        """A call without a reply of its own that rides in front of the next: from clients of TNS 315 on, the cursors
        that the client has released (0x69), which are closed; in the `10g` profile the recorded client's 0x6B. Gives
        the message that follows it."""
        reader = Reader(message, 1, self.peer.integers)
        function = reader.ub1("the function code")
        reader.ub1("the sequence number")
        handler = self._close_cursors if self.large and function == _CLOSE_CURSORS else self.piggybacks.get(function)
        if handler is None:
            raise Malformed(f"a piggybacked call {message[:3].hex()}")
        handler(function, reader, message)
        if not reader.left():
            raise Malformed("a piggybacked call that no call follows")
        return message[reader.at:]

    def _close_cursors(self, function, reader, message):
        if reader.ub1("the cursors' presence") != 1:
            raise Malformed(f"a piggybacked call {message[:3].hex()} without its cursors")
        numbers = [reader.ub4v("a cursor") for _ in range(reader.ub4v("the cursor count"))]
        self._note("call", "closeCursors", {"function": function, "cursors": " ".join(map(str, numbers))},
                   message[:reader.at])
        for number in numbers:
            self.statements.cursors.pop(number, None)

    def session_id(self):
        """The id and serial number of the connection's session, as its logon gives them."""
        return (self.settings.session_id or 100 + self.number, self.settings.serial_number or 7000 + self.number)

    def _named_session(self, reader, what):
        """The session that a call of the recorded client names, by its id and then its serial number in 16 bits;
        it must be the client's own."""
        if reader.integers is COMPRESSED:
            raise Malformed(f"{what} from a client that compresses its numbers")
        named = (reader.ub4v(f"the session id of {what}"), reader.ub2v(f"the serial number of {what}"))
        if not self.logged_on:
            raise Malformed(f"{what} before the logon")
        if named != self.session_id():
            raise Malformed(f"{what} names the session {named}, not its own {self.session_id()}")
        return named

    def _session_id_call(self, function, reader, message):
        """Call 0x54, known only in the layout of the recorded desktop client of 10.2: the places of its two answers,
        the number 1 and three zeros, then its session in a place of its own, and a last place. The recorded server
        answered with the session's id and serial number, four zero bytes and the end of call."""
        what = "the call 0x54"
        if reader.integers is COMPRESSED:
            raise Malformed(f"{what} from a client that compresses its numbers")
        if not (reader.pointer("the place of the session id") and reader.pointer("the place of the serial number")):
            raise Malformed(f"{what} without the places of its answers")
        if reader.ub4v(f"the mode of {what}") != _SESSION_ID_MODE or any(reader.ub4v(what) for _ in range(3)):
            raise Malformed(f"{what} with a mode other than the recorded one")
        if not reader.pointer("the place of the session"):
            raise Malformed(f"{what} without its session")
        session_id, serial = self._named_session(reader, what)
        if not reader.pointer("the last place"):
            raise Malformed(f"{what} without its last place")
        reader.end(what)
        script = self._note("call", "sessionId", {"function": function, "session": session_id, "serial": serial},
                            message)
        return self._answer(script, lambda: (Writer(self.peer.integers).ub1(replies.RETURN_PARAMETERS).n4(session_id)
                                             .n2(serial).raw(bytes(4)).bytes() + replies.end_of_call(self.peer)))

    def _session_named(self, function, reader, message):
        """The recorded client's 0x6B in front of its logoff: its session, then a 16-bit zero and the number 1."""
        what = "the piggybacked call 0x6B"
        session_id, serial = self._named_session(reader, what)
        if reader.ub2v(what) != 0 or reader.ub4v(what) != 1:
            raise Malformed(f"{what} with other numbers than the recorded ones")
        self._note("call", "sessionNamed", {"function": function, "session": session_id, "serial": serial},
                   message[:reader.at])

    def _answer(self, script, build):
        try:
            reply = build() if not script or not script.replaces_reply else b""
        except Interrupted:
            # The interrupted call's reply: the client reads it behind the reset, paced as a script asks.
            if script:
                script.play(self, replies.status(self.peer, 1013))
            else:
                self._send_message(replies.status(self.peer, 1013))
            return True
        if script:
            script.play(self, reply)
        else:
            self._send_message(reply)
        return True

    def run_for(self, milliseconds, ignores_break=False):
        """A call that takes so long before its reply. A break from the client ends it (raises Interrupted after
        the break and reset), unless it `ignores_break`: then the call runs to its end and the break is read after
        the reply, as any other packet."""
        if milliseconds <= 0:
            return
        deadline = time.monotonic() + milliseconds / 1000
        if ignores_break:
            time.sleep(milliseconds / 1000)
            return
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                return
            pending = isinstance(self.sock, ssl.SSLSocket) and self.sock.pending()
            if not pending and not select.select([self.sock], [], [], left)[0]:
                return
            kind, _, body = self._read_packet()
            if kind == MARKER:
                if len(body) != 3 or body[1] != 0 or body[2] not in self._markers()[::2]:
                    raise Malformed(f"a MARKER of {body.hex()} while a call runs")
                self._note("marker", "break", {"kind": body[0], "value": body[2]})
                self._break_and_reset()
                raise Interrupted
            if kind == DATA and len(body) >= 2 and struct.unpack(">H", body[:2])[0] & END_OF_SESSION:
                self._note("detach")
                raise Disconnected
            raise Malformed(f"a packet of type {kind} while a call runs")

    def _services(self, message):
        if self.negotiation.agreeing:
            raise Malformed("a second service announcement")
        answer, failed = self.negotiation.announcement(message)
        script = self._note("services", "", dict(self.negotiation.fields), message)
        self._answer(script, lambda: answer)
        if failed:
            return False
        if self.negotiation.agreeing:
            value = self._read_message()
            kinds = self.negotiation.client_value(value)
            self._note("services", "public value", dict(self.negotiation.fields), value)
            if services.AUTHENTICATION in kinds:
                self._token_exchange()
            # From here on every DATA packet is sealed, in both directions.
            self.transform = self.negotiation.transform
        elif self.negotiation.mechanism in (b"KERBEROS5", b"NTS"):
            self._read_auth_packet()
            self._token_exchange()
        return True

    def _read_auth_packet(self):
        data = self._read_message()
        services.parse_packet(data)

    def _token_exchange(self):
        self._send_message(self.negotiation.principal_packet())
        address, token = self.negotiation.token(self._read_message())
        error, principal = self.server.authenticate_token(self.negotiation.mechanism, token)
        self._note("token", principal, {"token": token.hex(), "address": address.hex(), "accepted": int(not error)})
        self._send_message(self.negotiation.token_answer(error))
        if error:
            raise Disconnected
        services.parse_packet(self._read_message())
        self.authenticated_by_token = True

    # Calls.

    def _version(self, function, reader, message):
        logon.version_request(reader)
        script = self._note("call", "version", {"function": function}, message)
        return self._answer(script, lambda: logon.version_answer(self.peer, self.profile))

    def _charset_codec(self):
        return "latin-1" if self.charset in (31, 1, 2) else "utf-8"

    def _auth(self, function, reader, message):
        user, mode, pairs, order = logon.auth_request(reader, self.peer.chunked, self.large)
        fields = {"function": function, "user": user, "mode": mode, "pairs": " ".join(order)}
        fields.update({key: value.decode("latin-1") for key, (value, _) in pairs.items()})
        script = self._note("call", "auth", fields, message)
        if self.level is None:
            raise Malformed("a logon call before Set Datatypes")
        verifier = self.settings.verifier or self.profile.verifier
        self.logon = logon.Logon(self.settings, self.level, self._charset_codec(), verifier)

        def build():
            challenge = self.logon.challenge(user)
            return replies.logon_pairs(self.peer, challenge) + replies.status(self.peer)
        return self._answer(script, build)

    def _auth_password(self, function, reader, message):
        user, mode, pairs, order = logon.auth_request(reader, self.peer.chunked, self.large)
        fields = {"function": function, "user": user, "mode": mode, "pairs": " ".join(order)}
        fields.update({key: value.decode("latin-1") for key, (value, _) in pairs.items()})
        if mode & 0x100:
            if self.logon is None:
                raise Malformed("AUTH_PASSWORD without the first logon call")
            password, right = self.logon.check(pairs)
            if password is not None:
                fields["password"] = password
            else:
                fields["fault"] = self.logon.fault
            right = right and user.strip('"').upper() == self.logon.user.upper()
        else:
            # The one call of a logon without a password: a token or the operating system vouches for the user.
            right = self.authenticated_by_token or bool(self.settings.external)
        script = self._note("call", "authPassword", fields, message)

        def build():
            if not right:
                return replies.status(self.peer, 1017)
            self.logged_on = True
            pairs = self._session_pairs() + (self.logon.server_proof() if self.logon else [])
            # An account in its grace period: logged on, with the warning in the status.
            warning = self.settings.logon_warning
            return replies.logon_pairs(self.peer, pairs) + replies.status(self.peer, warning)
        return self._answer(script, build)

    def _session_pairs(self):
        return [(b"AUTH_VERSION_STRING", b"- Production", 0), (b"AUTH_VERSION_SQL", b"20", 0),
                (b"AUTH_XACTION_TRAITS", b"3", 0), (b"AUTH_VERSION_NO", str(self.profile.version_word).encode(), 0),
                (b"AUTH_VERSION_STATUS", b"0", 0), (b"AUTH_SESSION_ID", str(self.session_id()[0]).encode(), 0),
                (b"AUTH_SERIAL_NUM", str(self.session_id()[1]).encode(), 0)]

    def _session_call(self, function, reader, message):
        reader.end(SESSION_CALLS[function])
        script = self._note("call", SESSION_CALLS[function], {"function": function}, message)
        if not self.logged_on:
            raise Malformed(f"{SESSION_CALLS[function]} before the logon")
        def build():
            from . import transactions
            if function in (0x0C, 0x0D):
                transactions.set_autocommit(self, function == 0x0C)
            elif function == 0x0E:
                transactions.commit(self)
            elif function == 0x0F:
                transactions.rollback(self)
            if self.profile.recorded and function in (0x09, 0x0E, 0x0F):
                # The recorded 10.2 server's number in front went from 1 to 5 with its client's commit, stayed so
                # through the rollback and the close after it, and was 1 again in the answer to the logoff.
                if function == 0x0E:
                    self.peer.call_value = _COMMITTED_CALL_VALUE
                elif function == 0x09:
                    self.peer.call_value = 1
                return replies.end_of_call(self.peer)
            return replies.status(self.peer)
        return self._answer(script, build)

    # For scripts.

    def write_paced(self, data, cuts=(), pause_after=None, resumed=None):
        start = 0
        for end in sorted({cut for cut in (*cuts, pause_after, len(data)) if cut is not None and cut <= len(data)}):
            if data[start:end]:
                self._write(data[start:end])
            if end == pause_after and resumed is not None:
                self._await_resume(resumed)
            elif end < len(data):
                time.sleep(_SECONDS_BETWEEN_WRITES)
            start = end

    def _await_resume(self, resumed):
        """A paused reply. What the client sends meanwhile (a break, say) stays unread until the reply is out; its
        arrival is noted once as `heard`, so that a test can resume the reply behind it."""
        while not resumed.is_set():
            if select.select([self.sock], [], [], _SECONDS_BETWEEN_HEARING)[0]:
                self.server.log(logon.Request(self.number, "heard"))
                resumed.wait()
                return

    def packets_for(self, payload, most=0):
        return self._packets(payload, most)

    def marker_before_reply(self, value):
        if value != _BREAK:
            self._write(packet(MARKER, bytes([1, 0, value]), self.large))
            return
        self._break_and_reset()
