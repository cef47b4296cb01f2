"""The native network services: the announcement, the server's choices, the Diffie-Hellman exchange and tokens."""

import random
import struct

from . import crypto
from .wire import Malformed, Reader

MAGIC = b"\xde\xad\xbe\xef"
AUTHENTICATION, ENCRYPTION, INTEGRITY, SUPERVISOR = 1, 2, 3, 4
_LEVELS = ("rejected", "accepted", "requested", "required")
# Oracle's codes for a service that cannot agree.
NO_COMMON_ALGORITHM, REJECTED_BY_SERVER = 12650, 12660


def _default_prime():
    """A 512-bit prime of our own, the same in every run."""
    chooser = random.Random(1521)
    while True:
        candidate = chooser.getrandbits(512) | (1 << 511) | 1
        if all(pow(witness, candidate - 1, candidate) == 1 for witness in (2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31)):
            return candidate


DEFAULT_PRIME = _default_prime()


def parse_packet_loose(data):
    """As `parse_packet`, for a server's packet, which may carry error flags."""
    return parse_packet(data, True)


def parse_packet(data, errors_allowed=False):
    """The services of a service packet as [(type, error, [(value type, value)...])...], and the version."""
    reader = Reader(data)
    reader.expect(MAGIC, "the magic of a service packet")
    length = reader.ub2("the length of a service packet")
    if length != len(data):
        raise Malformed(f"a service packet of {len(data)} bytes says it has {length}")
    version = reader.take(4, "the version of a service packet")
    count = reader.ub2("the number of services")
    if reader.ub1("the error flags") != 0 and not errors_allowed:
        raise Malformed("a client's service packet has error flags")
    services = []
    for _ in range(count):
        kind = reader.ub2("a service type")
        subpackets = reader.ub2("a number of sub-packets")
        error = reader.ub4("a service's error code")
        values = []
        for _ in range(subpackets):
            size = reader.ub2("a sub-packet's length")
            value_type = reader.ub2("a sub-packet's type")
            if value_type > 6:
                raise Malformed(f"a sub-packet has the type {value_type}")
            values.append((value_type, reader.take(size, "a sub-packet")))
        services.append((kind, error, values))
    reader.end("the services")
    return version, services


def subpacket(value_type, value):
    return struct.pack(">HH", len(value), value_type) + value


def service(kind, values, error=0):
    return struct.pack(">HHI", kind, len(values), error) + b"".join(subpacket(t, v) for t, v in values)


def build_packet(version, services, flags=0):
    body = struct.pack(">H", len(services)) + bytes([flags]) + b"".join(services)
    return MAGIC + struct.pack(">H", 4 + 2 + 4 + len(body)) + version + body


def _level(name):
    if name not in _LEVELS:
        raise ValueError(f"no level {name}")
    return _LEVELS.index(name)


def client_level(ids):
    """How the client's list of ids asks for its service."""
    if not ids or ids == [0]:
        return 0
    if ids[0] == 0:
        return 1
    return 2 if ids[-1] == 0 else 3


def choose(offered, accepted_names, table, server_level):
    """The id that the server picks from what the client offered, or the code of the error that it answers."""
    client = client_level(offered)
    server = _level(server_level)
    accepted = [table[name][0] for name in accepted_names.split(",") if name]
    if not accepted:
        server = 0
    if (client == 0 and server == 3) or (server == 0 and client == 3):
        return None, REJECTED_BY_SERVER
    if client == 0 or server == 0 or (client == 1 and server == 1):
        return 0, 0
    common = [number for number in offered if number in accepted]
    if not common:
        return (None, NO_COMMON_ALGORITHM) if 3 in (client, server) else (0, 0)
    return common[0], 0


