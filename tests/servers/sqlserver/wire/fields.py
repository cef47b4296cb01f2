"""The small fields of which requests and tokens are made, and the protocol's versions."""

import struct

from ..errors import ProtocolViolation
from ..values.types import from_utf16, utf16

TDS_71, TDS_72, TDS_73A, TDS_73B, TDS_74 = 0x71000001, 0x72090002, 0x730A0003, 0x730B0003, 0x74000004
VERSIONS = {"7.1": TDS_71, "7.2": TDS_72, "7.3A": TDS_73A, "7.3": TDS_73B, "7.4": TDS_74}


class Reader:
    """Reads a request. Reading past its end is a violation."""

    def __init__(self, data):
        self.data = data
        self.position = 0

    @property
    def remaining(self):
        return len(self.data) - self.position

    def peek(self):
        return self.data[self.position] if self.remaining else None

    def take(self, count):
        if not 0 <= count <= self.remaining:
            raise ProtocolViolation(f"{count} bytes are due at offset {self.position}, {self.remaining} are left")
        self.position += count
        return self.data[self.position - count:self.position]

    def number(self, size):
        return int.from_bytes(self.take(size), "little")

    def text(self, count_size):
        return from_utf16(self.take(2 * self.number(count_size)))

    def rest(self):
        return self.take(self.remaining)

    def expect_end(self):
        require(not self.remaining, f"{self.remaining} bytes are left over")


def require(condition, complaint):
    if not condition:
        raise ProtocolViolation(complaint)


def counted_text(text, count_size=1):
    data = utf16(text)
    return (len(data) // 2).to_bytes(count_size, "little") + data


def counted_bytes(data, count_size=1):
    return len(data).to_bytes(count_size, "little") + data


def u16(number):
    return struct.pack("<H", number)


def u32(number):
    return struct.pack("<I", number)
