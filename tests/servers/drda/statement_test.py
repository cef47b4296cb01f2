"""The scripted server's statements, parameters, queries and LOBs against the tests' own client; every exchange that
is not malformed on purpose goes before Wireshark's DRDA dissector."""

import os
import struct
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

from drda import ddm, layout  # noqa: E402
from drda.client import Client, Statements, objects, package, parameters, sqldta, statement_text  # noqa: E402
from drda.codepoints import CODE_POINTS as CP  # noqa: E402
from server_test import Judged  # noqa: E402

SEVEN = "ID INTEGER NOT NULL; NAME VARCHAR(40); PRICE DECIMAL(9,2); DAY DATE; AT TIMESTAMP; RATE DOUBLE; N SMALLINT"


def logged_on(server, sqlam=10):
    client = Client(server.port)
    client.logon(3, sqlam=sqlam)
    return client, Statements(client, sqlam)


def names(chain):
    return [name for name, _ in objects(chain)]


def sqlca_code(card, little=True):
    return None if card[0] == 0xFF else struct.unpack("<i" if little else ">i", card[1:5])[0]


class Rows:
    """Reads the rows of SEVEN from query data, as a client would, one byte stream across the blocks."""

    def __init__(self, little=True):
        self.data, self.at, self.order = b"", 0, "<" if little else ">"

    def take(self, count):
        self.at += count
        return self.data[self.at - count:self.at]

    def rows(self):
        found = []
        while self.at < len(self.data):
            indicator = self.take(1)
            if indicator != b"\xff":
                code = struct.unpack(self.order + "i", self.take(4))[0]
                self.take(13)
                self.take(1)  # no SQLCAXGRP in the end-of-data SQLCA
                self.take(1)
                self.take(1)
                return found, code
            self.take(1)
            row = [struct.unpack(self.order + "i", self.take(4))[0]]
            values = []
            for kind in ("varchar", "decimal", "date", "timestamp", "double", "smallint"):
                if self.take(1) != b"\x00":
                    values.append(None)
                    continue
                if kind == "varchar":
                    values.append(self.take(struct.unpack(">H", self.take(2))[0]).decode())
                elif kind == "decimal":
                    digits = self.take(5).hex()
                    values.append(f"{int(digits[:-3])}.{digits[-3:-1]}")
                elif kind == "date":
                    values.append(self.take(10).decode())
                elif kind == "timestamp":
                    values.append(self.take(26).decode())
                elif kind == "double":
                    values.append(struct.unpack(self.order + "d", self.take(8))[0])
                else:
                    values.append(struct.unpack(self.order + "h", self.take(2))[0])
            found.append(row + values)
        return found, None


def expected_row(number):
    if number % 10 == 0:
        return [number] + [None] * 6
    return [number, f"row {number}", f"{number % 10 ** 7}.25", None, None, number + 0.5, number % 32768]


class PrepareTest(Judged):
    def test_sqldard_at_every_level_and_byte_order(self):
        columns = "ID INTEGER NOT NULL; NAME VARCHAR(20); NOTE VARGRAPHIC(10); BODY LONG VARGRAPHIC; C CLOB(2K)"
        for sqlam in range(5, 11):
            for little in (True, False):
                with self.subTest(sqlam=sqlam, little=little):
                    server = self.server(byte_order="little" if little else "big")
                    server.answer(sql="SELECT  * FROM T", columns=columns, parameters="A INTEGER; B CHAR(3)")
                    client, statements = logged_on(server, sqlam)
                    dard = objects(statements.prepare("SELECT * FROM T"), "SQLDARD")[0]
                    shape = layout.sqlda(dard, sqlam, little)
                    self.assertEqual(shape[-5:], ["496/4 ID", "449/20 NAME", "465/10 NOTE", "473/16350 BODY",
                                                  "409/2048 C"])
                    self.assertEqual("SQLDHGRP" in shape, sqlam >= 7)
                    described = objects(statements.describe_input(), "SQLDARD")[0]
                    self.assertEqual(layout.sqlda(described, sqlam, little)[-2:], ["497/4 A", "453/3 B"])
                    # Below SQLAM 7 the statement text has 2-byte lengths and no indicators.
                    client.send([(ddm.REQUEST | ddm.SAME_CORRELATION, ddm.obj(CP["EXCSQLIMM"], package())),
                                 (ddm.OBJECT, ddm.obj(CP["SQLSTT"], statement_text("DELETE FROM T", sqlam)))])
                    self.assertEqual(names(client.receive()), ["SQLCARD"])
                    requests = server.take_requests()
                    self.assertEqual(requests[-1].fields["sqlstt"], "DELETE FROM T")
                    self.assertEqual(requests[-3].fields["pkgnamcsn"], "TESTDB NULLID SYSSH200 SYSLVL01 1")

    def test_prepare_errors_and_unprepared_sections(self):
        server = self.server()
        server.answer(sql="SELECT X FROM NOWHERE", sqlcode="-204", sqlstate="42704", tokens="TESTER.NOWHERE",
                      sqlcode_at="prepare")
        client, statements = logged_on(server)
        card = objects(statements.prepare("SELECT X FROM NOWHERE"), "SQLCARD")[0]
        self.assertEqual(sqlca_code(card), -204)
        self.assertIn(b"TESTER.NOWHERE", card)
        # What follows the failed prepare fails too: the open with OPNQFLRM, the others with -514.
        self.assertEqual(names(statements.open()), ["OPNQFLRM", "SQLCARD"])
        self.assertEqual(sqlca_code(objects(statements.execute(section=7), "SQLCARD")[0]), -514)

    def test_sqlca_text_of_each_family(self):
        # A reply object's SQLCA text is EBCDIC on the Midra edition and on the Hostra edition up to version 7,
        # whatever CCSIDSBC says; a query row's SQLCA is in the single-byte CCSID everywhere.
        cases = [("luw", 10, "utf-8"), ("hostra", 10, "utf-8"), ("hostra", 7, "cp500"), ("midra", 7, "cp500"),
                 ("midra", 5, "cp500")]
        for family, version, codec in cases:
            with self.subTest(family=family, version=version):
                server = self.server(family=family, version=version)
                server.answer(sql="SELECT X FROM NOWHERE", sqlcode="-204", sqlstate="42704", tokens="TESTER.NOWHERE",
                              sqlcode_at="prepare")
                server.answer(sql="SELECT N FROM T", columns="N INTEGER NOT NULL", rows="1\n2",
                              row_errors="2,802,01519,ZERO DIVIDE")
                client, statements = logged_on(server)
                card = objects(statements.prepare("SELECT X FROM NOWHERE"), "SQLCARD")[0]
                self.assertEqual(card[5:10], "42704".encode(codec))
                self.assertIn("TESTER.NOWHERE".encode(codec), card)
                statements.prepare("SELECT N FROM T", section=2)
                data = objects(statements.open(section=2), "QRYDTA")[0]
                self.assertIn(b"01519", data)
                self.assertIn(b"ZERO DIVIDE", data)


    def test_statement_text_and_package_name_in_each_form(self):
        # The text of SQLSTT: from SQLAM 7 nullable strings with 4-byte lengths; below, a mixed and a single-byte
        # string with 2-byte lengths, the text in either (a mixed length counts bytes of UTF-8). The package name:
        # 64 bytes while no name passes 18 characters, whatever the family; else each name behind its length.
        long_text = "UPDATE T SET A = 'caf\u00e9' WHERE B IN (" + ", ".join(str(n) for n in range(80)) + ")"
        mixed = long_text.encode("utf-8")
        single = long_text.encode("cp1252")
        collection = "A_COLLECTION_OF_25_CHARS_"
        long_package = ddm.obj(CP["PKGNAMCSN"], b"".join(
            struct.pack(">H", max(len(name), 18)) + ddm.padded(name, max(len(name), 18))
            for name in ("TESTDB", collection, "SYSSH200")) + b"SYSLVL01" + struct.pack(">H", 3))
        cases = [
            ("hostra", 10, statement_text("UPDATE T SET A = 1"), package(), "UPDATE T SET A = 1",
             "TESTDB NULLID SYSSH200 SYSLVL01 1", "standard"),
            ("hostra", 6, statement_text("UPDATE T SET A = 1", 6), package(), "UPDATE T SET A = 1",
             "TESTDB NULLID SYSSH200 SYSLVL01 1", "standard"),
            ("luw", 6, struct.pack(">H", len(mixed)) + mixed + struct.pack(">H", 0), package(), long_text,
             "TESTDB NULLID SYSSH200 SYSLVL01 1", "standard"),
            ("luw", 6, struct.pack(">HH", 0, len(single)) + single, package(), long_text,
             "TESTDB NULLID SYSSH200 SYSLVL01 1", "standard"),
            ("luw", 10, statement_text(long_text), long_package, long_text,
             f"TESTDB {collection} SYSSH200 SYSLVL01 3", "long"),
        ]
        for family, sqlam, text, name, wanted, wanted_package, form in cases:
            with self.subTest(family=family, sqlam=sqlam, form=form, length=len(wanted)):
                server = self.server(family=family)
                client, _ = logged_on(server, sqlam)
                client.send([(ddm.REQUEST | ddm.SAME_CORRELATION, ddm.obj(CP["PRPSQLSTT"], name)),
                             (ddm.OBJECT, ddm.obj(CP["SQLSTT"], text))])
                self.assertEqual(names(client.receive()), ["SQLCARD"])
                prepared = server.take_requests()[-1]
                self.assertEqual(prepared.fields["sqlstt"], wanted)
                self.assertEqual(prepared.fields["pkgnamcsn"], wanted_package)
                self.assertEqual(prepared.fields["pkgnamcsn_form"], form)

    def test_timestamps_carry_their_fraction_digits(self):
        # TIMESTAMP(p): a text of 20 + p characters (19 without a fraction), SQLDA length and precision alike and
        # scale p; the generated fraction is the microseconds cut or padded with zeros to p digits.
        server = self.server()
        server.answer(sql="SELECT * FROM STAMPS", columns="A TIMESTAMP(12); B TIMESTAMP(0); C TIMESTAMP; "
                      "D TIMESTAMP(3) NOT NULL", generate="1")
        with self.assertRaisesRegex(ValueError, "0 to 12"):
            server.answer(sql="SELECT 1 FROM T", columns="A TIMESTAMP(13)")
        _, statements = logged_on(server)
        dard = objects(statements.prepare("SELECT * FROM STAMPS"), "SQLDARD")[0]
        self.assertEqual(layout.sqlda(dard, 10, True)[-4:], ["393/32 A", "393/19 B", "393/26 C", "392/23 D"])
        # Precision 32, scale 12, length 32 (little-endian), type 393, CCSID 1208.
        self.assertIn(bytes.fromhex("20000c002000000000000000890104b8"), dard)
        self.assertIn(bytes.fromhex("1300000013000000000000008901"), dard)
        chain = statements.open()
        self.assertIn(bytes.fromhex("250020250013") + bytes.fromhex("25001a240017"), objects(chain, "QRYDSC")[0])
        self.assertIn(b"\x00" + b"2000-01-01-00.00.01.000001000000" + b"\x00" + b"2000-01-01-00.00.01" + b"\x00"
                      + b"2000-01-01-00.00.01.000001" + b"2000-01-01-00.00.01.000", objects(chain, "QRYDTA")[0])


