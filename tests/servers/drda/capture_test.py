"""The scripted server's replies have the layout of a real server's.

The capture of a session between a Java client and DB2 for Linux 8.2 (../shared/captures/) is read with a small pcap
reader. Its client's logon and commit are played, byte for byte, against the scripted server set up as that server
was (Linux/UNIX/Windows, version 8 release 24, SQLAM 7, numbers little-endian, single-byte CCSID 819 only, the
capture's user and database), and each reply of the kinds EXCSATRD, ACCSECRD, SECCHKRM, ACCRDBRM, ENDUOWRM and
SQLCARD must be framed and laid out as the real one: the same DSS type and flags, the same parameters in the same
order with the same sizes where their size is fixed, and SQLCARDs made of the same fields.

Then its statements are played too, with answers that say what the real server answered: the special-register
settings, a query prepared and opened, a catalog procedure called with its result set, and the close of that result
set (with the package name and query instance that the scripted server gave it). Their SQLDARD, OPNQRYRM, QRYDSC,
QRYDTA, ENDQRYRM, RSLSETRM, SQLDTARD, SQLRSLRD, SQLCINRD and SQLCARD replies must be laid out as the real ones:
SQLDAs of the same groups and columns, the same FD:OCA descriptions and row bytes.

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
STATEMENT_KINDS = ("SQLDARD", "OPNQRYRM", "QRYDSC", "QRYDTA", "ENDQRYRM", "RSLSETRM", "SQLDTARD", "SQLRSLRD",
                   "SQLCINRD", "SQLCARD")
PLAYED = (CP["EXCSAT"], CP["ACCSEC"], CP["SECCHK"], CP["ACCRDB"], CP["RDBCMM"])
# What the real server answered to the capture's statements.
ANSWERS = [
    dict(sql="select current schema from sysibm.sysdummy1", columns="VARCHAR(128) NOT NULL CCSID 819",
         rows="SC      "),
    dict(sql="values (current date)", columns="DATE NOT NULL CCSID 819", rows="2007-04-02"),
    dict(sql="CALL SYSIBM.SQLTABLES", columns="TABLE_SCHEM VARCHAR(128) NOT NULL CCSID 819",
         parameters="VARCHAR(128); VARCHAR(128); VARCHAR(128); VARCHAR(4000); VARCHAR(4000)",
         outputs="\\N|\\N|\\N|\\N|\\N", null_indicator="80",
         rows="MYUSER\nSC\nNULLID\nPKG_MENU\nSQLJ\nSYSCAT\nSYSFUN\nSYSIBM\nSYSPROC\nSYSSTAT\nSYSTOOLS"),
]


def shape(kind, payload, sqlam, little):
    """The layout of one reply object, to compare with the real server's."""
    if kind == "SQLCARD":
        return layout.sqlcard(payload, sqlam, little)
    if kind in ("SQLDARD", "SQLCINRD"):
        return layout.sqlda(payload, sqlam, little, with_sqlca=kind == "SQLDARD")
    if kind == "SQLDTARD":
        return layout.sqldtard(payload, sqlam, little)
    if kind in ("QRYDSC", "QRYDTA", "SQLRSLRD"):
        return payload.hex()
    return layout.parameters(payload)


def layouts(chain, sqlam, little, kinds=KINDS, framed=True):
    """(kind, DSS format, layout) of each reply object of those kinds in a reply chain; without `framed`, (kind,
    layout)."""
    shown = []
    for piece in chain:
        for code_point, payload in ddm.split_objects(piece.data):
            kind = cp_name(code_point)
            if kind in kinds:
                found = shape(kind, payload, sqlam, little)
                shown.append((kind, f"{piece.flags | piece.kind:02X}", found) if framed else (kind, found))
    return shown


def _given(request, chain):
    """The request with the result set's package name and query instance from the scripted server's replies."""
    package = instance = None
    for piece in chain:
        for code_point, payload in ddm.split_objects(piece.data):
            if code_point == CP["RSLSETRM"]:
                package = dict(ddm.split_objects(dict(ddm.split_objects(payload))[CP["PKGSNLST"]]))[CP["PKGNAMCSN"]]
            if code_point == CP["OPNQRYRM"]:
                instance = dict(ddm.split_objects(payload))[CP["QRYINSID"]]
    changed = []
    for piece in request:
        data = piece.data
        code_point, payload = ddm.split_objects(data)[0]
        if code_point == CP["CLSQRY"] and package:
            parts = [(cp, package if cp == CP["PKGNAMCSN"] else instance if cp == CP["QRYINSID"] else value)
                     for cp, value in ddm.split_objects(payload)]
            data = ddm.obj(code_point, b"".join(ddm.obj(cp, value) for cp, value in parts))
        changed.append(ddm.dss(data, piece.kind, piece.flags, piece.correlation))
    return b"".join(changed)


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
                        byte_order="little", ccsid_sbc="819", ccsid_dbc="0", ccsid_mbc="0", ccsid_xml="0",
                        user="MYUSER",
                        password="MYUSER", database="MYDB2DB", interrupt="token")
        for answer in ANSWERS:
            server.answer(**answer)
        compared, statements = set(), set()
        try:
            with socket.create_connection((server.host, server.port), timeout=30) as connection:
                stream = connection.makefile("rb")
                ours = []
                for request, real in zip(self.requests, self.replies):
                    logon = not any(ddm.split_objects(piece.data)[0][0] not in PLAYED for piece in request
                                    if piece.kind == ddm.REQUEST)
                    connection.sendall(_given(request, ours))
                    ours = []
                    while True:
                        piece = ddm.read_dss(stream.read, (ddm.REPLY, ddm.OBJECT))
                        ours.append(piece)
                        if not piece.flags & ddm.CHAINED:
                            break
                    if logon:
                        expected, got = layouts(real, 7, True), layouts(ours, 7, True)
                        self.assertEqual(got, expected)
                        compared.update(kind for kind, _, _ in expected)
                    else:
                        expected = layouts(real, 7, True, STATEMENT_KINDS, False)
                        got = layouts(ours, 7, True, STATEMENT_KINDS, False)
                        self.assertEqual(got, expected)
                        statements.update(kind for kind, _ in expected)
        finally:
            server.stop()
        self.assertEqual(server.take_violations(), [])
        self.assertEqual(compared, set(KINDS))
        self.assertEqual(statements, set(STATEMENT_KINDS))
        secchk = [request for request in server.take_requests() if request.command == "SECCHK"]
        self.assertEqual(secchk[0].fields["password"], "MYUSER")


if __name__ == "__main__":
    if not os.path.exists(CAPTURE):
        print("skipped: the captures are missing: ../shared/captures/ is not beside the work tree")
        sys.exit(77)
    unittest.main()
