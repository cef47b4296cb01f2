"""What the tests of the driver rely on the stand-in Oracle server to do."""

import os
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path[:0] = [os.path.dirname(__file__), os.path.join(os.path.dirname(__file__), "../..")]

from client import Client, ServerError, tls_context  # noqa: E402
from oracle import crypto  # noqa: E402
from oracle.scripting import Script  # noqa: E402
from oracle.server import Server  # noqa: E402
from oracle.wire import Malformed, Reader  # noqa: E402

SERVERS = os.path.join(os.path.dirname(__file__), "../..")
ENCRYPTIONS = {name: number for name, (number, _) in crypto.ENCRYPTIONS.items()}


class StandIn(unittest.TestCase):
    def server(self, **settings):
        server = Server(**settings)
        self.addCleanup(server.close)
        self.addCleanup(lambda: self.assertEqual(server.take_violations(), []))
        return server

    def client(self, server, **options):
        client = Client(server.port, **options)
        self.addCleanup(client.close)
        return client

    def kinds(self, server):
        return [(request.kind, request.text) for request in server.take_requests()]


class Verifiers(StandIn):
    def test_published_values(self):
        self.assertEqual(crypto.hexed(crypto.old_verifier("SCOTT", "TIGER")), "F894844C34402B67")
        self.assertEqual(crypto.old_verifier("scott", "tiger"), crypto.old_verifier("SCOTT", "TIGER"))
        # The 11g session keys that two password-audit tools publish: only the right password gives the padding.
        for session_key, salt, password in (
                ("566499330E8896301A1D2711EFB59E756D41AF7A550488D82FE7C8A418E5BE08B4052C0DC404A805C1D7D43FE3350873",
                 "4F739806EBC1D7742BC6", "password"),
                ("22E8FA41826608560F0B2A713724689F3D28640577B511B9C36178418C138210D820F7800C14C579D5094F4BBB0E0EBD",
                 "A0F9FC5E0D992692AA35", "123456")):
            for guess, right in ((password, True), (password + "x", False)):
                key = crypto.sha1(guess.encode() + bytes.fromhex(salt)) + bytes(4)
                clear = crypto.aes_cbc(key, bytes.fromhex(session_key), decrypt=True)
                self.assertEqual(clear[-8:] == b"\x08" * 8, right)

    def test_every_generation_and_verifier(self):
        server = self.server()
        for profile, level, verifiers in (("11g", 11, ("6949", "2361")), ("10g", 11, ("10.2", "2361", "6949")),
                                          ("10.1", 10, ("2361", "none", "6949")), ("old", 8, ("2361",))):
            for verifier in verifiers:
                with self.subTest(profile=profile, verifier=verifier):
                    server.settings.update({"profile": profile, "verifier": verifier})
                    self.assertEqual(self.client(server).logged_on(level=11), level)
                    requests = server.take_requests()
                    datatypes = next(r for r in requests if r.kind == "datatypes")
                    self.assertEqual(datatypes.fields["level"], level)
                    proof = next(r for r in requests if r.text == "authPassword")
                    self.assertEqual(proof.fields["password"], "tiger")
                    with self.assertRaises(ServerError) as refused:
                        self.client(server).logged_on(password="lion", level=11)
                    self.assertEqual(refused.exception.number, 1017)
                    self.assertEqual(str(refused.exception), "ORA-01017: invalid username/password; logon denied")
                    server.take_requests()

    def test_unknown_users_and_other_accounts(self):
        server = self.server(users="scott:tiger,Ada:Analytical Engine")
        self.assertEqual(self.client(server).logged_on("ada", "Analytical Engine"), 11)
        for user, password in (("nobody", "tiger"), ("ada", "analytical engine")):
            with self.assertRaises(ServerError):
                self.client(server).logged_on(user, password)