class ExecuteTest(Judged):
    def test_parameters_arrive_decoded(self):
        server = self.server()
        client, statements = logged_on(server)
        statements.prepare("INSERT INTO T VALUES (?, ?, ?)")
        fdodsc = bytes.fromhex("0c76d0" "0300" "04" "3300" "05" "0f0702") + bytes.fromhex("0671e4d00001")
        row = b"\x00" + b"\x00" + struct.pack(">i", -7) + b"\x00" + struct.pack(">H", 3) + b"abc" + b"\xff"
        self.assertEqual(names(statements.execute(data=sqldta(fdodsc, [row]), commit=True)),
                         ["SQLCARD", "ENDUOWRM", "SQLCARD"])
        request = server.take_requests()[-2]
        self.assertEqual(request.fields["fdodsc"][:6], "0C76D0")
        self.assertEqual(request.fields["parameters"], "-7|abc|NULL")
        # Graphics (0x39, 0x3B), a timestamp, a packed decimal and a double, as they come.
        fdodsc = bytes.fromhex("1276d0" "390004" "3b0010" "25001a" "0f0702" "0b0008") + bytes.fromhex("0671e4d00001")
        row = (b"\x00" + b"\x00\x00\x02" + "gé".encode("utf-16-be") + b"\x00\x00\x01" + "x".encode("utf-16-be")
               + b"\x00" + b"2024-01-02-03.04.05.000000" + b"\x00" + bytes.fromhex("0012345d") + b"\x00"
               + struct.pack(">d", 2.5))
        statements.execute(data=sqldta(fdodsc, [row]))
        request = server.take_requests()[-1]
        self.assertEqual(request.fields["parameters"], "gé|x|2024-01-02-03.04.05.000000|-123.45|2.5")
        self.assertEqual(request.fields["types"], "39(4) 3B(16) 25(26) 0F(7,2) 0B(8)")
        self.assertEqual(request.fields["sqlstt"], "INSERT INTO T VALUES (?, ?, ?)")
        # 85 parameters: a full group of 84 and a continuation triplet for the 85th.
        many = bytes([0xFF, 0x76, 0xD0]) + bytes.fromhex("020004") * 84 + bytes.fromhex("067f00020004") \
            + bytes.fromhex("0671e4d00001")
        statements.execute(data=sqldta(many, [b"\x00" + struct.pack(">i", 1) * 85]))
        self.assertEqual(server.take_requests()[-1].fields["parameters"], "|".join(["1"] * 85))

    def test_arrays_atomic_chains_and_row_errors(self):
        server = self.server()
        server.answer(sql="INSERT INTO T VALUES (?)", affected="1", row_errors="3,-803,23505,1|TESTER.T")
        client, statements = logged_on(server)
        statements.prepare("INSERT INTO T VALUES (?)")
        array = bytes.fromhex("0676d0020004") + bytes.fromhex("0671e4d00001") + bytes.fromhex("0671f4e40000")
        rows = [b"\x00" + struct.pack(">i", value) for value in (1, 2, 3)]
        chain = statements.execute(data=sqldta(array, rows), parameters=ddm.obj(CP["NBRROW"], struct.pack(">I", 3)),
                                   commit=True)
        self.assertEqual(names(chain), ["SQLCARD", "SQLCARD", "SQLCARD", "ENDUOWRM", "SQLCARD"])
        cards = objects(chain, "SQLCARD")
        self.assertEqual([sqlca_code(card) for card in cards[:3]], [0, 0, -803])
        self.assertEqual(server.take_requests()[-2].fields["parameters"], "1\n2\n3")
        # An atomic array fails whole: one SQLCARD.
        chain = statements.execute(data=sqldta(array, rows), parameters=ddm.obj(CP["NBRROW"], struct.pack(">I", 3))
                                   + ddm.obj(CP["ATMIND"], b"\x01"))
        self.assertEqual([sqlca_code(card) for card in objects(chain, "SQLCARD")], [-803])
        # A chain of single rows between BGNATMCHN and ENDATMCHN counts its rows; ENDATMCHN has its SQLCARD.
        single = bytes.fromhex("0676d0020004") + bytes.fromhex("0671e4d00001")
        pieces = [(ddm.NO_REPLY, ddm.obj(CP["BGNATMCHN"]))]
        for row in rows:
            pieces += [(ddm.REQUEST | ddm.SAME_CORRELATION, ddm.obj(CP["EXCSQLSTT"], package())),
                       (ddm.OBJECT, sqldta(single, [row]))]
        client.send(pieces + [(ddm.REQUEST, ddm.obj(CP["ENDATMCHN"]))])
        chain = client.receive()
        self.assertEqual([sqlca_code(card) for card in objects(chain, "SQLCARD")], [0, 0, -803, None])
        # BGNATMCHN may share its correlation id with the command behind it; ENDATMCHN of type 5 has no reply.
        statements.prepare("SELECT 1 FROM T", section=9)
        client.send([(ddm.NO_REPLY | ddm.SAME_CORRELATION, ddm.obj(CP["BGNATMCHN"])),
                     (ddm.REQUEST, ddm.obj(CP["DSCSQLSTT"], package(9))), (ddm.NO_REPLY, ddm.obj(CP["ENDATMCHN"]))])
        self.assertEqual(names(client.receive()), ["SQLCARD"])
        # An SQLCA beyond the last parameter row, on request.
        server.answer(sql="INSERT INTO T VALUES (?)", extra_sqlca="-911")
        chain = statements.execute(data=sqldta(array, rows), parameters=ddm.obj(CP["NBRROW"], struct.pack(">I", 3)))
        self.assertEqual([sqlca_code(card) for card in objects(chain, "SQLCARD")], [0, 0, 0, -911])

    def test_lob_parameters_as_extdta(self):
        server = self.server()
        client, statements = logged_on(server)
        statements.prepare("INSERT INTO T VALUES (?, ?)")
        fdodsc = bytes.fromhex("0976d0c98009cb8004") + bytes.fromhex("0671e4d00001")
        blob, clob = bytes(range(256)) * 157, b"hello"
        row = b"\x00" + b"\x00\x02" + struct.pack(">Q", len(blob)) + b"\x00" + struct.pack(">I", len(clob))
        statements.execute(data=sqldta(fdodsc, [row]), extdta=[b"\x00" + blob, b"\x00" + clob])
        request = server.take_requests()[-1]
        self.assertEqual(request.fields["extdta"], "40192 5")
        self.assertEqual(request.fields["parameters"], "BLOB:40192|hello")
        self.assertIn(" +", " ".join(request.dss))
        # An array whose rows carry EXTDTA: one SQLDTA per row, each with its EXTDTA behind it.
        single = bytes.fromhex("0676d0cb8004") + bytes.fromhex("0671e4d00001")
        pieces = [(ddm.REQUEST | ddm.SAME_CORRELATION, ddm.obj(CP["EXCSQLSTT"], package() + ddm.obj(
            CP["NBRROW"], struct.pack(">I", 2))))]
        for at, value in enumerate((b"abc", b"defg")):
            row = b"\x00\x00" + struct.pack(">I", len(value))
            pieces += [(ddm.OBJECT | ddm.SAME_CORRELATION, sqldta(single, [row])),
                       (ddm.OBJECT | (ddm.SAME_CORRELATION if at == 0 else 0), ddm.obj(CP["EXTDTA"], b"\x00" + value))]
        client.send(pieces)
        self.assertEqual(names(client.receive()), ["SQLCARD", "SQLCARD"])
        request = server.take_requests()[-1]
        self.assertEqual((request.fields["parameters"], request.fields["extdta"]), ("abc\ndefg", "3 4"))

    def test_statements_under_encryption(self):
        server = self.server()
        server.answer(sql="SELECT * FROM L", columns="A CLOB(1M); N INTEGER", rows="{40000}x|1")
        client = Client(server.port)
        client.logon(13)
        statements = Statements(client)
        statements.prepare("SELECT * FROM L")
        chain = statements.open()
        # Reply data objects go in encrypted DSS, reply messages in clear.
        self.assertEqual([(reply.names(), reply.kind) for reply in chain],
                         [(["OPNQRYRM"], 2), (["QRYDSC"], 4), (["QRYDTA"], 4), (["EXTDTA"], 4), (["ENDQRYRM"], 2),
                          (["SQLCARD"], 4)])
        self.assertEqual(objects(chain, "EXTDTA")[0], b"\x00" + b"x" * 40000)


