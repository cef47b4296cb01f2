"""The recording of TDS exchanges, which Wireshark's TDS dissector judges."""

from standin import recording

SERVER_PORT = 1433


class Recording(recording.Recording):
    """The summary of each TDS message, but not of the packets before its last."""

    def __init__(self):
        super().__init__(SERVER_PORT, kind_field="tds.type", partial="Not last buffer")
