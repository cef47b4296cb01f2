"""The scripted server's binds, the packages they leave, the GRANT on them and the queries that check them, against
the tests' own client; every exchange that is not malformed on purpose goes before Wireshark's DRDA dissector."""

import os
import struct
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

from drda import ddm  # noqa: E402
from drda.client import Binds, Client, Statements, objects, package, statement_text  # noqa: E402
from drda.codepoints import CODE_POINTS as CP  # noqa: E402
from server_test import Judged, reply_codes  # noqa: E402
from statement_test import sqlca_code  # noqa: E402

LITTLE = {"luw": True, "hostra": False, "midra": False}


def logged_on(server, sqlam=10, mechanism=3):
    client = Client(server.port)
    client.logon(mechanism, sqlam=sqlam)
    return client, Binds(client, sqlam), Statements(client, sqlam)


def names(chain):
    return [name for name, _ in objects(chain)]


def sqlcode(chain, little=True):
    """The SQLCODE of the chain's last SQLCARD, 0 for a null SQLCA."""
    card = objects(chain, "SQLCARD")[-1]
    return 0 if card == b"\xff" else struct.unpack("<i" if little else ">i", card[1:5])[0]


def bind(binds, name, sections, hold=False, collection="NULLID"):
    assert names(binds.begin(name, collection)) in (["RDBUPDRM", "SQLCARD"], ["SQLCARD"])
    for section in range(1, sections + 1):
        text = f"DECLARE C0{section} CURSOR {'WITH HOLD ' if hold else ''}FOR S0{section}"
        assert objects(binds.statement(text, section, name, collection), "SQLCARD") == [b"\xff"]
    assert objects(binds.end(name, collection), "SQLCARD") == [b"\xff"]


def check(statements, text, little=True):
    """Prepares and opens a check query: its one row as integers (None for null), or the SQLCODE that refused it."""
    prepared = statements.prepare(text)
    dard = objects(prepared, "SQLDARD")
    if not dard:
        return sqlcode(prepared, little)
    opened = statements.open()
    data = objects(opened, "QRYDTA")[0]
    order = "<" if little else ">"
    # The row: no SQLCA (0xFF), the data group indicator, then the two columns.
    assert data[:2] == b"\xff\x00", data[:2]
    first, at = (None, 3) if data[2] == 0xFF else (struct.unpack(order + "h", data[3:5])[0], 5)
    if text.startswith("SELECT 0"):
        first, at = struct.unpack(order + "i", data[2:6])[0], 6
    return first, struct.unpack(order + "i", data[at:at + 4])[0]


class Dissected(Judged):
    """As Judged, but that the dissector reads SQLSTTVRB's data as DDM parameters, which fails on its first two
    bytes (the count of variables, below 4): the variables are judged by what the server decoded instead."""

    def tearDown(self):
        for server in self.servers:
            time.sleep(0.05)
            server.stop()
            self.assertEqual(server.take_violations(), [])
            if self.dissect:
                messages, faults = server.recording.dissect()
                self.assertEqual([fault for fault in faults if "SQLSTTVRB[Malformed Packet]" not in fault], [])
                self.assertTrue(messages)


