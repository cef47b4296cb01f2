"""The recording of TNS exchanges, which Wireshark's TNS dissector judges."""

from standin import recording

SERVER_PORT = 1521


class Recording(recording.Recording):
    """The summary of each TNS packet."""

    def __init__(self):
        super().__init__(SERVER_PORT, options=("-d", f"tcp.port=={SERVER_PORT},tns"))
