"""What a statement driver asks of the server beyond single queries: keyset cursors through ROWIDs, parameter
arrays with a failing iteration, long calls that a break ends, rows per round trip, and generated LOBs read in
pieces."""

import decimal
import os
import sys
import time
import unittest

sys.path[:0] = [os.path.dirname(__file__), os.path.join(os.path.dirname(__file__), "../..")]

from calls_test import Calls, SingleByte, bind_rows, chunked_value  # noqa: E402
from client import ServerError  # noqa: E402
from statements_test import StandInTest  # noqa: E402
from oracle import directpath, lobs, statements, values  # noqa: E402
from oracle.statements import Answer, Column  # noqa: E402
from oracle.wire import Reader, Writer  # noqa: E402

D = decimal.Decimal
PEOPLE = [Column("ID", statements.NUMBER), Column("NAME", statements.VARCHAR2, 20)]
ROWIDS, ROW = " SELECT ROWID FROM PEOPLE ORDER BY ID", " SELECT NAME, ID FROM PEOPLE WHERE ROWID = :n1"


def rowid_value(rowid):
    """A bound ROWID as a client sends it: 1 and its five numbers."""
    return Writer().ub1(1).var(rowid.address).var(rowid.partition).ub1(rowid.extra).var(rowid.block).var(
        rowid.slot).bytes()


def number_value(n):
    data = values.number_bytes(n)
    return bytes([len(data)]) + data


class Keysets(StandInTest):
    def setUp(self):
        self.srv = self.server()
        directpath.tables(self.srv).define("PEOPLE", PEOPLE, [(1, "Ada"), (2, "Bob"), (3, "Cy")])
        answers = statements.answers(self.srv)
        answers.set(ROWIDS, Answer(table="PEOPLE", access="rowids"))
        answers.set(ROW, Answer(table="PEOPLE", access="row", select=["NAME", "ID"]))
        answers.set("UPDATE PEOPLE SET NAME = :1 WHERE ROWID = :2", Answer(table="PEOPLE", access="update",
                                                                          set=["NAME"]))
        answers.set("DELETE FROM PEOPLE WHERE ROWID = :1", Answer(table="PEOPLE", access="delete"))
        self.session = Calls(self, self.srv)

    def rowids(self):
        got = self.session.execute(ROWIDS, 10)
        self.assertEqual([column["type"] for column in got["columns"]], [statements.ROWID])
        return [row[0] for row in got["rows"]]

    def row(self, rowid, cursor=0):
        """The row query by ROWID, executed with a fetch of one row; the cursor keeps its text and binds."""
        got = self.session.reply(self.session.execute_binds(None if cursor else ROW, 1, [(11, 20)],
                                                            [[rowid_value(rowid)]], cursor=cursor, fetch=True,
                                                            describe=not cursor))
        return got

    def test_rowids_are_stable_and_rows_are_read_changed_and_deleted_by_them(self):
        first = self.rowids()
        self.assertEqual(len(set(first)), 3)
        got = self.row(first[1])
        self.assertEqual([column["name"] for column in got["columns"]], ["NAME", "ID"])
        self.assertEqual(got["rows"], [("Bob", D(2))])
        cursor = got["status cursor"]
        # An update and a delete by ROWID give their row counts, and the row query sees them.
        update = self.session.execute_binds("UPDATE PEOPLE SET NAME = :1 WHERE ROWID = :2", 1, [(1, 20), (11, 20)],
                                            [[chunked_value(b"Bea"), rowid_value(first[1])]])
        self.assertEqual(self.session.reply(update)["count"], 1)
        self.assertEqual(self.row(first[1], cursor)["rows"], [("Bea", D(2))])
        delete = self.session.execute_binds("DELETE FROM PEOPLE WHERE ROWID = :1", 1, [(11, 20)],
                                            [[rowid_value(first[0])]])
        self.assertEqual(self.session.reply(delete)["count"], 1)
        # The deleted row answers no row: 1403 at once.
        gone = self.row(first[0], cursor)
        self.assertEqual((gone["rows"], gone["code"]), ([], 1403))
        again = self.session.reply(self.session.execute_binds(
            "DELETE FROM PEOPLE WHERE ROWID = :1", 1, [(11, 20)], [[rowid_value(first[0])]]))
        self.assertEqual(again["count"], 0)
        # A row that arrives later gets a new ROWID; the others keep theirs.
        directpath.tables(self.srv).get("PEOPLE").append((4, "Di"))
        later = self.rowids()
        self.assertEqual(later[:2], first[1:])
        self.assertNotIn(later[2], first)
        self.assertEqual(directpath.tables(self.srv).get("PEOPLE").rows, [(2, "Bea"), (3, "Cy"), (4, "Di")])

    def test_a_row_query_without_a_rowid_bound_gets_1008(self):
        self.assertEqual(self.session.execute(ROW, 1)["code"], 1008)

    def test_answers_of_tables_are_checked_when_given(self):
        for fields in ({"access": "rows"}, {"access": "row"}, {"table": "T", "set": ["A"]},
                       {"table": "T", "access": "rowids", "select": ["A"]},
                       {"error_row": 2}):
            with self.subTest(fields=fields), self.assertRaises(ValueError):
                Answer(**fields)


