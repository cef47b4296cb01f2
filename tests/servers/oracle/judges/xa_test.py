"""XA on the stand-in: the JAVA_XA functions with the results a server gives or a test scripts, recovery of pending
branches, a dropped connection, and each session's transaction with the server's autocommit."""

import decimal
import os
import sys
import unittest

sys.path[:0] = [os.path.dirname(__file__), os.path.join(os.path.dirname(__file__), "../..")]

from calls_test import Calls, chunked_value  # noqa: E402
from statements_test import StandInTest  # noqa: E402
from oracle import statements, transactions, values, xa  # noqa: E402
from oracle.statements import Answer  # noqa: E402
from oracle.wire import Reader, Writer  # noqa: E402

D = decimal.Decimal
XID = (0x1234, b"global-1", b"branch-1")
FORMS = {"start": "xa_start_new(:2,:3,:4,:5,:6)", "end": "xa_end_new(:2,:3,:4,:5)",
         "prepare": "xa_prepare_new(:2,:3,:4)", "commit": "xa_commit_new(:2,:3,:4,:5)",
         "rollback": "xa_rollback_new(:2,:3,:4)", "forget": "xa_forget_new(:2,:3,:4)"}
INSERT = "INSERT INTO T VALUES (1)"


def number(n):
    return chunked_value(values.number_bytes(n))


INTEGER = (6, 22)  # how a client's execute call describes a 32-bit integer bind


class Client(Calls):
    def xa(self, verb, xid=XID, *extra, integer=INTEGER):
        """A JAVA_XA call as a client sends it, by the 0x47 call: the descriptions and the I/O vector first, then
        the input values; gives the number in :1, or the error of the call."""
        format_id, gtrid, bqual = xid
        binds = [integer, integer, (23, len(gtrid)), (23, len(bqual))] + [integer] * len(extra)
        sql = f"begin :1:=JAVA_XA.{FORMS[verb]}; END;"
        r = Reader(self.client.call(0x47, self.body_0x47(0x0429, 0, sql, 1, binds=binds)))
        if r.data[0] == 4:
            r.ub1()
            status = self.status(r)
            self.error_text = status["text"]
            return ("error", status["code"])
        self.expect_equal(r.ub1(), 11)
        r.ub1(), r.ub2v(), r.ub2v(), r.ub4v(), r.ub2v(), r.ub2v(), r.ub2v()
        directions = [r.ub1() for _ in binds]
        self.expect_equal(directions, [0x10] + [0x20] * (len(binds) - 1))
        # The output-only :1 sends nothing.
        inputs = [number(format_id), chunked_value(gtrid), chunked_value(bqual)] + [number(n) for n in extra]
        self.client.send_message(b"\x07" + b"".join(inputs))
        r = Reader(self.client.read_message())
        if r.data[0] == 4:
            r.ub1()
            status = self.status(r)
            self.error_text = status["text"]
            return ("error", status["code"])
        self.expect_equal(r.ub1(), 7)
        result = values.number_value(r.chunked())
        self.expect_equal(r.sb2v(), 0)
        return int(result)

    def xa_by_0x5e(self, verb, xid=XID, *extra):
        """The same call by the 0x5E execute, its values with it."""
        format_id, gtrid, bqual = xid
        binds = [INTEGER, INTEGER, (23, len(gtrid)), (23, len(bqual))] + [INTEGER] * len(extra)
        row = [b"\0", number(format_id), chunked_value(gtrid), chunked_value(bqual)] + [number(n) for n in extra]
        message = self.execute_binds(f"begin :1:=JAVA_XA.{FORMS[verb]}; END;", 1, binds, [row], plsql=True)
        r = Reader(message)
        self.expect_equal(r.ub1(), 11)
        r.ub1(), r.ub2v(), r.ub2v(), r.ub4v(), r.ub2v(), r.ub2v(), r.ub2v()
        self.expect_equal([r.ub1() for _ in binds], [0x10] + [0x20] * (len(binds) - 1))
        self.expect_equal(r.ub1(), 7)
        return int(values.number_value(r.chunked()))

    def change(self, sql=INSERT):
        return self.reply(self.client.call(0x5E, self.execute_body(sql, 1, fetch=False, describe=False)))


