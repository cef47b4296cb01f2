"""Keeps exchanges, writes them as a pcap file and has Wireshark's dissector judge them."""

import struct
from collections import Counter

_SERVER_PORT, _FIRST_CLIENT_PORT = 1433, 40000
_LOOPBACK = bytes([127, 0, 0, 1])
_RAW_IP_LINK = 101
_TCP, _PUSH_AND_ACK = 6, 0x18
_SEGMENT_SIZE = 60000
_WARNING_SEVERITY = 0x600000


class Recording:
    def __init__(self):
        self._writes = None

    def start(self):
        self._writes = []

    def add(self, connection, from_client, data):
        if self._writes is not None:
            self._writes.append((connection, from_client, bytes(data)))

    def pcap(self):
        parts, sent = [struct.pack("<IHHiIII", 0xA1B2C3D4, 2, 4, 0, 0, 0xFFFF, _RAW_IP_LINK)], Counter()
        for connection, from_client, data in list(self._writes):
            ports = (_FIRST_CLIENT_PORT + connection, _SERVER_PORT)[::1 if from_client else -1]
            for at in range(0, len(data), _SEGMENT_SIZE):
                segment = data[at:at + _SEGMENT_SIZE]
                frame = _frame(ports, 1 + sent[ports], 1 + sent[ports[::-1]], segment)
                sent[ports] += len(segment)
                parts.append(struct.pack("<IIII", *divmod(len(parts), 1000), len(frame), len(frame)) + frame)
        return b"".join(parts)

    def dissect(self):
        """The summaries of the TDS messages, and the complaints about any frame."""
        import subprocess  # Slow to load, and most tests do without it.

        fields = ("frame.number", "tds.type", "_ws.col.Info", "_ws.malformed", "_ws.expert.severity",
                  "_ws.expert.message")
        command = ["tshark", "-n", "-r", "-", "-o", "tcp.analyze_sequence_numbers:FALSE", "-T", "fields",
                   *(word for field in fields for word in ("-e", field))]
        run = subprocess.run(command, input=self.pcap(), capture_output=True, check=False)
        if run.returncode:
            raise OSError("tshark failed: " + run.stderr.decode(errors="replace"))
        messages, faults = [], []
        for line in run.stdout.decode(errors="replace").splitlines():
            number, tds_type, summary, malformed, severities, complaint = line.split("\t")
            if tds_type and "Not last buffer" not in summary:
                messages.append(summary)
            if malformed or any(int(level) >= _WARNING_SEVERITY for level in severities.split(",") if level):
                faults.append(f"frame {number}: {summary}: {complaint}")
        return messages, faults


def _frame(ports, sequence, acknowledged, data):
    tcp = struct.pack(">HHIIBBHHH", *ports, sequence, acknowledged, 5 << 4, _PUSH_AND_ACK, 0xFFFF, 0, 0) + data
    return struct.pack(">BBHHHBBH", 0x45, 0, 20 + len(tcp), 0, 0, 64, _TCP, 0) + _LOOPBACK * 2 + tcp