class Connecting(StandIn):
    def test_versions_and_long_descriptors(self):
        server = self.server()
        for version, length in ((308, 229), (310, 230), (313, 600)):
            descriptor = b"(DESCRIPTION=(CONNECT_DATA=(SID=" + b"X" * (length - 53) + b")))(ADDRESS=(PORT=1))"
            self.assertEqual(len(descriptor), length)
            kind, _, body = self.client(server).connect(descriptor, version=version)
            self.assertEqual((kind, struct.unpack(">H", body[:2])[0]), (2, version))
            connect = server.take_requests()[0]
            self.assertEqual((connect.text.encode(), connect.fields["inData"]), (descriptor, int(length > 229)))

    def test_refuse_redirect_and_resend(self):
        server = self.server(refuse="(DESCRIPTION=(ERR=12514))")
        kind, _, body = self.client(server).connect()
        self.assertEqual(kind, 4)
        self.assertEqual(body[4:], b"(DESCRIPTION=(ERR=12514))")
        server.settings.update({"refuse": "", "redirect_text": "(address=(protocol=tcp)(host=h2)(port=1522))"})
        kind, _, body = self.client(server).connect()
        self.assertEqual((kind, body[2:].decode()), (5, "(address=(protocol=tcp)(host=h2)(port=1522))"))
        server.settings.update({"redirect_text": "", "resend": 2, "resend_flags": 8})
        client = self.client(server)
        for _ in range(2):
            self.assertEqual(client.connect()[:2], (11, 8))
        self.assertEqual(client.connect()[0], 2)

    def test_sdu(self):
        for asked, used in ((256, 512), (32767, 16384), (2048, 2048)):
            server = self.server(accept_sdu=asked)
            client = self.client(server)
            client.connect()
            self.assertEqual(client.sdu, used)
            server.recording.start()
            client.set_protocol()
            # The protocol answer is longer than 512 bytes once its banner is: replies split at the SDU.
            lengths = [len(data) for _, from_client, data in server.recording._writes if not from_client]
            self.assertTrue(all(length <= used for length in lengths), lengths)

    def test_malformed_connect(self):
        server = Server()
        self.addCleanup(server.close)
        sock = socket.create_connection((server.host, server.port))
        self.addCleanup(sock.close)
        body = struct.pack(">HHHHHHHHHH", 313, 300, 0, 2048, 0x7FFF, 0x4F98, 0, 1, 5, 20) + bytes(6) + b"abcde"
        sock.sendall(struct.pack(">HHBBH", 8 + len(body), 0, 1, 0, 0) + body)
        self.assertEqual(sock.recv(100), b"")
        self.assertEqual(server.take_violations(), ["connection 1: CONNECT data at offset 20"])

    def test_tls(self):
        folder = tempfile.mkdtemp()
        certificate, key = os.path.join(folder, "server.pem"), os.path.join(folder, "server.key")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=localhost",
                        "-addext", "subjectAltName=DNS:localhost", "-days", "2", "-keyout", key, "-out", certificate],
                       check=True, capture_output=True)
        server = self.server(certificate=certificate, key=key)
        client = self.client(server, tls=tls_context(certificate))
        self.assertEqual(client.logged_on(), 11)
        # Or in the clear until a RESEND, and then TLS on the same connection.
        server.settings.tls = "resend"
        server.settings.resend_flags = 8
        client = self.client(server)
        self.assertEqual(client.connect()[:2], (11, 8))
        client.sock = tls_context(certificate).wrap_socket(client.sock, server_hostname="localhost")
        self.assertEqual(client.connect()[0], 2)