class Xa(StandInTest):
    def session(self, **settings):
        server = self.server(**settings)
        statements.answers(server).set(INSERT, Answer(row_count=1))
        return server, Client(self, server)

    def test_a_branch_from_start_to_commit(self):
        server, session = self.session()
        self.assertEqual(session.xa("start", XID, 60, 0), 0)
        session.change()
        self.assertEqual(session.xa("end", XID, 0x04000000), 0)
        self.assertEqual(session.xa("prepare"), 0)
        # The prepared branch is pending until its commit.
        recovered = session.execute(xa.RECOVER, 10)["rows"]
        self.assertEqual(recovered, [(D(0x1234), b"global-1", b"branch-1")])
        self.assertEqual(transactions.report(server)[:2], ([], [(1, INSERT)]))
        self.assertEqual(session.xa("commit", XID, 0), 0)
        self.assertEqual(transactions.report(server)[0], [(1, INSERT)])
        self.assertEqual(session.execute(xa.RECOVER, 10)["rows"], [])
        # A branch without changes is read-only at its prepare; an unknown one is not there.
        other = (1, b"g2", b"b2")
        session.xa("start", other, 60, 0)
        session.xa("end", other, 0)
        self.assertEqual(session.xa("prepare", other), xa.READ_ONLY)
        self.assertEqual(session.xa("commit", other, 0), xa.NO_BRANCH)
        self.assertEqual([(c[0], c[5]) for c in xa.branches(server).calls],
                         [("start", 0), ("end", 0), ("prepare", 0), ("commit", 0), ("start", 0), ("end", 0),
                          ("prepare", 24767), ("commit", 24756)])

    def test_scripted_results_declared_branches_and_a_drop(self):
        server, session = self.session()
        for result in (0, 24767, 24756, 24764, 24765, 24766, 24762):
            with self.subTest(result=result):
                xa.branches(server).script("prepare", result)
                self.assertEqual(session.xa("prepare"), result)
        xa.branches(server).declare_pending([[n, f"{n:02x}", "ab"] for n in range(5)])
        self.assertEqual([row[0] for row in session.execute(xa.RECOVER, 2)["rows"]], [D(0), D(1)])
        self.assertEqual(session.xa("rollback", (3, b"\x03", b"\xab")), 0)
        self.assertEqual(len(session.execute(xa.RECOVER, 10)["rows"]), 4)
        # A scripted failure moves nothing: a start that fails makes no branch. A scripted success does.
        other = (7, b"g7", b"b7")
        xa.branches(server).script("start", 24756)
        self.assertEqual(session.xa("start", other, 60, 0), xa.NO_BRANCH)
        self.assertEqual(session.xa("rollback", other), xa.NO_BRANCH)
        xa.branches(server).script("start", 0)
        session.xa("start", other, 60, 0)
        session.xa("end", other, 0)
        xa.branches(server).script("prepare", 0)
        self.assertEqual(session.xa("prepare", other), 0)
        self.assertIn((D(7), b"g7", b"b7"), session.execute(xa.RECOVER, 10)["rows"])
        xa.branches(server).script("commit", 24764)
        self.assertEqual(session.xa("commit", other, 0), 24764)
        self.assertIn((D(7), b"g7", b"b7"), session.execute(xa.RECOVER, 10)["rows"])
        xa.branches(server).script("end", "drop")
        with self.assertRaises(EOFError):
            session.xa("end", XID, 0)

    def test_ids_beyond_64_bytes_and_other_binds_are_refused(self):
        server, session = self.session()
        self.assertEqual(session.xa("prepare", (1, b"g" * 65, b"b")), ("error", 6502))
        self.assertEqual(session.xa("start", XID, 60), ("error", 1008))
        # Integers are described as a client's execute call sends them, VARNUMs of 22 bytes, and no other way.
        for integer in ((3, 4), (6, 4), (2, 22)):
            with self.subTest(integer=integer):
                self.assertEqual(session.xa("start", XID, 60, 0, integer=integer), ("error", 6550))
                self.assertIn("PLS-00306", session.error_text)
        binds = [INTEGER, INTEGER, (23, 1), (23, 1)]
        message = session.execute_binds("begin :1:=JAVA_XA.xa_forget_new(:2,:3,:4); END;", 1, binds,
                                        [[b"\0", b"\0", chunked_value(b"g"), chunked_value(b"b")]], plsql=True)
        # A NULL format id: the call fails, and the server goes on.
        self.assertIn(b"ORA-06502", message)
        self.assertEqual(session.xa("start", XID, 60, 0), 0)
        self.assertEqual([call[0] for call in xa.branches(server).calls], ["start"])

    def test_the_0x5e_execute_carries_the_same_call(self):
        server, session = self.session()
        self.assertEqual(session.xa_by_0x5e("start", XID, 60, 0), 0)
        self.assertEqual(session.xa_by_0x5e("end", XID, 0x04000000), 0)
        self.assertEqual(session.xa_by_0x5e("prepare"), xa.READ_ONLY)
        self.assertEqual([(c[0], c[4], c[5]) for c in xa.branches(server).calls],
                         [("start", 0, 0), ("end", 0x04000000, 0), ("prepare", 0, xa.READ_ONLY)])

    def test_servers_before_8_1_7_have_no_java_xa(self):
        server, session = self.session(version=81600)
        self.assertEqual(session.xa("start", XID, 60, 0), ("error", 6550))
        self.assertEqual(session.execute(xa.RECOVER, 10)["code"], 900)

    def test_a_branch_that_rolls_back_undoes_its_changes(self):
        server, session = self.session()
        session.xa("start", XID, 60, 0)
        session.change()
        session.xa("end", XID, 0)
        self.assertEqual(session.xa("rollback"), 0)
        self.assertEqual(transactions.report(server)[:2], ([], []))


