"""Reply messages and reply data objects, laid out as a DB2-family server lays them out."""

import struct

from .codepoints import CODE_POINTS
from .ddm import ebcdic, obj, padded, u16

# Text in a CCSID, for what the server sends in FD:OCA form.
_CODECS = {1208: "utf-8", 819: "latin-1", 1252: "cp1252", 37: "cp037", 500: "cp500", 1200: "utf-16-be",
           13488: "utf-16-be", 1047: "cp1140", 367: "ascii", 850: "cp850", 1140: "cp1140", 273: "cp273"}


def encode(text, ccsid):
    return text.encode(_CODECS.get(ccsid, "latin-1"), errors="replace")


def message(name, svrcod=8, rdbnam=None, **fields):
    """A reply message by name with its severity and the parameters it may carry."""
    parts = [u16(CODE_POINTS["SVRCOD"], svrcod)]
    if "codpnt" in fields:
        parts.append(u16(CODE_POINTS["CODPNT"], int(fields["codpnt"])))
    if "synerrcd" in fields:
        parts.append(obj(CODE_POINTS["SYNERRCD"], bytes([int(fields["synerrcd"])])))
    if "prccnvcd" in fields:
        parts.append(obj(CODE_POINTS["PRCCNVCD"], bytes([int(fields["prccnvcd"])])))
    if "secchkcd" in fields:
        parts.append(obj(CODE_POINTS["SECCHKCD"], bytes([int(fields["secchkcd"])])))
    if "rscnam" in fields:
        parts.append(obj(CODE_POINTS["RSCNAM"], ebcdic(fields["rscnam"])))
    if rdbnam is not None:
        parts.append(obj(CODE_POINTS["RDBNAM"], padded(rdbnam)))
    if "srvdgn" in fields:
        parts.append(obj(CODE_POINTS["SRVDGN"], ebcdic(fields["srvdgn"])))
    return obj(CODE_POINTS[name], b"".join(parts))


def mgrlvlls(pairs):
    return obj(CODE_POINTS["MGRLVLLS"], b"".join(struct.pack(">HH", manager, level) for manager, level in pairs))


def sqlca(sqlam, numbers, ccsid, sqlcode=0, sqlstate="00000", sqlerrproc="", errd=(0, 0, 0, 0, 0, 0),
          sqlwarn=" " * 11, rdbnam="", tokens=None, extended=True):
    """The SQLCA group of an SQLCARD, an SQLDARD or a row, its numbers through a values.Encoder: at SQLAM 6 and below
    the fixed 18-byte RDB name comes before SQLERRD and there is no SQLDIAGGRP; without `extended` no SQLCAXGRP."""
    fixed = encode(sqlstate, ccsid)[:5].ljust(5, b" ") + encode(sqlerrproc, ccsid)[:8].ljust(8, b" ")
    group = b"\x00" + numbers.integer(sqlcode, 4) + fixed
    if not extended:
        return group + b"\xff" + (b"\xff" if sqlam >= 7 else b"")
    group += b"\x00"
    name = encode(rdbnam, ccsid)
    if sqlam <= 6:
        group += name[:18].ljust(18, encode(" ", ccsid))
    group += b"".join(numbers.integer(value, 4) for value in errd) + encode(sqlwarn, ccsid)[:11].ljust(11, b" ")
    if sqlam >= 7:
        group += struct.pack(">H", len(name)) + name
    text = b"\xff".join(encode(token, ccsid) for token in tokens or [])
    group += struct.pack(">H", 0) + struct.pack(">H", len(text)) + text
    if sqlam >= 7:
        group += b"\xff"
    return group


def sqlcard(sqlam, numbers, ccsid, sqlcode=0, sqlstate="00000", sqlerrproc="", errd=(0, 0, 0, 0, 0, 0),
            sqlwarn=" " * 11, rdbnam="", tokens=None, empty=False):
    """An SQLCARD: with `empty` only the null SQLCA."""
    if empty:
        return obj(CODE_POINTS["SQLCARD"], b"\xff")
    return obj(CODE_POINTS["SQLCARD"], sqlca(sqlam, numbers, ccsid, sqlcode, sqlstate, sqlerrproc, errd, sqlwarn,
                                             rdbnam, tokens))