class BlocksTest(Judged):
    # Wireshark's dissector reads a query block's data as DDM parameters, which fails where a block begins inside a
    # row with two bytes below 4, and it loses its place in reply DSS continued more than once (plain bytes do it
    # too). These exchanges are judged by the rows read back; QueryTest's go before the dissector.
    dissect = False

    def test_blocks_of_every_size_hold_the_rows_whole(self):
        server = self.server()
        server.answer(sql="SELECT * FROM SEVEN", columns=SEVEN, generate=3000)
        client, statements = logged_on(server)
        statements.prepare("SELECT * FROM SEVEN")
        for size in (512, 4096, 32767, 65536, 131072):
            with self.subTest(size=size):
                reader, chain, blocks = Rows(), statements.open(block=size), []
                instance = parameters(objects(chain, "OPNQRYRM")[0])["QRYINSID"]
                while True:
                    blocks.append(objects(chain, "QRYDTA")[0])
                    self.assertLessEqual(sum(len(reply.dss.data) + 6 for reply in chain
                                             if not {"ENDQRYRM", "SQLCARD"} & set(reply.names())), size)
                    if "ENDQRYRM" in names(chain):
                        break
                    chain = statements.fetch(instance, block=size)
                # Rows and values run on from one block into the next.
                self.assertTrue(any(not block.startswith(b"\xff\x00") for block in blocks[1:]))
                reader.data = b"".join(blocks)
                rows, _ = reader.rows()
                self.assertEqual(len(rows), 3000)
                for number in (1, 9, 10, 1234, 3000):
                    got = rows[number - 1]
                    want = expected_row(number)
                    self.assertEqual([got[0], got[1], got[2], got[5], got[6]], [want[0], want[1], want[2],
                                                                               want[5], want[6]])
                self.assertEqual(sqlca_code(objects(chain, "SQLCARD")[-1]), 100)