class Arrays(StandInTest):
    def test_a_failing_iteration_reports_the_rows_done_before_it(self):
        server = self.server()
        session = Calls(self, server)
        sql = "INSERT INTO T VALUES (:1)"
        unique = "ORA-00001: unique constraint (SCOTT.PK) violated"
        for answer, wanted in ((Answer(row_count=10), (0, 10, "")), (Answer(error=1, error_row=4, text=unique),
                                                                     (1, 3, unique)),
                               (Answer(error=1400, error_row=1), (1400, 0, "ORA-01400: error")),
                               (Answer(error=1400), (1400, 0, "ORA-01400: error")),
                               (Answer(error=1400, error_row=11), (1400, 0, "ORA-01400: error"))):
            with self.subTest(answer=answer):
                statements.answers(server).set(sql, answer)
                got = session.reply(session.execute_binds(sql, 10, [(6, 22)],
                                                          [[number_value(n)] for n in range(1, 11)]))
                self.assertEqual((got["code"], got["count"], got["text"]), wanted)
                (_, decoded, _), = bind_rows(server)
                self.assertEqual(len(decoded), 10)


class ErrorTexts(StandInTest):
    def test_an_error_text_comes_in_the_sessions_character_set(self):
        server = self.server()
        statements.answers(server).set("BEGIN P; END;", Answer(error=20001, text="ORA-20001: \u00e4 \u20ac"))
        for session, wanted in ((SingleByte(self, server), b"ORA-20001: \xe4 ?"),
                                (Calls(self, server), "ORA-20001: \u00e4 \u20ac".encode())):
            with self.subTest(codec=session.text_codec):
                message = session.client.call(0x5E, session.execute_body("BEGIN P; END;", 0, describe=False,
                                                                         fetch=False))
                # The status record ends with the text: its length byte, the text and its line end.
                self.assertTrue(message.endswith(bytes([len(wanted) + 1]) + wanted + b"\n"), message[-30:])


class LongCalls(StandInTest):
    def test_a_break_ends_a_long_execute_and_a_long_fetch(self):
        server = self.server()
        rows = [(n, "x") for n in range(1, 6)]
        statements.answers(server).set("SELECT ID, NAME FROM SLOW", Answer(PEOPLE, rows, runs_for=20000))
        statements.answers(server).set("SELECT ID, NAME FROM LATE", Answer(PEOPLE, rows, fetch_runs_for=20000))
        session = Calls(self, server)
        for sql in ("SELECT ID, NAME FROM SLOW", "SELECT ID, NAME FROM LATE"):
            with self.subTest(sql=sql):
                started = time.monotonic()
                session.client.send_message(bytes([3, 0x5E, 0]) + session.execute_body(sql, 2))
                if sql.endswith("LATE"):
                    got = session.reply(session.client.read_message())
                    self.assertEqual(len(got["rows"]), 2)
                    session.client.send_message(bytes([3, 0x05, 0]) + Writer().var(got["status cursor"]).var(
                        2).bytes())
                server.await_request("fetch" if sql.endswith("LATE") else "execute")
                session.client.send_packet(12, b"\x01\x00\x01")
                self.assertEqual(session.client.read_message(), b"\x0c\x01\x00\x01")
                session.client.send_packet(12, b"\x01\x00\x02")
                self.assertEqual(session.client.read_message(), b"\x0c\x01\x00\x02")
                self.assertEqual(session.reply(session.client.read_message())["code"], 1013)
                self.assertLess(time.monotonic() - started, 10)
                self.assertEqual(session.client.session_call(0x0E), 0)

    def test_a_call_that_ignores_the_break_answers_first(self):
        server = self.server()
        statements.answers(server).set("UPDATE HUNG SET A = 1", Answer(row_count=1, runs_for=600,
                                                                       ignores_break=True))
        session = Calls(self, server)
        session.client.send_message(bytes([3, 0x5E, 0]) + session.execute_body("UPDATE HUNG SET A = 1", 0,
                                                                                 describe=False, fetch=False))
        server.await_request("execute")
        session.client.send_packet(12, b"\x01\x00\x01")
        self.assertEqual(session.reply(session.client.read_message())["count"], 1)
        # Then the break is answered.
        self.assertEqual(session.client.read_message(), b"\x0c\x01\x00\x01")
        session.client.send_packet(12, b"\x01\x00\x02")
        self.assertEqual(session.client.read_message(), b"\x0c\x01\x00\x02")
        with self.assertRaises(ServerError) as cancelled:
            session.client.read_status(Reader(session.client.read_message()))
        self.assertEqual(cancelled.exception.number, 1013)


