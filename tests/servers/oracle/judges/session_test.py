"""What a connection's set-up asks of the stand-in: the server version, the statements that set up the session and
their answers, refusals with large error numbers, the session calls, and the break, the scripted logon reply and the
flipped bit of its scripts."""

import json
import os
import sys
import unittest

sys.path[:0] = [os.path.dirname(__file__), os.path.join(os.path.dirname(__file__), "../..")]

from client import Client, ServerError  # noqa: E402
from oracle import control, replies, session, statements  # noqa: E402
from oracle.scripting import Script  # noqa: E402
from oracle.statements import Answer  # noqa: E402
from oracle.wire import Reader, Writer  # noqa: E402
from calls_test import Calls  # noqa: E402
from statements_test import StandInTest  # noqa: E402

ALTER = ("alter session set NLS_NUMERIC_CHARACTERS = '.,' NLS_DATE_FORMAT = 'YYYY-MM-DD HH24:MI:SS' "
         "NLS_TIMESTAMP_FORMAT = 'YYYY-MM-DD HH24:MI:SSXFF' ")


class SetUp(Calls):
    """A client that also reads the key/value pairs by which a reply reports a change of the session."""

    def __init__(self, test, server, external=False):
        if not external:
            super().__init__(test, server)
            return
        self.client = Client(server.port)
        test.addCleanup(self.client.close)
        self.client.connect()
        self.client.set_protocol()
        self.client.set_datatypes(11)
        self.client.version()
        self.client.external_logon()
        self.level, self.version, self.columns, self.previous = 11, self.client.version_number, None, None

    def run(self, sql, rows=2):
        """The rows of a query, or the pairs of a statement without columns; a refusal raises ServerError."""
        message = self.client.call(0x5E, self.execute_body(sql, rows, describe=True, fetch=sql.startswith("SELECT")))
        if message[0] != 8:
            got = self.reply(message)
            if got["code"] not in (0, 1403):
                raise ServerError(got["code"], got["text"])
            return got["rows"]
        r = Reader(message, 1)
        [r.sb4v() for _ in range(r.ub2v())]
        pairs, count = [], 0
        # A server before 11 sends the numbers alone.
        if self.version >= 110000:
            r.take(r.ub2v())
            count = r.ub2v()
        for _ in range(count):
            key = r.chunked() if r.ub4v() else b""
            value = r.chunked() if r.ub4v() else b""
            pairs.append((key, value, r.ub2v()))
        if self.version >= 110000:
            r.take(r.ub2v())
        r.expect(b"\x04", "the status")
        got = self.status(r)
        if got["code"]:
            raise ServerError(got["code"], got["text"])
        return pairs


class Version(StandInTest):
    def test_the_version_setting_answers_the_version_query(self):
        for setting, number, word in ((112000, 112000, 0x0B200000), (111070, 111070, 0x0B100700),
                                      (92010, 92010, 0x09200100), (0, 112010, 0x0B200100)):
            with self.subTest(setting=setting):
                server = self.server(version=setting)
                client = SetUp(self, server).client
                self.assertEqual((client.version_number, client.version()), (number, word))

    def test_layouts_follow_the_version(self):
        # Below 11 the return parameters hold their numbers alone, and below 10 the status record loses its first
        # number.
        server = self.server(version=92010)
        client = SetUp(self, server)
        self.assertEqual(client.run(ALTER.replace("NLS_TIMESTAMP_FORMAT = 'YYYY-MM-DD HH24:MI:SSXFF' ", "")), [])