class Negotiation:
    """One connection's services: what the client offered, what was chosen, and then the transform."""

    def __init__(self, settings, profile):
        self.settings, self.profile = settings, profile
        # Clients of TNS 315 and later add a one-byte sub-packet to the encryption service.
        self.newer = False
        self.fields = {}
        self.encryption = self.integrity = 0
        self.mechanism = b""
        self.transform = None
        self._private = None

    def announcement(self, data):
        """Reads the client's announcement and gives the answer."""
        _, services = parse_packet(data)
        kinds = [kind for kind, _, _ in services]
        self.fields["services"] = " ".join(str(kind) for kind in kinds)
        if kinds[:2] != [SUPERVISOR, AUTHENTICATION] or len(set(kinds)) != len(kinds):
            raise Malformed(f"the services come in the order {kinds}")
        offered = {ENCRYPTION: [], INTEGRITY: []}
        for kind, _, values in services:
            if kind == AUTHENTICATION:
                texts = [value for value_type, value in values if value_type == 0]
                self.mechanism = texts[0] if texts else b""
                self.fields["authentication"] = self.mechanism.decode("latin-1")
            elif kind in offered:
                extra = values[2:] if self.newer and kind == ENCRYPTION else []
                if len(values) - len(extra) != 2 or values[0][0] != 5 or values[1][0] != 1 or (
                        extra and (len(extra) != 1 or extra[0][0] != 2 or len(extra[0][1]) != 1)):
                    raise Malformed(f"service {kind} has sub-packets of the types {[t for t, _ in values]}")
                offered[kind] = list(values[1][1])
            elif kind != SUPERVISOR:
                raise Malformed(f"a service of the type {kind}")
        self.fields["encryption"] = bytes(offered[ENCRYPTION]).hex()
        self.fields["integrity"] = bytes(offered[INTEGRITY]).hex()
        version = self.profile.services_version
        answers = [service(SUPERVISOR, [(5, version), (6, b"\x00\x1f"),
                                        (1, MAGIC + struct.pack(">HIHH", 3, 2, SUPERVISOR, AUTHENTICATION))])]
        answers.append(self._authentication_answer(version))
        errors = []
        for kind in (ENCRYPTION, INTEGRITY):
            if kind not in kinds:
                continue
            table = crypto.ENCRYPTIONS if kind == ENCRYPTION else crypto.INTEGRITIES
            names = self.settings.encryption if kind == ENCRYPTION else self.settings.integrity
            level = self.settings.encryption_level if kind == ENCRYPTION else self.settings.integrity_level
            forced = self.settings.choose_encryption if kind == ENCRYPTION else self.settings.choose_integrity
            chosen, error = choose(offered[kind], names, table, level) if forced < 0 else (forced, 0)
            if error:
                errors.append(error)
                answers.append(service(kind, [(5, version)], error))
                continue
            setattr(self, "encryption" if kind == ENCRYPTION else "integrity", chosen)
            answers.append(service(kind, [(5, version), (2, bytes([chosen]))]))
        if errors:
            return build_packet(version, answers, flags=1), True
        if self.encryption or self.integrity:
            answers[-1] = self._with_key_agreement(answers[-1])
        return build_packet(version, answers), False

    def _authentication_answer(self, version):
        if self.mechanism in (b"KERBEROS5", b"NTS"):
            return service(AUTHENTICATION, [(5, version), (6, b"\xfb\xff"), (2, b"\x01"), (0, self.mechanism),
                                            (4, b"\0\0\0\1"), (4, b"\0\0\0\2"), (4, b"\0\0\0\0")])
        return service(AUTHENTICATION, [(5, version), (6, b"\xfb\xff")])

    def _with_key_agreement(self, answer):
        prime = int(self.settings.dh_prime, 16) if self.settings.dh_prime else DEFAULT_PRIME
        generator = int(self.settings.dh_generator, 16)
        # As many bytes as the prime was given in, leading zeros included.
        size = len(self.settings.dh_prime) // 2 if self.settings.dh_prime else (prime.bit_length() + 7) // 8
        self._prime, self._size = prime, size
        self._private = int.from_bytes(crypto.random_bytes(size), "big") % max(prime - 1, 1) + 1
        # A group that a test has made unusable is sent all the same, for the client to refuse.
        public = pow(generator, self._private, prime).to_bytes(size, "big") if prime > 1 else bytes(size)
        self._material = crypto.random_bytes(16)
        kind, count, error = struct.unpack(">HHI", answer[:8])
        # Two numbers that the client skips, then the generator, the prime, the server's public value and the
        # server's key material.
        generator_bytes = generator.to_bytes((generator.bit_length() + 7) // 8 or 1, "big")
        extra = [(3, struct.pack(">H", size * 8)), (3, struct.pack(">H", size * 8)), (1, generator_bytes),
                 (1, prime.to_bytes(size, "big")), (1, public), (1, self._material)]
        return struct.pack(">HHI", kind, count + len(extra), error) + answer[8:] + b"".join(
            subpacket(t, v) for t, v in extra)

    @property
    def agreeing(self):
        return self._private is not None

    def client_value(self, data):
        """Reads the client's public value and sets up the transform."""
        _, services = parse_packet(data)
        integrity = [values for kind, _, values in services if kind == INTEGRITY]
        if len(integrity) != 1 or len(integrity[0]) != 1 or integrity[0][0][0] != 1:
            raise Malformed("the client's Diffie-Hellman packet has no public value")
        public = integrity[0][0][1]
        self.fields["public"] = public.hex()
        if len(public) != self._size:
            raise Malformed(f"the client's public value has {len(public)} bytes, not {self._size}")
        secret = pow(int.from_bytes(public, "big"), self._private, self._prime).to_bytes(self._size, "big")
        self.secret = secret
        self.transform = crypto.Transform(self.encryption, self.integrity, secret, self._material,
                                          bytes.fromhex(self.settings.des_iv), bytes.fromhex(self.settings.aes_iv))
        return [kind for kind, _, _ in services]

    def principal_packet(self):
        first, _, second = self.settings.kerberos.partition("/")
        if self.mechanism == b"NTS":
            first, second = "nts", "server"
        return build_packet(self.profile.services_version, [
            service(AUTHENTICATION, [(0, first.encode()), (0, second.encode())])])

    def token(self, data):
        """The client's token packet: its address and the token without its first 17 bytes."""
        _, services = parse_packet(data)
        if len(services) != 1 or services[0][0] != AUTHENTICATION or len(services[0][2]) != 4:
            raise Malformed("the token packet is not one authentication service of four sub-packets")
        values = services[0][2]
        return values[2][1], values[3][1]

    def token_answer(self, error=0):
        version = self.profile.services_version
        if error:
            return build_packet(version, [service(AUTHENTICATION, [(5, version)], error)], flags=1)
        return build_packet(version, [service(AUTHENTICATION, [(5, version), (6, b"\xfb\xff")])])
