"""Replies that a test has laid down in advance."""

import threading
import time

from .errors import Disconnected
from .wire.channel import HEADER

# Long enough for the client to read what came before the cut.
_SECONDS_BETWEEN_WRITES = 0.002


class Script:
    """tests/harness/sql_server.h describes the arguments."""

    def __init__(self, match="", times=1, tokens=None, wire=None, packet_cuts=(), packet_data=0, write_cuts=(),
                 delay=0, pause_after=None, drop_after=None, pause_after_rows=None):
        self.match, self.times = match, times
        self.resumed = threading.Event()
        self._tokens, self._wire = tokens, wire
        self._packet_cuts, self._packet_data, self._write_cuts = packet_cuts, packet_data, write_cuts
        self._delay, self._pause_after, self._drop_after = delay, pause_after, drop_after
        self._pause_after_rows = pause_after_rows

    @property
    def replaces_reply(self):
        return self._tokens is not None or self._wire is not None

    def play(self, channel, true_reply, row_ends=()):
        """`row_ends` are the offsets in the true reply at which its rows end."""
        data, pause = self._wire, self._pause_after
        if data is None:
            payload = true_reply if self._tokens is None else self._tokens
            cuts = list(self._packet_cuts)
            row_pause = self._row_pause(row_ends if self._tokens is None else ())
            if row_pause is not None:
                cuts.append(row_pause)
            data = channel.packets(payload, cuts=cuts, most=self._packet_data)
            if row_pause is not None:
                at_row = self._wire_offset(channel, payload, cuts, row_pause)
                pause = at_row if pause is None else min(pause, at_row)
        channel.sleep(self._delay / 1000)
        data = data[:self._drop_after]
        pause = None if pause is None else min(pause, len(data))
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

    def _row_pause(self, row_ends):
        """The offset in the payload at which the rows before the pause end; none when no row would follow it."""
        count = self._pause_after_rows
        return row_ends[count - 1] if count and count < len(row_ends) else None

    def _wire_offset(self, channel, payload, cuts, offset):
        """Where the payload's offset falls in its packets, which `channel.packets` makes."""
        most = self._packet_data or channel.packet_size - HEADER.size
        bounds = [0, *sorted(cut for cut in cuts if cut <= len(payload)), len(payload)]
        wire = 0
        for start, end in zip(bounds, bounds[1:]):
            for at in range(start, max(end, start + 1), most):
                if at >= offset:
                    return wire
                wire += HEADER.size + min(at + most, end) - at
        return wire
