"""TNS packets and the TTC primitives, read strictly and written as a server writes them."""

import struct

CONNECT, ACCEPT, REFUSE, REDIRECT, DATA, RESEND, MARKER = 1, 2, 4, 5, 6, 11, 12
MORE_DATA, END_OF_SESSION = 0x0020, 0x0040
# From this version on every packet after the ACCEPT counts its length in four bytes.
LARGE_LENGTH_VERSION = 315


class Malformed(Exception):
    """A request that does not parse."""


class SealBroken(Malformed):
    """A received packet that fails its encryption or integrity check: the connection ends without an answer."""


class Disconnected(Exception):
    """The peer went away, or the server was told to drop it."""


def packet(kind, body, large=False, flags=0):
    """A TNS packet: the eight-byte header and `body`."""
    length = 8 + len(body)
    head = struct.pack(">I", length) if large else struct.pack(">HH", length, 0)
    return head + bytes([kind, flags]) + b"\0\0" + body


def data_packets(payload, sdu, large=False, most=0, seal=None, last_flags=0):
    """A message in DATA packets of at most `sdu` bytes. `seal` turns a packet's TTC bytes into what is sent."""
    room = sdu - 10 - (seal.reserve if seal else 0)
    room = min(room, most) if most else room
    pieces = [payload[at:at + room] for at in range(0, len(payload), room)] or [b""]
    packets = []
    for number, piece in enumerate(pieces):
        flags = MORE_DATA if number < len(pieces) - 1 else last_flags
        body = seal.seal(piece) if seal and piece else piece
        packets.append(packet(DATA, struct.pack(">H", flags) + body, large))
    return packets


# How a client draws the numbers of its calls: compressed (a length byte and the value's bytes), or each 16-bit and
# 32-bit number at its full width in a byte order, as a desktop client of 10.2 did ("<" least significant first).
COMPRESSED = None


class Reader:
    """Reads a TTC message field by field; anything out of shape raises Malformed."""

    def __init__(self, data, at=0, integers=COMPRESSED):
        self.data, self.at = bytes(data), at
        self.integers = integers

    def left(self):
        return len(self.data) - self.at

    def take(self, count, what="bytes"):
        if count < 0 or self.at + count > len(self.data):
            raise Malformed(f"the message ends inside {what} (offset {self.at}, {count} wanted)")
        part = self.data[self.at:self.at + count]
        self.at += count
        return part

    def ub1(self, what="a byte"):
        return self.take(1, what)[0]

    def sb1(self, what="a signed byte"):
        value = self.ub1(what)
        return value - 0x100 if value & 0x80 else value

    def ub2(self, what="a 16-bit number"):
        return struct.unpack(">H", self.take(2, what))[0]

    def ub2le(self, what="a 16-bit number"):
        return struct.unpack("<H", self.take(2, what))[0]

    def ub4(self, what="a 32-bit number"):
        return struct.unpack(">I", self.take(4, what))[0]

    def expect(self, wanted, what):
        got = self.take(len(wanted), what)
        if got != wanted:
            raise Malformed(f"{what} is {got.hex()}, not {wanted.hex()}")

    def var(self, most, signed, what="a number"):
        """The TTC variable form: a length byte (its bit 0x80 the sign) and that many bytes of the magnitude; or, for
        a client that draws its numbers at full width, `most` bytes in its byte order."""
        if self.integers is not COMPRESSED:
            return int.from_bytes(self.take(most, what), "little" if self.integers == "<" else "big", signed=signed)
        length = self.ub1(what)
        negative = signed and length & 0x80
        count = length & 0x7F if signed else length
        if count > most:
            raise Malformed(f"{what} has the length byte {length:#04x}")
        value = int.from_bytes(self.take(count, what), "big")
        return -value if negative else value

    def ub2v(self, what="a number"):
        return self.var(2, False, what)

    def ub4v(self, what="a number"):
        return self.var(4, False, what)

    def sb2v(self, what="a number"):
        return self.var(2, True, what)

    def sb4v(self, what="a number"):
        return self.var(4, True, what)

    def pointer(self, what="a presence"):
        """Whether an argument is present: a byte 0 or 1, or where numbers go at full width the client's own
        address of the argument, 0 for none."""
        if self.integers is not COMPRESSED:
            return int(self.var(4, False, what) != 0)
        value = self.ub1(what)
        if value > 1:
            raise Malformed(f"{what} is {value:#04x}")
        return value

    def chunked(self, what="a byte string"):
        """A byte string with its length byte, or 0xFE and chunks ended by an empty one."""
        length = self.ub1(what)
        if length != 0xFE:
            return self.take(length, what)
        parts = []
        while True:
            length = self.ub1(what)
            if length == 0:
                return b"".join(parts)
            parts.append(self.take(length, what))

    def end(self, what="the message"):
        if self.left():
            raise Malformed(f"{self.left()} bytes follow {what}: {self.data[self.at:self.at + 16].hex()}")


class Writer:
    """Builds a TTC message."""

    def __init__(self, integers=COMPRESSED):
        self.parts = []
        self.integers = integers

    def bytes(self):
        return b"".join(self.parts)

    def raw(self, data):
        self.parts.append(bytes(data))
        return self

    def ub1(self, value):
        return self.raw([value & 0xFF])

    def ub2(self, value):
        return self.raw(struct.pack(">H", value & 0xFFFF))

    def ub2le(self, value):
        return self.raw(struct.pack("<H", value & 0xFFFF))

    def ub4(self, value):
        return self.raw(struct.pack(">I", value & 0xFFFFFFFF))

    def n2(self, value):
        """A 16-bit number as the client draws its numbers."""
        return self._number(value, 2)

    def n4(self, value):
        """A 32-bit number as the client draws its numbers."""
        return self._number(value, 4)

    def _number(self, value, width):
        if self.integers is COMPRESSED:
            return self.var(value)
        order = "little" if self.integers == "<" else "big"
        return self.raw(value.to_bytes(width, order, signed=value < 0))

    def var(self, value):
        if self.integers is not COMPRESSED:
            raise ValueError("a number without its width, for a client that draws numbers at full width")
        magnitude = abs(value)
        count = (magnitude.bit_length() + 7) // 8
        return self.raw(bytes([count | (0x80 if value < 0 else 0)]) + magnitude.to_bytes(count, "big"))

    def chunked(self, data):
        data = bytes(data)
        if len(data) < 0xFD:
            return self.raw(bytes([len(data)]) + data)
        self.raw(b"\xfe")
        for at in range(0, len(data), 0xFF):
            piece = data[at:at + 0xFF]
            self.raw(bytes([len(piece)]) + piece)
        return self.raw(b"\0")