class QueryTest(Judged):
    def test_early_and_late_close(self):
        server = self.server()
        server.answer(sql="SELECT * FROM SEVEN", columns=SEVEN, generate=500,
                      row_errors="2,802,01519,ZERO DIVIDE|")
        client, statements = logged_on(server)
        statements.prepare("SELECT * FROM SEVEN")
        chain = statements.open(block=1024)
        instance = parameters(objects(chain, "OPNQRYRM")[0])["QRYINSID"]
        self.assertNotIn("ENDQRYRM", names(chain))
        # The second row's SQLCA reports +802; the others have none.
        data = objects(chain, "QRYDTA")[0]
        self.assertEqual(data[:2], b"\xff\x00")
        second = data.index(b"\x00\x22\x03\x00\x00")
        self.assertIn(b"ZERO DIVIDE", data[second:second + 120])
        self.assertEqual(names(statements.close(instance, commit=True)), ["SQLCARD", "ENDUOWRM", "SQLCARD"])
        self.assertEqual(sqlca_code(objects(server.take_requests() and statements.client.commit(), "SQLCARD")[0]),
                         None)
        server.configure(commit_sqlca="full")
        # The connections to come send SQLCODE 0 and SQLERRD3 0 for a commit.
        other = Client(server.port)
        other.logon(3)
        self.assertEqual(sqlca_code(objects(other.commit(), "SQLCARD")[0]), 0)
        self.assertEqual(names(statements.close(instance)), ["QRYNOPRM"])
        self.assertEqual(names(statements.fetch(instance)), ["QRYNOPRM"])
        # A wrong query instance does not name the query.
        chain = statements.open(block=1024)
        self.assertEqual(names(statements.fetch(b"\0" * 8)), ["QRYNOPRM"])
        self.assertEqual(names(statements.open(block=1024)), ["QRYPOPRM"])
        requests = [request for request in server.take_requests() if request.command == "CLSQRY"]
        self.assertEqual(requests[0].fields["qryinsid"], instance.hex().upper())

    def test_a_query_described_again_between_blocks(self):
        server = self.server()
        server.answer(sql="SELECT * FROM AGAIN", columns="ID INTEGER NOT NULL; NAME VARCHAR(10) NOT NULL",
                      rows="1|one\n2|two\n7\n8", redescribe="2:N SMALLINT NOT NULL")
        with self.assertRaises(ValueError):
            server.answer(sql="SELECT * FROM AGAIN", columns="ID INTEGER", rows="1\n2",
                          redescribe="1:A INTEGER; B INTEGER")
        client, statements = logged_on(server)
        statements.prepare("SELECT * FROM AGAIN")
        chain = statements.open(block=32767)
        instance = parameters(objects(chain, "OPNQRYRM")[0])["QRYINSID"]
        # The block ends with the last row of the first columns, though it has room for more.
        row = b"\xff\x00%s\x00\x03%s"
        self.assertEqual(objects(chain, "QRYDTA"),
                         [row % (struct.pack("<i", 1), b"one") + row % (struct.pack("<i", 2), b"two")])
        self.assertNotIn("ENDQRYRM", names(chain))
        chain = statements.fetch(instance)
        self.assertEqual(names(chain)[:3], ["SQLCINRD", "QRYDSC", "QRYDTA"])
        self.assertEqual(layout.sqlda(objects(chain, "SQLCINRD")[0], 10, True, with_sqlca=False)[-1], "500/2 N")
        self.assertTrue(objects(chain, "QRYDSC")[0].startswith(bytes.fromhex("0676d0040002")))
        self.assertEqual(objects(chain, "QRYDTA")[0][:8], b"\xff\x00\x07\x00\xff\x00\x08\x00")
        self.assertIn("ENDQRYRM", names(chain))

    def test_blocks_name_the_representation_of_their_rows(self):
        # The session is little-endian; rows 3 and 4 are big-endian, row 5 little-endian again, each block naming
        # its own representation before its data and the end of data following the last block's.
        server = self.server()
        server.answer(sql="SELECT * FROM ORDERS", columns="N INTEGER NOT NULL; F DOUBLE NOT NULL",
                      rows="1|1.5\n2|2.5\n3|3.5\n4|4.5\n5|5.5", typdefnam="3:QTDSQLASC;5:QTDSQLX86")
        for wrong in ("0:QTDSQLASC", "3:QTDSQLXYZ", "3:QTDSQLASC;3:QTDSQLX86", "QTDSQLASC", "2:QTDSQLASC",
                      "1:QTDSQLASC;2:QTDSQLX86"):
            with self.assertRaises(ValueError, msg=wrong):
                server.answer(sql="SELECT * FROM ORDERS", columns="N INTEGER", rows="1", typdefnam=wrong)
        # The generated rows count: the last of them may start a representation, and none past it.
        server.answer(sql="SELECT * FROM G", columns="N INTEGER", rows="1", generate="2", typdefnam="3:QTDSQLX86")
        with self.assertRaises(ValueError):
            server.answer(sql="SELECT * FROM G", columns="N INTEGER", rows="1", generate="2", typdefnam="4:QTDSQLX86")
        client, statements = logged_on(server)
        statements.prepare("SELECT * FROM ORDERS")

        def rows(order, first, last):
            return b"".join(b"\xff\x00" + struct.pack(order + "id", n, n + 0.5) for n in range(first, last + 1))

        chain = statements.open(block=32767)
        instance = parameters(objects(chain, "OPNQRYRM")[0])["QRYINSID"]
        self.assertEqual(names(chain), ["OPNQRYRM", "QRYDSC", "QRYDTA"])
        self.assertEqual(objects(chain, "QRYDTA"), [rows("<", 1, 2)])
        chain = statements.fetch(instance)
        self.assertEqual(names(chain), ["TYPDEFNAM", "QRYDTA"])
        self.assertEqual(ddm.from_ebcdic(objects(chain, "TYPDEFNAM")[0]), "QTDSQLASC")
        self.assertEqual(objects(chain, "QRYDTA"), [rows(">", 3, 4)])
        chain = statements.fetch(instance)
        self.assertEqual(names(chain), ["TYPDEFNAM", "QRYDTA", "ENDQRYRM", "SQLCARD"])
        self.assertEqual(ddm.from_ebcdic(objects(chain, "TYPDEFNAM")[0]), "QTDSQLX86")
        self.assertEqual(objects(chain, "QRYDTA"), [rows("<", 5, 5)])
        self.assertEqual(sqlca_code(objects(chain, "SQLCARD")[0], little=True), 100)
        # From the first row on, in the opening reply: the description comes first, then the name, then the rows,
        # and the end of data behind them is in the named order too.
        server.answer(sql="SELECT * FROM BIG", columns="N INTEGER NOT NULL", rows="1\n2", typdefnam="1:QTDSQLASC")
        statements.prepare("SELECT * FROM BIG", section=2)
        chain = statements.open(section=2)
        self.assertEqual(names(chain), ["OPNQRYRM", "QRYDSC", "TYPDEFNAM", "QRYDTA", "ENDQRYRM", "SQLCARD"])
        self.assertEqual(objects(chain, "QRYDTA"), [b"\xff\x00\x00\x00\x00\x01\xff\x00\x00\x00\x00\x02"])
        self.assertEqual(sqlca_code(objects(chain, "SQLCARD")[0], little=False), 100)

    def test_lob_columns_stream_each_in_its_own_dss(self):
        for form in ("length", "streamed"):
            with self.subTest(form=form):
                server = self.server(sqlam="7")
                big = "{40000}lob"
                server.answer(sql="SELECT A, B FROM L", columns="A CLOB(1M); B BLOB(1M); N INTEGER",
                              rows=f"{big}|00FF|1\n\\N|{{70000}}AB|2", extdta_form=form)
                client, statements = logged_on(server, 7)
                statements.prepare("SELECT A, B FROM L")
                chain = statements.open()
                self.assertEqual(names(chain), ["OPNQRYRM", "QRYDSC", "QRYDTA", "EXTDTA", "EXTDTA"])
                extdta = objects(chain, "EXTDTA")
                self.assertEqual(len(extdta[0]), 1 + 40000)
                self.assertEqual(extdta[1], b"\x00\x00\xff")
                self.assertTrue(all(reply.dss.kind == ddm.OBJECT for reply in chain[-2:]))
                instance = parameters(objects(chain, "OPNQRYRM")[0])["QRYINSID"]
                chain = statements.fetch(instance)
                self.assertEqual(names(chain), ["QRYDTA", "EXTDTA", "ENDQRYRM", "SQLCARD"])
                self.assertEqual(objects(chain, "EXTDTA")[0], b"\x00" + bytes.fromhex("AB" * 35000))

    def test_ninety_columns_take_a_continuation_triplet(self):
        server = self.server()
        server.answer(sql="SELECT * FROM WIDE", columns="; ".join(f"C{at} SMALLINT NOT NULL" for at in range(90)),
                      rows="|".join(str(at) for at in range(90)))
        client, statements = logged_on(server)
        dard = objects(statements.prepare("SELECT * FROM WIDE"), "SQLDARD")[0]
        self.assertEqual(layout.sqlda(dard, 10, True)[-1], "500/2 C89")
        chain = statements.open()
        dsc = objects(chain, "QRYDSC")[0]
        self.assertEqual(dsc[:3], bytes.fromhex("ff76d0"))
        self.assertEqual(dsc[255:258], bytes.fromhex("157f00"))
        self.assertEqual(objects(chain, "QRYDTA")[0], b"\xff\x00" + b"".join(struct.pack("<h", at) for at in range(90)))

    def test_rows_in_each_familys_number_form(self):
        cases = [("luw", "01000000" "000000000000f03f"), ("hostra", "00000001" "4110000000000000"),
                 ("midra", "00000001" "3ff0000000000000")]
        for family, numbers in cases:
            with self.subTest(family):
                server = self.server(family=family)
                server.answer(sql="SELECT N, F FROM T", columns="N INTEGER NOT NULL; F DOUBLE NOT NULL", rows="1|1.0")
                client, statements = logged_on(server)
                statements.prepare("SELECT N, F FROM T")
                self.assertEqual(objects(statements.open(), "QRYDTA")[0], bytes.fromhex("ff00" + numbers))

    def test_locators_below_sqlam_7(self):
        server = self.server(family="hostra", sqlam="6")
        server.answer(sql="SELECT B FROM L", columns="N INTEGER NOT NULL; B BLOB(1M)", rows="7|00FF00")
        client, statements = logged_on(server, 6)
        statements.prepare("SELECT B FROM L")
        # The open holds the rows back, so that the first CNTQRY can ask for a locator in OUTOVR.
        self.assertEqual(names(statements.open()), ["OPNQRYRM", "QRYDSC"])
        outovr = bytes.fromhex("0976d0000000190004") + bytes.fromhex("0971e0540001d000010671f0e00000")
        client.send([(ddm.REQUEST | ddm.SAME_CORRELATION, ddm.obj(CP["CNTQRY"], package() + ddm.obj(
            CP["QRYBLKSZ"], struct.pack(">I", 0x7FFF)))), (ddm.OBJECT, ddm.obj(CP["OUTOVR"], outovr))])
        chain = client.receive()
        self.assertEqual(names(chain), ["QRYDTA", "ENDQRYRM", "SQLCARD"])
        row = objects(chain, "QRYDTA")[0]
        self.assertEqual(row[:2 + 4], b"\xff\x00" + struct.pack(">i", 7))
        locator = row[7:11]
        # The one-row query that reads the value behind the locator.
        text = "SELECT CAST (? AS BLOB(2147483647)) FROM SYSIBM.SYSDUMMY1 FOR FETCH ONLY"
        self.assertEqual(layout.sqlda(objects(statements.prepare(text, section=2), "SQLDARD")[0], 6, False)[-1],
                         "405/2147483647 1")
        fdodsc = bytes.fromhex("0676d0190004") + bytes.fromhex("0671e4d00001")
        self.assertEqual(names(statements.open(section=2, data=sqldta(fdodsc, [b"\x00\x00" + locator]))),
                         ["OPNQRYRM", "QRYDSC"])
        chain = statements.fetch(b"", section=2)
        self.assertEqual(names(chain), ["QRYDTA", "EXTDTA", "ENDQRYRM", "SQLCARD"])
        self.assertEqual(objects(chain, "EXTDTA"), [bytes.fromhex("00FF00")])
        # A locator that the server never gave.
        statements.prepare(text, section=3)
        chain = statements.open(section=3, data=sqldta(fdodsc, [b"\x00\x00" + b"\0\0\0\x63"]))
        self.assertEqual(names(chain), ["OPNQFLRM", "SQLCARD"])

    def test_call_with_a_result_set(self):
        server = self.server()
        server.answer(sql="CALL P(?)", columns="NAME VARCHAR(10) NOT NULL", rows="a\nb",
                      parameters="X INTEGER")
        client, statements = logged_on(server)
        statements.prepare("CALL P(?)")
        fdodsc = bytes.fromhex("0676d0030004") + bytes.fromhex("0671e4d00001")
        chain = statements.execute(data=sqldta(fdodsc, [b"\x00\x00" + struct.pack(">i", 5)]),
                                   parameters=ddm.obj(CP["OUTEXP"], b"\xf1")
                                   + ddm.obj(CP["QRYBLKSZ"], struct.pack(">I", 0x7FFF)))
        self.assertEqual(names(chain), ["RSLSETRM", "SQLDTARD", "SQLRSLRD", "OPNQRYRM", "SQLCINRD", "QRYDSC",
                                        "QRYDTA"])
        self.assertEqual(layout.sqlda(objects(chain, "SQLCINRD")[0], 10, True, with_sqlca=False)[-1], "448/10 NAME")
        # The result set runs under the package name that RSLSETRM gives; its rows end with +100 in the block.
        self.assertTrue(objects(chain, "QRYDTA")[0].endswith(b"\xff"))
        result = dict(ddm.split_objects(parameters(objects(chain, "RSLSETRM")[0])["PKGSNLST"]))[CP["PKGNAMCSN"]]
        instance = parameters(objects(chain, "OPNQRYRM")[0])["QRYINSID"]
        client.send([(ddm.REQUEST, ddm.obj(CP["CLSQRY"], ddm.obj(CP["PKGNAMCSN"], result)
                                           + ddm.obj(CP["QRYINSID"], instance)))])
        self.assertEqual(names(client.receive()), ["SQLCARD"])
        # Two result sets: one section each, and each opens with its description and its first block.
        server.answer(sql="CALL R", columns="N INTEGER", rows="1\n2", result_sets=2)
        statements.prepare("CALL R", section=4)
        chain = statements.execute(section=4, parameters=ddm.obj(CP["OUTEXP"], b"\xf0")
                                   + ddm.obj(CP["QRYBLKSZ"], struct.pack(">I", 0x7FFF)))
        self.assertEqual(names(chain), ["RSLSETRM", "SQLCARD", "SQLRSLRD"] + ["OPNQRYRM", "SQLCINRD", "QRYDSC",
                                                                           "QRYDTA"] * 2)
        sections = [payload[-2:] for code, payload in ddm.split_objects(
            parameters(objects(chain, "RSLSETRM")[0])["PKGSNLST"])]
        self.assertEqual(sections, [b"\x00\x01", b"\x00\x02"])
        # With a large value a row ends its block: each set's first block is followed by the row's EXTDTA before the
        # next set opens.
        server.answer(sql="CALL L", columns="N INTEGER; B BLOB(1K)", rows="1|ABCD\n2|0102", result_sets=2)
        statements.prepare("CALL L", section=5)
        chain = statements.execute(section=5, parameters=ddm.obj(CP["OUTEXP"], b"\xf0")
                                   + ddm.obj(CP["QRYBLKSZ"], struct.pack(">I", 0x7FFF)))
        self.assertEqual(names(chain), ["RSLSETRM", "SQLCARD", "SQLRSLRD"] + ["OPNQRYRM", "SQLCINRD", "QRYDSC",
                                                                           "QRYDTA", "EXTDTA"] * 2)
        # Output values as the answer gives them, a LOB among them in EXTDTA; no result set.
        server.answer(sql="CALL Q(?, ?)", parameters="X INTEGER; C CLOB(1K)", outputs="42|{5}lob")
        statements.prepare("CALL Q(?, ?)", section=4)
        fdodsc = bytes.fromhex("0976d0030004cb8009") + bytes.fromhex("0671e4d00001")
        chain = statements.execute(section=4, data=sqldta(fdodsc, [b"\x00\x00" + struct.pack(">i", 1) + b"\xff"]),
                                   parameters=ddm.obj(CP["OUTEXP"], b"\xf1"))
        self.assertEqual(names(chain), ["SQLDTARD", "EXTDTA"])
        self.assertEqual(objects(chain, "EXTDTA"), [b"\x00loblo"])
        fdodta = dict(ddm.split_objects(objects(chain, "SQLDTARD")[0]))[CP["FDODTA"]]
        self.assertTrue(fdodta.endswith(b"\x00" + struct.pack("<i", 42) + b"\x00\x02" + struct.pack(">Q", 5)))


