"""Keeps exchanges, writes them as a pcap file and has Wireshark's DRDA dissector judge them."""

import struct
import subprocess
import threading
from collections import Counter

SERVER_PORT, _FIRST_CLIENT_PORT = 50000, 40000
_LOOPBACK = bytes([127, 0, 0, 1])
_RAW_IP_LINK = 101
_TCP, _PUSH_AND_ACK = 6, 0x18
_SEGMENT_SIZE = 60000
_WARNING_SEVERITY = 0x600000
# The dissector shows every parameter as text too, and warns of this wherever the bytes hold a zero: on the real
# server's capture as much as here. It is no fault of the exchange.
_TEXT_ARTEFACT = "Trailing stray characters"


class Recording:
    def __init__(self):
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
            writes = list(self._writes or [])
        return pcap(writes)

    def dissect(self):
        return dissect(self.pcap())


def pcap(writes):
    """A pcap file of (connection, from client, bytes), the server on port 50000."""
    parts, sent = [struct.pack("<IHHiIII", 0xA1B2C3D4, 2, 4, 0, 0, 0xFFFF, _RAW_IP_LINK)], Counter()
    for connection, from_client, data in writes:
        ports = (_FIRST_CLIENT_PORT + connection, SERVER_PORT)[::1 if from_client else -1]
        for at in range(0, len(data), _SEGMENT_SIZE):
            segment = data[at:at + _SEGMENT_SIZE]
            frame = _frame(ports, 1 + sent[ports], 1 + sent[ports[::-1]], segment)
            sent[ports] += len(segment)
            parts.append(struct.pack("<IIII", *divmod(len(parts), 1000), len(frame), len(frame)) + frame)
    return b"".join(parts)


def dissect(capture):
    """The code points that the dissector names in each frame, and its complaints about any frame."""
    fields = ("frame.number", "_ws.col.Info", "_ws.malformed", "_ws.expert.severity", "_ws.expert.message")
    command = ["tshark", "-n", "-r", "-", "-o", "tcp.analyze_sequence_numbers:FALSE", "-o", "tcp.desegment_tcp_streams:TRUE",
               "-T", "fields",
               *(word for field in fields for word in ("-e", field))]
    run = subprocess.run(command, input=capture, capture_output=True, check=False)
    if run.returncode:
        raise OSError("tshark failed: " + run.stderr.decode(errors="replace"))
    messages, faults = [], []
    for line in run.stdout.decode(errors="replace").splitlines():
        number, summary, malformed, severities, complaint = (line.split("\t") + [""] * 5)[:5]
        messages.append(summary)
        warnings = [text for level, text in zip(severities.split(","), complaint.split(","))
                    if level and int(level) >= _WARNING_SEVERITY and text != _TEXT_ARTEFACT]
        if malformed or warnings:
            faults.append(f"frame {number}: {summary}: {complaint}")
    return messages, faults


def _frame(ports, sequence, acknowledged, data):
    tcp = struct.pack(">HHIIBBHHH", *ports, sequence, acknowledged, 5 << 4, _PUSH_AND_ACK, 0xFFFF, 0, 0) + data
    return struct.pack(">BBHHHBBH", 0x45, 0, 20 + len(tcp), 0, 0, 64, _TCP, 0) + _LOOPBACK * 2 + tcp
