"""Keeps exchanges, writes them as a pcap file and has Wireshark's TNS dissector judge them."""

import struct
import threading
from collections import Counter

SERVER_PORT, _FIRST_CLIENT_PORT = 1521, 40000
_LOOPBACK = bytes([127, 0, 0, 1])
_RAW_IP_LINK = 101
_TCP, _PUSH_AND_ACK = 6, 0x18
_WARNING_SEVERITY = 0x600000


class Recording:
    def __init__(self):
        self._writes = None
        self._lock = threading.Lock()

    def start(self):
        with self._lock:
            self._writes = []

    def add(self, connection, from_client, data):
        with self._lock:
            if self._writes is not None:
                self._writes.append((connection, from_client, bytes(data)))

    def pcap(self):
        """One TCP segment for each packet, so that the dissector sees each where it begins."""
        parts, sent = [struct.pack("<IHHiIII", 0xA1B2C3D4, 2, 4, 0, 0, 0xFFFF, _RAW_IP_LINK)], Counter()
        with self._lock:
            writes = list(self._writes or ())
        for connection, from_client, data in writes:
            ports = (_FIRST_CLIENT_PORT + connection, SERVER_PORT)[::1 if from_client else -1]
            frame = _frame(ports, 1 + sent[ports], 1 + sent[ports[::-1]], data)
            sent[ports] += len(data)
            parts.append(struct.pack("<IIII", *divmod(len(parts), 1000), len(frame), len(frame)) + frame)
        return b"".join(parts)

    def dissect(self):
        """The summary of each TNS packet, and the complaints about any frame."""
        import subprocess  # Slow to load, and most tests do without it.

        fields = ("frame.number", "_ws.col.Info", "_ws.malformed", "_ws.expert.severity", "_ws.expert.message")
        command = ["tshark", "-n", "-r", "-", "-o", "tcp.analyze_sequence_numbers:FALSE", "-d",
                   f"tcp.port=={SERVER_PORT},tns", "-T", "fields",
                   *(word for field in fields for word in ("-e", field))]
        run = subprocess.run(command, input=self.pcap(), capture_output=True, check=False)
        if run.returncode:
            raise OSError("tshark failed: " + run.stderr.decode(errors="replace"))
        messages, faults = [], []
        for line in run.stdout.decode(errors="replace").splitlines():
            number, summary, malformed, severities, complaint = line.split("\t")
            messages.append(summary)
            if malformed or any(int(level) >= _WARNING_SEVERITY for level in severities.split(",") if level):
                faults.append(f"frame {number}: {summary}: {complaint}")
        return messages, faults


def _frame(ports, sequence, acknowledged, data):
    tcp = struct.pack(">HHIIBBHHH", *ports, sequence, acknowledged, 5 << 4, _PUSH_AND_ACK, 0xFFFF, 0, 0) + data
    return struct.pack(">BBHHHBBH", 0x45, 0, 20 + len(tcp), 0, 0, 64, _TCP, 0) + _LOOPBACK * 2 + tcp
