"""Reads the TNS packets of recorded sessions of real servers (pcap and pcapng files of Ethernet or raw IP frames)."""

import os
import struct

# Beside the source tree, unless VANTOREL_CAPTURES names the folder of the recordings.
FOLDER = (os.environ.get("VANTOREL_CAPTURES")
          or os.path.join(os.path.dirname(__file__), "../../../../../shared/captures"))
SESSION_10G = "oracle-10g-session.pcap"
NEGOTIATION_12C = "oracle-12c-negotiation.pcapng"


def available(name):
    return os.path.exists(os.path.join(FOLDER, name))


def _frames(data):
    magic = data[:4]
    if magic in (b"\xd4\xc3\xb2\xa1", b"\xa1\xb2\xc3\xd4"):
        order = "<" if magic == b"\xd4\xc3\xb2\xa1" else ">"
        link = struct.unpack(order + "I", data[20:24])[0]
        at = 24
        while at + 16 <= len(data):
            length = struct.unpack(order + "I", data[at + 8:at + 12])[0]
            yield link, data[at + 16:at + 16 + length]
            at += 16 + length
        return
    if magic != b"\x0a\x0d\x0d\x0a":
        raise ValueError("neither pcap nor pcapng")
    order, at, links = "<", 0, []
    while at + 12 <= len(data):
        kind, length = struct.unpack(order + "II", data[at:at + 8])
        body = data[at + 8:at + length - 4]
        if kind == 0x0A0D0D0A:
            order = "<" if body[:4] == b"\x4d\x3c\x2b\x1a" else ">"
            kind, length = struct.unpack(order + "II", data[at:at + 8])
        elif kind == 1:
            links.append(struct.unpack(order + "H", body[:2])[0])
        elif kind == 6:
            interface, _, _, captured = struct.unpack(order + "IIII", body[:16])[:4]
            yield links[interface], body[20:20 + captured]
        at += length


def _tcp(link, frame):
    if link == 1:
        frame = frame[14:]
    elif link not in (101, 228):
        raise ValueError(f"link type {link}")
    if frame[0] >> 4 != 4 or frame[9] != 6:
        return None
    ip_length = (frame[0] & 0xF) * 4
    total = struct.unpack(">H", frame[2:4])[0]
    segment = frame[ip_length:total]
    source, destination, sequence = struct.unpack(">HHI", segment[:8])
    offset = (segment[12] >> 4) * 4
    return source, destination, sequence, segment[offset:]


def streams(name, server_port=1521):
    """The bytes that the client sent and those that the server sent, each in the order of their sequence numbers."""
    with open(os.path.join(FOLDER, name), "rb") as file:
        data = file.read()
    pieces = {True: {}, False: {}}
    for link, frame in _frames(data):
        segment = _tcp(link, frame)
        if segment and segment[3]:
            source, destination, sequence, payload = segment
            if server_port in (source, destination):
                pieces[source == server_port].setdefault(sequence, payload)
    joined = {}
    for from_server, parts in pieces.items():
        out, end = bytearray(), None
        for sequence in sorted(parts):
            payload = parts[sequence]
            if end is not None and sequence < end:
                payload = payload[end - sequence:]
            out += payload
            end = max(end or 0, sequence + len(parts[sequence]))
        joined[from_server] = bytes(out)
    return joined[False], joined[True]


def segments(name, server_port=1521):
    """Each TCP segment that carries data, as (from the server, payload), in the order of the file."""
    with open(os.path.join(FOLDER, name), "rb") as file:
        data = file.read()
    found = []
    for link, frame in _frames(data):
        segment = _tcp(link, frame)
        if segment and segment[3] and server_port in segment[:2]:
            found.append((segment[0] == server_port, segment[3]))
    return found


def packets(stream, large_after_accept=False):
    """The TNS packets of one direction: (type, whole packet)."""
    at, found, large = 0, [], False
    while at + 8 <= len(stream):
        length = struct.unpack(">I" if large else ">H", stream[at:at + 4] if large else stream[at:at + 2])[0]
        if length < 8:
            raise ValueError(f"a packet of length {length} at {at}")
        found.append((stream[at + 4], stream[at:at + length]))
        if stream[at + 4] == 2 and large_after_accept:
            large = True
        at += length
    return found


def server_packets(name, large_after_accept=False):
    return packets(streams(name)[1], large_after_accept)