class InterruptTest(Judged):
    def test_an_interrupt_stops_a_slow_statement_unless_it_is_ignored(self):
        server = self.server()
        client2 = Client(server.port)
        token = parameters(objects(client2.logon(3)[-1], "ACCRDBRM")[0])["RDBINTTKN"]
        for ignore, lasting in (("0", False), ("1", True)):
            with self.subTest(ignore=ignore):
                server.script(match="EXCSQLIMM", delay=1500 if ignore == "1" else 600000, sqlcode=-952,
                              sqlstate="57014", ignore_interrupt=ignore)
                started = time.monotonic()
                answer = []
                worker = threading.Thread(target=lambda: answer.append(client2.receive()))
                client2.send([(ddm.REQUEST | ddm.SAME_CORRELATION, ddm.obj(CP["EXCSQLIMM"], package())),
                              (ddm.OBJECT, ddm.obj(CP["SQLSTT"], statement_text("UPDATE T SET A = 1")))])
                worker.start()
                server.await_request("EXCSQLIMM")
                interrupt = Client(server.interrupt_port)
                interrupt.send(interrupt.exchange_attributes(chained=[
                    (ddm.REQUEST, ddm.obj(CP["INTRDBRQS"], ddm.obj(CP["RDBINTTKN"], token)))]))
                interrupt.receive()
                worker.join(60)
                self.assertEqual(sqlca_code(objects(answer[0], "SQLCARD")[0]), -952)
                self.assertEqual(time.monotonic() - started >= 1.5, lasting)
                server.take_requests()


