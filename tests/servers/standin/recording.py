"""Keeps the exchanges of a stand-in, writes them as a pcap file and has Wireshark's dissector judge them."""

import itertools
import struct
import threading
from collections import Counter

_FIRST_CLIENT_PORT = 40000
_LOOPBACK = bytes([127, 0, 0, 1])
_RAW_IP_LINK = 101
_TCP, _PUSH_AND_ACK = 6, 0x18
# A write is one segment, so that the dissector sees each packet where it begins, unless it is too long for one.
_SEGMENT_SIZE = 60000
_WARNING_SEVERITY = 0x600000


class Recording:
    """`options` are tshark's, to find the protocol. A frame counts as a message where `kind_field` (a further tshark
    field) has a value, and unless its summary contains `partial`. Warnings whose text is in `harmless` are no fault."""

    def __init__(self, server_port, options=(), kind_field=None, partial=None, harmless=()):
        self.server_port = server_port
        self._options, self._kind_field, self._partial, self._harmless = list(options), kind_field, partial, harmless
        self._writes = None
        self._lock = threading.Lock()

    def start(self):
        with self._lock:
            self._writes = []

    def add(self, connection, from_client, data):
        with self._lock:
            if self._writes is not None and data:
                self._writes.append((connection, from_client, bytes(data)))

    def pcap(self):
        with self._lock:
            writes = list(self._writes or ())
        return pcap(writes, self.server_port)

    def dissect(self):
        """The summary of each message, and the complaints about any frame."""
        return self.judge(self.pcap())

    def judge(self, capture):
        """What `dissect` gives, of a pcap file."""
        import subprocess  # Slow to load, and most tests do without it.

        fields = ["frame.number", "_ws.col.Info", "_ws.malformed", "_ws.expert.severity", "_ws.expert.message"]
        if self._kind_field:
            fields.append(self._kind_field)
        command = ["tshark", "-n", "-r", "-", "-o", "tcp.analyze_sequence_numbers:FALSE", *self._options,
                   "-T", "fields", *(word for field in fields for word in ("-e", field))]
        run = subprocess.run(command, input=capture, capture_output=True, check=False)
        if run.returncode:
            raise OSError("tshark failed: " + run.stderr.decode(errors="replace"))
        messages, faults = [], []
        for line in run.stdout.decode(errors="replace").splitlines():
            number, summary, malformed, severities, complaint, kind = (line.split("\t") + [""] * 6)[:6]
            if (kind or not self._kind_field) and not (self._partial and self._partial in summary):
                messages.append(summary)
            warnings = [text for level, text in itertools.zip_longest(severities.split(","), complaint.split(","))
                        if level and int(level) >= _WARNING_SEVERITY and text not in self._harmless]
            if malformed or warnings:
                faults.append(f"frame {number}: {summary}: {complaint}")
        return messages, faults


def pcap(writes, server_port):
    """A pcap file of (connection, from client, bytes), the server on `server_port` and connection N on 40000 + N."""
    parts, sent = [struct.pack("<IHHiIII", 0xA1B2C3D4, 2, 4, 0, 0, 0xFFFF, _RAW_IP_LINK)], Counter()
    for connection, from_client, data in writes:
        ports = (_FIRST_CLIENT_PORT + connection, server_port)[::1 if from_client else -1]
        for at in range(0, len(data), _SEGMENT_SIZE):
            segment = data[at:at + _SEGMENT_SIZE]
            frame = _frame(ports, 1 + sent[ports], 1 + sent[ports[::-1]], segment)
            sent[ports] += len(segment)
            parts.append(struct.pack("<IIII", *divmod(len(parts), 1000), len(frame), len(frame)) + frame)
    return b"".join(parts)


def _frame(ports, sequence, acknowledged, data):
    tcp = struct.pack(">HHIIBBHHH", *ports, sequence, acknowledged, 5 << 4, _PUSH_AND_ACK, 0xFFFF, 0, 0) + data
    return struct.pack(">BBHHHBBH", 0x45, 0, 20 + len(tcp), 0, 0, 64, _TCP, 0) + _LOOPBACK * 2 + tcp