class BindTest(Dissected):
    def test_a_bound_package_is_recorded_and_kept_at_commit(self):
        server = self.server()
        client, binds, statements = logged_on(server)
        # The first command that changes the database in a unit of work gets RDBUPDRM ahead of its SQLCARD.
        self.assertEqual(names(binds.begin("HXOS510A", qualifier="TESTER", owner="OWNER1")),
                         ["RDBUPDRM", "SQLCARD"])
        for section in (1, 2, 3):
            self.assertEqual(names(binds.statement(f"DECLARE C0{section} CURSOR FOR S0{section}", section)),
                             ["SQLCARD"])
        self.assertEqual(objects(binds.end(), "SQLCARD"), [b"\xff"])
        self.assertEqual(server.packages(), [], "nothing is kept before the commit")
        client.commit()
        requests = [request for request in server.take_requests() if request.connection == 1]
        begin = next(request for request in requests if request.command == "BGNBND")
        self.assertEqual(begin.fields["pkgnamct"], "TESTDB NULLID HXOS510A ODBC4NRQ")
        self.assertEqual(begin.fields["pkgnamct_form"], "standard")
        self.assertEqual(begin.objects[:2], ["RDBNAM", "PKGNAMCT"])
        self.assertIn("X2167", begin.objects)
        self.assertEqual((begin.fields["pkgisolvl"], begin.fields["pkgrplopt"], begin.fields["dftrdbcol"],
                          begin.fields["pkgownid"], begin.fields["decprc"], begin.fields["x2167"]),
                         ("2444", "241F", "TESTER", "OWNER1", "31", "F3"))
        statements_bound = [request for request in requests if request.command == "BNDSQLSTT"]
        self.assertEqual([(request.fields["section"], request.fields["sqlsttnbr"], request.fields["sqlstt"],
                           request.fields["pkgnamcsn"]) for request in statements_bound][0],
                         ("1", "1", "DECLARE C01 CURSOR FOR S01", "TESTDB NULLID HXOS510A ODBC4NRQ 1"))
        self.assertEqual(" ".join(statements_bound[0].objects), "RDBNAM PKGNAMCSN SQLSTTNBR SQLSTT")
        [kept] = server.packages()
        self.assertEqual((kept["collection"], kept["name"], kept["token"], kept["sections"], kept["last_section"],
                          kept["first_statement"]), ("NULLID", "HXOS510A", "ODBC4NRQ", 3, 3,
                                                     "DECLARE C01 CURSOR FOR S01"))
        self.assertIn("PKGOWNID=OWNER1", kept["options"])

    def test_rollback_and_a_lost_connection_forget_the_bind(self):
        server = self.server()
        client, binds, _ = logged_on(server)
        bind(binds, "HXOC510A", 2)
        client.commit(rollback=True)
        bind(binds, "HXOC510B", 2)
        client.close()
        time.sleep(0.1)
        self.assertEqual(server.packages(), [])
        client, binds, _ = logged_on(server)
        bind(binds, "HXOC510A", 2)
        client.commit()
        self.assertEqual([package["name"] for package in server.packages()], ["HXOC510A"])

    def test_calls_with_their_host_variables_at_each_level(self):
        # The Hostra edition is big-endian; at SQLAM 6 the text is the mixed/single pair and no null indicator
        # ends a variable; from 9 eight bytes of zero follow the CCSID.
        for sqlam in (6, 7, 9, 10):
            with self.subTest(sqlam=sqlam):
                server = self.server(family="hostra", sqlam=sqlam)
                client, binds, _ = logged_on(server, sqlam)
                binds.order = ">"
                self.assertEqual(names(binds.begin("HXOS510C", version="01", x2167=b"\xf1")),
                                 ["RDBUPDRM", "SQLCARD"])
                for section, text, variables in ((1, "CALL :H", [("spName", 452)]),
                                                 (2, "CALL :H USING DESCRIPTOR :H", [("spName", 452),
                                                                                     ("spSqlDa", 386)])):
                    reply = binds.statement(text, section, "HXOS510C", variables=variables)
                    self.assertEqual(objects(reply, "SQLCARD"), [b"\xff"])
                binds.end("HXOS510C")
                client.commit()
                bound = [request for request in server.take_requests() if request.command == "BNDSQLSTT"]
                self.assertEqual(bound[1].fields["sqlsttvrb"], "spName 452(44) 1252; spSqlDa 386(0) 0")
                self.assertEqual(bound[1].fields["sqlstt"], "CALL :H USING DESCRIPTOR :H")
                self.assertEqual(" ".join(bound[1].objects), "RDBNAM PKGNAMCSN SQLSTTNBR SQLSTT SQLSTTVRB")
                self.assertEqual(server.packages()[0]["version"], "01")

    def test_statement_text_goes_encrypted_under_mechanism_13(self):
        server = self.server(encrypt_replies="0")
        client, binds, _ = logged_on(server, mechanism=13)
        # The client declared QTDSQLASC, but SQLSTTVRB's numbers follow the server's own order: little here.
        binds.order = "<"
        binds.begin("HXOS510C")
        reply = binds.statement("CALL :H", 1, "HXOS510C", variables=[("spName", 452)], encrypted=True)
        self.assertEqual(objects(reply, "SQLCARD"), [b"\xff"])
        bound = [request for request in server.take_requests() if request.command == "BNDSQLSTT"][0]
        self.assertEqual((bound.fields["encrypted"], bound.fields["sqlstt"]), ("SQLSTT", "CALL :H"))
        self.assertEqual(bound.fields["sqlsttvrb"], "spName 452(44) 1252")

    def test_the_answers_of_a_server_to_binds_out_of_turn(self):
        server = self.server(family="hostra")
        client, binds, statements = logged_on(server)
        little = False
        # No bind active: PKGBNARM for a statement and for the end.
        self.assertEqual(names(binds.statement("DECLARE C01 CURSOR FOR S01", 1)), ["PKGBNARM"])
        self.assertEqual(names(binds.end()), ["PKGBNARM"])
        # A bind active: PKGBPARM for another BGNBND or any other SQL; PKGBNARM for another package's statement.
        binds.begin()
        self.assertEqual(names(binds.begin("HXOR510A")), ["PKGBPARM"])
        self.assertEqual(names(statements.prepare("SELECT 1 FROM SYSIBM.SYSDUMMY1")), ["PKGBPARM"])
        self.assertEqual(names(binds.statement("DECLARE C01 CURSOR FOR S01", 1, "HXOR510A")), ["PKGBNARM"])
        self.assertEqual(names(binds.statement("DECLARE C01 CURSOR FOR S01", 1, token=b"OTHERTOK")), ["PKGBNARM"])
        self.assertEqual(names(client.commit()), ["PKGBPARM"])
        # Statements that are no cursor declaration or CALL, and host variables that the text does not have.
        self.assertEqual(sqlcode(binds.statement("SELECT * FROM T", 1), little), -104)
        self.assertEqual(sqlcode(binds.statement("CALL :H", 1, variables=[("a", 452), ("b", 386)]), little), -313)
        self.assertEqual(sqlcode(binds.statement("DECLARE C00 CURSOR FOR S00", 0), little), -518)
        binds.end()
        client.commit()
        # Replacement not allowed where the package exists: BGNBNDRM and -719; dropping one that is not there: -722.
        self.assertEqual(names(binds.begin(replace=False)), ["BGNBNDRM", "SQLCARD"])
        self.assertEqual(sqlcode(binds.begin(replace=False), little), -719)
        self.assertEqual(sqlcode(binds.drop("HXON510A"), little), -722)
        self.assertEqual(objects(binds.drop(), "SQLCARD"), [b"\xff"])
        self.assertEqual(names(binds.begin(replace=False)), ["SQLCARD"], "the drop lets the package be bound anew")
        binds.end()
        client.commit()
        self.assertEqual(server.packages()[0]["sections"], 0)
        # A value that a server does not take: VALNSPRM naming the parameter.
        codes = reply_codes(binds.begin("HXOU510A", isolation=0x2446))
        self.assertEqual(codes[0][0], CP["VALNSPRM"])
        self.assertEqual(codes[0][1]["CODPNT"], struct.pack(">H", 0x2124))

    def test_a_setting_refuses_every_bind(self):
        server = self.server(bind_sqlcode="-551")
        _, binds, _ = logged_on(server)
        reply = binds.begin()
        self.assertEqual(names(reply), ["BGNBNDRM", "SQLCARD"])
        self.assertEqual(sqlcode(reply), -551)
        self.assertEqual(names(binds.statement("DECLARE C01 CURSOR FOR S01", 1)), ["PKGBNARM"])

    def test_long_names_and_a_long_qualifier(self):
        server = self.server()
        client, binds, _ = logged_on(server)
        collection = "A_COLLECTION_OF_25_CHARS"
        binds.begin("HXOS510A", collection, qualifier="Q" * 30)
        binds.statement("DECLARE C01 CURSOR FOR S01", 1, collection=collection)
        binds.end(collection=collection)
        client.commit()
        begin = next(request for request in server.take_requests() if request.command == "BGNBND")
        self.assertEqual((begin.fields["pkgnamct_form"], begin.fields["dftrdbcol"], begin.fields["dftrdbcol_length"]),
                         ("long", "Q" * 30, "30"))
        self.assertEqual(server.packages()[0]["collection"], collection)

    def test_a_thousand_statements_bind_quickly(self):
        # A whole set is ten packages of 1000 sections: some 10,000 round trips, which must fit well in a minute.
        server = self.server()
        self.dissect = False
        server.recording.stop() if hasattr(server.recording, "stop") else None
        client, binds, _ = logged_on(server)
        started = time.monotonic()
        bind(binds, "HXOS510A", 1000)
        client.commit()
        spent = time.monotonic() - started
        self.assertLess(spent, 5.0, f"1000 sections took {spent:.1f} s")
        self.assertEqual(server.packages()[0]["last_section"], 1000)