class NativeServices(StandIn):
    def test_every_algorithm_pair(self):
        server = self.server()
        for encryption in (*ENCRYPTIONS, ""):
            for integrity in ("SHA1", "MD5", ""):
                if not encryption and not integrity:
                    continue
                with self.subTest(encryption=encryption, integrity=integrity):
                    server.settings.update({"encryption": encryption, "integrity": integrity})
                    client = self.client(server)
                    client.logged_on(encryption=[ENCRYPTIONS[encryption]] if encryption else [],
                                     integrity=[{"SHA1": 3, "MD5": 1}[integrity]] if integrity else [])
                    # Long enough to take several packets each way.
                    for call in (0x0E, 0x0F):
                        client.session_call(call)
                    services = next(r for r in server.take_requests() if r.kind == "services")
                    self.assertEqual(len(bytes.fromhex(services.fields["encryption"])), bool(encryption))

    def test_levels(self):
        server = self.server(encryption="AES256,AES128", integrity="SHA1")
        cases = [  # client list, server level, what the server answers
            ([15, 17], "accepted", 15), ([0, 17], "accepted", 0), ([0, 17], "requested", 17),
            ([17, 0], "accepted", 17), ([2], "required", None), ([0, 2], "required", None), ([17], "rejected", None),
            ([0, 17], "rejected", 0)]
        for offered, level, chosen in cases:
            with self.subTest(offered=offered, level=level):
                server.settings.encryption_level = level
                client = self.client(server)
                client.connect(native=True)
                if chosen is None:
                    with self.assertRaises(ServerError) as refused:
                        client.negotiate(offered, [])
                    self.assertIn(refused.exception.number, (12650, 12660))
                else:
                    self.assertEqual(client.negotiate(offered, []).get(2, 0), chosen)

    def test_tampered_packets(self):
        server = Server(encryption="AES128", integrity="SHA1")
        self.addCleanup(server.close)
        client = self.client(server)
        client.connect(native=True)
        client.negotiate([15], [3])
        sealed = client.transform.seal(b"\x01\x06\x00x\x00")
        client.send_packet(6, b"\0\0" + sealed[:5] + bytes([sealed[5] ^ 1]) + sealed[6:])
        with self.assertRaises(EOFError):
            client.read_message()
        self.assertEqual(server.take_violations(), ["connection 1: a packet's digest does not match"])

        server.settings.update({"encryption": "RC4_128"})
        client = self.client(server)
        client.connect(native=True)
        client.negotiate([10], [3])
        server.add_script(Script("protocol", flip_bit=3))
        client.send_message(b"\x01\x06\x00x\x00")
        with self.assertRaises(Malformed):
            client.read_message()


_REALM = "STAND-IN.TEST"


class _Realm:
    """A Kerberos realm of the test's own, with the user tester, whose tickets the process holds."""

    def __init__(self):
        self.folder = tempfile.mkdtemp()
        with socket.socket() as probe:
            probe.bind(("127.0.0.1", 0))
            port = probe.getsockname()[1]
        configuration = os.path.join(self.folder, "krb5.conf")
        with open(configuration, "w", encoding="ascii") as file:
            file.write(f"""[libdefaults]
    default_realm = {_REALM}
    dns_lookup_kdc = false
    dns_canonicalize_hostname = false
    rdns = false
    udp_preference_limit = 1
[realms]
    {_REALM} = {{
        kdc = 127.0.0.1:{port}
        kdc_listen = ""
        kdc_tcp_listen = 127.0.0.1:{port}
        database_name = {self.folder}/principals
        key_stash_file = {self.folder}/stash
    }}
[logging]
    kdc = STDERR
    default = FILE:{self.folder}/log
""")
        os.environ.update(KRB5_CONFIG=configuration, KRB5_KDC_PROFILE=configuration, KRB5RCACHEDIR=self.folder,
                          KRB5CCNAME=f"FILE:{self.folder}/cache", KRB5_KTNAME=f"FILE:{self.folder}/keytab")
        run = lambda *words, given=None: subprocess.run(words, input=given, check=True, capture_output=True,  # noqa
                                                        text=True)
        run("/usr/sbin/kdb5_util", "create", "-s", "-P", "master-password")
        self.kdc = subprocess.Popen(["/usr/sbin/krb5kdc", "-n"], stderr=subprocess.PIPE, text=True)
        while "commencing operation" not in self.kdc.stderr.readline():
            pass
        threading.Thread(target=self.kdc.stderr.read, daemon=True).start()
        for request in ("addprinc -pw user-password tester", "addprinc -randkey oracle/localhost",
                        f"ktadd -k {self.folder}/keytab oracle/localhost"):
            run("/usr/sbin/kadmin.local", "-q", request)
        run("kinit", "tester", given="user-password\n")

    def stop(self):
        self.kdc.kill()
        self.kdc.wait()
        self.kdc.stderr.close()


def _realm():
    return _Realm()


