"""The SQL Server Browser, which tells a client over UDP the port of a named instance."""

import errno
import os
import socket

from .wire.fields import counted_bytes
from .wire.tokens import SERVER_NAME

PORT = 1434
_ALL_INSTANCES, _ONE_INSTANCE, _ANSWER = (b"\x02", b"\x03"), b"\x04", b"\x05"


def open_socket():
    """The port is fixed, so servers that run side by side each take a loopback address of their own."""
    udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    for _ in range(100):
        try:
            udp.bind(("127.{}.{}.{}".format(*(1 + byte % 254 for byte in os.urandom(3))), PORT))
            return udp
        except OSError as fault:
            if fault.errno != errno.EADDRINUSE:
                raise
    raise OSError(f"UDP port {PORT} is taken on every loopback address")


def serve(udp, settings, tcp_port):
    while True:
        question, client = udp.recvfrom(512)
        # The instance name ends at its first NUL; a client may send more zeros behind it.
        name = question[1:].partition(b"\0")[0].decode("latin-1")
        if settings.browser:
            udp.sendto(bytes.fromhex(settings.browser), client)
        elif question in _ALL_INSTANCES or question[:1] == _ONE_INSTANCE and name.lower() == settings.instance.lower():
            text = (f"ServerName;{SERVER_NAME};InstanceName;{settings.instance.upper()};IsClustered;No;"
                    f"Version;{settings.version}.0;tcp;{tcp_port};;")
            udp.sendto(_ANSWER + counted_bytes(text.encode(), 2), client)
