"""Has Wireshark's TNS dissector decode recorded exchanges with the stand-in: no packet may be malformed, and each TTC
message must be the one that was meant."""

import os
import subprocess
import sys
import tempfile
import unittest

sys.path[:0] = [os.path.dirname(__file__), os.path.join(os.path.dirname(__file__), "../..")]

from client import Client, ServerError  # noqa: E402
from oracle.recording import SERVER_PORT  # noqa: E402
from oracle.server import Server  # noqa: E402

_FIELDS = ("frame.number", "tcp.srcport", "tns.type", "tns.data_id", "tns.data_oci.id", "tns.data_opi.param_name",
           "tns.data_opi.vers2.banner", "tns.data_setp_resp.banner", "tns.data_sns.srvcnt", "_ws.malformed",
           "_ws.expert.severity")
_WARNING_SEVERITY = 0x600000


def dissect(server):
    with tempfile.NamedTemporaryFile(suffix=".pcap") as file:
        file.write(server.recording.pcap())
        file.flush()
        run = subprocess.run(["tshark", "-n", "-r", file.name, "-o", "tcp.analyze_sequence_numbers:FALSE", "-d",
                              f"tcp.port=={SERVER_PORT},tns", "-T", "fields",
                              *(word for field in _FIELDS for word in ("-e", field))],
                             capture_output=True, text=True, check=True)
    frames = []
    # A field of cipher text read as a message may hold a line end: a record ends only once it has all its fields.
    records, record = [], None
    for line in run.stdout.split("\n"):
        record = line if record is None else record + "\n" + line
        if record.count("\t") >= len(_FIELDS) - 1:
            records.append(record)
            record = None
    for line in records:
        values = dict(zip(_FIELDS, line.split("\t")))
        values["fromServer"] = values["tcp.srcport"] == str(SERVER_PORT)
        frames.append(values)
    return frames


def faults(frames):
    return [frame["frame.number"] for frame in frames if frame["_ws.malformed"] or any(
        int(level) >= _WARNING_SEVERITY for level in frame["_ws.expert.severity"].split(",") if level)]


class Dissection(unittest.TestCase):
    def session(self, profile, **settings):
        server = Server(profile=profile, **settings)
        server.recording.start()
        client = Client(server.port)
        client.logged_on(level=11)
        for call in (0x0E, 0x0F, 0x0C, 0x0D, 0x09):
            client.session_call(call)
        client.detach()
        server.await_request("detach")
        self.assertEqual(server.take_violations(), [])
        return dissect(server)

    def test_sessions_of_each_generation(self):
        for profile in ("11g", "10g", "10.1", "old"):
            with self.subTest(profile=profile):
                frames = self.session(profile)
                self.assertEqual(faults(frames), [])
                replies = [(f["tns.data_id"], f["tns.data_oci.id"]) for f in frames if f["fromServer"]]
                requests = [(f["tns.data_id"], f["tns.data_oci.id"]) for f in frames if not f["fromServer"]]
                # The requests are those that the client made, and each answer is of the kind it calls for.
                self.assertEqual(requests, [("", ""), ("0x01", ""), ("0x02", ""), ("0x03", "0x3b"), ("0x03", "0x76"),
                                            ("0x03", "0x73"), ("0x03", "0x0e"), ("0x03", "0x0f"), ("0x03", "0x0c"),
                                            ("0x03", "0x0d"), ("0x03", "0x09"), ("", "")])
                # A 10.2 server ends commit, rollback and logoff with message 9, the autocommit calls with a status.
                ends = ["0x09", "0x09", "0x04", "0x04", "0x09"] if profile == "10g" else ["0x04"] * 5
                self.assertEqual([kind for kind, _ in replies], ["", "0x01", "0x02", "0x08", "0x08", "0x08"] + ends)
                names = [f["tns.data_opi.param_name"] for f in frames if f["fromServer"]]
                self.assertTrue(names[4].startswith("AUTH_SESSKEY"))
                self.assertIn("AUTH_VERSION_NO", names[5])
                banners = [f["tns.data_opi.vers2.banner"] for f in frames if f["tns.data_opi.vers2.banner"]]
                self.assertEqual(len(banners), 1)
                self.assertIn("Release", banners[0])

    def test_refusals_and_native_services(self):
        server = Server(refuse="(DESCRIPTION=(ERR=12514)(VSNNUM=186647552)(ERROR_STACK=(ERROR=(CODE=12514))))",
                        encryption="AES256", integrity="SHA1")
        server.recording.start()
        refused = Client(server.port)
        refused.connect()
        refused.close()
        server.settings.refuse = ""
        client = Client(server.port)
        client.connect(native=True)
        client.negotiate([17], [3])
        client.set_protocol()
        client.set_datatypes(11)
        with self.assertRaises(ServerError):
            client.logon("scott", "wrong", 11)
        client.close()
        frames = dissect(server)
        # Behind the last network-services packet the session is sealed: the dissector takes the first byte of each
        # cipher text for a message type, so it would find random faults there. The clear packets are judged.
        services = [at for at, frame in enumerate(frames) if frame["tns.data_sns.srvcnt"]]
        self.assertGreaterEqual(len(services), 2, "the client's offer and the server's answer at least")
        self.assertEqual(faults(frames[:services[-1] + 1]), [])
        kinds = [f["tns.type"] for f in frames]
        self.assertEqual(kinds[:2], ["1", "4"])


if __name__ == "__main__":
    unittest.main()