class RequiredPackagesTest(Dissected):
    def test_sql_runs_only_in_packages_that_are_there(self):
        server = self.server(require_packages="1")
        client, binds, statements = logged_on(server)
        # The tests' client names package NULLID SYSSH200 with token SYSLVL01.
        self.assertEqual(sqlcode(statements.prepare("SELECT 1 FROM T")), -805)
        self.assertEqual(names(statements.open()), ["OPNQFLRM", "SQLCARD"])
        binds.begin("SYSSH200")
        binds.statement("DECLARE C01 CURSOR FOR S01", 1, "SYSSH200", token=b"ODBC4NRQ")
        binds.end("SYSSH200")
        client.commit()
        self.assertEqual(sqlcode(statements.prepare("SELECT 1 FROM T")), -805, "another consistency token")
        server.declare_packages(["SYSSH200"], sections=2, token="SYSLVL01")
        self.assertEqual(names(statements.prepare("SELECT 1 FROM T", section=2)), ["SQLDARD"])
        self.assertEqual(sqlcode(statements.prepare("SELECT 1 FROM T", section=3)), -805)


class MalformedBindTest(Dissected):
    dissect = False

    def test_malformed_bind_requests_are_refused(self):
        short_rdbnam = ddm.obj(CP["RDBNAM"], ddm.ebcdic("TESTDB"))
        cases = [
            ("a parameter BGNBND does not have", lambda b: b.begin(extra=ddm.u16(CP["QRYBLKSZ"], 1)), "carries 2114"),
            ("a parameter twice", lambda b: b.begin(extra=ddm.u16(0x2132, 0x2417)), "QRYBLKCTL twice"),
            ("a short RDBNAM", lambda b: b.begin(rdbnam=ddm.ebcdic("TESTDB")), "fewer than 18"),
            ("a short DFTRDBCOL", lambda b: b.begin(extra=ddm.obj(0x2128, ddm.ebcdic("Q"))), "DFTRDBCOL"),
            ("0x2167 of two bytes", lambda b: b.begin(x2167=b"\xf3\xf3"), "2167"),
            ("a statement without SQLSTT", lambda b: (b.begin(), b.client.send([(ddm.REQUEST, ddm.obj(
                CP["BNDSQLSTT"], package(1, name="HXOS510A", token=b"ODBC4NRQ")))]), b.client.receive()),
             "BNDSQLSTT followed by"),
            ("SQLSTTVRB cut short", lambda b: (b.begin(), b.client.send([
                (ddm.REQUEST | ddm.SAME_CORRELATION, ddm.obj(CP["BNDSQLSTT"], package(1, name="HXOS510A",
                                                                                   token=b"ODBC4NRQ"))),
                (ddm.OBJECT | ddm.SAME_CORRELATION, ddm.obj(CP["SQLSTT"], statement_text("CALL :H"))),
                (ddm.OBJECT, ddm.obj(CP["SQLSTTVRB"], b"\x00\x01\x00\x00"))]), b.client.receive()), "cut short"),
            ("ENDBND without PKGNAMCT", lambda b: (b.client.send([(ddm.REQUEST, ddm.obj(CP["ENDBND"], short_rdbnam
                                                                                         [:0]))]),
                                                   b.client.receive()), "without PKGNAMCT"),
        ]
        for title, send, expected in cases:
            with self.subTest(title):
                server = self.server()
                _, binds, _ = logged_on(server)
                reply = send(binds)
                chain = reply[-1] if isinstance(reply, tuple) else reply
                self.assertEqual(names(chain), ["SYNTAXRM"])
                violations = server.take_violations()
                self.assertEqual(len(violations), 1, violations)
                self.assertIn(expected, violations[0])

    def test_parameter_2167_belongs_to_sqlam_7_and_above(self):
        server = self.server(sqlam=6)
        _, binds, _ = logged_on(server, 6)
        binds.sqlam = 7
        self.assertEqual(names(binds.begin()), ["SYNTAXRM"])
        self.assertIn("2167 at SQLAM 6", server.take_violations()[0])


