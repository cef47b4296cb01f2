"""What servers of each generation answer to the protocol negotiation and the version query."""

from dataclasses import dataclass, replace


@dataclass(frozen=True)
class Profile:
    protocol: int  # the version of the protocol answer
    banner: bytes  # of the protocol answer
    version_word: int  # of the version query: 0x0B200100 is 11.2.0.1
    version_text: bytes
    caps: bytes  # compile-time capabilities
    runtime_caps: bytes
    services_version: bytes  # in the native services answer
    verifier: str  # what the logon announces unless the settings say otherwise
    # Answers in the layouts of the recorded 10.2 server: commit, rollback and logoff end with message 9 rather than
    # a status record, and a status record repeats the sequence number of its call.
    recorded: bool = False

    @property
    def version_number(self):
        w = self.version_word
        return ((w & 0xF) + 10 * ((w >> 8) & 0xF) + 100 * ((w >> 12) & 0xF) + 1000 * ((w >> 20) & 0xF)
                + 10000 * (w >> 24))


def _caps(changes, length=38):
    caps = bytearray(length)
    # Bytes that every server of these generations sets alike; the client reads only 4, 7, 15, 27 and 37.
    base = {0: 6, 1: 1, 2: 1, 3: 1, 5: 1, 6: 1, 7: 4, 8: 1, 9: 1, 10: 1, 11: 1, 12: 1, 13: 1, 14: 1, 15: 0x28,
            16: 0x90, 17: 3, 18: 7, 19: 3, 21: 1, 23: 0x3F, 24: 1, 25: 7, 26: 4}
    for index, value in {**base, **changes}.items():
        if index < length:
            caps[index] = value
    return bytes(caps)


_RUNTIME = bytes([2, 1, 0, 0, 0, 0, 0])

PROFILES = {
    # 10.2: a short capability array, in which the client still finds what it needs for level 11.
    "10g": Profile(6, b"x86_64/Linux 2.4.xx", 0x0A200100,
                   b"Oracle Database 10g Enterprise Edition Release 10.2.0.1.0 - Production\n"
                   b"With the Partitioning and Data Mining options",
                   _caps({4: 0x0D, 15: 0x29, 27: 1}, 33), _RUNTIME[:5], bytes.fromhex("0a200100"), "10.2",
                   recorded=True),
    # 10.1: none of the 11g verifier's capabilities, so the client settles on level 10.
    "10.1": Profile(6, b"x86_64/Linux 2.4.xx", 0x0A100300,
                    b"Oracle Database 10g Enterprise Edition Release 10.1.0.3.0 - Production",
                    _caps({4: 0x00, 15: 0x29, 27: 0}, 33), _RUNTIME[:5], bytes.fromhex("0a100300"), "2361"),
    "11g": Profile(6, b"x86_64/Linux 2.4.xx", 0x0B200100,
                   b"Oracle Database 11g Enterprise Edition Release 11.2.0.1.0 - 64bit Production",
                   _caps({4: 0x08, 15: 0x29, 27: 1, 37: 0x02}), _RUNTIME, bytes.fromhex("0b200100"), "6949"),
    # Old enough to send no format block and no capabilities: the client falls back to its oldest logon.
    "old": Profile(4, b"IBMPC/WIN_NT-8.1.0", 0x08100700, b"Oracle8i Release 8.1.7.0.0 - Production", b"", b"",
                   bytes.fromhex("08100700"), "2361"),
    # With the bits of the recorded 12c server's LOB capability (23) and its big chunks (0x20 of 37), which a
    # client that asks for them gets too: a CLOB's or BLOB's length ahead of its locator, chunk lengths as numbers.
    "12c": Profile(6, b"x86_64/Linux 2.4.xx", 0x0C100200,
                   b"Oracle Database 12c Enterprise Edition Release 12.1.0.2.0 - 64bit Production",
                   _caps({4: 0x08, 15: 0x29, 23: 0xFF, 27: 1, 37: 0x22}, 40), _RUNTIME, bytes.fromhex("0c100200"),
                   "6949"),
}


def format_block(ncharset):
    """The server's block of type formats, with the national character set where the client looks for it."""
    block = bytearray(100)
    block[0:5] = b"\x00\x00\x00\x60\x01"
    # The counts of the two groups of formats that precede it put the national character set at byte 60, as the
    # recorded 12c server's block does (and not 0x21 at byte 5, which would put it at byte 57).
    block[5:7] = b"\x24\x0f"
    block[60:62] = ncharset.to_bytes(2, "big")
    return bytes(block)


def with_version(profile, number):
    """The profile answering the version query as a server of this version number (112000 for 11.2.0.0.0)."""
    if number < 10000 or number > 999999:
        raise ValueError(f"no server version {number}")
    digits = (number // 10000, number // 1000 % 10, number // 100 % 10, number // 10 % 10, number % 10)
    word = digits[0] << 24 | digits[1] << 20 | digits[2] << 12 | digits[3] << 8 | digits[4]
    release = ".".join(str(digit) for digit in digits)
    text = f"Oracle Database {digits[0]}g Enterprise Edition Release {release} - Production".encode()
    return replace(profile, version_word=word, version_text=text)