class Statements(StandInTest):
    def test_what_a_connect_sends_in_order(self):
        server = self.server(version=112000, db_time_zone="-05:00", session_time_zone="+05:30", editions="ORA$BASE,E2")
        client = SetUp(self, server)
        self.assertEqual(client.run(session.USER), [("SCOTT",)])
        self.assertEqual(client.run(ALTER + "EDITION = \"E2\" "), [(b"E2", b"", 172)])
        self.assertEqual(client.run(ALTER + "TIME_ZONE ='-03:30' RESULT_CACHE_MODE = FORCE "),
                         [(b"", session.time_zone_value(-210), 163)])
        for sql in ("BEGIN DBMS_APPLICATION_INFO.SET_MODULE('m''1', NULL); END;",
                    "BEGIN DBMS_APPLICATION_INFO.SET_CLIENT_INFO('info'); END;",
                    "BEGIN DBMS_SESSION.SET_IDENTIFIER('O''Hara'); END;"):
            self.assertEqual(client.run(sql), [])
        self.assertEqual(client.run(session.EDITION_AND_OFFSETS), [("E2", "-05:00", "-03:30")])
        self.assertEqual(client.run(session.SESSION_OFFSET), [("-03:30",)])
        self.assertEqual(client.run(ALTER + "TIME_ZONE ='05:45' "), [(b"", session.time_zone_value(345), 163)])
        self.assertEqual(client.run(session.SESSION_OFFSET), [("+05:45",)])
        state = server._connections[0].session_state
        self.assertEqual((state.module, state.action, state.client_info, state.client_id),
                         ("m'1", None, "info", "O'Hara"))
        calls = [request.fields.get("sql") for request in server.take_requests() if request.text == "execute"]
        self.assertEqual((calls[0], calls[-1], len(calls)), (session.USER, session.SESSION_OFFSET, 10))

    def test_refusals(self):
        cases = [  # version, statement, error
            (112000, ALTER + "EDITION = NOPE ", 38802),
            (111070, ALTER + "EDITION = ORA$BASE ", 2248),
            (102000, ALTER + "RESULT_CACHE_MODE = FORCE ", 2248),
            (112000, ALTER + "TIME_ZONE ='+25:00' ", 1882),
            (112000, "alter session set NLS_NUMERIC_CHARACTERS = '.,", 922),
            (112000, "alter session set NLS_NUMERIC_CHARACTERS .,", 922),
            (112000, "alter session set NO_SUCH_THING = 1", 2248),
            (112000, "BEGIN DBMS_APPLICATION_INFO.SET_MODULE('O'Hara', NULL); END;", 6550),
            (112000, "BEGIN DBMS_APPLICATION_INFO.SET_ACTION('a', 'b'); END;", 6550),
            (111070, session.EDITION_AND_OFFSETS, 2003),
            (81700, session.OFFSETS, 904),
            (112000, "SELECT SOMETHING ELSE FROM DUAL", 900),
        ]
        for version, sql, error in cases:
            with self.subTest(sql=sql, version=version):
                client = SetUp(self, self.server(version=version))
                with self.assertRaises(ServerError) as refused:
                    client.run(sql)
                self.assertEqual(refused.exception.number, error)
                self.assertTrue(refused.exception.args[-1].startswith(f"ORA-{error:05d}"), refused.exception.args)

    def test_a_refused_clause_changes_nothing(self):
        client = SetUp(self, self.server(version=112000))
        with self.assertRaises(ServerError):
            client.run(ALTER + "TIME_ZONE ='+02:00' EDITION = NOPE ")
        self.assertEqual(client.run(session.EDITION_AND_SESSION_OFFSET), [("ORA$BASE", "+00:00")])

    def test_the_table_goes_first(self):
        # A test refuses any statement with any error, a number above 32767 too, or answers it otherwise.
        server = self.server(version=112000)
        statements.answers(server).set(session.USER, Answer(error=38802, text="ORA-38802: edition does not exist"))
        commands = control.Commands(server)
        commands.answer(sql=session.SESSION_OFFSET.encode(), answer=json.dumps(
            {"columns": [{"name": "Z", "type": 1, "size": 6}], "rows": [["+09:00"]]}).encode())
        client = SetUp(self, server)
        with self.assertRaises(ServerError) as refused:
            client.run(session.USER)
        self.assertEqual(refused.exception.number, 38802)
        self.assertEqual(client.run(session.SESSION_OFFSET), [("+09:00",)])
        commands.clear_answers()
        self.assertEqual(client.run(session.SESSION_OFFSET), [("+00:00",)])

    def test_the_region_and_its_transitions(self):
        server = self.server(version=112000, session_time_zone="-08:00", time_zone_region=0x1A2B,
                             tz_transitions="01776c0a1c0200002b3c01")
        client = SetUp(self, server)
        dump = client.run(session.DUMP)[0][0]
        numbers = dump.split(",")
        self.assertEqual((int(numbers[16]), int(numbers[17])), (0x2B, 0x1A))
        self.assertTrue(dump.startswith("Typ=181 Len=20: "))
        self.assertEqual((int(numbers[11]), int(numbers[12])), (20 - 8, 60))
        region = b"\x03\xc2\x43\x64"  # the NUMBER 6699
        message = client.execute_binds(session.TRANSITIONS, 1, [(2, 22), (24, 10004)], [[region, b"\x00"]], plsql=True)
        r = Reader(message)
        self.assertEqual(r.ub1(), 11)
        r.ub1(), r.ub2v(), r.ub2v(), r.ub4v(), r.ub2v(), r.ub2v(), r.ub2v()
        self.assertEqual([r.ub1(), r.ub1()], [0x20, 0x10])
        self.assertEqual(r.ub1(), 7)
        self.assertEqual(r.chunked().hex(), "01776c0a1c0200002b3c01")
        decoded = [request.fields for request in server.take_requests()
                   if request.fields.get("sql") == session.TRANSITIONS]
        self.assertEqual(json.loads(decoded[0]["values"])[0][0], "6699")

    def test_a_logon_in_the_grace_period_warns_and_logs_on(self):
        from client import Client, ServerError
        server = self.server(logon_warning=28002)
        client = Client(server.port)
        self.addCleanup(client.close)
        with self.assertRaises(ServerError) as warned:
            client.logged_on()
        self.assertEqual((warned.exception.number, str(warned.exception)),
                         (28002, "ORA-28002: the password will expire within 7 days"))
        self.assertEqual(client.session_call(0x0E), 0)

    def test_external_logon_user(self):
        client = SetUp(self, self.server(external=1, external_user="OPS$TESTER"), external=True)
        self.assertEqual(client.run(session.USER), [("OPS$TESTER",)])


