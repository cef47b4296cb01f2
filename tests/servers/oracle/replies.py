"""TTC replies: the status record, end of call, errors and the logon's key/value pairs."""

from .wire import Writer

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
        # The session's character set, in which the server sends its texts (error messages among them).
        self.text_codec = "utf-8"


def status(peer, error=0, text=None, row_count=0, cursor=0, kind=0, warning_flags=0):
    """The status record that ends a call."""
    w = Writer().ub1(STATUS)
    if peer.extended_status:
        w.var(0)
    if peer.version_number >= 100000:
        w.var(0)
    w.var(row_count).var(error).var(0).var(0).var(cursor).var(0).ub1(kind).ub1(0).ub1(0).ub1(0).ub1(0)
    w.ub1(warning_flags)
    w.var(0).var(0).ub1(0).var(0).var(0)  # no ROWID
    w.var(0).ub1(0).ub1(peer.sequence if peer.echoes_sequence else 0).var(0).var(0)
    w.var(0).var(0).ub1(0).var(0)
    if peer.always_extended:
        w.var(error).var(row_count)  # two numbers more: the error number again, and the row count
    if error:
        message = (text or ERROR_TEXTS.get(error) or f"ORA-{error:05d}: error").encode(peer.text_codec,
                                                                                       "replace") + b"\n"
        w.chunked(message)
    return w.bytes()


def end_of_call(peer):
    w = Writer().ub1(END_OF_CALL)
    if peer.version_number >= 100000:
        w.var(0)
    return w.bytes()


def logon_pairs(peer, pairs):
    """Return parameters of a logon call: (key, value, flags) with lengths as the client reads them."""
    w = Writer().ub1(RETURN_PARAMETERS).var(len(pairs))
    for key, value, flags in pairs:
        w.var(len(key)).chunked(key)
        w.var(len(value))
        if value:
            w.chunked(value)
        w.var(flags)
    return w.bytes()
