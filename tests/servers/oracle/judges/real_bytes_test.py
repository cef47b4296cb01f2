"""Holds each kind of reply that the stand-in sends against a real server's reply of the same kind, field by field.

The real replies are those of the recorded 10g session (whose client negotiated fixed-width integers, so the logon
replies are compared by their pairs and order) and of the 12c negotiation. The real clients' first requests are also
sent to the stand-in, which must read them and answer as the real servers did."""

import os
import re
import socket
import struct
import sys
import unittest

sys.path[:0] = [os.path.dirname(__file__), os.path.join(os.path.dirname(__file__), "../..")]

import captures  # noqa: E402
from client import Client  # noqa: E402
from oracle import crypto, services, statements  # noqa: E402
from oracle.columns import CHAR, LONG, NUMBER, VARCHAR2, Column  # noqa: E402
from oracle.server import Server  # noqa: E402
from oracle.wire import DATA, Reader, packet  # noqa: E402

SKIPPED = 77
# The recorded session's first request after the logon (the version query), and the id and serial number of the
# session that its logon gave, which two of its calls name.
FIRST_CALL = 14
RECORDED_SESSION = {"session_id": 132, "serial_number": 51126}
# Return parameters of two numbers, behind the rows of an execute and in front of its status. The first is a number
# that clients skip, which grew in the course of the recording (0x152715, later 0x152740): the stand-in sends 0.
RETURN_NUMBERS = re.compile(rb"\x08\x02\x00(....)\x00\x00\x00\x00(?=\x04)", re.DOTALL)


def real(name=captures.SESSION_10G, large=False):
    return [packet for _, packet in captures.server_packets(name, large)]


def accept_fields(packet):
    length = len(packet)
    fields = dict(zip(("version", "options", "sdu", "tdu", "byteOrder", "dataLength", "dataOffset"),
                      struct.unpack(">7H", packet[8:22])))
    fields.update(flags=packet[22:24].hex(), length=length, reserved=packet[24:32].hex())
    if fields["version"] >= 315:
        fields.update(zip(("sdu32", "tdu32", "flags2"), struct.unpack(">IIB", packet[32:41])))
    return fields


def services_shape(payload):
    """Each service with its error and the types and lengths of its sub-packets; the status values too."""
    _, found = services.parse_packet_loose(payload)
    return [(kind, error, [(t, len(v), v if t in (5, 6, 2) or kind == services.SUPERVISOR else None)
                           for t, v in values]) for kind, error, values in found]


def protocol_fields(payload):
    """The protocol answer read as the client reads it; it must end exactly."""
    r = Reader(payload)
    fields = {"type": r.ub1(), "version": r.ub1(), "skipped": r.ub1()}
    end = r.data.index(b"\0", r.at)
    fields["banner"] = r.take(end - r.at + 1)[:-1]
    fields["charset"], fields["flags"] = r.ub2le(), r.ub1()
    count = r.ub2le()
    fields["elements"] = [r.take(5) for _ in range(count)]
    block = r.take(r.ub2())
    fields["blockLength"] = len(block)
    fields["ncharset"] = struct.unpack(">H", block[57:59] if block[5] == 0x21 else block[60:62])[0]
    fields["caps"] = r.take(r.ub1())
    fields["runtimeCaps"] = r.take(r.ub1())
    r.end()
    return fields


def type_entries(body):
    """The entries of a data-type answer, by type: (conversion, representation); each ends in a zero byte."""
    r, entries = Reader(body), {}
    while (kind := r.ub1()) != 0:
        conversion = r.ub1()
        entries[kind] = (conversion, r.ub1()) if conversion else (0, 0)
        if conversion:
            r.expect(b"\0", "the end of an entry")
    r.end("the type table")
    return entries


def recorded_text(request):
    """The statement of a recorded describe (0x3E) or execute (0x47) request, behind its fixed head."""
    head = 10 + (139 if request[11] == 0x3E else 63)
    return Reader(request, head).chunked().decode("latin-1")


