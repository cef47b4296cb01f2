"""DSS framing and DDM objects, both ways, strict in what they read.

A DSS is a 6-byte header (length, 0xD0, flags and type, correlation id) and its data. One longer than 32767 bytes goes
in segments of 32767 bytes, each after the first behind a 2-byte continuation header. DDM objects inside carry a
2-byte length and a code point; one longer than 0x7FFF bytes has 0x8008 and a 4-byte length behind its code point.
"""

import struct

SEGMENT = 0x7FFF
FIRST_DATA = SEGMENT - 6
MORE_DATA = SEGMENT - 2
CONTINUED = 0x8000

REQUEST, REPLY, OBJECT, ENCRYPTED, NO_REPLY = 1, 2, 3, 4, 5
CHAINED, SAME_CORRELATION = 0x40, 0x10


# SYNERRCD values.
REQUIRED_MISSING, NOT_ALLOWED, DUPLICATE, BAD_VALUE = 0x0E, 0x0D, 0x14, 0x1D


class Malformed(Exception):
    """What was wrong with a request; `code` is the SYNERRCD that answers it, `code_point` the object at fault."""

    def __init__(self, text, code=0x01, code_point=0):
        super().__init__(text)
        self.code, self.code_point = code, code_point


def ebcdic(text):
    return text.encode("cp500")


def from_ebcdic(data):
    return bytes(data).decode("cp500")


def padded(text, width=18):
    data = ebcdic(text)
    return data + b"\x40" * max(0, width - len(data))


def obj(code_point, payload=b""):
    """One DDM object; the extended form when it does not fit a 2-byte length."""
    payload = bytes(payload)
    if len(payload) + 4 <= SEGMENT:
        return struct.pack(">HH", len(payload) + 4, code_point) + payload
    return struct.pack(">HHI", 0x8008, code_point, len(payload)) + payload


def u16(code_point, value):
    return obj(code_point, struct.pack(">H", value))


def dss(payload, kind, flags, correlation):
    """A DSS with its continuation headers."""
    payload = bytes(payload)
    if len(payload) + 6 <= SEGMENT:
        return struct.pack(">HBBH", len(payload) + 6, 0xD0, flags | kind, correlation) + payload
    parts = [struct.pack(">HBBH", 0xFFFF, 0xD0, flags | kind, correlation), payload[:FIRST_DATA]]
    rest = payload[FIRST_DATA:]
    while rest:
        piece, rest = rest[:MORE_DATA], rest[MORE_DATA:]
        parts.append(struct.pack(">H", 0xFFFF if rest else len(piece) + 2) + piece)
    return b"".join(parts)


class Dss:
    def __init__(self, kind, flags, correlation, data, lengths):
        self.kind, self.flags, self.correlation, self.data = kind, flags, correlation, data
        # The header's length, then "+" and each continuation header's.
        self.lengths = lengths

    def describe(self):
        return f"{self.kind} {self.flags:02X} {self.correlation} " + " +".join(f"{n:04X}" for n in self.lengths)


def read_dss(read, kinds=(REQUEST, OBJECT, ENCRYPTED, NO_REPLY)):
    """One DSS from `read(n)`, which gives exactly n bytes or raises EOFError."""
    length, magic, format_byte, correlation = struct.unpack(">HBBH", read(6))
    kind, flags = format_byte & 0x0F, format_byte & 0xF0
    if magic != 0xD0:
        raise Malformed(f"DSS magic {magic:02X}, not D0", 0x03)
    if kind not in kinds:
        raise Malformed(f"DSS type {kind}", 0x04)
    if flags not in (0, CHAINED, CHAINED | SAME_CORRELATION):
        raise Malformed(f"DSS flags {flags:02X}", 0x06)
    lengths = [length]
    if length & CONTINUED:
        if length != 0xFFFF:
            raise Malformed(f"a continued DSS has length {length:04X}, not FFFF", 0x02)
        pieces = [read(FIRST_DATA)]
        while True:
            (more,) = struct.unpack(">H", read(2))
            lengths.append(more)
            if more == 0xFFFF:
                pieces.append(read(MORE_DATA))
                continue
            if more & CONTINUED or more < 3:
                raise Malformed(f"continuation header {more:04X}", 0x18)
            pieces.append(read(more - 2))
            break
        data = b"".join(pieces)
    else:
        if length < 10:
            raise Malformed(f"DSS length {length} below 10", 0x01)
        data = read(length - 6)
    return Dss(kind, flags, correlation, data, lengths)


def read_chain(read):
    """The DSS of one request chain: until one without the chained flag. Correlation ids are checked."""
    chain, expected = [], 1
    while True:
        piece = read_dss(read)
        if piece.correlation != expected:
            raise Malformed(f"correlation id {piece.correlation} where {expected} was due", 0x15)
        chain.append(piece)
        if not piece.flags & CHAINED:
            return chain
        if not piece.flags & SAME_CORRELATION:
            expected += 1


def split_objects(data, streamed_ok=False):
    """The (code point, payload) pairs that make up `data` exactly."""
    objects, at = [], 0
    data = memoryview(bytes(data))
    while at < len(data):
        if len(data) - at < 4:
            raise Malformed(f"{len(data) - at} bytes where an object header was due", 0x0B)
        length, code_point = struct.unpack_from(">HH", data, at)
        if length & CONTINUED:
            extra = (length & 0x7FFF) - 4
            if length == 0x8004 and streamed_ok:
                objects.append((code_point, bytes(data[at + 4:])))
                return objects
            if extra not in (4, 8) or len(data) - at < 4 + extra:
                raise Malformed(f"object {code_point:04X} has length {length:04X}", 0x0C, code_point)
            size = int.from_bytes(data[at + 4:at + 4 + extra], "big")
            start = at + 4 + extra
        else:
            if length < 4:
                raise Malformed(f"object {code_point:04X} has length {length}", 0x0B, code_point)
            size, start = length - 4, at + 4
        if start + size > len(data):
            raise Malformed(f"object {code_point:04X} of {size} bytes runs past what holds it", 0x0F, code_point)
        objects.append((code_point, bytes(data[start:start + size])))
        at = start + size
    return objects
