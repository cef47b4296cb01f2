"""The scripted DRDA server against the tests' own client: logons, families, levels, scripts and strictness; and
Wireshark's DRDA dissector on every exchange."""

import os
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

from drda import ddm, layout, values  # noqa: E402
from drda.client import Client, parameters  # noqa: E402
from drda.codepoints import CODE_POINTS as CP  # noqa: E402
from drda.security import AES, DES, KeyExchange  # noqa: E402
from drda.server import Server  # noqa: E402

EXCSAT = ddm.obj(CP["EXCSAT"], ddm.obj(CP["MGRLVLLS"], struct.pack(">HH", CP["SQLAM"], 7)))


def reply_codes(chain):
    """Each reply object with the parameters it carries, as {name: value}."""
    found = []
    for reply in chain:
        for code_point, payload in reply.objects:
            try:
                found.append((code_point, parameters(payload)))
            except ddm.Malformed:
                found.append((code_point, payload))
    return found


def secchkcd(chains):
    """The last SECCHKCD of a logon."""
    found = None
    for chain in chains:
        for code_point, fields in reply_codes(chain):
            if code_point in (CP["SECCHKRM"], CP["ACCSECRD"]) and "SECCHKCD" in fields:
                found = fields["SECCHKCD"][0]
    return found


class Judged(unittest.TestCase):
    """Every exchange of a test goes before the dissector, and no request may be refused unless the test says so."""

    dissect = True

    def setUp(self):
        self.servers = []

    def server(self, **settings):
        server = Server(**settings)
        if self.dissect:
            server.recording.start()
        self.servers.append(server)
        return server

    def tearDown(self):
        for server in self.servers:
            time.sleep(0.05)
            server.stop()
            self.assertEqual(server.take_violations(), [])
            if self.dissect:
                messages, faults = server.recording.dissect()
                self.assertEqual(faults, [])
                self.assertTrue(messages)