class DriverNeedsTest(Judged):
    """What an ODBC statement asks of the server: every type described, long statements that an interrupt ends,
    batches answered in turn, and rows of one chain counted together."""

    TYPES = ("A DECFLOAT(16); B DECFLOAT; C TIMESTZ; D TIMESTZ(0); E BOOLEAN; F ROWID; G XML; "
             "H BLOB LOCATOR; I CLOB LOCATOR NOT NULL; J DBCLOB LOCATOR")

    def test_the_types_of_the_type_tables_are_described_and_sent(self):
        server = self.server()
        server.answer(sql="SELECT * FROM EVERY", columns=self.TYPES,
                      rows="-7.50|1|2024-01-31-10.20.30.000000+01:00|2024-01-31-10.20.30+01:00|1|0102|<a/>|4|5|6")
        client, statements = logged_on(server)
        dard = objects(statements.prepare("SELECT * FROM EVERY"), "SQLDARD")[0]
        self.assertEqual(layout.sqlda(dard, 10, True)[-10:], [
            "997/8 A", "997/16 B", "2449/154 C", "2449/147 D", "2437/1 E", "905/40 F", "989/1048576 G", "961/4 H",
            "964/4 I", "969/4 J"])
        chain = statements.open()
        qrydsc = objects(chain, "QRYDSC")[0]
        self.assertIn(bytes.fromhex("bb0008bb0010b70020b70019bf00011f0028c78009190004"), qrydsc)
        data = objects(chain, "QRYDTA")[0]
        # DECFLOAT in IEEE 754 interchange form (-7.50 is A2300000000003D0), BOOLEAN one byte, the zone's text.
        self.assertIn(b"\x00" + bytes.fromhex("a2300000000003d0") + b"\x00" + bytes.fromhex(
            "22080000000000000000000000000001"), data)
        self.assertIn(b"\x00\x00\x20" + b"2024-01-31-10.20.30.000000+01:00", data)
        self.assertIn(b"\x00\x01\x00\x00\x02\x01\x02", data)

    def test_xml_values_go_in_the_announced_xml_ccsid(self):
        # (settings, CCSIDXML in ACCRDBRM's TYPDEFOVR or None, the codec of the value)
        value = "<a>\u00e9</a>"
        for settings, announced, codec in (({}, 1208, "utf-8"), ({"ccsid_xml": "0"}, None, "utf-16-be"),
                                           ({"ccsid_xml": "0", "ccsid_dbc": "0"}, None, "utf-16-be"),
                                           ({"ccsid_xml": "1200"}, 1200, "utf-16-be")):
            with self.subTest(**settings):
                server = self.server(**settings)
                server.answer(sql="SELECT X FROM DOCS", columns="X XML", rows=value)
                client = Client(server.port)
                overrides = parameters(objects(client.logon(3)[-1], "ACCRDBRM")[0])["TYPDEFOVR"]
                self.assertEqual(parameters(overrides).get("CCSIDXML"),
                                 None if announced is None else struct.pack(">H", announced))
                statements = Statements(client)
                statements.prepare("SELECT X FROM DOCS")
                chain = statements.open()
                data = value.encode(codec)
                # The row's LOB length counts the value's bytes.
                self.assertIn(b"\x02" + struct.pack(">Q", len(data)), objects(chain, "QRYDTA")[0])
                self.assertEqual(objects(chain, "EXTDTA"), [b"\x00" + data])
        # An XML parameter comes in the client's XML CCSID, UTF-8.
        server = self.server()
        client, statements = logged_on(server)
        statements.prepare("INSERT INTO DOCS VALUES (?)")
        data = value.encode("utf-8")
        statements.execute(data=sqldta(bytes.fromhex("0676d0c78004") + bytes.fromhex("0671e4d00001"),
                                       [b"\x00\x00" + struct.pack(">I", len(data))]), extdta=[b"\x00" + data])
        self.assertEqual(server.take_requests()[-1].fields["parameters"], value)

    def test_decfloat_values_take_their_interchange_form(self):
        from drda import fdoca
        for value, size, wanted in (("1", 8, "2238000000000001"), ("1", 16, "22080000000000000000000000000001"),
                                    ("-7.50", 8, "a2300000000003d0"), ("9.999999999999999E384", 8, "77fcff3fcff3fcff"),
                                    ("1E-398", 8, "0000000000000001"), ("-Infinity", 8, "f800000000000000"),
                                    ("NaN", 16, "7c" + "00" * 15)):
            with self.subTest(value=value, size=size):
                self.assertEqual(fdoca.decfloat(value, size).hex(), wanted)
        with self.assertRaises(Exception):
            fdoca.decfloat("1E400", 8)

    def test_an_interrupt_ends_a_long_statement_or_fetch_with_952(self):
        server = self.server()
        server.answer(sql="UPDATE SLOW SET A = 1", runs_for="600000")
        server.answer(sql="SELECT ID FROM SLOW", columns="ID INTEGER", generate="2000", fetch_runs_for="600000",
                      block_size="512")
        server.answer(sql="UPDATE STUCK SET A = 1", runs_for="1200", ignores_interrupt="1", affected="3")
        client = Client(server.port)
        token = parameters(objects(client.logon(3)[-1], "ACCRDBRM")[0])["RDBINTTKN"]
        statements = Statements(client)

        def interrupted(send, match):
            answer = []
            worker = threading.Thread(target=lambda: answer.append(send()))
            worker.start()
            server.await_request(match)
            other = Client(server.interrupt_port)
            other.send(other.exchange_attributes(chained=[
                (ddm.REQUEST, ddm.obj(CP["INTRDBRQS"], ddm.obj(CP["RDBINTTKN"], token)))]))
            other.receive()
            worker.join(60)
            return answer[0]

        def immediate(text):
            client.send([(ddm.REQUEST | ddm.SAME_CORRELATION, ddm.obj(CP["EXCSQLIMM"], package())),
                         (ddm.OBJECT, ddm.obj(CP["SQLSTT"], statement_text(text)))])
            return client.receive()

        for text, wanted in (("UPDATE SLOW SET A = 1", -952), ("UPDATE STUCK SET A = 1", 0)):
            with self.subTest(text=text):
                started = time.monotonic()
                card = objects(interrupted(lambda: immediate(text), "EXCSQLIMM"), "SQLCARD")[0]
                self.assertEqual(sqlca_code(card), wanted)
                self.assertEqual(b"57014" in card, wanted == -952)
                self.assertLess(time.monotonic() - started, 30)
        # The connection goes on.
        self.assertEqual(sqlca_code(objects(immediate("DELETE FROM T"), "SQLCARD")[0]), 0)
        # A fetch that the interrupt ends: ENDQRYRM with an error and -952; the query is gone.
        statements.prepare("SELECT ID FROM SLOW")
        instance = parameters(objects(statements.open(), "OPNQRYRM")[0])["QRYINSID"]
        chain = interrupted(lambda: statements.fetch(instance), "CNTQRY")
        self.assertEqual(names(chain), ["ENDQRYRM", "SQLCARD"])
        self.assertEqual(parameters(objects(chain, "ENDQRYRM")[0])["SVRCOD"], b"\x00\x08")
        self.assertEqual(sqlca_code(objects(chain, "SQLCARD")[0]), -952)
        self.assertEqual(names(statements.fetch(instance)), ["QRYNOPRM"])
        server.take_requests()

    def test_a_batch_is_answered_statement_by_statement(self):
        server = self.server()
        server.answer(sql="INSERT INTO T VALUES (1)", affected="1")
        server.answer(sql="UPDATE T SET A = 2", affected="4")
        server.answer(sql="SELECT A FROM T", columns="A INTEGER", rows="1\n2")
        client, statements = logged_on(server)
        # Three statements in one chain: two prepared and executed, one prepared and opened.
        pieces = []
        for section, text in ((1, "INSERT INTO T VALUES (1)"), (2, "UPDATE T SET A = 2")):
            pieces += [(ddm.REQUEST | ddm.SAME_CORRELATION, ddm.obj(CP["PRPSQLSTT"], package(section))),
                       (ddm.OBJECT, ddm.obj(CP["SQLSTT"], statement_text(text))),
                       (ddm.REQUEST, ddm.obj(CP["EXCSQLSTT"], package(section)))]
        pieces += [(ddm.REQUEST | ddm.SAME_CORRELATION, ddm.obj(CP["PRPSQLSTT"], package(3))),
                   (ddm.OBJECT, ddm.obj(CP["SQLSTT"], statement_text("SELECT A FROM T"))),
                   (ddm.REQUEST, ddm.obj(CP["OPNQRY"], package(3) + ddm.obj(CP["QRYBLKSZ"],
                                                                            struct.pack(">I", 32767))
                                         + ddm.obj(CP["QRYCLSIMP"], b"\x01")))]
        client.send(pieces)
        chain = client.receive()
        self.assertEqual(names(chain), ["SQLCARD"] * 5 + ["OPNQRYRM", "QRYDSC", "QRYDTA", "ENDQRYRM", "SQLCARD"])
        cards = objects(chain, "SQLCARD")
        # SQLERRD3 of each execute: the rows that its statement changed.
        self.assertEqual([struct.unpack("<i", card[27:31])[0] for card in (cards[1], cards[3])], [1, 4])
        self.assertEqual([r.command for r in server.take_requests()][-6:],
                         ["PRPSQLSTT", "EXCSQLSTT", "PRPSQLSTT", "EXCSQLSTT", "PRPSQLSTT", "OPNQRY"])

    def test_three_executes_of_one_chain_count_their_rows_together(self):
        server = self.server()
        server.answer(sql="INSERT INTO T VALUES (?)", affected="1", row_errors="2,-803,23505,1|TESTER.T")
        client, statements = logged_on(server)
        statements.prepare("INSERT INTO T VALUES (?)")
        single = bytes.fromhex("0676d0020004") + bytes.fromhex("0671e4d00001")
        pieces = []
        for value in (1, 2, 3):
            pieces += [(ddm.REQUEST | ddm.SAME_CORRELATION, ddm.obj(CP["EXCSQLSTT"], package())),
                       (ddm.OBJECT, sqldta(single, [b"\x00" + struct.pack(">i", value)]))]
        client.send(pieces)
        self.assertEqual([sqlca_code(card) for card in objects(client.receive(), "SQLCARD")], [0, -803, 0])
        # The next chain counts from 1 again.
        client.send(pieces[:2])
        self.assertEqual([sqlca_code(card) for card in objects(client.receive(), "SQLCARD")], [0])


