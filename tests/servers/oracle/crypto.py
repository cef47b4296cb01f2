"""The server's side of the password verifiers, the session keys and the native encryption and integrity of packets."""

import hashlib
import os

from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

from .wire import Malformed, SealBroken

# The DES key of the old verifier, which every Oracle server uses.
_VERIFIER_KEY = bytes.fromhex("0123456789ABCDEF")
_ZEROS = bytes(16)


def des_block(key, block, decrypt=False):
    """One block of DES (8-byte key) or triple DES (16 or 24 bytes, the stages in the order of encryption)."""
    cipher = Cipher(algorithms.TripleDES(bytes(key)), modes.ECB())
    work = cipher.decryptor() if decrypt else cipher.encryptor()
    return work.update(bytes(block)) + work.finalize()


def des_cbc(key, data, vector=bytes(8), decrypt=False):
    out, chain = [], vector
    for at in range(0, len(data) - len(data) % 8, 8):
        block = data[at:at + 8]
        if decrypt:
            out.append(bytes(a ^ b for a, b in zip(des_block(key, block, True), chain)))
            chain = block
        else:
            chain = des_block(key, bytes(a ^ b for a, b in zip(block, chain)))
            out.append(chain)
    return b"".join(out)


def aes_cbc(key, data, decrypt=False, vector=_ZEROS):
    cipher = Cipher(algorithms.AES(bytes(key)), modes.CBC(vector))
    work = cipher.decryptor() if decrypt else cipher.encryptor()
    return work.update(data) + work.finalize()


def pad(data, block=16):
    count = block - len(data) % block
    return data + bytes([count]) * count


def unpad(data, block=16):
    if not data or len(data) % block or not 1 <= data[-1] <= block or data[-data[-1]:] != bytes([data[-1]]) * data[-1]:
        raise Malformed("the padding of an encrypted logon value is wrong")
    return data[:-data[-1]]


def old_verifier(user, password, wide_password=False):
    """The DES hash of user name and password that the old verifiers keep. `password` is text; the old logon gives
    its bytes and the version-10 logon its UTF-16 units, which are the same for ASCII."""
    units = [ord(c) for c in user.upper()] + [ord(c) for c in password.upper()]
    del wide_password  # Both forms enter as two bytes each.
    data = b"".join(unit.to_bytes(2, "big") for unit in units)
    data += bytes(-len(data) % 8)
    first = des_cbc(_VERIFIER_KEY, data)[-8:]
    return des_cbc(first, data)[-8:]


def random_bytes(count):
    return os.urandom(count)


def hexed(data):
    return data.hex().upper()


def unhexed(text, what):
    try:
        return bytes.fromhex(text.decode("ascii") if isinstance(text, bytes) else text)
    except ValueError as fault:
        raise Malformed(f"{what} is not hexadecimal") from fault


def md5(data):
    return hashlib.md5(data).digest()


def sha1(data):
    return hashlib.sha1(data).digest()


class Rc4:
    """RC4, whose stream goes on from one call to the next."""

    def __init__(self, key):
        box, j = list(range(256)), 0
        for i in range(256):
            j = (j + box[i] + key[i % len(key)]) & 0xFF
            box[i], box[j] = box[j], box[i]
        self._box, self._i, self._j = box, 0, 0

    def crypt(self, data):
        box, i, j, out = self._box, self._i, self._j, bytearray(len(data))
        for at, byte in enumerate(data):
            i = (i + 1) & 0xFF
            j = (j + box[i]) & 0xFF
            box[i], box[j] = box[j], box[i]
            out[at] = byte ^ box[(box[i] + box[j]) & 0xFF]
        self._i, self._j = i, j
        return bytes(out)


ENCRYPTIONS = {"RC4_40": (1, 40), "DES": (2, 56), "RC4_256": (6, 256), "RC4_56": (8, 56), "RC4_128": (10, 128),
               "3DES112": (11, 112), "3DES168": (12, 168), "AES128": (15, 128), "AES192": (16, 192),
               "AES256": (17, 256)}
INTEGRITIES = {"MD5": (1, 16), "SHA1": (3, 20)}
ENCRYPTION_NAMES = {number: name for name, (number, _) in ENCRYPTIONS.items()}
INTEGRITY_NAMES = {number: name for name, (number, _) in INTEGRITIES.items()}


