"""Replies that a test has laid down in advance."""

import threading
import time

from .errors import Disconnected

# Long enough for the client to read what came before the cut.
_SECONDS_BETWEEN_WRITES = 0.002


class Script:
    """tests/harness/sql_server.h describes the arguments."""

    def __init__(self, match="", times=1, tokens=None, wire=None, packet_cuts=(), packet_data=0, write_cuts=(),
                 delay=0, pause_after=None, drop_after=None):
        self.match, self.times = match, times
        self.resumed = threading.Event()
        self._tokens, self._wire = tokens, wire
        self._packet_cuts, self._packet_data, self._write_cuts = packet_cuts, packet_data, write_cuts
        self._delay, self._pause_after, self._drop_after = delay, pause_after, drop_after

    @property
    def replaces_reply(self):
        return self._tokens is not None or self._wire is not None

    def play(self, channel, true_reply):
        data = self._wire
        if data is None:
            payload = true_reply if self._tokens is None else self._tokens
            data = channel.packets(payload, cuts=self._packet_cuts, most=self._packet_data)
        channel.sleep(self._delay / 1000)
        data = data[:self._drop_after]
        pause = None if self._pause_after is None else min(self._pause_after, len(data))
        start = 0
        for end in sorted({cut for cut in (*self._write_cuts, pause, len(data)) if cut is not None}):
            if data[start:end]:
                channel.write(data[start:end])
            if end == pause:
                self.resumed.wait()
            elif end < len(data):
                time.sleep(_SECONDS_BETWEEN_WRITES)
            start = end
        if self._drop_after is not None:
            raise Disconnected
