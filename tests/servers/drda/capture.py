"""Reads a recorded DRDA session: a pcap file of one TCP connection to a server on port 50000, Ethernet framed."""

import struct

from . import ddm

SERVER_PORT = 50000


def streams(path):
    """The TCP payloads of the capture, client's and server's, each in sequence order."""
    with open(path, "rb") as capture:
        data = capture.read()
    magic, = struct.unpack_from("<I", data)
    order = "<" if magic == 0xA1B2C3D4 else ">"
    link = struct.unpack_from(order + "I", data, 20)[0]
    if link != 1:
        raise ValueError(f"link type {link}, not Ethernet")
    segments = {True: {}, False: {}}
    at = 24
    while at + 16 <= len(data):
        _, _, kept, _ = struct.unpack_from(order + "IIII", data, at)
        frame = data[at + 16:at + 16 + kept]
        at += 16 + kept
        if len(frame) < 14 or frame[12:14] != b"\x08\x00":
            continue
        ip = frame[14:]
        header, total, protocol = (ip[0] & 0x0F) * 4, struct.unpack_from(">H", ip, 2)[0], ip[9]
        if protocol != 6:
            continue
        tcp = ip[header:total]
        source, target, sequence = struct.unpack_from(">HHI", tcp)
        payload = tcp[(tcp[12] >> 4) * 4:]
        if payload:
            segments[target == SERVER_PORT].setdefault(sequence, payload)
    return tuple(b"".join(part for _, part in sorted(segments[side].items())) for side in (True, False))


class Bytes:
    def __init__(self, data):
        self.data, self.at = data, 0

    def read(self, count):
        if self.at + count > len(self.data):
            raise EOFError
        self.at += count
        return self.data[self.at - count:self.at]

    def left(self):
        return self.at < len(self.data)


def chains(data, kinds):
    """The DSS chains of a stream, each as its DSS."""
    stream, found = Bytes(data), []
    while stream.left():
        chain = []
        while True:
            piece = ddm.read_dss(stream.read, kinds)
            chain.append(piece)
            if not piece.flags & ddm.CHAINED:
                break
        found.append(chain)
    return found


def exchanges(path):
    """The (request chain, reply chain) pairs of the capture, each as the bytes that came, DSS headers and all."""
    client, server = streams(path)
    return list(zip(_raw_chains(client, (ddm.REQUEST, ddm.OBJECT, ddm.ENCRYPTED, ddm.NO_REPLY)),
                    _raw_chains(server, (ddm.REPLY, ddm.OBJECT, ddm.ENCRYPTED))))


def _raw_chains(data, kinds):
    stream, found = Bytes(data), []
    while stream.left():
        start = stream.at
        while ddm.read_dss(stream.read, kinds).flags & ddm.CHAINED:
            pass
        found.append(data[start:stream.at])
    return found
