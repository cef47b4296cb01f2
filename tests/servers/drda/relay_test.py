"""The relay in front of Derby: it rewrites exactly what Derby refuses, mends the framing it touches, and changes
nothing else. Against the scripted server, which shows what arrives."""

import os
import struct
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

from drda import ddm, relay  # noqa: E402
from drda.client import Client  # noqa: E402
from drda.codepoints import CODE_POINTS as CP  # noqa: E402
from drda.server import Server  # noqa: E402

PACKAGE = ddm.obj(CP["PKGNAMCSN"], ddm.padded("TESTDB") + ddm.padded("NULLID") + ddm.padded("SYSSH200")
                  + b"SYSLVL01" + b"\x00\x05")


def text(code_point, value):
    data = value.encode()
    return ddm.obj(code_point, b"\x00" + struct.pack(">I", len(data)) + data + b"\xff")


def prepare(attribute="FOR READ ONLY ", statement="SELECT 1 FROM SYSIBM.SYSDUMMY1"):
    """PRPSQLSTT with SQLATTR and SQLSTT in object DSS of its correlation id."""
    return [(ddm.REQUEST | ddm.SAME_CORRELATION, ddm.obj(CP["PRPSQLSTT"], PACKAGE)),
            (ddm.OBJECT | ddm.SAME_CORRELATION, text(CP["SQLATTR"], attribute)),
            (ddm.OBJECT, text(CP["SQLSTT"], statement))]


class RelayTest(unittest.TestCase):
    def setUp(self):
        self.server = Server()
        self.relay = relay.Relay(self.server.port)

    def tearDown(self):
        self.relay.stop()
        self.server.stop()
        self.assertEqual(self.server.take_violations(), [])

    def test_accrdb_is_rewritten_and_nothing_else(self):
        client = Client(self.relay.port)
        chains = client.logon(3)
        self.assertEqual(chains[-1][0].names(), ["ACCRDBRM"])
        self.assertEqual(self.relay.take_rewrites(), ["PRDID", "ACCRDB 2121", "ACCRDB 2120"])
        requests = self.server.take_requests()
        accrdb = requests[-1]
        self.assertEqual(accrdb.fields["prdid"], "DNC10030")
        self.assertEqual(accrdb.objects, ["RDBACCCL", "CRRTKN", "RDBNAM", "PRDID", "TYPDEFNAM", "TYPDEFOVR",
                                          "RDBALWUPD"])
        self.assertEqual(accrdb.dss, ["1 00 1 0071"])
        # What was not rewritten arrived as it was sent, and so did every reply.
        self.assertEqual(requests[0].dss, ["1 00 1 0059"])
        self.assertEqual([r.names() for r in client.commit()], [["ENDUOWRM"], ["SQLCARD"]])
        # Another product id passes.
        other = Client(self.relay.port)
        other.send(other.exchange_attributes())
        other.receive()
        self.assertEqual(self.relay.take_rewrites(), [])

    def test_continued_accrdb(self):
        # An ACCRDB in a DSS of two segments, chained behind EXCSAT: the rewrite keeps the chain and its framing.
        client = Client(self.relay.port)
        client.logon(3)
        self.server.take_requests()
        accrdb = ddm.split_objects(client.accrdb())[0][1]
        large = ddm.obj(CP["ACCRDB"], accrdb + ddm.obj(CP["PRDDTA"], b"p" * 40000))
        client.send([(ddm.REQUEST, client.exchange_attributes()[0][1]), (ddm.REQUEST, large)])
        self.assertEqual([r.names() for r in client.receive()], [["EXCSATRD"], ["RDBACCRM"]])
        requests = self.server.take_requests()
        self.assertEqual([(r.chain, r.command) for r in requests], [(4, "EXCSAT"), (4, "ACCRDB")])
        self.assertEqual(requests[1].fields["prdid"], "DNC10030")
        self.assertNotIn("X2121", requests[1].objects)
        # 40119 data bytes: ACCRDB and PRDDTA both have extended lengths, and 12 bytes have gone.
        self.assertEqual(requests[1].dss, ["1 00 2 FFFF +1CC0"])

    def test_the_read_only_attribute_goes(self):
        client = Client(self.relay.port)
        client.logon(3)
        self.server.take_requests()
        self.relay.take_rewrites()
        cases = [
            # The attribute in the middle: the prepare keeps its statement and the chain its ids.
            (prepare() + [(ddm.REQUEST, ddm.obj(CP["RDBCMM"]))],
             [("PRPSQLSTT", "PKGNAMCSN SQLSTT", ["1 50 1 004E", "3 40 1 002E"]), ("RDBCMM", "", ["1 00 2 000A"])],
             ["SQLATTR"]),
            # The attribute last of its correlation id and of the chain: the flags before it are mended.
            ([prepare()[0], (ddm.OBJECT | ddm.SAME_CORRELATION, prepare()[2][1]), (ddm.OBJECT, prepare()[1][1])],
             [("PRPSQLSTT", "PKGNAMCSN SQLSTT", ["1 50 1 004E", "3 00 1 002E"])], ["SQLATTR"]),
            # Any other attribute stays.
            (prepare("WITH HOLD "), [("PRPSQLSTT", "PKGNAMCSN SQLATTR SQLSTT",
                                      ["1 50 1 004E", "3 50 1 001A", "3 00 1 002E"])], []),
        ]
        for chain, arrived, rewrites in cases:
            with self.subTest(arrived=arrived):
                client.send(chain)
                client.receive()
                self.assertEqual([(r.command, " ".join(r.objects), r.dss)
                                  for r in self.server.take_requests()], arrived)
                self.assertEqual(self.relay.take_rewrites(), rewrites)