class RoundTrips(StandInTest):
    def test_the_server_sends_the_rows_each_call_asks_for(self):
        # 576 rows of VARCHAR2(100): a 60000-byte ArraySize gives 600 rows a round trip, a smaller one more.
        server = self.server()
        rows = [(f"{n:0100d}",) for n in range(576)]
        statements.answers(server).set("SELECT S FROM WIDE", Answer([Column("S", statements.VARCHAR2, 100)], rows))
        session = Calls(self, server)
        # A call that the rows fill ends without 1403: the next one brings no rows and 1403, as a real server
        # finds the end only when it runs into it.
        for asked, trips in ((600, [576]), (200, [200, 200, 176]), (576, [576, 0]), (288, [288, 288, 0])):
            with self.subTest(asked=asked):
                got = session.execute("SELECT S FROM WIDE", asked)
                counts = [len(got["rows"])]
                while got["code"] != 1403:
                    got = session.fetch(got["status cursor"], asked)
                    counts.append(len(got["rows"]))
                self.assertEqual(counts, trips)
                self.assertEqual(got["count"], 576)


class GeneratedLobs(StandInTest):
    def test_a_generated_lob_is_read_in_pieces_without_being_held(self):
        from lobs_test import LobClient
        server = self.server()
        size = 100 * 1024 * 1024
        statements.answers(server).set("SELECT B, C FROM BIG", statements.answer_of({
            "columns": [{"name": "B", "type": 113}, {"name": "C", "type": 112}],
            "rows": [[{"generated": {"length": size, "pattern": "00010203fe"}},
                      {"generated": {"length": size, "pattern": "ab\U0001F600c"}}]]}))
        session = LobClient(self, server)
        (blob, clob), = session.execute("SELECT B, C FROM BIG", 1)["rows"]
        self.assertIsInstance(lobs.store(server).find(blob[1]).data, lobs.PatternData)
        self.assertEqual(session.lob(blob[1], lobs.LENGTH, amount=0)[2], size)
        # A piece far in, the last piece (cut at the end), and nothing beyond it.
        self.assertEqual(session.lob(blob[1], lobs.READ, amount=7, source=5 * 1000003 + 1)[:3:2],
                         (bytes.fromhex("00010203fe0001"), 7))
        self.assertEqual(session.lob(blob[1], lobs.READ, amount=32768, source=size - 1)[:3:2],
                         (bytes.fromhex("03fe"), 2))
        self.assertEqual(session.lob(blob[1], lobs.READ, amount=1, source=size + 1)[3], 1403)
        # UTF-16 units: the pattern is five units, the emoji two of them.
        self.assertEqual(session.lob(clob[1], lobs.LENGTH, amount=0)[2], size)
        data, _, amount, _ = session.lob(clob[1], lobs.READ, amount=10, source=11)
        self.assertEqual((data.decode("utf-16-be"), amount), ("ab\U0001F600cab\U0001F600c", 10))
        with self.assertRaises(ValueError):
            lobs.Generated(-1, b"x")


if __name__ == "__main__":
    unittest.main()