class ParseOnly(StandInTest):
    def test_a_0x47_call_that_only_parses(self):
        server = self.server()
        statements.answers(server).set("UPDATE T SET X = 1", Answer(row_count=3))
        calls = Calls(self, server)
        r = Reader(calls.client.call(0x47, calls.body_0x47(0x8001, 0, "UPDATE T SET X = 1", 1)))
        self.assertEqual(r.ub1(), 8)
        cursor = [r.sb4v() for _ in range(r.ub2v())][2]
        r.take(r.ub2v()), r.ub2v(), r.take(r.ub2v()), r.expect(b"\x04", "the status")
        self.assertEqual(calls.status(r)["code"], 0)
        # It ran nothing: the execute that follows, without the text, gives the row count.
        got = calls.reply(calls.client.call(0x47, calls.body_0x47(0x8020, cursor, None, 1)))
        self.assertEqual((got["code"], got["count"], got["cursor"]), (0, 3, cursor))
        refused = calls.reply(calls.client.call(0x47, calls.body_0x47(0x8001, 0, "NOT KNOWN", 1)))
        self.assertEqual(refused["code"], 900)
        # Binds do not go with it.
        message = calls.client.call(0x47, calls.body_0x47(0x8009, 0, "UPDATE T SET X = :1", 1, binds=[(1, 10)]))
        self.assert_refused(server, calls, message, "neither runs nor fetches")


