"""A small client, written from the client's side of the protocol, with which the judges drive the stand-in."""

import os
import socket
import ssl
import struct

from oracle import crypto, services
from oracle.wire import Malformed, Reader, Writer

TABLE = [(1, 1, 1), (2, 2, 10), (8, 8, 1), (12, 12, 10), (23, 23, 1), (96, 96, 1), (13, 0, 0), (180, 180, 1)]
CAPS = bytes.fromhex("2606010000080101060101010101010028900307030001004f013704010000000c0000060001030702010000000000")


class ServerError(Exception):
    def __init__(self, number, text):
        super().__init__(text)
        self.number = number


class ClientTransform:
    """The client's side of the packet transform, as the client sets it up after the key agreement."""

    def __init__(self, encryption, integrity, secret, material, des_iv=bytes(8), aes_iv=bytes(16)):
        self.name = crypto.ENCRYPTION_NAMES.get(encryption, "")
        self.digest = {1: 16, 3: 20}.get(integrity, 0)
        self.block = 16 if self.name.startswith("AES") else 8 if "DES" in self.name else 0
        self.secret, self.material, self.des_iv, self.aes_iv = secret, material, des_iv, aes_iv
        size = {"DES": 8, "3DES112": 16, "3DES168": 24, "AES128": 16, "AES192": 24, "AES256": 32}.get(self.name, 0)
        self.key = secret[:size]
        if self.name.startswith("RC4"):
            size = crypto.ENCRYPTIONS[self.name][1] // 8
            stream = crypto.Rc4(secret[-size:] + b"\x7b" + material).crypt(bytes(size))
            self.send = crypto.Rc4(stream)
            self.receive = crypto.Rc4(stream[:-1] + bytes([stream[-1] ^ 0xAA]))
        self.chain = des_iv
        if integrity:
            t = crypto.Rc4(secret[-5:] + b"\xff" + material).crypt(bytes(5))
            self.isend, self.ireceive = crypto.Rc4(t + b"\x5a"), crypto.Rc4(t + b"\xb4")

    def _hash(self, data):
        return (crypto.md5 if self.digest == 16 else crypto.sha1)(data)

    def seal(self, payload):
        data = payload
        if self.digest:
            data += self._hash(payload + self.isend.crypt(bytes(self.digest)))
            if not self.name:
                return data + b"\0"
        if self.block == 16:
            padding = -len(data) % 16
            return crypto.aes_cbc(self.key, data + bytes(padding), vector=self.aes_iv) + bytes([padding + 1, 0])
        if self.block == 8:
            padding = -len(data) % 8
            out = crypto.des_cbc(self.key, data + bytes(padding), self.chain)
            self.chain = out[-8:]
            return out + bytes([padding + 1, 0])
        return self.send.crypt(data) + b"\0\0"

    def open(self, data):
        if self.block:
            padding, body = data[-2] - 1, data[:-2]
            if self.block == 16:
                clear = crypto.aes_cbc(self.key, body, decrypt=True, vector=self.aes_iv)
            else:
                # The receive side runs the block function forwards, chaining as CBC decryption does.
                blocks, chain = [], self.chain
                for at in range(0, len(body), 8):
                    blocks.append(bytes(a ^ b for a, b in zip(crypto.des_block(self.key, body[at:at + 8]), chain)))
                    chain = body[at:at + 8]
                clear = b"".join(blocks)
                self.chain = body[-8:]
            data = clear[:len(clear) - padding]
        elif self.name:
            data = self.receive.crypt(data[:-2])
        if self.digest:
            if not self.name:
                data = data[:-1]
            payload, digest = data[:-self.digest], data[-self.digest:]
            if self._hash(payload + self.ireceive.crypt(bytes(self.digest))) != digest:
                raise Malformed("the server's digest does not match")
            data = payload
        return data