class Tokens(StandIn):
    TOKEN = bytes(17) + b"NTLMSSP\0\1\0\0\0" + bytes(24)

    def test_nts(self):
        server = self.server(ntlm="DOMAIN:user:secret")
        client = self.client(server)
        client.connect(native=True)
        self.assertEqual(client.negotiate(mechanism=b"NTS"), {})
        principal = client.token_exchange(b"NTS", self.TOKEN)
        self.assertIn(b"server", principal)
        client.set_protocol()
        client.set_datatypes(11)
        client.version()
        self.assertEqual(client.external_logon(), 0)
        token = next(r for r in server.take_requests() if r.kind == "token")
        self.assertEqual((token.fields["token"], token.fields["address"]), (self.TOKEN[17:].hex(), "7f000001"))

    def test_kerberos(self):
        realm = _realm()
        self.addCleanup(realm.stop)
        server = self.server(kerberos="oracle/localhost@" + _REALM)
        client = self.client(server)
        client.connect(native=True)
        client.negotiate(mechanism=b"KERBEROS5")
        import gssapi
        name = gssapi.Name("oracle@localhost", gssapi.NameType.hostbased_service)
        token = gssapi.SecurityContext(name=name, usage="initiate").step()
        self.assertEqual(token[:4], b"\x60\x82" + struct.pack(">H", len(token) - 4))
        self.assertIn(b"oracle", client.token_exchange(b"KERBEROS5", token))
        client.set_protocol()
        client.set_datatypes(11)
        client.version()
        self.assertEqual(client.external_logon(), 0)
        self.assertIn(("token", "tester@" + _REALM), self.kinds(server))

    def test_nts_with_encryption(self):
        server = self.server(ntlm="DOMAIN:user:secret", encryption="AES128", integrity="SHA1")
        client = self.client(server)
        client.connect(native=True)
        self.assertEqual(client.negotiate([15], [3], mechanism=b"NTS"), {2: 15, 3: 3})
        client.token_exchange(b"NTS", self.TOKEN, agreed=True)
        client.set_protocol()
        client.set_datatypes(11)
        client.version()
        self.assertEqual(client.external_logon(), 0)
        self.assertEqual(client.session_call(0x0E), 0)

    def test_external_logon(self):
        server = self.server()
        for external, number in ((0, 1017), (1, 0)):
            server.settings.external = external
            client = self.client(server)
            client.connect()
            client.set_protocol()
            client.set_datatypes(11)
            client.version()
            if number:
                with self.assertRaises(ServerError) as refused:
                    client.external_logon()
                self.assertEqual(refused.exception.number, number)
            else:
                self.assertEqual(client.external_logon(), 0)

    def test_refused_tokens(self):
        for mechanism in (b"NTS", b"KERBEROS5"):
            with self.subTest(mechanism=mechanism):
                server = self.server()
                client = self.client(server)
                client.connect(native=True)
                client.negotiate(mechanism=mechanism)
                with self.assertRaises(ServerError) as refused:
                    client.token_exchange(mechanism, self.TOKEN)
                self.assertEqual(refused.exception.number, 12638)
                server.await_connections(0)


class Scripts(StandIn):
    def test_replies_cut_and_replaced(self):
        server = self.server()
        client = self.client(server)
        client.connect()
        whole = client.set_protocol()
        # Cut at every byte, and at every byte of the writes, the answer reads the same.
        server.add_script(Script("protocol", packet_data=1))
        self.assertEqual(client.set_protocol(), whole)
        server.add_script(Script("protocol", write_cuts=list(range(1, 300))))
        self.assertEqual(client.set_protocol(), whole)
        server.add_script(Script("protocol", payload=b"\x01\x04\x00b\x00\x1f\x00\x00"))
        self.assertEqual(client.set_protocol()[:3], (4, 31, 0))
        server.add_script(Script("protocol", wire=b"\x00\x0a\x00\x00\x06\x00\x00\x00\x00\x00"))
        server.add_script(Script("protocol", drop_after=3))
        client.send_message(b"\x01\x06\x00x\x00")
        self.assertEqual(client.read_packet()[2], b"\x00\x00")
        with self.assertRaises(EOFError):
            client.set_protocol()

    def test_pause_and_delay(self):
        server = self.server()
        client = self.client(server)
        client.connect()
        server.add_script(Script("protocol", pause_after=20))
        answer = []
        reader = threading.Thread(target=lambda: answer.append(client.set_protocol()))
        reader.start()
        reader.join(0.3)
        self.assertTrue(reader.is_alive())
        server.resume()
        reader.join()
        self.assertEqual(answer[0][0], 6)
        server.add_script(Script("protocol", delay=300))
        start = time.monotonic()
        client.set_protocol()
        self.assertGreater(time.monotonic() - start, 0.25)
        # The packets of the connect phase are scripted alike.
        server.add_script(Script("connect", delay=300))
        start = time.monotonic()
        self.assertEqual(self.client(server).connect()[0], 2)
        self.assertGreater(time.monotonic() - start, 0.25)
        server.add_script(Script("connect", drop_after=0))
        with self.assertRaises(EOFError):
            self.client(server).connect()

    def test_markers(self):
        server = self.server()
        client = self.client(server)
        client.logged_on()
        # The server interrupts its reply with a break; the client resets, and the reply follows the reset.
        server.add_script(Script("commit", marker=1))
        client.send_message(b"\x03\x0e\x00")
        self.assertEqual(client.read_message(), b"\x0c\x01\x00\x01")
        client.send_packet(12, b"\x01\x00\x02")
        self.assertEqual(client.read_message(), b"\x0c\x01\x00\x02")
        self.assertEqual(client.read_status(Reader(client.read_message())), 0)
        # A client's break is answered the same way, and its call with ORA-01013.
        client.send_packet(12, b"\x01\x00\x01")
        self.assertEqual(client.read_message(), b"\x0c\x01\x00\x01")
        client.send_packet(12, b"\x01\x00\x02")
        self.assertEqual(client.read_message(), b"\x0c\x01\x00\x02")
        with self.assertRaises(ServerError) as cancelled:
            client.read_status(Reader(client.read_message()))
        self.assertEqual(cancelled.exception.number, 1013)
        self.assertIn(("marker", "break"), self.kinds(server))