def recorded(server):
    """The stand-in's packets, as it sent them."""
    return [data for _, from_client, data in server.recording._writes if not from_client]


class Replies(unittest.TestCase):
    def setUp(self):
        self.server = Server(profile="10g")
        self.server.recording.start()
        self.addCleanup(lambda: self.assertEqual(self.server.take_violations(), []))

    def test_accept(self):
        ours = Client(self.server.port)
        ours.connect(version=312, sdu=2048)
        ours.close()
        mine, theirs = accept_fields(recorded(self.server)[0]), accept_fields(real()[0])
        # For a client that asks what the real one asked, every field is the real server's.
        self.assertEqual(mine, theirs)

        server = Server(profile="12c")
        server.recording.start()
        later = Client(server.port)
        later.connect(version=315, sdu=8192, options=0x0C41)
        later.close()
        mine, theirs = accept_fields(recorded(server)[0]), accept_fields(real(captures.NEGOTIATION_12C, True)[1])
        self.assertEqual(mine, theirs)

    def test_services_answer(self):
        client = Client(self.server.port)
        client.connect(version=312, native=True)
        # What the recorded client offered: every encryption and both integrity algorithms, none of them required.
        client.negotiate([0, 17, 6, 16, 12, 15, 10, 11, 8, 2, 1], [0, 3, 1])
        client.close()
        mine, theirs = recorded(self.server)[1], real()[1]
        self.assertEqual(services_shape(mine[10:]), services_shape(theirs[10:]))

    def test_protocol_answer(self):
        client = Client(self.server.port)
        client.connect()
        client.set_protocol()
        client.close()
        mine, theirs = protocol_fields(recorded(self.server)[1][10:]), protocol_fields(real()[2][10:])
        for name in ("type", "version", "skipped", "charset", "flags", "blockLength", "ncharset"):
            self.assertEqual(mine[name], theirs[name], name)
        self.assertEqual(len(mine["caps"]), len(theirs["caps"]))
        self.assertEqual(len(mine["runtimeCaps"]), len(theirs["runtimeCaps"]))
        # The capabilities that decide the client's level: the real 10.2 server's allow level 11.
        for index in (4, 7, 15, 27):
            self.assertEqual(bool(mine["caps"][index] & 0x08) if index == 4 else mine["caps"][index] != 0,
                             bool(theirs["caps"][index] & 0x08) if index == 4 else theirs["caps"][index] != 0)
        self.assertEqual(mine["caps"][7], theirs["caps"][7])
        self.assertEqual(bool(mine["runtimeCaps"][1] & 1), bool(theirs["runtimeCaps"][1] & 1))

        twelve = protocol_fields(real(captures.NEGOTIATION_12C, True)[3][10:])
        self.assertEqual((twelve["version"], twelve["blockLength"], twelve["ncharset"]), (6, 100, 2000))

    def test_datatypes_answer(self):
        client = Client(self.server.port)
        client.connect()
        client.set_protocol()
        client.set_datatypes(10)
        client.close()
        tables = []
        for answer in (recorded(self.server)[2][10:], real()[3][10:]):
            # The type, the server's time zone, then entries of one byte each up to two zero bytes that end it.
            self.assertEqual(answer[0], 2)
            self.assertEqual(answer[1:5], b"\x80\0\0\0")
            self.assertEqual(answer[8:12], b"\x80\0\0\0")
            body = answer[12:]
            self.assertEqual(body.find(b"\0\0"), len(body) - 2)
            tables.append(type_entries(body[1:] if body[0] == 0 else body))
        mine, theirs = tables
        # Where both name a type, they convert it alike.
        common = set(mine) & set(theirs)
        self.assertGreaterEqual(len(common), 6)
        self.assertEqual({kind: mine[kind] for kind in common}, {kind: theirs[kind] for kind in common})

    def test_logon_replies(self):
        client = Client(self.server.port)
        client.logged_on(level=10)
        client.close()
        mine = [packet[10:] for packet in recorded(self.server)[4:6]]
        theirs = [packet[10:] for packet in real()[4:6]]
        challenge, granted = self._pairs(mine[0], variable=True), self._pairs(mine[1], variable=True)
        real_challenge, real_granted = self._pairs(theirs[0], variable=False), self._pairs(theirs[1], variable=False)
        # The challenge: return parameters with AUTH_SESSKEY in upper-case hexadecimal, then the status record.
        self.assertEqual(real_challenge[0][0], b"AUTH_SESSKEY")
        self.assertEqual(challenge[0][0], b"AUTH_SESSKEY")
        for pairs in (challenge, real_challenge):
            self.assertRegex(pairs[0][1].decode(), "^[0-9A-F]+$")
            self.assertEqual(len(pairs[0][1]) % 32, 0)
        # A 10.2 server's key is 32 digits, and no verifier data comes with it.
        self.assertEqual([(key, len(value)) for key, value, _ in challenge],
                         [(key, len(value)) for key, value, _ in real_challenge])
        self.assertEqual(len(challenge[0][1]), 32)
        # The grant: the session's pairs in the real server's order, the version number as the version word.
        real_keys = [key for key, _, _ in real_granted]
        keys = [key for key, _, _ in granted if key != b"AUTH_SVR_RESPONSE"]
        self.assertEqual(keys, [key for key in real_keys if key in keys])
        self.assertGreaterEqual(len(keys), 7)
        version = dict((key, value) for key, value, _ in granted)[b"AUTH_VERSION_NO"]
        self.assertEqual(int(version), 0x0A200100)
        self.assertEqual(int(dict((k, v) for k, v, _ in real_granted)[b"AUTH_VERSION_NO"]) >> 20, 0x0A2)

    def test_call_ends(self):
        client = Client(self.server.port)
        client.logged_on(level=11)
        # A status record repeats its call's sequence number, as the real server's do (the byte beside the ROWID).
        answers = []
        for sequence in (0x2A, 0x2B):
            client.send_message(bytes([3, 0x0C, sequence]))
            answers.append(client.read_message())
        self.assertEqual([(a, b) for a, b in zip(*answers) if a != b], [(0x2A, 0x2B)])
        self.assertEqual(answers[0][0], 4)
        # In the recorded session: the second of the two bytes behind the ROWID (37 bytes of fixed-width fields
        # into the record) is the sequence number of the request before it.
        sequence, checked = None, 0
        for from_server, payload in captures.segments(captures.SESSION_10G):
            if len(payload) < 13 or payload[4] != 6:
                continue
            if not from_server and payload[10] == 3:
                sequence = payload[12]
            elif from_server and payload[10] == 4 and len(payload) > 11 + 37 + 5:
                self.assertEqual(payload[11 + 37 + 5], sequence)
                checked += 1
        self.assertGreaterEqual(checked, 10)
        for call in (0x0E, 0x0F, 0x09):
            client.session_call(call)
        client.close()
        mine = [packet[10:] for packet in recorded(self.server)[-3:]]
        # The real session's commit, rollback, cursor close and logoff, in its fixed-width integers.
        theirs = [packet[10:] for packet in real() if len(packet) == 15 and packet[10] == 9]
        self.assertGreaterEqual(len(theirs), 4)
        for payload in theirs:
            self.assertEqual(len(payload), 5)
        for payload in mine:
            # Message 9 and the one number of a server from 10 on, and nothing behind them.
            r = Reader(payload)
            self.assertEqual(r.ub1(), 9)
            r.sb4v()
            r.end()

    def test_recorded_layouts(self):
        # The layouts that the stand-in takes from the real server, read from its replies by field (its client drew
        # integers in a fixed width, least significant byte first).
        payloads = [packet[10:] for packet in real() if packet[4] == 6]
        described = {}
        for payload in payloads:
            if payload[0] == 8 and len(payload) > 16 and payload[1:5] == b"\x01\x00\x01\x00":
                # One column: type, flags, precision, the scale as one signed byte, then the largest size.
                kind, _, precision, scale = payload[5], payload[6], payload[7], payload[8] - (payload[8] >> 7 << 8)
                described.setdefault((kind, precision, scale), struct.unpack("<I", payload[9:13])[0])
        self.assertEqual(described[(2, 0, -127)], 22, "V$SESSION.SID, a bare NUMBER")
        self.assertEqual(described[(1, 0, 0)], 30, "a VARCHAR2(30)")
        # Behind the rows of an execute that did not run into the end: return parameters of two numbers, then the
        # status record.
        between = [payload[payload.index(b"\x00\x00\x08\x02\x00") + 2:] for payload in payloads
                   if payload[0] == 6 and b"\x00\x00\x08\x02\x00" in payload]
        self.assertGreaterEqual(len(between), 3)
        for tail in between:
            self.assertEqual(tail[11], 4, tail.hex())

    def _pairs(self, payload, variable):
        """The key/value pairs of a logon reply, which must then end in a status record."""
        r = Reader(payload)
        self.assertEqual(r.ub1(), 8)
        if variable:
            count = r.ub2v()
            number = r.ub2v
        else:
            count = struct.unpack("<H", r.take(2))[0]
            number = lambda: struct.unpack("<I", r.take(4))[0]  # noqa: E731
        pairs = []
        for _ in range(count):
            length = number()
            key = r.chunked()
            self.assertEqual(len(key), length)
            length = number()
            value = r.chunked() if length else b""
            self.assertEqual(len(value), length)
            pairs.append((key, value, r.sb4v() if variable else number()))
        self.assertEqual(r.ub1(), 4)
        return pairs

    def test_error(self):
        client = Client(self.server.port)
        with self.assertRaises(Exception):
            client.logged_on(password="wrong", level=10)
        client.close()
        mine = recorded(self.server)[-1][10:]
        theirs = next(packet[10:] for packet in real() if b"ORA-00942" in packet)
        for payload, number in ((mine, 1017), (theirs, 942)):
            # A status record whose last field, the message, is a string of its own length ending the packet.
            self.assertEqual(payload[0], 4)
            text = f"ORA-{number:05d}: ".encode()
            at = payload.index(text)
            self.assertEqual(payload[at - 1], len(payload) - at)
            self.assertTrue(payload.endswith(b"\n"))


