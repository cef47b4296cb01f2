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


def numbers_little(type_definition):
    return type_definition in ("QTDSQLX86", "QTDSQLVAX")


__all__ = ["parameters", "sqlcard", "numbers_little", "CP"]
