"""TTC replies: the status record, end of call, errors and the logon's key/value pairs."""

from .wire import COMPRESSED, Writer

PAD = 3
RETURN_PARAMETERS, STATUS, END_OF_CALL, WARNING = 8, 4, 9, 15

ERROR_TEXTS = {
    900: "ORA-00900: invalid SQL statement",
    1013: "ORA-01013: user requested cancel of current operation",
    1403: "ORA-01403: no data found",
    1017: "ORA-01017: invalid username/password; logon denied",
    3115: "ORA-03115: unsupported network datatype or representation",
    3120: "ORA-03120: two-task conversion routine: integer overflow",
    38802: "ORA-38802: edition does not exist",
    28002: "ORA-28002: the password will expire within 7 days",
    942: "ORA-00942: table or view does not exist",
    1008: "ORA-01008: not all variables bound",
    2019: "ORA-02019: connection description for remote database not found",
    26085: "ORA-26085: direct path operation must start its own transaction",
}


class Peer:
    """What the client has learnt from the server, which decides how replies are laid out."""

    def __init__(self):
        self.version_number = 81000  # until the client has asked
        self.extended_status = False
        self.chunked = False
        self.always_extended = False
        # The sequence number of the call being answered, which a 10.2 server's status record repeats.
        self.sequence = 0
        self.echoes_sequence = False
        # The number that begins a status record and follows an end of call on servers from 10 on: the recorded
        # 10.2 server sends 1 there, and 5 from its client's commit up to the logoff.
        self.call_value = 0
        # How the client draws its numbers (wire.COMPRESSED, or at full width in a byte order).
        self.integers = COMPRESSED
        # The session's character set, in which the server sends its texts (error messages among them).
        self.text_codec = "utf-8"


def status(peer, error=0, text=None, row_count=0, cursor=0, kind=0, warning_flags=0, executed=0, error_offset=0):
    """The status record that ends a call. `executed` is the last number behind the ROWID, which the recorded 10.2
    server set to 1 in the records of calls on cursors from the session's first execute on; `error_offset` is where
    in the statement's text the error lies."""
    w = Writer(peer.integers).ub1(STATUS)
    if peer.extended_status:
        w.n4(0)
    if peer.version_number >= 100000:
        w.n4(peer.call_value)
    w.n4(row_count).n2(error).n2(0).n2(0).n2(cursor).n2(error_offset).ub1(kind).ub1(0).ub1(0).ub1(0).ub1(0)
    w.ub1(warning_flags)
    w.n4(0).n2(0).ub1(0).n4(0).n2(0)  # no ROWID
    w.n4(0).ub1(0).ub1(peer.sequence if peer.echoes_sequence else 0).n2(0).n4(executed)
    w.n4(0).n4(0).ub1(0).n2(0)
    if peer.integers is not COMPRESSED:
        w.raw(bytes(3))  # three zero bytes more before the text, as the recorded 10.2 server sends at full width
    if peer.always_extended:
        w.n4(error).n4(row_count)  # two numbers more: the error number again, and the row count
    if error:
        message = (text or ERROR_TEXTS.get(error) or f"ORA-{error:05d}: error").encode(peer.text_codec,
                                                                                       "replace") + b"\n"
        w.chunked(message)
    return w.bytes()


def end_of_call(peer):
    w = Writer(peer.integers).ub1(END_OF_CALL)
    if peer.version_number >= 100000:
        w.n4(peer.call_value)
    return w.bytes()


def logon_pairs(peer, pairs):
    """Return parameters of a logon call: (key, value, flags) with lengths as the client reads them."""
    w = Writer(peer.integers).ub1(RETURN_PARAMETERS).n2(len(pairs))
    for key, value, flags in pairs:
        w.n4(len(key)).chunked(key)
        w.n4(len(value))
        if value:
            w.chunked(value)
        w.n4(flags)
    return w.bytes()