class LogonTest(Judged):
    def test_every_mechanism_recovers_and_checks_the_password(self):
        server = self.server()
        for mechanism in (3, 4, 7, 9, 10, 13):
            for algorithm in (DES, AES) if mechanism in (7, 9, 10, 13) else (DES,):
                with self.subTest(mechanism=mechanism, algorithm=algorithm):
                    client = Client(server.port)
                    chains = client.logon(mechanism, algorithm=algorithm)
                    self.assertEqual(secchkcd(chains[:-1]), 0)
                    self.assertEqual([r.names() for r in chains[-1]], [["ACCRDBRM"], ["SQLCARD"]])
                    self.assertEqual([r.names() for r in client.commit()], [["ENDUOWRM"], ["SQLCARD"]])
                    client.close()
                    secchk = [r for r in server.take_requests() if r.command == "SECCHK"][0]
                    self.assertEqual(secchk.fields["user"], "tester")
                    self.assertEqual(secchk.fields.get("password"), None if mechanism == 4 else "Stand-in 1")
                    wrong = Client(server.port).logon(mechanism, password="wrong", algorithm=algorithm)
                    self.assertEqual(secchkcd(wrong), 0 if mechanism == 4 else 15)
                    self.assertEqual(secchkcd(Client(server.port).logon(mechanism, user="nobody",
                                                                         algorithm=algorithm)), 19)
                    server.take_requests()

    def test_mechanism_three_goes_in_three_sends(self):
        server = self.server()
        Client(server.port).logon(3)
        requests = server.take_requests()
        self.assertEqual([(r.chain, r.command) for r in requests],
                         [(1, "EXCSAT"), (2, "ACCSEC"), (2, "SECCHK"), (3, "ACCRDB")])
        self.assertEqual(requests[1].dss, ["1 40 1 0026"])
        self.assertEqual(requests[0].fields["mgrlvlls"], "AGENT=7 CMNTCPIP=8 SQLAM=10 RDB=8 SECMGR=9")

    def test_refusals(self):
        server = self.server(mechanisms="3,9")
        chains = Client(server.port).logon(4)
        offered = dict(reply_codes(chains[-1]))[CP["ACCSECRD"]]
        self.assertEqual(offered["SECMEC"], struct.pack(">HH", 3, 9))
        self.assertEqual(offered["SECCHKCD"], b"\x01")
        self.assertEqual(secchkcd(chains), 1)
        # No AES on the Hostra edition.
        hostra = self.server(family="hostra")
        self.assertEqual(secchkcd(Client(hostra.port).logon(9, algorithm=AES)), 9)
        self.assertEqual(secchkcd(Client(hostra.port).logon(9, algorithm=DES)), 0)
        # An unknown database.
        names = [r.names() for r in Client(server.port).logon(3, database="ELSEWHERE")[-1]]
        self.assertEqual(names, [["RDBNFNRM"], ["RDBNFNRM"]])

    def test_forced_codes_and_scripts(self):
        server = self.server(secchkcd="14")
        self.assertEqual(secchkcd(Client(server.port).logon(3)), 14)
        server.configure(secchkcd="")
        server.script(match="SECCHK", secchkcd=10)
        self.assertEqual(secchkcd(Client(server.port).logon(9)), 10)
        self.assertEqual(secchkcd(Client(server.port).logon(9)), 0)
        server.script(match="ACCRDB", message="AGNPRMRM", svrcod=16)
        chains = Client(server.port).logon(3)
        self.assertEqual(dict(reply_codes(chains[-1]))[CP["AGNPRMRM"]]["SVRCOD"], b"\x00\x10")
        # An unknown code point behind the true reply, and a reply cut short.
        server.script(match="RDBCMM", append=ddm.obj(0x1999, b"x"))
        client = Client(server.port)
        client.logon(3)
        self.assertEqual([r.names() for r in client.commit()], [["ENDUOWRM"], ["SQLCARD"], ["1999"]])
        server.script(match="RDBCMM", sqlcode=-204, sqlstate="42704", tokens="T1|X")
        card = dict(reply_codes(client.commit()))[CP["SQLCARD"]]
        self.assertEqual(card[:18], b"\x00" + struct.pack("<i", -204) + b"42704SQL10005")
        self.assertTrue(card.endswith(b"\x00\x00\x00\x04T1\xffX\xff"))
        server.script(match="RDBCMM", drop_after=7)
        with self.assertRaises(EOFError):
            client.commit()
        # Before an ACCRDBRM has named the little-endian type definition, an SQLCARD's numbers are big-endian.
        for command in ("ACCSEC", "SECCHK", "ACCRDB"):
            with self.subTest(command=command):
                server.script(match=command, sqlcode=-904, sqlstate="57011")
                cards = [dict(reply_codes(chain)).get(CP["SQLCARD"]) for chain in Client(server.port).logon(3)]
                card = next(card for card in cards if card is not None)
                self.assertEqual(card[:10], b"\x00" + struct.pack(">i", -904) + b"57011")

    def test_kerberos(self):
        if not shutil.which("kinit") or not os.path.exists("/usr/sbin/krb5kdc"):
            self.skipTest("no Kerberos programs: install krb5-kdc and krb5-user")
        with Realm() as realm:
            realm.add_service("drda/localhost")
            realm.log_in("tester")
            server = self.server(keytab=realm.keytab, principal="drda/localhost@" + Realm.NAME)
            client = Client(server.port)
            chains = client.logon(11)
            self.assertEqual(secchkcd(chains[:-1]), 0)
            secchk = [r for r in server.take_requests() if r.command == "SECCHK"][0]
            self.assertEqual(secchk.fields["user"], "tester@" + Realm.NAME)
            self.assertEqual(secchk.objects, ["SECMEC", "RDBNAM", "SECTKN"])


