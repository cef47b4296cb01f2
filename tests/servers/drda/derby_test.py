"""Derby behind the relay: its own JDBC client logs on through the relay, which changes nothing for it, and Derby
refuses each of the three things that the relay rewrites when the relay leaves it. And the scripted server, set up as
Derby is, describes and sends a query's columns and rows as Derby does.

Exits with 77, which ctest counts as skipped, when Derby or Java is not installed."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from drda import derby, relay  # noqa: E402
from drda import layout  # noqa: E402
from drda.client import Client, Statements, objects, parameters  # noqa: E402
from drda.server import Server  # noqa: E402
from relay_test import prepare  # noqa: E402

SKIPPED = 77


class DerbyTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.derby = derby.Derby()
        cls.derby.start()

    @classmethod
    def tearDownClass(cls):
        cls.derby.stop()

    def test_derbys_own_client_logs_on_through_the_relay(self):
        self.derby.execute("CREATE TABLE judged (a INT); INSERT INTO judged VALUES (42);")
        output = self.derby._ij(f"connect '{self.derby.url(self.derby.port)};user={derby.USER};"
                                f"password={derby.PASSWORD}';\nSELECT a FROM judged;\ncommit;")
        self.assertIn("42", output)
        self.assertIn("1 row selected", output)
        with self.assertRaisesRegex(RuntimeError, "08004"):
            self.derby._ij(f"connect '{self.derby.url(self.derby.port)};user={derby.USER};password=wrong';")
        self.assertEqual(self.derby.relay.take_rewrites(), [])

    def test_the_scripted_server_answers_a_query_as_derby_does(self):
        self.derby.execute("CREATE TABLE alike (id INT NOT NULL, p DECIMAL(7,2), v VARCHAR(10), c CLOB(1M), "
                           "b BLOB(1M), ts TIMESTAMP, g SMALLINT, d DOUBLE); INSERT INTO alike VALUES (1, -12.50, "
                           "'ab', 'hello', CAST(X'00FF' AS BLOB), '2024-01-02 03:04:05.000000', 7, 2.5), "
                           "(2, NULL, NULL, NULL, NULL, NULL, NULL, NULL);")
        scripted = Server(sqlam="7", byte_order="big", ccsid_sbc="1208", ccsid_mbc="1208")
        scripted.answer(sql="SELECT * FROM alike", columns="ID INTEGER NOT NULL; P DECIMAL(7,2); V VARCHAR(10); "
                        "C CLOB(1M); B BLOB(1M); TS TIMESTAMP; G SMALLINT; D DOUBLE",
                        rows="1|-12.50|ab|hello|00FF|2024-01-02-03.04.05.000000|7|2.5\n2|\\N|\\N|\\N|\\N|\\N|\\N|\\N")
        try:
            seen = [self._query(self.derby.port, derby.USER), self._query(scripted.port, "tester")]
        finally:
            scripted.stop()
        self.assertEqual(scripted.take_violations(), [])
        (derby_columns, derby_description, derby_rows, derby_lobs), ours = seen
        self.assertEqual(ours[0], derby_columns)
        self.assertEqual(ours[1], derby_description)
        # Derby announces a LOB's length as unknown (0x8004) where the scripted server gives it.
        announced = ours[2].replace(bytes.fromhex("0000000005"), bytes.fromhex("0000008004"), 1)
        self.assertEqual(announced.replace(bytes.fromhex("0000000002"), bytes.fromhex("0000008004"), 1), derby_rows)
        self.assertEqual(ours[3], derby_lobs)

    def _query(self, port, user):
        """The SQLDARD's columns, the QRYDSC, the rows' bytes and the EXTDTA objects of the query, all blocks read."""
        client = Client(port)
        client.logon(3, user=user, sqlam=7)
        statements = Statements(client, 7)
        chain = statements.prepare("SELECT * FROM alike")
        columns = [field for field in layout.sqlda(objects(chain, "SQLDARD")[0], 7, False) if "/" in field]
        chain = statements.open()
        description = objects(chain, "QRYDSC")[0]
        instance = parameters(objects(chain, "OPNQRYRM")[0])["QRYINSID"]
        rows, lobs, end = b"", [], b"\x00\x00\x00\x00\x64"
        for _ in range(10):
            blocks = objects(chain, "QRYDTA")
            rows += b"".join(blocks)
            lobs += objects(chain, "EXTDTA")
            # The rows end with ENDQRYRM, or with a block that begins with SQLCODE +100.
            if "ENDQRYRM" in [name for name, _ in objects(chain)] or blocks and blocks[-1].startswith(end):
                break
            chain = statements.fetch(instance)
        statements.close(instance)
        client.close()
        end = rows.rfind(end)
        return columns, description, rows[:end] if end >= 0 else rows, lobs

    def test_each_rewrite_is_needed(self):
        client = Client(self.derby.port)
        self.assertEqual(client.logon(3, user="TESTER")[-1][0].names(), ["ACCRDBRM"])
        client.send(prepare())
        self.assertEqual([r.names() for r in client.receive()], [["SQLCARD"]])
        self.assertEqual(self.derby.relay.take_rewrites(), ["PRDID", "ACCRDB 2121", "ACCRDB 2120", "SQLATTR"])
        # Derby alone refuses the product id, the two parameters and the attribute.
        for kept, refusal in (("PRDID", "AGNPRMRM"), ("ACCRDB", "CMDNSPRM"), ("SQLATTR", "SYNTAXRM")):
            with self.subTest(kept=kept):
                partial = Leaving(kept, self.derby.derby_port)
                try:
                    client = Client(partial.port)
                    chains = client.logon(3, user="TESTER")
                    if kept == "SQLATTR":
                        client.send(prepare())
                        chains.append(client.receive())
                    self.assertEqual(chains[-1][0].names(), [refusal])
                finally:
                    partial.stop()


class Leaving(relay.Relay):
    """The relay, but for one of its rewrites."""

    def __init__(self, kept, port):
        super().__init__(port)
        self.kept = kept

        if kept == "ACCRDB":
            self.refused_parameters = ()
        if kept == "PRDID":
            self.product = None

    def _drop_read_only(self, piece):
        return False if self.kept == "SQLATTR" else super()._drop_read_only(piece)


if __name__ == "__main__":
    reason = derby.missing()
    if reason:
        print("skipped:", reason)
        sys.exit(SKIPPED)
    unittest.main()