class Strictness(StandIn):
    def test_malformed_requests(self):
        cases = [
            (b"\x01\x06\x07\x00x\x00", "the protocol versions 060700"),
            (b"\x03\x0e\x00\x00", "1 bytes follow commit"),
            (b"\x03\x3b\x00\x01\x02\x01\x00\x01", "the message ends inside the version's presence"),
            (b"\x02\x69\x03\x1f\x00\x01", "the two character sets of Set Datatypes differ"),
            (b"\x07", "a message of type 7"),
        ]
        for request, complaint in cases:
            with self.subTest(complaint=complaint):
                server = Server()
                self.addCleanup(server.close)
                client = self.client(server)
                client.connect()
                client.send_message(request)
                with self.assertRaises(ServerError) as answered:
                    client.read_status(Reader(client.read_message()))
                self.assertEqual(answered.exception.number, 3120)
                violations = server.take_violations()
                self.assertEqual(len(violations), 1)
                self.assertIn(complaint, violations[0])

    def test_session_calls(self):
        server = self.server()
        client = self.client(server)
        client.logged_on()
        for call in (0x0E, 0x0F, 0x0C, 0x0D, 0x09):
            self.assertEqual(client.session_call(call), 0)
        client.detach()
        server.await_request("detach")
        self.assertEqual([text for kind, text in self.kinds(server) if kind == "call"][-5:],
                         ["commit", "rollback", "autocommitOn", "autocommitOff", "logoff"])


class CommandLine(unittest.TestCase):
    def test_control_channel(self):
        process = subprocess.Popen([sys.executable, "-B", "-m", "oracle", "profile=10g"], cwd=SERVERS,
                                   stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)

        def stop():
            process.stdin.close()
            process.wait(20)
            process.stdout.close()
        self.addCleanup(stop)

        def command(line):
            process.stdin.write(line + "\n")
            process.stdin.flush()
            return answer()

        def answer():
            records = []
            while True:
                name, *words = process.stdout.readline().split()
                fields = {key: bytes.fromhex(value).decode("latin-1") for key, value in (w.split("=") for w in words)}
                if name in ("ok", "error"):
                    return name, records
                records.append((name, fields))

        _, [(_, address)] = answer()
        command("script match=" + b"protocol".hex() + " drop_after=" + b"0".hex())
        client = Client(int(address["port"]))
        self.addCleanup(client.close)
        client.connect()
        with self.assertRaises(EOFError):
            client.set_protocol()
        _, records = command("requests")
        self.assertEqual([fields.get("kind") for name, fields in records if name == "request"], ["connect", "protocol"])
        self.assertEqual(command("configure nothing=" + b"1".hex())[0], "error")
        self.assertEqual(command("violations"), ("ok", []))


if __name__ == "__main__":
    unittest.main()