class ServerTest(Judged):
    def test_families_and_levels(self):
        cases = [
            ({"family": "luw", "version": "9", "release": "70"}, "QNRQ/LINUX", "SQL09070", "SQL09070", "QTDSQLX86"),
            ({"family": "hostra", "version": "10"}, "QNRQ", "DSN10005", "DSN10005", "QTDSQL370"),
            ({"family": "midra", "version": "7", "release": "10"}, "QMD", "QSQ07010", "V07R01M0", "QTDSQL400"),
            ({"family": "luw", "byte_order": "big"}, "QNRQ/LINUX", "SQL10005", "SQL10005", "QTDSQLASC"),
        ]
        for settings, class_name, product, release, typdefnam in cases:
            with self.subTest(settings=settings):
                server = self.server(**settings)
                chains = Client(server.port).logon(3)
                attributes = dict(reply_codes(chains[0]))[CP["EXCSATRD"]]
                self.assertEqual(ddm.from_ebcdic(attributes["SRVCLSNM"]), class_name)
                self.assertEqual(ddm.from_ebcdic(attributes["SRVRLSLV"]), release)
                accrdbrm = dict(reply_codes(chains[-1]))[CP["ACCRDBRM"]]
                self.assertEqual(ddm.from_ebcdic(accrdbrm["PRDID"]), product)
                self.assertEqual(ddm.from_ebcdic(accrdbrm["TYPDEFNAM"]), typdefnam)

    def test_sqlcard_follows_the_level_and_byte_order(self):
        for sqlam in range(6, 11):
            for little in (True, False):
                with self.subTest(sqlam=sqlam, little=little):
                    server = self.server(sqlam="10", byte_order="little" if little else "big")
                    chains = Client(server.port).logon(3, sqlam=sqlam)
                    card = dict(reply_codes(chains[-1]))[CP["SQLCARD"]]
                    errd1 = card[19 + (18 if sqlam <= 6 else 0):][:4]
                    self.assertEqual(errd1, struct.pack("<i" if little else ">i", -1))
                    self.assertEqual(layout.sqlcard(card, sqlam, little)[-1].endswith("SQLDIAGGRP"), sqlam >= 7)
                    levels = dict(reply_codes(chains[0]))[CP["EXCSATRD"]]
                    self.assertIn(struct.pack(">HH", CP["SQLAM"], sqlam), levels["MGRLVLLS"])

    def test_the_interrupt_connection(self):
        server = self.server(interrupt="address")
        client = Client(server.port)
        chains = client.logon(3)
        accrdbrm = dict(reply_codes(chains[-1]))[CP["ACCRDBRM"]]
        address = accrdbrm["X11E8"]
        self.assertEqual(address[:16], bytes(10) + b"\xff\xff\x7f\x00\x00\x01")
        port = struct.unpack(">H", address[16:])[0]
        self.assertEqual(port, server.interrupt_port)
        # A statement that runs until it is interrupted.
        server.script(match="RDBCMM", delay=600000, sqlcode=-952, sqlstate="57014")
        client.send([(ddm.REQUEST, ddm.obj(CP["RDBCMM"]))])
        # An interrupt concerns the request that runs when it comes: it is sent once the commit has begun.
        server.await_request("RDBCMM")
        started = time.monotonic()
        for token, answer in ((accrdbrm["RDBINTTKN"], [["EXCSATRD"]]), (b"12345678", [["EXCSATRD"], ["INTTKNRM"]])):
            interrupt = Client(port)
            interrupt.send(interrupt.exchange_attributes(chained=[
                (ddm.REQUEST, ddm.obj(CP["INTRDBRQS"], ddm.obj(CP["RDBINTTKN"], token)))]))
            self.assertEqual([r.names() for r in interrupt.receive()], answer)
        card = dict(reply_codes(client.receive()))[CP["SQLCARD"]]
        self.assertEqual(card[1:5], struct.pack("<i", -952))
        self.assertLess(time.monotonic() - started, 60)
        self.assertEqual([r.fields["interrupted"] for r in server.take_requests() if r.command == "INTRDBRQS"],
                         ["1", "0"])

    def test_continued_and_encrypted_requests(self):
        server = self.server()
        client = Client(server.port)
        client.logon(13)
        package = ddm.obj(CP["PKGNAMCSN"], ddm.padded("TESTDB") + ddm.padded("NULLID") + ddm.padded("SYSSH200")
                          + b"ODBC4NRQ" + b"\x00\x05")
        # The statement's object takes 10 bytes more than its text: 32761 data bytes fill one DSS.
        for size, expected in ((32751, " 7FFF"), (32752, " FFFF +0003"), (300000, None)):
            text = "x" * size
            statement = ddm.obj(CP["SQLSTT"], b"\x00" + struct.pack(">I", len(text)) + text.encode() + b"\xff")
            for kind in (ddm.OBJECT, ddm.ENCRYPTED):
                client.send([(ddm.REQUEST | ddm.SAME_CORRELATION, ddm.obj(CP["EXCSQLIMM"], package)),
                             (kind, statement)])
                self.assertEqual([r.names() for r in client.receive()], [["SQLCARD"]])
                request = server.take_requests()[-1]
                self.assertEqual(len(request.fields["sqlstt"]), size)
                self.assertEqual(request.fields["pkgnamcsn"], "TESTDB NULLID SYSSH200 ODBC4NRQ 5")
                self.assertEqual(request.fields.get("encrypted"), "SQLSTT" if kind == ddm.ENCRYPTED else None)
                if expected and kind == ddm.OBJECT:
                    self.assertTrue(request.dss[1].endswith(expected), request.dss)
        # The long form of the package name.
        long_form = b"".join(struct.pack(">H", 19) + ddm.padded(name, 19) for name in ("TESTDB", "NULLID", "P" * 19))
        client.send([(ddm.REQUEST | ddm.SAME_CORRELATION, ddm.obj(CP["EXCSQLIMM"], ddm.obj(CP["PKGNAMCSN"], long_form
                                                                                     + b"ODBC4NRQ\0\1"))),
                     (ddm.OBJECT, ddm.obj(CP["SQLSTT"], b"\x00" + struct.pack(">I", 1) + b"x\xff"))])
        client.receive()
        self.assertEqual(server.take_requests()[-1].fields["pkgnamcsn_form"], "long")


