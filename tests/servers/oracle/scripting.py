"""Replies that a test has laid down in advance."""

import threading
import time

from .wire import Disconnected


class Script:
    """README.md describes the arguments."""

    def __init__(self, match="", times=1, payload=None, wire=None, marker=0, packet_data=0, write_cuts=(), delay=0,
                 pause_after=None, drop_after=None, flip_bit=None, pause_again_after=None, pause_again_for=0):
        self.match, self.times = match, times
        self.resumed = threading.Event()
        self._payload, self._wire, self._marker = payload, wire, marker
        self._packet_data, self._write_cuts, self._delay = packet_data, write_cuts, delay
        self._pause_after, self._drop_after, self._flip_bit = pause_after, drop_after, flip_bit
        self._pause_again_after, self._pause_again_for = pause_again_after, pause_again_for

    @property
    def replaces_reply(self):
        return self._payload is not None or self._wire is not None or self._drop_after == 0

    def play(self, connection, true_reply, true_wire=None):
        """`true_wire` is a reply that is a TNS packet of its own rather than TTC bytes."""
        time.sleep(self._delay / 1000)
        if self._drop_after == 0:
            raise Disconnected
        if self._marker:
            connection.marker_before_reply(self._marker)
        if self._wire is not None:
            data = self._wire
        elif true_wire is not None and self._payload is None:
            data = true_wire
        else:
            payload = true_reply if self._payload is None else self._payload
            packets = connection.packets_for(payload, self._packet_data)
            if self._flip_bit is not None:
                _flip(packets, self._flip_bit)
            data = b"".join(packets)
        if self._drop_after is not None:
            data = data[:self._drop_after]
        again = self._pause_again_after
        if again is not None and again < len(data):
            if self._pause_after is not None and self._pause_after >= again:
                raise ValueError("a second pause before the first")
            connection.write_paced(data[:again], self._write_cuts, self._pause_after, self.resumed)
            time.sleep(self._pause_again_for / 1000)
            connection.write_paced(data[again:], [cut - again for cut in self._write_cuts if cut > again])
        else:
            connection.write_paced(data, self._write_cuts, self._pause_after, self.resumed)
        if self._drop_after is not None:
            raise Disconnected


def _flip(packets, bit):
    """Flips a bit counted over the packets' bytes after their headers and data flags, from packet to packet."""
    at = bit // 8
    for index, data in enumerate(packets):
        if at < len(data) - 10:
            changed = bytearray(data)
            changed[10 + at] ^= 0x80 >> bit % 8
            packets[index] = bytes(changed)
            return
        at -= len(data) - 10
    raise ValueError(f"the reply has no bit {bit} to flip")