class Transform:
    """Seals the packets that the server sends and opens those it receives, once native services are negotiated."""

    def __init__(self, encryption, integrity, secret, material, des_iv, aes_iv):
        self.encryption, self.integrity = encryption, integrity
        self._secret, self._material, self._des_iv, self._aes_iv = secret, material, des_iv, aes_iv
        self.name = ENCRYPTION_NAMES.get(encryption, "")
        self.block = 16 if self.name.startswith("AES") else 8 if "DES" in self.name else 0
        self.digest = INTEGRITIES[INTEGRITY_NAMES[integrity]][1] if integrity else 0
        need = self._key_bytes()
        if need > len(secret):
            raise Malformed(f"the shared secret of {len(secret)} bytes is too short for {self.name}")
        self._keystream = None
        self._integrity_generator = None
        self._flipped = False
        self._start()
        if integrity:
            self._integrity_generator = Rc4(secret[-5:] + b"\xff" + material)
            self._key_integrity()

    @property
    def reserve(self):
        """What sealing adds to a packet at most."""
        if not self.encryption:
            return self.digest + 1 if self.digest else 0
        return self.digest + (self.block + 1 if self.block else 2)

    def _key_bytes(self):
        if self.name.startswith("RC4"):
            return ENCRYPTIONS[self.name][1] // 8
        return {"DES": 8, "3DES112": 16, "3DES168": 24, "AES128": 16, "AES192": 24, "AES256": 32}.get(self.name, 0)

    def _start(self):
        if self.name.startswith("RC4"):
            size = ENCRYPTIONS[self.name][1] // 8
            self._keystream = Rc4(self._secret[-size:] + b"\x7b" + self._material)
            self._key_rc4(size)
        elif self.block == 8:
            self._chain = self._des_iv
        elif self.block == 16:
            self._key = self._secret[:self._key_bytes()]

    def _key_rc4(self, size):
        stream = self._keystream.crypt(bytes(size))
        # The client sends under the first key and receives under the second.
        self._receive = Rc4(stream)
        self._send = Rc4(stream[:-1] + bytes([stream[-1] ^ 0xAA]))

    def _key_integrity(self):
        t = self._integrity_generator.crypt(bytes(5))
        self._integrity_receive = Rc4(t + b"\x5a")
        self._integrity_send = Rc4(t + b"\xb4")

    def reset(self):
        """After a break and reset, as the client restarts its streams."""
        if self.name.startswith("RC4"):
            self._key_rc4(ENCRYPTIONS[self.name][1] // 8)
        elif self.block == 8:
            self._flipped = True
            self._chain = self._des_iv
        if self._integrity_generator:
            self._key_integrity()

    def _hash(self, data):
        return (md5 if self.digest == 16 else sha1)(data)

    def _des_key(self):
        return self._secret[:self._key_bytes()]

    def seal(self, payload):
        data = payload
        if self.digest:
            data += self._hash(payload + self._integrity_send.crypt(bytes(self.digest)))
            if not self.encryption:
                return data + b"\0"
        if self.block:
            padding = -len(data) % self.block
            data += bytes(padding)
            data = self._encrypt_blocks(data)
            return data + bytes([padding + 1, 0])
        return self._send.crypt(data) + b"\0\0"

    def _encrypt_blocks(self, data):
        if self.block == 16:
            return aes_cbc(self._key, data, vector=self._aes_iv)
        # The client opens with the block function in the direction of encryption, chaining as CBC decryption does,
        # until a reset turns both directions round.
        if not self._flipped:
            chain, blocks = self._chain, []
            for at in range(0, len(data), 8):
                block = des_block(self._des_key(), bytes(a ^ b for a, b in zip(data[at:at + 8], chain)), True)
                blocks.append(block)
                chain = block
            out = b"".join(blocks)
        else:
            out = des_cbc(self._des_key(), data, self._chain)
        self._chain = out[-8:]
        return out

    def _decrypt_blocks(self, data):
        if self.block == 16:
            return aes_cbc(self._key, data, decrypt=True, vector=self._aes_iv)
        if not self._flipped:
            out = des_cbc(self._des_key(), data, self._chain, decrypt=True)
        else:
            chain, blocks = self._chain, []
            for at in range(0, len(data), 8):
                block = data[at:at + 8]
                blocks.append(bytes(a ^ b for a, b in zip(des_block(self._des_key(), block), chain)))
                chain = block
            out = b"".join(blocks)
        self._chain = data[-8:]
        return out

    def open(self, sealed):
        """The payload of a received packet's TTC bytes; Malformed when a check fails."""
        data = sealed
        if self.encryption:
            if len(data) < 2 or data[-1] != 0:
                raise SealBroken("a sealed packet does not end with 0")
            if self.block:
                padding = data[-2] - 1
                body = data[:-2]
                if not 0 <= padding < self.block or not body or len(body) % self.block:
                    raise SealBroken("a sealed packet has a bad padding count or block length")
                data = self._decrypt_blocks(body)
                data = data[:len(data) - padding]
            else:
                if data[-2] != 0:
                    raise SealBroken("a sealed packet does not end with 0 0")
                data = self._receive.crypt(data[:-2])
        if self.digest:
            if not self.encryption:
                if not data or data[-1] != 0:
                    raise SealBroken("a packet under integrity does not end with 0")
                data = data[:-1]
            if len(data) < self.digest:
                raise SealBroken("a packet is too short for its digest")
            payload, digest = data[:-self.digest], data[-self.digest:]
            if self._hash(payload + self._integrity_receive.crypt(bytes(self.digest))) != digest:
                raise SealBroken("a packet's digest does not match")
            data = payload
        return data