class Client:
    def __init__(self, port, host="127.0.0.1", tls=None):
        self.sock = socket.create_connection((host, port), timeout=20)
        if tls:
            self.sock = tls.wrap_socket(self.sock, server_hostname="localhost")
        self.sdu, self.transform, self.version_number, self.chunked = 8192, None, 81000, False
        self.extended = False

    def close(self):
        self.sock.close()

    # Packets.

    def send_packet(self, kind, body):
        self.sock.sendall(struct.pack(">HHBBH", 8 + len(body), 0, kind, 0, 0) + body)

    def read_packet(self):
        head = self._exactly(8)
        length = struct.unpack(">H", head[:2])[0]
        return head[4], head[5], self._exactly(length - 8)

    def _exactly(self, count):
        data = b""
        while len(data) < count:
            piece = self.sock.recv(count - len(data))
            if not piece:
                raise EOFError("the server closed the connection")
            data += piece
        return data

    def send_message(self, payload):
        room = self.sdu - 10 - (self.transform_reserve())
        pieces = [payload[at:at + room] for at in range(0, len(payload), room)]
        for number, piece in enumerate(pieces):
            flags = 0x20 if number < len(pieces) - 1 else 0
            body = self.transform.seal(piece) if self.transform else piece
            self.send_packet(6, struct.pack(">H", flags) + body)

    def transform_reserve(self):
        t = self.transform
        if not t:
            return 0
        return t.digest + (t.block + 1 if t.block else 2 if t.name else 1)

    def read_message(self):
        parts = []
        while True:
            kind, _, body = self.read_packet()
            if kind == 12:
                return b"\x0c" + body
            if kind != 6:
                raise Malformed(f"packet type {kind}")
            flags, data = struct.unpack(">H", body[:2])[0], body[2:]
            if self.transform and data:
                data = self.transform.open(data)
            parts.append(data)
            if not flags & 0x20 and b"".join(parts):
                return b"".join(parts)

    # The connect phase.

    def connect(self, descriptor=None, version=313, sdu=16384, native=False, options=0):
        descriptor = descriptor or (b"(DESCRIPTION=(CONNECT_DATA=(SID=ORCL)(CID=(PROGRAM=)(HOST=m1)(USER=u)))"
                                    b"(ADDRESS_LIST=(ADDRESS=(PROTOCOL=TCP)(HOST=h)(PORT=1521))))")
        flags = 0x01 if native else 0x04
        long_form = flags != 0x04
        header = struct.pack(">HHHHHHHHH", version, 300, options, sdu, 0x7FFF, 0x4F98, 0, 1, len(descriptor))
        header += struct.pack(">H", 58 if long_form else 34) + bytes(4) + bytes([flags, flags])
        header += bytes(24) if long_form else b""
        if len(descriptor) <= 229:
            self.send_packet(1, header + descriptor)
        else:
            self.send_packet(1, header)
            self.send_packet(6, b"\0\0" + descriptor)
        kind, flags, body = self.read_packet()
        if kind == 2:
            self.sdu = max(512, min(struct.unpack(">H", body[4:6])[0], 16384))
        return kind, flags, body

    # The native services.

    def negotiate(self, encryption=(), integrity=(), mechanism=None):
        def block(kind, values):
            return services.service(kind, values)
        version = bytes.fromhex("0a200000")
        array = bytes.fromhex("deadbeef0003000000040004000100020003")
        parts = [block(4, [(5, version), (1, os.urandom(8)), (1, array)])]
        auth = [(5, version), (3, b"\xe0\xe1"), (6, b"\xfc\xff")]
        if mechanism:
            auth += [(2, b"\x01"), (0, mechanism)]
        parts.append(block(1, auth))
        if encryption:
            parts.append(block(2, [(5, version), (1, bytes(encryption))]))
        if integrity:
            parts.append(block(3, [(5, version), (1, bytes(integrity))]))
        self.send_message(services.build_packet(version, parts))
        answer = self.read_message()
        version, found = services.parse_packet_loose(answer)
        chosen = {}
        dh = None
        for kind, error, values in found:
            if error:
                raise ServerError(error, f"service {kind} answers {error}")
            if kind in (2, 3) and len(values) > 1:
                chosen[kind] = values[1][1][0]
                if len(values) > 2:
                    dh = [value for _, value in values[4:8]]
        if dh:
            generator, prime, public, material = (int.from_bytes(v, "big") if i < 3 else v for i, v in enumerate(dh))
            size = len(dh[2])
            private = int.from_bytes(os.urandom(size), "big") % prime
            mine = pow(generator, private, prime).to_bytes(size, "big")
            secret = pow(public, private, prime).to_bytes(size, "big")
            value = [services.service(3, [(1, mine)])]
            if mechanism:
                # The authentication block rides along, and the token exchange follows before the transform.
                value.append(services.service(1, [(5, version), (4, b"\0\0\0\2"), (4, b"\0\0\0\2"), (2, b"\0")]))
            self.send_message(services.build_packet(version, value))
            self.pending = ClientTransform(chosen.get(2, 0), chosen.get(3, 0), secret, material)
            if not mechanism:
                self.transform = self.pending
        return chosen

    def token_exchange(self, mechanism, token, address=b"\x7f\0\0\1", agreed=False):
        """The fixed packet (unless a key agreement went before), the token, the closing packet."""
        h = bytes.fromhex
        block = h("0001 0004 00000000 0004 0005 0a200000 0004 0004 00000002 0004 0004 00000002 0001 0002 00")
        fixed = h("deadbeef 0032 0a200000 0001 00") + block
        if mechanism == b"NTS":
            fixed = h("deadbeef 004d 00000000 0001 00 0001 0005 00000000 0004 0005 02000000 0004 0004 00000009"
                      "0004 0004 00000002 0014 0001 0200000006000000010000000000000000000000 0004 0001 00000000")
        if not agreed:
            self.send_message(fixed)
        principal = self.read_message()
        block = h("0a200000 0001 00 0001 0004 00000000 0002 0003 0002 0004 0004 00000004 0004 0001")
        body = block + address + struct.pack(">HH", len(token) - 17, 1) + token[17:]
        self.send_message(services.MAGIC + struct.pack(">H", 6 + len(body)) + body)
        answer = self.read_message()
        if answer[12]:
            raise ServerError(struct.unpack(">H", answer[19:21])[0], "the token was refused")
        self.send_message(h("deadbeef 001a 0a200000 0001 00 0001 0001 00000000 0001 0001 ff"))
        if agreed:
            self.transform = self.pending
        return principal

    # The logon.

    def set_protocol(self):
        self.send_message(b"\x01\x06\x05\x04\x03\x02\x01\x00Java_TTC-8.2.0\x00")
        answer = Reader(self.read_message())
        if answer.ub1() != 1:
            raise Malformed("no protocol answer")
        version = answer.ub1()
        answer.ub1()
        end = answer.data.index(b"\0", answer.at)
        answer.take(end - answer.at + 1)
        charset, flags = answer.ub2le(), answer.ub1()
        caps = runtime = b""
        if version > 4:
            answer.take(5 * answer.ub2le())
            answer.take(answer.ub2())
        if version > 5:
            caps = answer.take(answer.ub1())
            runtime = answer.take(answer.ub1())
        self.chunked = bool(flags & 2)
        self.server_caps, self.server_runtime = caps, runtime
        return version, charset, flags, caps, runtime

    def set_datatypes(self, level, charset=873, flags=1):
        w = Writer().ub1(2).ub2le(charset).ub2le(charset).ub1(flags)
        caps = bytearray(CAPS)
        if level == 8:
            w.ub1(37).raw(bytes(37)).ub1(1).ub1(2)
            wide = False
        else:
            s, r = self.server_caps, self.server_runtime
            caps[40 + 6] |= 1
            if not (len(r) > 1 and r[1] & 1):
                caps[40 + 1] &= ~1
            if not (len(s) > 37 and s[37] & 2):
                caps[1 + 37] &= ~2
                caps[40 + 1] &= ~1
            if level == 10:
                caps[1 + 27] = 0
                if not (len(s) > 4 and s[4] & 8):
                    caps[1 + 4] = 0
            if self.transform and self.transform.name and caps[1 + 15] == 0x28:
                caps[1 + 15] = 0x29
            w.raw(caps)
            if caps[40 + 1] & 1:
                w.raw(b"\x80\0\0\0" + bytes([60, 60]) + b"\x80\0\0\0\0")
                if caps[1 + 37] & 2:
                    w.raw(bytes(4))
            wide = level == 11
        number = w.ub2 if wide else w.ub1
        for kind, conversion, representation in TABLE:
            number(kind)
            number(conversion)
            if conversion:
                number(representation)
                number(0)
        number(0)
        self.send_message(w.bytes())
        reply = self.read_message()
        if reply[0] != 2:
            raise Malformed("no data-type answer")
        self.extended = bool(self.transform and self.transform.name) and level != 8 and len(
            self.server_caps) > 15 and bool(self.server_caps[15] & 1)
        return reply

    def call(self, function, arguments=b""):
        self.send_message(bytes([3, function, 0]) + arguments)
        return self.read_message()

    def version(self):
        reply = Reader(self.call(0x3B, b"\x01\x02\x01\x00\x01\x01"))
        if reply.ub1() != 8:
            raise Malformed("no version answer")
        length = reply.ub2v()
        reply.chunked() if self.chunked else reply.take(length)
        word = reply.sb4v()
        self.version_number = ((word & 0xF) + 10 * ((word >> 8) & 0xF) + 100 * ((word >> 12) & 0xF)
                               + 1000 * ((word >> 20) & 0xF) + 10000 * (word >> 24))
        return word

    def _auth_call(self, function, user, mode, pairs):
        w = Writer().ub1(1 if user else 0).var(len(user)).var(mode).ub1(1).var(len(pairs)).var(1)
        if user:
            w.chunked(user) if self.chunked else w.raw(user)
        for key, value, flags in pairs:
            w.var(len(key)).chunked(key).var(len(value)).chunked(value).var(flags)
        return self.call(function, w.bytes())

    def read_status(self, reader):
        if reader.ub1() != 4:
            raise Malformed("no status record")
        if self.extended:
            reader.ub4v()
        if self.version_number >= 100000:
            reader.sb4v()
        reader.ub4v()
        code = reader.ub2v()
        reader.ub2v(), reader.ub2v(), reader.sb2v(), reader.sb2v(), reader.ub1(), reader.ub1()
        reader.ub1(), reader.ub1(), reader.ub1(), reader.ub1()
        reader.ub4v(), reader.ub2v(), reader.ub1(), reader.ub4v(), reader.ub2v()
        reader.ub4v(), reader.take(2), reader.ub2v(), reader.ub4v()
        if reader.sb4v() > 0:
            reader.chunked()
        for _ in range(reader.sb4v()):
            reader.sb2v()
        if reader.ub1():
            for _ in range(4):
                reader.sb4v()
        reader.sb2v()
        if code:
            raise ServerError(code, reader.chunked()[:-1].decode())
        return code

    def logon(self, user, password, level):
        pairs = [(b"AUTH_PROGRAM_NM", b"judge", 0), (b"AUTH_TERMINAL", b"m1", 0), (b"AUTH_MACHINE", b"m1", 0),
                 (b"AUTH_PID", b"1:1", 0)]
        reply = Reader(self._auth_call(0x76, user.encode(), 1, pairs))
        if reply.ub1() != 8:
            raise Malformed("no logon challenge")
        found = {}
        for _ in range(reply.ub2v()):
            reply.ub2v()
            key = reply.chunked()
            length = reply.ub2v()
            value = reply.chunked() if length else b""
            found[key] = (value, reply.sb4v())
        self.read_status(reply)
        sesskey_hex = found[b"AUTH_SESSKEY"][0].decode()
        verifier = found.get(b"AUTH_VFR_DATA")
        out = [(b"AUTH_PASSWORD", None, 0)]
        # Without verifier data the session key is the DES one, also at level 11 (as a 10.2 server answers).
        if level == 8 or not verifier:
            hashed = crypto.old_verifier(user, password)
            session = crypto.des_block(hashed, bytes.fromhex(sesskey_hex)[:8], decrypt=True)
            data = password.encode()
            pad = -len(data) % 8 if level == 8 else 8 - len(data) % 8
            sealed = crypto.des_cbc(session, data + bytes(pad))
            out = [(b"AUTH_PASSWORD", (crypto.hexed(sealed) + "0123456789ABCDEF"[pad]).encode(), 0)]
        else:
            kind = verifier[1]
            if kind == 2361:
                key = crypto.old_verifier(user, password) + bytes(8)
                server = crypto.aes_cbc(key, bytes.fromhex(sesskey_hex), decrypt=True)
                mine = os.urandom(32)
                mine_sealed = crypto.aes_cbc(key, mine)
                combined = crypto.md5(bytes(a ^ b for a, b in zip(server[-16:], mine[-16:])))
            else:
                key = crypto.sha1(password.encode() + bytes.fromhex(verifier[0].decode())) + bytes(4)
                server = crypto.aes_cbc(key, bytes.fromhex(sesskey_hex), decrypt=True)
                drop = server[-1] if server[-1] <= 16 else 1
                server = server[:len(server) - drop]
                mine = os.urandom(40)
                mine_sealed = crypto.aes_cbc(key, crypto.pad(mine))
                x = bytes(a ^ b for a, b in zip(server[-24:], mine[-24:]))
                combined = crypto.md5(x[:16]) + crypto.md5(x[16:])[:8]
            sealed = crypto.aes_cbc(combined, crypto.pad(os.urandom(16) + password.encode()))
            out = [(b"AUTH_PASSWORD", crypto.hexed(sealed).encode(), 0),
                   (b"AUTH_SESSKEY", crypto.hexed(mine_sealed).encode(), 1)]
        return self._logon_reply(Reader(self._auth_call(0x73, user.encode(), 0x101, out)))

    def external_logon(self, user=b""):
        """The one logon call of a session that a token has authenticated."""
        pairs = [(b"AUTH_PROGRAM_NM", b"judge", 0), (b"AUTH_TERMINAL", b"m1", 0)]
        return self._logon_reply(Reader(self._auth_call(0x73, user, 1, pairs)))

    def _logon_reply(self, reply):
        """Skips the key/value pairs of a logon reply and reads its status."""
        if reply.data[0] == 8:
            reply.ub1()
            for _ in range(reply.sb4v()):
                if reply.sb2v() > 0:
                    reply.chunked()
                if reply.sb2v() > 0:
                    reply.chunked()
                reply.sb4v()
        return self.read_status(reply)

    def session_call(self, function):
        reply = Reader(self.call(function))
        if reply.data[0] == 9:
            # The end of call, which a 10.2 server sends in place of a status record.
            reply.ub1()
            if self.version_number >= 100000:
                reply.sb4v()
            reply.end()
            return 0
        return self.read_status(reply)

    def detach(self):
        self.send_packet(6, b"\x00\x40")
        self.close()

    def logged_on(self, user="scott", password="tiger", level=11, encryption=(), integrity=(), version=313):
        kind, _, _ = self.connect(version=version, native=bool(encryption or integrity))
        if kind != 2:
            raise Malformed(f"CONNECT answered with packet type {kind}")
        if encryption or integrity:
            self.negotiate(list(encryption), list(integrity))
        _, _, _, caps, _ = self.set_protocol()
        if level == 11 and (len(caps) <= 27 or not caps[27]):
            level = 10
        if len(caps) <= 2:
            level = 8
        self.set_datatypes(level)
        self.version()
        self.logon(user, password, level)
        return level


def tls_context(certificate):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    context.load_verify_locations(certificate)
    return context