class CheckTest(Dissected):
    def test_each_familys_check_counts_what_was_bound_and_declared(self):
        terms = " OR ".join(f"NAME = 'HXO{letter}510{variant}'" for letter in "UCRSN" for variant in "AB")
        cases = [
            ("luw", "SELECT MIN(TOTALSECT), COUNT(*) FROM SYSIBM.SYSPLAN WHERE CREATOR = 'NULLID' AND (" + terms + ")",
             (3, 10)),
            ("hostra", "SELECT MAX(SECTNO), COUNT(DISTINCT(NAME)) FROM SYSIBM.SYSPACKSTMT WHERE COLLID = 'NULLID' "
             "AND LOCATION = '' AND (" + terms + ")", (5, 10)),
            ("midra", "SELECT 000000200,COUNT(*) FROM QSYS2.SYSPACKAGE WHERE PACKAGE_SCHEMA = 'NULLID' AND ("
             + terms.replace("NAME", "PACKAGE_NAME") + ")", (200, 10)),
        ]
        for family, text, expected in cases:
            with self.subTest(family):
                server = self.server(family=family)
                little = family == "luw"
                names_declared = [f"HXO{letter}510{variant}" for letter in "UCRS" for variant in "AB"]
                server.declare_packages(names_declared, sections=5)
                client, binds, statements = logged_on(server)
                self.assertEqual(check(statements, text, little), (5 if family != "midra" else 200, 8))
                bind(binds, "HXON510A", 3)
                bind(binds, "HXON510B", 3)
                # The connection that bound sees its packages before the commit; others after it.
                other = Statements(Client(server.port), 10)
                other.client.logon(3)
                self.assertEqual(check(other, text, little)[1], 8)
                client.commit()
                self.assertEqual(check(other, text, little), expected)

    def test_literals_double_their_apostrophes_and_names_are_exact(self):
        server = self.server()
        server.declare_packages(["HX'OS510A"], collection="O'COLL", sections=4)
        _, _, statements = logged_on(server)
        text = "SELECT MIN(TOTALSECT), COUNT(*) FROM SYSIBM.SYSPLAN WHERE CREATOR = 'O''COLL' AND (NAME = 'HX''OS510A')"
        self.assertEqual(check(statements, text), (4, 1))
        self.assertEqual(check(statements, text.replace("O''COLL", "O%")), (None, 0))

    def test_checks_of_another_shape_or_schema_are_refused(self):
        server = self.server()
        _, _, statements = logged_on(server)
        for text in ("SELECT MIN(TOTALSECT), COUNT(*) FROM SYSKELVOR.SYSPLAN WHERE CREATOR = 'NULLID' AND (NAME = 'A')",
                     "SELECT MAX(SECTNO), COUNT(DISTINCT(NAME)) FROM SYSIBM.SYSPACKSTMT WHERE COLLID = 'NULLID' AND "
                     "LOCATION = '' AND (NAME = 'A')"):
            with self.subTest(text):
                self.assertEqual(check(statements, text), -204)


