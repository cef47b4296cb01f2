"""Collations: their names, their five bytes on the wire and their code pages."""

import codecs
import re
import struct
from collections import namedtuple

from ..errors import ProtocolViolation, error

_IGNORE_CASE, _IGNORE_ACCENT, _IGNORE_KANA_AND_WIDTH, _BINARY, _BINARY2 = 0x01, 0x02, 0x0C, 0x10, 0x20
_US_ENGLISH = 0x0409

# Name: locale id, code page.
_WINDOWS = {
    "latin1_general": (0x0409, 1252), "french": (0x040C, 1252), "modern_spanish": (0x0C0A, 1252),
    "finnish_swedish": (0x040B, 1252), "polish": (0x0415, 1250), "czech": (0x0405, 1250), "hungarian": (0x040E, 1250),
    "serbian_latin": (0x081A, 1250), "bosnian_latin": (0x141A, 1250), "turkmen": (0x0442, 1250),
    "cyrillic_general": (0x0419, 1251), "ukrainian": (0x0422, 1251), "greek": (0x0408, 1253),
    "turkish": (0x041F, 1254), "hebrew": (0x040D, 1255), "arabic": (0x0401, 1256), "lithuanian": (0x0427, 1257),
    "vietnamese": (0x042A, 1258), "thai": (0x041E, 874), "japanese": (0x0411, 932), "chinese_prc": (0x0804, 936),
    "korean_wansung": (0x0412, 949), "chinese_taiwan_stroke": (0x0404, 950),
    "chinese_traditional_pinyin": (0x1404, 950),
}

# Code page: sort ids of its case-sensitive and its case-insensitive SQL collation.
_SQL_SORT_IDS = {437: (31, 32), 850: (41, 42), 1252: (51, 52), 1250: (81, 82), 1251: (105, 106), 1253: (113, 114),
                 1254: (129, 130), 1255: (137, 138), 1256: (145, 146), 1257: (153, 154)}

# First and last sort id, code page.
_SORT_ID_RANGES = [(30, 34, 437), (40, 49, 850), (50, 54, 1252), (55, 61, 850), (71, 75, 1252), (80, 98, 1250),
                   (104, 108, 1251), (112, 124, 1253), (128, 130, 1254), (136, 138, 1255), (144, 146, 1256),
                   (152, 160, 1257), (183, 186, 1252), (192, 193, 932), (194, 195, 949), (196, 197, 950),
                   (198, 199, 936), (200, 200, 932), (201, 201, 949), (202, 202, 950), (203, 203, 936),
                   (204, 206, 874), (210, 217, 1252)]


def _like_windows(fault):
    """Windows maps the gaps of a code page to the control characters of the same number, and the rest to '?'."""
    if isinstance(fault, UnicodeDecodeError):
        byte = fault.object[fault.start]
        return chr(byte) if 0x80 <= byte < 0xA0 else "?", fault.start + 1
    code = ord(fault.object[fault.start])
    return bytes([code]) if 0x80 <= code < 0xA0 else "??" if code > 0xFFFF else "?", fault.start + 1


codecs.register_error("like_windows", _like_windows)


class Collation(namedtuple("Collation", "name info sort_id code_page")):
    """`info` holds the locale id, the flags and the version."""

    def wire(self):
        return struct.pack("<IB", self.info, self.sort_id)

    @property
    def ignores_case(self):
        return bool(self.info >> 20 & _IGNORE_CASE)

    def encode(self, text):
        return text.encode(f"cp{self.code_page}", "like_windows")

    def decode(self, data):
        return data.decode(f"cp{self.code_page}", "like_windows")


def collation_named(name):
    parts = re.fullmatch(r"(\w+?)(_90|_100)?_(bin2?|c[is]_a[is])(_sc)?", name.lower())
    if not parts:
        raise error(448, name)
    base, version, style = parts[1], {None: 0, "_90": 1, "_100": 2}[parts[2]], parts[3]
    flags = {"bin": _BINARY, "bin2": _BINARY2}.get(style) or (
        _IGNORE_KANA_AND_WIDTH | _IGNORE_CASE * ("ci" in style) | _IGNORE_ACCENT * ("ai" in style))
    if sql := re.fullmatch(r"sql_latin1_general_cp(\d+)", base):
        code_page = 1252 if sql[1] == "1" else int(sql[1])
        if code_page in _SQL_SORT_IDS:
            return Collation(name, _US_ENGLISH | flags << 20, _SQL_SORT_IDS[code_page]["ci" in style], code_page)
    if base not in _WINDOWS:
        raise error(448, name)
    locale, code_page = _WINDOWS[base]
    return Collation(name, locale | flags << 20 | version << 28, 0, code_page)


def collation_from_wire(data, default):
    """Five zero bytes stand for the database's collation."""
    info, sort_id = struct.unpack("<IB", data)
    if data == default.wire() or not (info or sort_id):
        return default
    if sort_id:
        pages = [page for first, last, page in _SORT_ID_RANGES if first <= sort_id <= last]
    else:
        pages = [page for locale, page in _WINDOWS.values() if locale == info & 0xFFFF]
    if not pages:
        raise ProtocolViolation(f"unknown collation {data.hex()}")
    return Collation(data.hex(), info, sort_id, pages[0])


DEFAULT_COLLATION = collation_named("SQL_Latin1_General_CP1_CI_AS")
