"""A TLS echo server. It prints its port and serves until its input ends.

A few messages are orders: "version" is answered with the protocol in use, "drop" ends the connection, "close" ends
the session in good form, "garble" is answered with a damaged record, and "leave" with a last record and plain text.
"""
import argparse
import socket
import ssl
import struct
import sys
import threading

parser = argparse.ArgumentParser()
parser.add_argument("certificate")
parser.add_argument("key")
parser.add_argument("--client-authority", help="demand a client certificate from it")
parser.add_argument("--greeting", action="store_true", help="echo five plain bytes before the handshake")
parser.add_argument("--packets", action="store_true", help="carry the handshake in pre-login packets")
options = parser.parse_args()

context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(options.certificate, options.key)
if options.client_authority:
    context.verify_mode = ssl.CERT_REQUIRED
    context.load_verify_locations(options.client_authority)


class Connection:
    def __init__(self, channel):
        self.channel = channel
        self.incoming, self.outgoing = ssl.MemoryBIO(), ssl.MemoryBIO()
        self.tls = context.wrap_bio(self.incoming, self.outgoing, server_side=True)
        self.in_packets = options.packets

    def receive(self, count, flags=socket.MSG_WAITALL):
        data = self.channel.recv(count, flags)
        if not data:
            raise ConnectionError
        return data

    def receive_records(self):
        if not self.in_packets:
            return self.receive(65536, 0)
        kind, status, length, rest = struct.unpack(">BBHI", self.receive(8))
        assert (kind, status, rest) == (0x12, 1, 0)
        return self.receive(length - 8)

    def flush(self):
        records = self.outgoing.read()
        if not self.in_packets:
            self.channel.sendall(records)
            return
        # Packets that cut records apart, with empty ones between them, in segments that cut the headers apart.
        for start in range(0, len(records), 100):
            for payload in b"", records[start : start + 100]:
                packet = struct.pack(">BBHI", 0x12, 1, len(payload) + 8, 0) + payload
                self.channel.sendall(packet[:3])
                self.channel.sendall(packet[3:])

    def complete(self, step):
        while True:
            try:
                return step()
            except ssl.SSLWantReadError:
                pass
            finally:
                self.flush()
            self.incoming.write(self.receive_records())

    def obey(self, message):
        if message in (b"", b"drop"):
            raise ConnectionError
        if message == b"close":
            self.complete(self.tls.unwrap)
        self.tls.write(self.tls.version().encode() if message == b"version" else message)
        if message == b"garble":
            record = self.outgoing.read()
            self.channel.sendall(record[:-1] + bytes([record[-1] ^ 1]))
        if message == b"leave":
            self.channel.sendall(self.outgoing.read() + b"plain")
            while True:
                self.channel.sendall(self.receive(65536, 0))

    def serve(self):
        with self.channel:
            try:
                if options.greeting:
                    self.channel.sendall(self.receive(5))
                self.complete(self.tls.do_handshake)
                self.in_packets = False
                while True:
                    self.obey(self.complete(lambda: self.tls.read(65536)))
            except OSError:
                pass


def accept_connections(listener):
    while True:
        channel = listener.accept()[0]
        channel.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        threading.Thread(target=Connection(channel).serve, daemon=True).start()


server = socket.create_server(("127.0.0.1", 0))
threading.Thread(target=accept_connections, args=(server,), daemon=True).start()
print(server.getsockname()[1], flush=True)
sys.stdin.read()