class Transactions(StandInTest):
    def test_autocommit_commit_and_rollback(self):
        server = self.server()
        statements.answers(server).set(INSERT, Answer(row_count=1))
        session = Client(self, server)
        session.change()
        self.assertEqual(transactions.report(server), ([], [(1, INSERT)], {1: False}))
        session.client.session_call(0x0F)
        self.assertEqual(transactions.report(server)[:2], ([], []))
        session.client.session_call(0x0C)
        session.change()
        self.assertEqual(transactions.report(server), ([(1, INSERT)], [], {1: True}))
        session.client.session_call(0x0D)
        session.change()
        session.client.session_call(0x0E)
        self.assertEqual(transactions.report(server), ([(1, INSERT), (1, INSERT)], [], {1: False}))

    def test_a_rollback_puts_back_rows_changed_by_rowid(self):
        from oracle import directpath
        from oracle.statements import Column
        server = self.server()
        table = directpath.tables(server).define("K", [Column("A", statements.NUMBER)], [(D(1),), (D(2),)])
        rowid = table.live()[0][0]
        statements.answers(server).set("DELETE FROM K WHERE ROWID = :1", Answer(table="K", access="delete"))
        session = Client(self, server)
        rowid_value = Writer().ub1(1).var(rowid.address).var(rowid.partition).ub1(rowid.extra).var(
            rowid.block).var(rowid.slot).bytes()
        session.execute_binds("DELETE FROM K WHERE ROWID = :1", 1, [(11, 10)], [[rowid_value]])
        self.assertEqual(table.rows, [(D(2),)])
        session.client.session_call(0x0F)
        self.assertEqual(table.rows, [(D(1),), (D(2),)])


if __name__ == "__main__":
    unittest.main()