class MalformedRepliesTest(Judged):
    # The replies here are malformed on purpose.
    dissect = False

    def test_replies_malformed_on_request(self):
        server = self.server()
        client, statements = logged_on(server)
        columns = "A INTEGER; G VARGRAPHIC(4); L LONG VARGRAPHIC"
        for indicator in range(0x80, 0x100):
            server.answer(sql="SELECT A FROM T", columns=columns, rows="\\N|\\N|\\N", null_indicator=f"{indicator:02X}")
            statements.prepare("SELECT A FROM T")
            data = objects(statements.open(), "QRYDTA")[0]
            self.assertEqual(data, b"\xff\x00" + bytes([indicator]) * 3)
        cases = [
            # A well-formed SDA: the MDD and the 12-byte SDA come before the column list that names it.
            ("", lambda dsc, chain: dsc.startswith(bytes.fromhex("077800050101030c705003")) and b"\x09\x76" in dsc),
            ("gda_length", lambda dsc, chain: bytes.fromhex("0c76d0") in dsc),
            ("short_block", lambda dsc, chain: names(chain)[-2:] == ["ENDQRYRM", "SQLCARD"]
             and len(objects(chain, "QRYDTA")[0]) < 2 + 5 + 10),
            ("row_head", lambda dsc, chain: names(chain)[-2:] == ["ENDQRYRM", "SQLCARD"]
             and objects(chain, "QRYDTA") == [b"\xff\x00"] and not objects(chain, "EXTDTA")),
            ("extdta_long", lambda dsc, chain: len(objects(chain, "EXTDTA")[0]) == 1 + 3 + 16),
            ("extdta_missing", lambda dsc, chain: not objects(chain, "EXTDTA") and objects(chain, "QRYDTA")),
            ("sda_length", lambda dsc, chain: bytes.fromhex("0d7050") in dsc),
        ]
        # An SQLDARD whose SQLNUMROW counts one group more than it holds.
        server.answer(sql="SELECT COUNT FROM T", columns="A INTEGER", malformed="sqlda_count")
        with self.assertRaisesRegex(ValueError, "ends at"):
            layout.sqlda(objects(statements.prepare("SELECT COUNT FROM T", section=9), "SQLDARD")[0], 10, True)
        for section, (malformed, check) in enumerate(cases, start=2):
            with self.subTest(malformed):
                sql = f"SELECT {malformed or 'SDA'} FROM T"
                server.answer(sql=sql, columns="A INTEGER SDA 50; B CLOB(1K)", rows="1|abc", malformed=malformed,
                              sda_length="13" if malformed == "sda_length" else "12")
                statements.prepare(sql, section=section)
                chain = statements.open(section=section)
                self.assertTrue(check(objects(chain, "QRYDSC")[0], chain), names(chain))
        # A query whose first open had its rows, opened again into nothing.
        server.answer(sql="SELECT AGAIN FROM T", columns="A INTEGER", rows="1", malformed="open_again_empty")
        statements.prepare("SELECT AGAIN FROM T", section=20)
        self.assertEqual(names(statements.open(section=20)), ["OPNQRYRM", "QRYDSC", "QRYDTA", "ENDQRYRM", "SQLCARD"])
        self.assertEqual(names(statements.open(section=20)), ["OPNQRYRM", "QRYDSC", "ENDQRYRM", "SQLCARD"])