class SessionCalls(StandInTest):
    def test_commit_rollback_and_autocommit_are_kept(self):
        server = self.server()
        client = SetUp(self, server).client
        server.take_requests()
        for function in (0x0E, 0x0F, 0x0C, 0x0D):
            self.assertEqual(client.session_call(function), 0)
        self.assertEqual([(request.text, request.fields["function"]) for request in server.take_requests()],
                         [("commit", 14), ("rollback", 15), ("autocommitOn", 12), ("autocommitOff", 13)])


class Scripts(StandInTest):
    def test_a_proof_of_a_key_that_the_server_did_not_make(self):
        server = self.server()
        peer = replies.Peer()
        peer.version_number = 112010
        challenge = [(b"AUTH_SESSKEY", b"A" * 96, 0), (b"AUTH_VFR_DATA", b"B" * 20, 6949)]
        server.add_script(Script("auth", payload=replies.logon_pairs(peer, challenge) + replies.status(peer)))
        with self.assertRaises(ServerError) as refused:
            SetUp(self, server)
        self.assertEqual(refused.exception.number, 1017)
        proof = [request for request in server.take_requests() if request.text == "authPassword"][0]
        self.assertIn("no session key was made", proof.fields["fault"])

    def test_a_flipped_bit_counts_across_packets(self):
        server = self.server()
        client = SetUp(self, server).client
        true = client.call(0x3B, b"\x01\x02\x01\x00\x01\x01")
        for bit in (3, 8 * 9 + 6, 8 * 40 + 1):
            with self.subTest(bit=bit):
                server.add_script(Script("version", packet_data=10, flip_bit=bit))
                client.send_message(b"\x03\x3b\x00\x01\x02\x01\x00\x01\x01")
                pieces = []
                while True:
                    kind, _, body = client.read_packet()
                    pieces.append(body[2:])
                    if not body[1] & 0x20:
                        break
                self.assertEqual(len(pieces), (len(true) + 9) // 10)
                wanted = bytearray(true)
                wanted[bit // 8] ^= 0x80 >> bit % 8
                self.assertEqual(b"".join(pieces), bytes(wanted))

    def test_a_request_behind_a_break_is_dropped_until_the_reset(self):
        server = self.server()
        client = SetUp(self, server).client
        server.take_requests()
        client.send_packet(12, b"\x01\x00\x01")
        # The client sends its next call before it has read the server's answer to its break.
        client.send_message(b"\x03\x0e\x00")
        self.assertEqual(client.read_message(), b"\x0c\x01\x00\x01")
        client.send_packet(12, b"\x01\x00\x02")
        self.assertEqual(client.read_message(), b"\x0c\x01\x00\x02")
        with self.assertRaises(ServerError) as cancelled:
            client.read_status(Reader(client.read_message()))
        self.assertEqual(cancelled.exception.number, 1013)
        self.assertEqual([(request.kind, request.text) for request in server.take_requests()],
                         [("marker", "break"), ("discarded", ""), ("marker", "reset")])
        # The session goes on in step.
        self.assertEqual(client.session_call(0x0E), 0)

    def test_a_detach_while_the_server_awaits_the_reset(self):
        server = self.server(encryption="AES128")
        client = Client(server.port)
        self.addCleanup(client.close)
        client.logged_on(encryption=[15])
        server.take_requests()
        client.send_packet(12, b"\x01\x00\x01")
        self.assertEqual(client.read_message(), b"\x0c\x01\x00\x01")
        client.detach()
        server.await_connections(0)
        self.assertEqual([request.kind for request in server.take_requests()], ["marker", "detach"])

    def test_a_reset_that_no_break_asked_for_is_refused(self):
        server = self.server()
        client = SetUp(self, server)
        client.client.send_packet(12, b"\x01\x00\x02")
        self.assert_refused(server, client, client.client.read_message(), "a reset MARKER that no break asked for")


if __name__ == "__main__":
    unittest.main()