class ValuesTest(unittest.TestCase):
    def test_numbers_as_servers_send_them(self):
        cases = [
            (values.hexadecimal_float(1.0, 4), "41100000"),
            (values.hexadecimal_float(-118.625, 4), "c276a000"),
            (values.hexadecimal_float(0.1, 8), "401999999999999a"),
            (values.hexadecimal_float(-0.0, 8), "8000000000000000"),
            (values.Encoder(True, True).float(1.0, 4), "00001041"),
            (values.Encoder(True).integer(1, 4), "01000000"),
            (values.Encoder(False).float(1.0, 4), "3f800000"),
            (values.packed_decimal("12345", True), "12345d"),
        ]
        for got, expected in cases:
            self.assertEqual(got.hex(), expected)
        with self.assertRaises(OverflowError):
            values.hexadecimal_float(1e300, 8)


def _malformed_cases():
    good_dss = ddm.dss(EXCSAT, ddm.REQUEST, 0, 1)
    return [
        ("DSS length below 10", struct.pack(">HBBH", 8, 0xD0, 1, 1) + b"\0\4"),
        ("magic", good_dss[:2] + b"\xd1" + good_dss[3:]),
        ("correlation", ddm.dss(EXCSAT, ddm.REQUEST, 0, 2)),
        ("object length below 4", ddm.dss(struct.pack(">HH", 2, CP["EXCSAT"]), ddm.REQUEST, 0, 1)),
        ("object past its DSS", ddm.dss(struct.pack(">HH", 40, CP["EXCSAT"]) + b"\0" * 6, ddm.REQUEST, 0, 1)),
        ("continued DSS length", struct.pack(">HBBH", 0x8010, 0xD0, 1, 1) + b"\0" * 10),
        ("continuation header below 3", struct.pack(">HBBH", 0xFFFF, 0xD0, 1, 1) + struct.pack(">HH", 0x7FFF, 0x1041)
         + b"\0" * (ddm.FIRST_DATA - 4) + b"\x00\x02"),
        ("unknown parameter", ddm.dss(ddm.obj(CP["EXCSAT"], ddm.obj(0x1999, b"x")), ddm.REQUEST, 0, 1)),
        ("a reply DSS type", ddm.dss(EXCSAT, ddm.REPLY, 0, 1)),
        ("same correlation without an object DSS", ddm.dss(EXCSAT, ddm.REQUEST, 0x50, 1)
         + ddm.dss(EXCSAT, ddm.REQUEST, 0, 1)),
        ("ACCRDB before SECCHK", ddm.dss(Client.accrdb(None), ddm.REQUEST, 0, 1)),
        ("SECCHK before ACCSEC", ddm.dss(ddm.obj(CP["SECCHK"], ddm.u16(CP["SECMEC"], 3)), ddm.REQUEST, 0, 1)),
    ]