class GrantTest(Dissected):
    def test_grants_are_kept_with_their_package(self):
        server = self.server()
        server.declare_packages(["HXOS510A"], sections=1)
        server.declare_packages(["my pkg"], collection="MY COLL", sections=1)
        client, _, statements = logged_on(server)
        cases = [
            ("GRANT EXECUTE ON PACKAGE NULLID.HXOS510A TO PUBLIC", 0),
            ("GRANT EXECUTE ON PACKAGE nullid.hxos510a TO USER TESTER, GROUP \"Ops\", ROLE R1", 0),
            ('GRANT EXECUTE ON PACKAGE "MY COLL"."my pkg" TO PUBLIC', 0),
            ("GRANT EXECUTE ON PACKAGE MY COLL.my pkg TO PUBLIC", -104),
            ("GRANT EXECUTE ON PACKAGE NULLID.HXOS510A TO PUBLIC; DROP TABLE T", -104),
            ("GRANT EXECUTE ON PACKAGE NULLID.HXOS510A TO 'PUBLIC'", -104),
            ("GRANT EXECUTE ON PACKAGE NULLID.HXOR510A TO PUBLIC", -204),
        ]
        for text, expected in cases:
            with self.subTest(text):
                client.send([(ddm.REQUEST | ddm.SAME_CORRELATION, ddm.obj(CP["EXCSQLIMM"], package())),
                             (ddm.OBJECT, ddm.obj(CP["SQLSTT"], statement_text(text)))])
                self.assertEqual(sqlcode(client.receive()), expected)
        grants = {package["name"]: package["grants"] for package in server.packages()}
        self.assertEqual(grants, {"HXOS510A": 'PUBLIC; USER TESTER, GROUP "Ops", ROLE R1', "my pkg": "PUBLIC"})


if __name__ == "__main__":
    unittest.main()
