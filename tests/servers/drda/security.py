"""The key agreement and ciphers of the encrypted security mechanisms, as a server does them."""

import hashlib
import secrets

from cryptography.hazmat.primitives import padding
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

# The published Diffie-Hellman groups: 256 bits for DES, 512 bits for AES.
DES_PRIME = int("C62112D73EE613F0947AB31F0F6846A1BFF5B3A4CA0D60BC1E4C7A0D8C16B3E3", 16)
DES_GENERATOR = int("4690FA1F7B9E1D4442C86C9114603FDECF071EDCEC5F626E21E256AED9EA34E4", 16)
AES_PRIME = int("F24F63150EAA97CCE78F5710C45FAFBEB71CF6A8724F63140EAA97CCE78F5710C45FAFBEB71CF6A8724F631308E32B26EA1594889CBB"
                "FC91F6DF7524352EF979", 16)
AES_GENERATOR = int("E8CE9E0844C67A009FB7843CD945A058935DA51B028A49E5A91F831B78364491CD0E0A8F72345DF80769549926FD16ECD6F68594816"
                    "47CA9EFB2BAAC7BC09A92", 16)

DES, AES = 1, 2


class KeyExchange:
    """One side of the agreement. `algorithm` is ENCALG: 1 DES, 2 AES."""

    def __init__(self, algorithm=DES):
        self.algorithm = algorithm
        self.prime, generator = (DES_PRIME, DES_GENERATOR) if algorithm == DES else (AES_PRIME, AES_GENERATOR)
        self.size = 32 if algorithm == DES else 64
        self._private = 2 + secrets.randbelow(self.prime - 3)
        self.public = pow(generator, self._private, self.prime).to_bytes(self.size, "big")
        self.secret = None
        self.peer = None

    def agree(self, peer):
        """Takes the other side's public value; raises ValueError when it is not one."""
        if len(peer) != self.size:
            raise ValueError(f"a public value of {len(peer)} bytes where {self.size} were due")
        value = int.from_bytes(peer, "big")
        if not 2 <= value <= self.prime - 2:
            raise ValueError("a public value outside 2 to the prime minus 2")
        self.peer = bytes(peer)
        self.secret = pow(value, self._private, self.prime).to_bytes(self.size, "big")

    def key(self):
        if self.algorithm == DES:
            return bytes(_odd_parity(byte) for byte in self.secret[12:20])
        first, second = hashlib.sha1(self.secret[:32]).digest(), hashlib.sha1(self.secret[32:]).digest()
        return first[:12] + bytes(a ^ b for a, b in zip(first[12:20], second[:8])) + second[8:20]

    def token_vector(self, server_public):
        """The vector of the SECCHK tokens of mechanisms 9, 10 and 13 (and 7 under AES)."""
        return server_public[12:20] if self.algorithm == DES else server_public[24:40]

    def data_vector(self, server_public):
        """The vector of encrypted DSS: 8 bytes at offset 12 of the server's value (16 from offset 24 under AES)."""
        return self.token_vector(server_public)

    def _cipher(self, vector):
        if self.algorithm == DES:
            return Cipher(algorithms.TripleDES(self.key() * 3), modes.CBC(vector)), 64
        return Cipher(algorithms.AES(self.key()), modes.CBC(vector)), 128

    def encrypt(self, vector, data):
        cipher, block = self._cipher(vector)
        padder = padding.PKCS7(block).padder()
        encryptor = cipher.encryptor()
        return encryptor.update(padder.update(bytes(data)) + padder.finalize()) + encryptor.finalize()

    def decrypt(self, vector, data):
        """Raises ValueError for anything but whole blocks with a sound pad."""
        cipher, block = self._cipher(vector)
        if not data or len(data) % (block // 8):
            raise ValueError(f"{len(data)} bytes are not whole cipher blocks")
        decryptor = cipher.decryptor()
        plain = decryptor.update(bytes(data)) + decryptor.finalize()
        unpadder = padding.PKCS7(block).unpadder()
        return unpadder.update(plain) + unpadder.finalize()


def _odd_parity(byte):
    high = byte & 0xFE
    return high | (bin(high).count("1") % 2 == 0)