class RealClients(unittest.TestCase):
    """The real clients' own requests, sent to the stand-in: it reads them, and answers as the real server did."""

    def replay(self, name, requests, large, **settings):
        server = Server(**settings)
        self.addCleanup(server.close)
        sock = socket.create_connection((server.host, server.port))
        self.addCleanup(sock.close)
        answers = []
        for number, request in enumerate(requests):
            sock.sendall(request)
            answers.append(self._packet(sock, large and number > 1))
        self.assertEqual(server.take_violations(), [])
        return answers

    def _packet(self, sock, large):
        head = self._exactly(sock, 8)
        length = struct.unpack(">I", head[:4])[0] if large else struct.unpack(">H", head[:2])[0]
        return head + self._exactly(sock, length - 8)

    def _exactly(self, sock, count):
        data = b""
        while len(data) < count:
            piece = sock.recv(count - len(data))
            self.assertTrue(piece, "the stand-in closed the connection")
            data += piece
        return data

    def test_10g_client(self):
        segments = captures.segments(captures.SESSION_10G)
        sent = [payload for from_server, payload in segments if not from_server]
        received = [payload for from_server, payload in segments if from_server]
        # CONNECT (its segment carries a stray byte after the packet), the announcement, Set Protocol, Set
        # Datatypes and the first logon call. That client names further types inside entries of its type table,
        # gives its time zone with the seconds, draws its numbers at full width, least significant byte first, and
        # gives the lengths of its texts as the sizes of their buffers.
        connect = sent[0][:struct.unpack(">H", sent[0][:2])[0]]
        answers = self.replay(captures.SESSION_10G, [connect] + sent[3:8], False, profile="10g")
        self.assertEqual(accept_fields(answers[0]), accept_fields(received[0]))
        self.assertEqual(services_shape(answers[1][10:]), services_shape(received[1][10:]))
        mine, theirs = protocol_fields(answers[2][10:]), protocol_fields(received[2][10:])
        for field in ("version", "charset", "flags", "blockLength", "ncharset"):
            self.assertEqual(mine[field], theirs[field], field)
        # Set Datatypes: the time zone block in the same layout (the hours are the server's own), then each type
        # the client named with the real server's conversion; the real server names three more types of its own.
        mine, theirs = answers[3][10:], received[3][10:]
        self.assertEqual((mine[:5], mine[7:12]), (theirs[:5], theirs[7:12]))
        mine, theirs = type_entries(mine[12:]), type_entries(theirs[12:])
        self.assertEqual(mine, {kind: entry for kind, entry in theirs.items() if kind in mine})
        self.assertEqual(sorted(set(theirs) - set(mine)), [246, 253, 254])
        # The challenge: byte for byte but for the session key's 32 digits, the status record included.
        mine, theirs = answers[4], received[4]
        at = theirs.index(b"AUTH_SESSKEY") + len(b"AUTH_SESSKEY") + 5
        self.assertEqual(theirs[at - 1], 32)
        self.assertRegex(mine[at:at + 32].decode(), "^[0-9A-F]{32}$")
        self.assertEqual(mine[:at] + mine[at + 32:], theirs[:at] + theirs[at + 32:])
        # The password call, sealed with the real server's key, fails; its error has the real records' layout: the
        # text 63 bytes into the record, as in the recorded ORA-00942.
        mine = answers[5][10:]
        theirs = next(payload[10:] for payload in received if b"ORA-00942" in payload)
        text = b"ORA-01017: invalid username/password; logon denied\n"
        self.assertEqual((mine[0], mine[64:]), (4, bytes([len(text)]) + text))
        self.assertEqual((theirs[0], theirs[64:69]), (4, b"\x28ORA-"))
        self.assertEqual(mine[1:5], theirs[1:5], "the number in front")


    def test_10g_client_logs_on_and_off(self):
        # The recorded client's own requests up to the logon, for an account of that user whose 16-character
        # password takes the place of the recorded one in the second logon call; then its logoff, which the real
        # server answered with message 9 and the number 1.
        segments = captures.segments(captures.SESSION_10G)
        sent = [payload for from_server, payload in segments if not from_server]
        received = [payload for from_server, payload in segments if from_server]
        password = "tigertigertiger1"
        server = Server(profile="10g", users="secure:" + password)
        self.addCleanup(server.close)
        sock = socket.create_connection((server.host, server.port))
        self.addCleanup(sock.close)
        granted = self._log_on(sock, segments, password)
        # The grant's status record is the real one, byte for byte: the number 1, the call's sequence number, and
        # the fields that a record holds at full width.
        theirs = received[5]
        self.assertEqual(granted[granted.rindex(b"\x04\x01\0\0\0"):], theirs[theirs.rindex(b"\x04\x01\0\0\0"):])
        # The logoff alone, without the close that the recorded client put in front of it (the client's last packet
        # is its end of the session).
        logoff = sent[-2][-3:]
        self.assertEqual(logoff[:2], b"\x03\x09")
        sock.sendall(packet(DATA, b"\0\0" + logoff))
        self.assertEqual(self._packet(sock, False), received[-1])
        self.assertEqual(server.take_violations(), [])
        calls = [(request.text, request.fields.get("password")) for request in server.take_requests()
                 if request.kind == "call"]
        self.assertEqual(calls, [("auth", None), ("authPassword", password), ("logoff", None)])

    def test_10g_client_whole_session(self):
        # Every request of the recorded client after its logon, sent as recorded, and each answer held to the real
        # server's byte for byte: the version query, the call that gives the session's id and serial number back,
        # opening and closing cursors, its own describe (0x3E) and execute (0x47) of each statement with the rows
        # they fetch, the describe of a table that does not exist (a break and a reset, the client's reset, then the
        # error), the statements that it ran again and again, a PL/SQL block, a commit and a rollback, the logoff with
        # the call that rides in front of it, and the end of the session. The stand-in knows the statements' columns
        # and rows as the real database held them.
        segments = captures.segments(captures.SESSION_10G)
        password = "tigertigertiger1"
        server = Server(profile="10g", users="secure:" + password, **RECORDED_SESSION)
        self.addCleanup(server.close)
        table = statements.answers(server)
        users = ["DBSNMP", "DIP", "OUTLN", "SECURE", "SYS", "SYSTEM", "TSMSYS", "WMSYS"]
        # By the segment of the request that carries the text: the columns as the real server described them, the
        # rows as it sent them; the missing table's error at the offset of its name, as the real server gave it.
        for at, answer in ((20, statements.Answer([Column("SID", NUMBER)], [(132,)])),
                           (28, statements.Answer([Column("ROLE", VARCHAR2, 30, nullable=False)], [])),
                           (32, statements.Answer(row_count=1)),
                           (34, statements.Answer([Column("VERSION", VARCHAR2, 256)], [("10.2.0.1.0",)])),
                           (38, statements.Answer([Column("OBJECT_NAME", VARCHAR2, 30, nullable=False)],
                                                  [("DBMS_DEBUG",)])),
                           (42, statements.Answer(error=942, error_offset=len("Select feature from toad."))),
                           (47, statements.Answer([Column("USERNAME", VARCHAR2, 30, nullable=False)],
                                                  [(user,) for user in users])),
                           (55, statements.Answer([Column("TYPE_NAME", VARCHAR2, 30, nullable=False)], [])),
                           (63, statements.Answer([Column("IS_VISIBLE", VARCHAR2, 1, nullable=False)], [("1",)] * 71)),
                           (71, statements.Answer([Column("XML", LONG, nullable=False)], [])),
                           (75, statements.Answer([Column("NAME", VARCHAR2, 200, nullable=False)], [])),
                           (275, statements.Answer([Column("'X'", CHAR, 1)], [("x",)]))):
            table.set(recorded_text(segments[at][1]), answer)
        sock = socket.create_connection((server.host, server.port))
        self.addCleanup(sock.close)
        self._log_on(sock, segments, password)
        self.assertEqual(segments[FIRST_CALL - 1][0], True, "the grant comes just before the first call")
        compared, requests = [], 0
        for at in range(FIRST_CALL, len(segments)):
            from_server, request = segments[at]
            if from_server:
                continue
            requests += 1
            sock.sendall(request)
            for from_server, payload in segments[at + 1:]:
                if not from_server:
                    break
                mine = self._packet(sock, False)
                payload = RETURN_NUMBERS.sub(b"\x08\x02\x00" + bytes(8), payload)
                self.assertEqual(mine.hex(), payload.hex(), f"the answer to the request of segment {at}")
                compared.append(mine[4] if mine[4] != DATA else mine[10])
        # The end of the session closes the connection without an answer.
        sock.settimeout(5)
        self.assertEqual(sock.recv(1), b"")
        self.assertEqual(server.take_violations(), [])
        # Markers (12), messages 8 (the version, cursors, describes, return parameters), 6 (rows), 4 (status) and 9
        # (end of call).
        self.assertEqual(sorted(set(compared)), [4, 6, 8, 9, 12])
        self.assertEqual(requests, 139)
        taken = server.take_requests()
        calls = [request.text for request in taken if request.kind == "call"]
        self.assertEqual(calls[:4], ["auth", "authPassword", "version", "sessionId"])
        self.assertEqual((calls.count("describeText"), calls.count("execute"), calls.count("fetch")), (48, 48, 26))
        self.assertEqual(calls[-7:], ["commit", "describeText", "execute", "rollback", "close", "sessionNamed",
                                      "logoff"])
        self.assertEqual([(request.kind, request.text) for request in taken if request.kind in ("marker", "detach")],
                         [("marker", "reset"), ("detach", "")])

    def test_10g_client_held_to_its_session_and_its_reset(self):
        # The calls that name the session must name the client's own, and a break must be answered by a reset
        # before anything else: else the request is refused.
        segments = captures.segments(captures.SESSION_10G)
        password = "tigertigertiger1"
        for case, session, steps, fault in (
                ("another session", {}, [16], "names the session (132, 51126), not its own (101, 7001)"),
                ("a request in place of the reset", RECORDED_SESSION, [18, 26, 42, 47], "where the reset MARKER")):
            with self.subTest(case):
                server = Server(profile="10g", users="secure:" + password, **session)
                self.addCleanup(server.close)
                statements.answers(server).set(recorded_text(segments[42][1]), statements.Answer(error=942))
                sock = socket.create_connection((server.host, server.port))
                self.addCleanup(sock.close)
                self._log_on(sock, segments, password)
                for at in steps[:-1]:
                    sock.sendall(segments[at][1])
                    for from_server, _ in segments[at + 1:]:
                        if not from_server:
                            break
                        self._packet(sock, False)
                sock.sendall(segments[steps[-1]][1])
                refusal = self._packet(sock, False)
                self.assertIn(b"ORA-03120", refusal)
                violations = server.take_violations()
                self.assertEqual(len(violations), 1, violations)
                self.assertIn(fault, violations[0])

    def _log_on(self, sock, segments, password):
        """The recorded client's requests up to its logon, with its password call sealed for the stand-in's key."""
        sent = [payload for from_server, payload in segments if not from_server]
        connect = sent[0][:struct.unpack(">H", sent[0][:2])[0]]
        for request in [connect] + sent[3:6]:
            sock.sendall(request)
            self._packet(sock, False)
        sock.sendall(sent[6])
        challenge = self._packet(sock, False)
        at = challenge.index(b"AUTH_SESSKEY") + len(b"AUTH_SESSKEY") + 5
        hashed = crypto.old_verifier("SECURE", password)
        key = crypto.des_block(hashed, bytes.fromhex(challenge[at:at + 16].decode()), decrypt=True)
        proof = crypto.hexed(crypto.des_cbc(key, password.encode())).encode()
        logon = bytearray(sent[7])
        at = logon.index(b"AUTH_PASSWORD") + len(b"AUTH_PASSWORD") + 5
        self.assertEqual(logon[at - 1], len(proof))
        logon[at:at + len(proof)] = proof
        sock.sendall(bytes(logon))
        return self._packet(sock, False)

    def test_12c_client(self):
        segments = captures.segments(captures.NEGOTIATION_12C)
        sent = [payload for from_server, payload in segments if not from_server]
        received = [payload for from_server, payload in segments if from_server]
        answers = self.replay(captures.NEGOTIATION_12C, sent[:4], True, profile="12c", resend=1)
        self.assertEqual(answers[0], received[0])  # RESEND
        self.assertEqual(accept_fields(answers[1]), accept_fields(received[1]))
        self.assertEqual(answers[1], received[1])
        self.assertEqual(services_shape(answers[2][10:]), services_shape(received[2][10:]))
        mine, theirs = protocol_fields(answers[3][10:]), protocol_fields(received[3][10:])
        for field in ("version", "charset", "flags", "blockLength", "ncharset"):
            self.assertEqual(mine[field], theirs[field], field)
        self.assertEqual(len(mine["caps"]), len(theirs["caps"]))


if __name__ == "__main__":
    if not (captures.available(captures.SESSION_10G) and captures.available(captures.NEGOTIATION_12C)):
        print(f"The captures of real servers are not in {os.path.abspath(captures.FOLDER)}: not run.")
        sys.exit(SKIPPED)
    unittest.main()
