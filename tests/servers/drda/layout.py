"""The layout of reply objects, for comparing one server's replies with another's."""

import struct

from . import ddm
from .codepoints import CODE_POINTS as CP
from .codepoints import name as cp_name

# Parameters whose value has one size whatever it says.
FIXED = {"SVRCOD", "SECCHKCD", "SECMEC", "ENCALG", "CCSIDSBC", "CCSIDDBC", "CCSIDMBC", "CCSIDXML", "UOWDSP",
         "RDBACCCL", "MGRLVLLS"}
NESTED = {"TYPDEFOVR"}


def parameters(payload):
    """The parameters of a reply message or reply data object, each as NAME, NAME(size) for a fixed one, or
    NAME[...] for one with parameters of its own."""
    shown = []
    for code_point, value in ddm.split_objects(payload):
        name = cp_name(code_point)
        if name in NESTED:
            shown.append(f"{name}[{' '.join(parameters(value))}]")
        elif name in FIXED:
            shown.append(f"{name}({len(value)})")
        else:
            shown.append(name)
    return shown


def sqlcard(payload, sqlam, little):
    """The fields of an SQLCARD as a list of kinds, read strictly to its end; ValueError when it does not fit."""
    fields, at = [], 0
    order = "<" if little else ">"

    def take(size):
        nonlocal at
        if at + size > len(payload):
            raise ValueError(f"SQLCARD ends at {len(payload)} where {at + size} bytes were due")
        at += size
        return payload[at - size:at]

    def varying(kind):
        (length,) = struct.unpack(">H", take(2))
        take(length)
        fields.append(kind)

    if take(1) == b"\xff":
        fields.append("no SQLCA")
    else:
        struct.unpack(order + "i", take(4))
        take(5)
        take(8)
        fields += ["SQLCODE", "SQLSTATE", "SQLERRPROC"]
        if take(1) == b"\xff":
            fields.append("no SQLCAXGRP")
        else:
            if sqlam <= 6:
                take(18)
                fields.append("SQLRDBNAME(18)")
            take(24)
            take(11)
            fields += ["SQLERRD", "SQLWARN"]
            if sqlam >= 7:
                varying("SQLRDBNAME")
            varying("SQLERRMSG_m")
            varying("SQLERRMSG_s")
        if sqlam >= 7:
            fields.append("SQLDIAGGRP" if take(1) == b"\x00" else "no SQLDIAGGRP")
    if at != len(payload):
        raise ValueError(f"{len(payload) - at} bytes behind the SQLCARD")
    return fields


class _Reader:
    def __init__(self, payload, little):
        self.payload, self.at, self.order = payload, 0, "<" if little else ">"

    def take(self, size):
        if self.at + size > len(self.payload):
            raise ValueError(f"the object ends at {len(self.payload)} where {self.at + size} bytes were due")
        self.at += size
        return self.payload[self.at - size:self.at]

    def number(self, size):
        return int.from_bytes(self.take(size), "little" if self.order == "<" else "big", signed=True)

    def string(self):
        (length,) = struct.unpack(">h", self.take(2))
        return self.take(max(length, 0))


def sqlda(payload, sqlam, little, with_sqlca=True):
    """The groups of an SQLDARD (or, without its SQLCA, an SQLCINRD from SQLAM 7) as a list of kinds, each column
    as "TYPE/LENGTH NAME"; read strictly to its end, ValueError when it does not fit."""
    reader, fields = _Reader(payload, little), []
    if with_sqlca:
        # The SQLCA group as an SQLCARD lays it out: find its end by reading it.
        rest = _sqlca_end(payload, sqlam, little)
        fields += sqlcard(payload[:rest], sqlam, little)
        reader.at = rest
    if sqlam >= 7:
        if reader.take(1) == b"\xff":
            fields.append("no SQLDHGRP")
        else:
            reader.take(14 if sqlam >= 9 else 12)
            for _ in range(5 if sqlam >= 10 else 3):
                reader.string()
            fields.append("SQLDHGRP")
    count = reader.number(2)
    for index in range(count):
        reader.number(2), reader.number(2)
        length = reader.number(8 if sqlam >= 6 else 4)
        sql_type = reader.number(2)
        reader.take(2)
        if sqlam > 8:
            reader.take(8)
        name = ""
        if sqlam >= 7:
            if reader.take(1) != b"\xff":
                reader.take(2)
                name = (reader.string() + reader.string()).decode("latin-1")
                for _ in range(4):
                    reader.string()
                if reader.take(1) != b"\xff":
                    reader.take(4)
                    for _ in range(7 if sqlam >= 10 else 5):
                        reader.string()
                if reader.take(1) != b"\xff":
                    reader.take(12 if sqlam >= 9 else 8)
                    for _ in range(11 if sqlam >= 10 else 9):
                        reader.string()
        else:
            name = (reader.string() + reader.string()).decode("latin-1")
            for _ in range(4):
                reader.string()
            if sqlam == 6 and reader.take(1) != b"\xff":
                reader.string(), reader.string()
        fields.append(f"{sql_type}/{length} {name}" if name else f"{sql_type}/{length}")
    if reader.at != len(payload):
        raise ValueError(f"{len(payload) - reader.at} bytes behind the SQLDA")
    return fields


def _sqlca_end(payload, sqlam, little):
    """Where the SQLCA group at the head of `payload` ends."""
    reader = _Reader(payload, little)
    if reader.take(1) == b"\xff":
        return reader.at
    reader.take(17)
    if reader.take(1) != b"\xff":
        if sqlam <= 6:
            reader.take(18)
        reader.take(35)
        if sqlam >= 7:
            reader.string()
        reader.string(), reader.string()
    if sqlam >= 7:
        reader.take(1)
    return reader.at


def sqldtard(payload, sqlam, little):
    """An SQLDTARD: its FDODSC as it stands and its FDODTA as the SQLCA's kinds and the row's bytes."""
    shown = []
    for code_point, value in ddm.split_objects(payload):
        if cp_name(code_point) == "FDODTA":
            end = _sqlca_end(value, sqlam, little)
            shown.append(("FDODTA", tuple(sqlcard(value[:end], sqlam, little)), value[end:].hex()))
        else:
            shown.append((cp_name(code_point), value.hex()))
    return shown


def numbers_little(type_definition):
    return type_definition in ("QTDSQLX86", "QTDSQLVAX")


__all__ = ["parameters", "sqlcard", "sqlda", "sqldtard", "numbers_little", "CP"]