class StrictnessTest(Judged):
    # What the server is given here is malformed on purpose.
    dissect = False

    def test_malformed_requests_end_the_connection(self):
        server = self.server()
        for name, data in _malformed_cases():
            with self.subTest(name):
                with socket.create_connection((server.host, server.port), timeout=30) as raw:
                    raw.sendall(data)
                    reply = b""
                    while chunk := raw.recv(4096):
                        reply += chunk
                self.assertEqual(reply[8:10], struct.pack(">H", CP["SYNTAXRM"]))
                self.assertEqual(len(server.take_violations()), 1)

    def test_clear_credentials_under_encryption(self):
        server = self.server()
        client = Client(server.port)
        client.send(client.exchange_attributes())
        client.receive()
        exchange = KeyExchange(DES)
        client.send([(ddm.REQUEST, ddm.obj(CP["ACCSEC"], ddm.u16(CP["SECMEC"], 9) + ddm.obj(CP["SECTKN"],
                                                                                        exchange.public)))])
        client.receive()
        client.send([(ddm.REQUEST, ddm.obj(CP["SECCHK"], ddm.u16(CP["SECMEC"], 9)
                                            + ddm.obj(CP["PASSWORD"], ddm.ebcdic("Stand-in 1"))))])
        self.assertEqual([r.names() for r in client.receive()], [["SYNTAXRM"]])
        self.assertIn("in clear", server.take_violations()[0])


class Realm:
    """A throw-away Kerberos realm with its own KDC, for this process."""

    NAME = "VANTOREL.TEST"

    def __enter__(self):
        self.directory = tempfile.mkdtemp(prefix="realm-")
        with socket.socket() as probe:
            probe.bind(("127.0.0.1", 0))
            port = probe.getsockname()[1]
        configuration = os.path.join(self.directory, "krb5.conf")
        with open(configuration, "w", encoding="utf-8") as output:
            output.write(f"""[libdefaults]
    default_realm = {self.NAME}
    dns_lookup_kdc = false
    dns_canonicalize_hostname = false
    rdns = false
    udp_preference_limit = 1
[realms]
    {self.NAME} = {{
        kdc = 127.0.0.1:{port}
        kdc_listen = ""
        kdc_tcp_listen = 127.0.0.1:{port}
        database_name = {self.directory}/principals
        key_stash_file = {self.directory}/stash
    }}
[logging]
    kdc = STDERR
    default = FILE:{self.directory}/log
""")
        self.keytab = os.path.join(self.directory, "keytab")
        self._saved = {name: os.environ.get(name) for name in ("KRB5_CONFIG", "KRB5_KDC_PROFILE", "KRB5CCNAME",
                                                               "KRB5RCACHEDIR")}
        os.environ.update(KRB5_CONFIG=configuration, KRB5_KDC_PROFILE=configuration,
                          KRB5CCNAME="FILE:" + os.path.join(self.directory, "ccache"), KRB5RCACHEDIR=self.directory)
        subprocess.run(["/usr/sbin/kdb5_util", "create", "-s", "-P", "master-password"], check=True,
                       capture_output=True)
        self.kdc = subprocess.Popen(["/usr/sbin/krb5kdc", "-n"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                    text=True)
        for line in self.kdc.stdout:
            if "commencing operation" in line:
                break
        return self

    def _admin(self, request):
        subprocess.run(["/usr/sbin/kadmin.local", "-p", "admin", "-q", request], check=True, capture_output=True)

    def add_service(self, principal):
        self._admin("addprinc -randkey " + principal)
        self._admin(f"ktadd -k {self.keytab} {principal}")

    def log_in(self, user):
        self._admin("addprinc -pw user-password " + user)
        subprocess.run(["kinit", user], input="user-password\n", text=True, check=True, capture_output=True)

    def __exit__(self, *_):
        self.kdc.kill()
        self.kdc.wait()
        self.kdc.stdout.close()
        for name, value in self._saved.items():
            if value is None:
                os.environ.pop(name, None)
            else:
                os.environ[name] = value
        shutil.rmtree(self.directory, ignore_errors=True)


if __name__ == "__main__":
    unittest.main()