class StreamingTest(unittest.TestCase):
    def relayed(self):
        """A relay in front of a bare socket: the relay, the client's end and the server's end."""
        import socket
        target = socket.socket()
        target.bind(("127.0.0.1", 0))
        target.listen(1)
        self.addCleanup(target.close)
        passing = relay.Relay(target.getsockname()[1])
        self.addCleanup(passing.stop)
        client = socket.create_connection(("127.0.0.1", passing.port))
        self.addCleanup(client.close)
        server, _ = target.accept()
        self.addCleanup(server.close)
        server.settimeout(10)
        return passing, client, server

    def test_a_long_chain_goes_on_before_it_ends(self):
        # A chain is passed DSS by DSS: the first of a large value's externalized pieces reaches the server while
        # the client is still sending the chain.
        passing, client, server = self.relayed()
        request = ddm.dss(ddm.obj(CP["EXCSQLSTT"], PACKAGE), ddm.REQUEST, ddm.CHAINED | ddm.SAME_CORRELATION, 1)
        piece = ddm.dss(ddm.obj(CP["EXTDTA"], b"x" * 30000), ddm.OBJECT, ddm.CHAINED | ddm.SAME_CORRELATION, 1)
        client.sendall(request + piece + piece)
        arrived = b""
        while len(arrived) < len(request) + len(piece):
            arrived += server.recv(65536)
        self.assertEqual(arrived, request + piece)
        last = ddm.dss(ddm.obj(CP["EXTDTA"], b"y"), ddm.OBJECT, 0, 1)
        client.sendall(last)
        while len(arrived) < len(request) + 2 * len(piece) + len(last):
            arrived += server.recv(65536)
        self.assertEqual(arrived, request + piece + piece + last)
        self.assertEqual(passing.take_rewrites(), [])

    def test_a_value_of_many_segments_goes_on_as_it_comes(self):
        # One DSS of continuation segments: its first segments reach the server while the rest is still unsent, and
        # every byte arrives as it was sent, the flags of the DSS before it too.
        _, client, server = self.relayed()
        request = ddm.dss(ddm.obj(CP["EXCSQLSTT"], PACKAGE), ddm.REQUEST, ddm.CHAINED | ddm.SAME_CORRELATION, 1)
        value = ddm.dss(ddm.obj(CP["EXTDTA"], bytes(range(256)) * 1024), ddm.OBJECT, 0, 1)
        self.assertEqual(struct.unpack_from(">H", value)[0], 0xFFFF)
        sent = 3 * ddm.SEGMENT
        client.sendall(request + value[:sent])
        arrived = b""
        while len(arrived) < len(request) + sent - 16:
            arrived += server.recv(65536)
        self.assertEqual(arrived, (request + value)[:len(arrived)])
        client.sendall(value[sent:])
        while len(arrived) < len(request) + len(value):
            arrived += server.recv(65536)
        self.assertEqual(arrived, request + value)
        # The chain is over: the next one is read as before.
        client.sendall(ddm.dss(ddm.obj(CP["RDBCMM"]), ddm.REQUEST, 0, 1))
        rest = b""
        while len(rest) < 10:
            rest += server.recv(65536)
        self.assertEqual(rest, ddm.dss(ddm.obj(CP["RDBCMM"]), ddm.REQUEST, 0, 1))


if __name__ == "__main__":
    unittest.main()
