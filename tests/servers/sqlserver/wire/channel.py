"""Packets and messages on a socket, with or without TLS."""

import enum
import select
import socket
import struct
from collections import namedtuple

from ..errors import Disconnected
from .fields import require

HEADER = struct.Struct(">BBHHBB")
DEFAULT_PACKET_SIZE, MIN_PACKET_SIZE, MAX_PACKET_SIZE, MAX_TLS_PACKET_SIZE = 4096, 512, 32767, 16384
END_OF_MESSAGE, IGNORE, RESET, RESET_KEEPING_TRANSACTION = 0x01, 0x02, 0x08, 0x10
_KNOWN_STATUS_BITS = 0x1F
_READ_SIZE = 1 << 16

# `status` holds the bits of all its packets.
Message = namedtuple("Message", "type status payload packets")


class Packet(enum.IntEnum):
    BATCH = 1
    RPC = 3
    REPLY = 4
    ATTENTION = 6
    BULK = 7
    TRANSACTION = 14
    LOGIN = 16
    SSPI = 17
    PRELOGIN = 18


_PACKET_TYPES = frozenset(Packet) - {Packet.REPLY}


class Channel:
    def __init__(self, connection_socket, session_id, observe):
        """`observe(from_client, data)` sees all bytes as they are inside any encryption."""
        self.packet_size = DEFAULT_PACKET_SIZE
        self.size_is_agreed = False
        self._socket, self._session_id, self._observe = connection_socket, session_id, observe
        self._unread = bytearray()
        self._packet_id = 1
        self._tls = self._tls_input = self._tls_output = None
        self._poll = select.poll()
        self._poll.register(connection_socket, select.POLLIN)
        connection_socket.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        # An attention that is sent as urgent data must not lose its last byte.
        connection_socket.setsockopt(socket.SOL_SOCKET, socket.SO_OOBINLINE, 1)

    @property
    def is_encrypted(self):
        return self._tls is not None

    def has_input(self, seconds=0):
        return bool(self._unread or self._poll.poll(seconds * 1000))

    def sleep(self, seconds):
        """Waits without heeding input, but no longer than the connection lasts."""
        hang_up = select.poll()
        hang_up.register(self._socket, select.POLLRDHUP)
        if hang_up.poll(seconds * 1000):
            raise Disconnected

    def read_message(self):
        first_type, status, pieces = None, 0, []
        while not status & END_OF_MESSAGE:
            header = self._read(HEADER.size)
            packet_type, bits, length, *_ = HEADER.unpack(header)
            require(packet_type in _PACKET_TYPES, f"a packet of type {packet_type}")
            require(first_type in (None, packet_type), f"a packet of type {packet_type} in a message of {first_type}")
            require(not bits & ~_KNOWN_STATUS_BITS and bits & (IGNORE | END_OF_MESSAGE) != IGNORE,
                    f"a packet with the status 0x{bits:02X}")
            require(HEADER.size <= length <= (self.packet_size if self.size_is_agreed else MAX_PACKET_SIZE),
                    f"a packet of {length} bytes where the size is {self.packet_size}")
            require(bits & END_OF_MESSAGE or not self.size_is_agreed or length == self.packet_size,
                    f"a packet of {length} bytes that is neither full nor the last")
            pieces.append(self._read(length - HEADER.size))
            self._observe(True, header + pieces[-1])
            first_type, status = packet_type, status | bits
        return Message(first_type, status, b"".join(pieces), len(pieces))

    def packet(self, data, is_last, packet_type=Packet.REPLY):
        header = HEADER.pack(packet_type, is_last, HEADER.size + len(data), self._session_id, self._packet_id, 0)
        self._packet_id = 1 if is_last else (self._packet_id + 1) % 256
        return header + data

    def packets(self, payload, packet_type=Packet.REPLY, cuts=(), most=0):
        """A whole message. Packets end at `cuts`, and hold at most `most` bytes of data."""
        most = most or self.packet_size - HEADER.size
        bounds = [0, *sorted(cut for cut in cuts if cut <= len(payload)), len(payload)]
        pieces = [payload[at:min(at + most, end)]
                  for start, end in zip(bounds, bounds[1:]) for at in range(start, max(end, start + 1), most)]
        return b"".join(self.packet(piece, n == len(pieces), packet_type) for n, piece in enumerate(pieces, 1))

    def write(self, data):
        self._observe(False, data)
        try:
            if self._tls:
                self._tls.write(data)
                data = self._tls_output.read()
            self._socket.sendall(data)
        except OSError as fault:
            raise Disconnected from fault

    def start_tls(self, certificate, key):
        """Runs the handshake inside pre-login packets."""
        import ssl  # Slow to load, and most tests do without it.

        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.maximum_version = ssl.TLSVersion.TLSv1_2  # TLS 1.3 needs TDS 8
        context.load_cert_chain(certificate, key or None)
        self._tls_input, self._tls_output = ssl.MemoryBIO(), ssl.MemoryBIO()
        tls = context.wrap_bio(self._tls_input, self._tls_output, server_side=True)
        observe, self._observe = self._observe, lambda *_: None
        while not self._continue_handshake(tls):
            message = self.read_message()
            require(message.type == Packet.PRELOGIN, f"a packet of type {message.type} in the TLS handshake")
            self._tls_input.write(message.payload)
        self._tls, self._observe = tls, observe

    def _continue_handshake(self, tls):
        import ssl

        try:
            tls.do_handshake()
            return True
        except ssl.SSLWantReadError:
            return False
        except ssl.SSLError as fault:
            raise Disconnected from fault
        finally:
            if self._tls_output.pending:
                self.write(self.packets(self._tls_output.read(), Packet.PRELOGIN))

    def stop_tls(self):
        self._tls = None

    def shut_down(self):
        """From any thread."""
        try:
            self._socket.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass  # The client was first.

    def close(self):
        self._socket.close()

    def _read(self, count):
        while len(self._unread) < count:
            try:
                data = self._socket.recv(_READ_SIZE)
                if not data:
                    raise Disconnected
                self._unread += self._decrypt(data) if self._tls else data
            except OSError as fault:
                raise Disconnected from fault
        data = bytes(self._unread[:count])
        del self._unread[:count]
        return data

    def _decrypt(self, data):
        import ssl

        self._tls_input.write(data)
        plain = b""
        try:
            while piece := self._tls.read(_READ_SIZE):
                plain += piece
        except ssl.SSLWantReadError:
            return plain
        except ssl.SSLError as fault:
            require("ALERT" in (fault.reason or ""), f"bytes that are no TLS record of this session: {fault.reason}")
        if not plain:
            raise Disconnected
        return plain
