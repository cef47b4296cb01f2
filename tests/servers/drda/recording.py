"""The recording of DRDA exchanges, which Wireshark's DRDA dissector judges."""

from standin import recording

SERVER_PORT = 50000
# The dissector shows every parameter as text too, and warns of this wherever the bytes hold a zero: on the real
# server's capture as much as here. It is no fault of the exchange.
_TEXT_ARTEFACT = "Trailing stray characters"


class Recording(recording.Recording):
    """The code points that the dissector names in each frame, which it reassembles across segments."""

    def __init__(self):
        super().__init__(SERVER_PORT, options=("-o", "tcp.desegment_tcp_streams:TRUE"), harmless=(_TEXT_ARTEFACT,))