def _strict_cases():
    text = ddm.obj(CP["SQLSTT"], statement_text("SELECT 1 FROM T"))
    single = bytes.fromhex("0676d0020004") + bytes.fromhex("0671e4d00001")
    return [
        ("SQLATTR below SQLAM 7", 6, [(ddm.REQUEST | ddm.SAME_CORRELATION, ddm.obj(CP["PRPSQLSTT"], package())),
                                      (ddm.OBJECT | ddm.SAME_CORRELATION, ddm.obj(CP["SQLATTR"],
                                                                                  statement_text("X", 6))),
                                      (ddm.OBJECT, ddm.obj(CP["SQLSTT"], statement_text("SELECT 1 FROM T", 6)))]),
        ("level 7 text at level 6", 6, [(ddm.REQUEST | ddm.SAME_CORRELATION, ddm.obj(CP["EXCSQLIMM"], package())),
                                        (ddm.OBJECT, text)]),
        # The lower levels' text where SQLAM 10 was granted: its 2-byte lengths read as an indicator and a length.
        ("level 6 text at level 10", 10, [(ddm.REQUEST | ddm.SAME_CORRELATION, ddm.obj(CP["PRPSQLSTT"], package())),
                                          (ddm.OBJECT, ddm.obj(CP["SQLSTT"], statement_text("UPDATE T SET A = 1",
                                                                                             6)))]),
        ("prepare without text", 10, [(ddm.REQUEST, ddm.obj(CP["PRPSQLSTT"], package()))]),
        ("FDODTA cut short", 10, [(ddm.REQUEST | ddm.SAME_CORRELATION, ddm.obj(CP["EXCSQLSTT"], package())),
                                  (ddm.OBJECT, sqldta(single, [b"\x00\x00\x01"]))]),
        ("EXTDTA not announced", 10, [(ddm.REQUEST | ddm.SAME_CORRELATION, ddm.obj(CP["EXCSQLSTT"], package())),
                                      (ddm.OBJECT | ddm.SAME_CORRELATION, sqldta(single, [b"\x00" + bytes(4)])),
                                      (ddm.OBJECT, ddm.obj(CP["EXTDTA"], b"\x00abc"))]),
        ("unknown triplet", 10, [(ddm.REQUEST | ddm.SAME_CORRELATION, ddm.obj(CP["EXCSQLSTT"], package())),
                                 (ddm.OBJECT, sqldta(bytes.fromhex("0377d0") + single, [b"\x00" + bytes(4)]))]),
        ("query block size", 10, [(ddm.REQUEST, ddm.obj(CP["OPNQRY"], package() + ddm.obj(
            CP["QRYBLKSZ"], struct.pack(">I", 100))))]),
        ("CNTQRY without QRYINSID", 10, [(ddm.REQUEST, ddm.obj(CP["CNTQRY"], package() + ddm.obj(
            CP["QRYBLKSZ"], struct.pack(">I", 0x7FFF))))]),
    ]


class StrictStatementsTest(Judged):
    dissect = False

    def test_malformed_statement_requests_are_refused(self):
        server = self.server()
        for name, sqlam, pieces in _strict_cases():
            with self.subTest(name):
                client = Client(server.port)
                client.logon(3, sqlam=sqlam)
                client.send(pieces)
                self.assertEqual(names(client.receive()), ["SYNTAXRM"])
                self.assertEqual(len(server.take_violations()), 1)


if __name__ == "__main__":
    unittest.main()
