"""Numbers in the forms a server sends them: its byte order, and hexadecimal floating point for the Hostra edition."""

import math
import struct


def hexadecimal_float(value, size):
    """A float of 4 or 8 bytes in base-16 form: sign, 7-bit exponent excess 64, and 24 or 56 bits of fraction.
    Values beyond the form's range raise OverflowError; those below its smallest become zero."""
    fraction_bits = 24 if size == 4 else 56
    sign = 0x80 if math.copysign(1.0, value) < 0 else 0
    value = abs(value)
    if value == 0:
        return bytes([sign]) + bytes(size - 1)
    exponent = 0
    while value >= 1:
        value /= 16
        exponent += 1
    while value < 1 / 16:
        value *= 16
        exponent -= 1
    fraction = round(value * (1 << fraction_bits))
    if fraction >> fraction_bits:
        fraction >>= 4
        exponent += 1
    if exponent + 64 > 127:
        raise OverflowError(f"{value} is beyond the hexadecimal float's range")
    if exponent + 64 < 0:
        return bytes([sign]) + bytes(size - 1)
    return bytes([sign | (exponent + 64)]) + fraction.to_bytes(size - 1, "big")


class Encoder:
    """FD:OCA numbers as one server sends them."""

    def __init__(self, little_endian=False, hexadecimal_floats=False):
        self.order = "<" if little_endian else ">"
        self.hexadecimal = hexadecimal_floats

    def integer(self, value, size):
        return struct.pack(self.order + {2: "h", 4: "i", 8: "q"}[size], value)

    def float(self, value, size):
        if self.hexadecimal:
            data = hexadecimal_float(value, size)
            return data[::-1] if self.order == "<" else data
        return struct.pack(self.order + ("f" if size == 4 else "d"), value)


def packed_decimal(digits, negative=False, precision=None):
    """Packed decimal: two digits a byte, the sign (C or D) in the last half-byte."""
    precision = precision or len(digits)
    digits = digits.rjust(precision + (precision % 2 == 0), "0")
    nibbles = [int(digit) for digit in digits] + [0xD if negative else 0xC]
    return bytes(nibbles[at] << 4 | nibbles[at + 1] for at in range(0, len(nibbles), 2))
