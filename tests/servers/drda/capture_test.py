"""The scripted server's replies have the layout of a real server's.

The capture of a session between a Java client and DB2 for Linux 8.2 (../shared/captures/) is read with a small pcap
reader. Its client's logon and commit are played, byte for byte, against the scripted server set up as that server
was (Linux/UNIX/Windows, version 8 release 24, SQLAM 7, numbers little-endian, single-byte CCSID 819 only, the
capture's user and database), and each reply of the kinds EXCSATRD, ACCSECRD, SECCHKRM, ACCRDBRM, ENDUOWRM and
SQLCARD must be framed and laid out as the real one: the same DSS type and flags, the same parameters in the same
order with the same sizes where their size is fixed, and SQLCARDs made of the same fields.

Exits with 77, which ctest counts as skipped, when the captures are missing.
"""

import os
import socket
import struct
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

from drda import ddm, layout  # noqa: E402
from drda.capture import chains, streams  # noqa: E402
from drda.codepoints import CODE_POINTS as CP  # noqa: E402
from drda.codepoints import name as cp_name  # noqa: E402
from drda.server import Server  # noqa: E402

CAPTURE = os.path.join(os.path.dirname(__file__), "../../../../shared/captures/drda-db2-luw-8.2-session.pcap")
KINDS = ("EXCSATRD", "ACCSECRD", "SECCHKRM", "ACCRDBRM", "ENDUOWRM", "SQLCARD")
PLAYED = (CP["EXCSAT"], CP["ACCSEC"], CP["SECCHK"], CP["ACCRDB"], CP["RDBCMM"])


def layouts(chain, sqlam, little):
    """(kind, DSS format, layout) of each reply object of those kinds in a reply chain."""
    shown = []
    for piece in chain:
        for code_point, payload in ddm.split_objects(piece.data):
            kind = cp_name(code_point)
            if kind not in KINDS:
                continue
            if kind == "SQLCARD":
                shape = layout.sqlcard(payload, sqlam, little)
            else:
                shape = layout.parameters(payload)
            shown.append((kind, f"{piece.flags | piece.kind:02X}", shape))
    return shown


def command_of(chain):
    return struct.unpack_from(">H", chain[0].data, 2)[0]


class CaptureTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        client, server = streams(CAPTURE)
        cls.requests = chains(client, (ddm.REQUEST, ddm.OBJECT))
        cls.replies = chains(server, (ddm.REPLY, ddm.OBJECT))

    def test_the_capture_is_read_whole(self):
        self.assertEqual(len(self.requests), len(self.replies))
        self.assertEqual([cp_name(command_of(chain)) for chain in self.requests[:2]], ["EXCSAT", "SECCHK"])

    def test_replies_have_the_real_servers_layout(self):
        server = Server(family="luw", **{"class": "QDB2/LINUX"}, version="8", release="24", sqlam="7",
                        byte_order="little", ccsid_sbc="819", ccsid_dbc="0", ccsid_mbc="0", user="MYUSER",
                        password="MYUSER", database="MYDB2DB", interrupt="token")
        compared = set()
        try:
            with socket.create_connection((server.host, server.port), timeout=30) as connection:
                stream = connection.makefile("rb")
                for request, real in zip(self.requests, self.replies):
                    if any(ddm.split_objects(piece.data)[0][0] not in PLAYED for piece in request
                           if piece.kind == ddm.REQUEST):
                        continue
                    connection.sendall(b"".join(ddm.dss(piece.data, piece.kind, piece.flags, piece.correlation)
                                                for piece in request))
                    ours = []
                    while True:
                        piece = ddm.read_dss(stream.read, (ddm.REPLY, ddm.OBJECT))
                        ours.append(piece)
                        if not piece.flags & ddm.CHAINED:
                            break
                    expected, got = layouts(real, 7, True), layouts(ours, 7, True)
                    self.assertEqual(got, expected)
                    compared.update(kind for kind, _, _ in expected)
        finally:
            server.stop()
        self.assertEqual(server.take_violations(), [])
        self.assertEqual(compared, set(KINDS))
        secchk = [request for request in server.take_requests() if request.command == "SECCHK"]
        self.assertEqual(secchk[0].fields["password"], "MYUSER")


if __name__ == "__main__":
    if not os.path.exists(CAPTURE):
        print("skipped: the captures are missing: ../shared/captures/ is not beside the work tree")
        sys.exit(77)
    unittest.main()
