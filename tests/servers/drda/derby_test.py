"""Derby behind the relay: its own JDBC client logs on through the relay, which changes nothing for it, and Derby
refuses each of the three things that the relay rewrites when the relay leaves it.

Exits with 77, which ctest counts as skipped, when Derby or Java is not installed."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from drda import derby, relay  # noqa: E402
from drda.client import Client  # noqa: E402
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
