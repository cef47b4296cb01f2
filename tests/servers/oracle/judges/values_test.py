"""The stand-in's value codecs against the published byte forms and the real server's row transfers."""

import datetime
import decimal
import os
import re
import struct
import sys
import unittest

sys.path[:0] = [os.path.dirname(__file__), os.path.join(os.path.dirname(__file__), "../..")]

import captures  # noqa: E402
from oracle import values  # noqa: E402
from oracle.wire import Reader  # noqa: E402

D = decimal.Decimal


class Numbers(unittest.TestCase):
    def test_literal_bytes(self):
        for value, wire in ((D("0.1"), "c00b"), (-1, "3e6466"), (-2 ** 31, "3a503635413566"),
                            (0, "80"), (1, "c102"), (100, "c202"), (132, "c20221"), (D("1.5E100"), "f30233"),
                            (D("1E-130"), "8002"), (D("-1E-130"), "7f6466")):
            with self.subTest(value=value):
                self.assertEqual(values.number_bytes(value).hex(), wire)
                self.assertEqual(values.number_value(bytes.fromhex(wire)), D(value))

    def test_round_trip(self):
        nines = D("9." + "9" * 37 + "E125")
        cases = [D(0), D("1E-130"), D("-1E-130"), nines, nines.copy_negate(), D("1" * 38), D("-" + "7" * 38),
                 D("12345678901234567890123456789012345678.9"), D("0.000001"), D(2 ** 63 - 1), D(-2 ** 63),
                 D("123.456"), D("-0.5")]
        for double in (0.1, 1 / 3, -2.5e-100, 5e-130, 9.99999999999999e125, float(2 ** 53), -123456789.125):
            cases.append(D(repr(double)))
        for value in cases:
            with self.subTest(value=value):
                wire = values.number_bytes(value)
                self.assertLessEqual(len(wire), 21)
                self.assertEqual(values.number_value(wire), value)
        self.assertEqual(values.number_value(values.number_bytes(0.1)), D("0.1"))

    def test_forty_digits_are_rounded_to_twenty_pairs(self):
        # 40 digits with an odd exponent need 21 pairs: the last digit rounds half up, a carry raises the exponent.
        self.assertEqual(values.number_value(values.number_bytes(D("1" + "2" * 38 + "5E1"))), D("1" + "2" * 37 + "3E2"))
        self.assertEqual(values.number_value(values.number_bytes(D("9" * 41))), D("1E41"))
        self.assertEqual(len(values.number_bytes(D("-" + "1" * 40))), 21)
        self.assertEqual(values.number_bytes(D("1E-131")), values.ZERO)
        for refused in (D("1E126"), float("nan"), float("inf"), D("-Infinity")):
            with self.subTest(value=refused), self.assertRaises(ValueError):
                values.number_bytes(refused)

    def test_bytes_out_of_the_form_are_refused(self):
        for wire in ("", "c1", "c165", "c100", "3e0166", "3e6467", "3e64", "c10201", "c1" + "02" * 21, "c0010b"):
            with self.subTest(wire=wire), self.assertRaises(ValueError):
                values.number_value(bytes.fromhex(wire))


class Dates(unittest.TestCase):
    def test_time_zone_bytes(self):
        zone = datetime.timezone(datetime.timedelta(hours=5, minutes=30))
        moment = datetime.datetime(2004, 2, 29, 13, 5, 6, 123000, zone)
        wire = values.timestamp_tz_bytes(moment)
        # The time in UTC, then the zone's hours + 20 and minutes + 60.
        self.assertEqual(wire.hex(), "786802" "1d" "08" "24" "07" + struct.pack(">I", 123000000).hex() + "19" "5a")
        self.assertEqual(values.timestamp_tz_text(wire), "2004-02-29 13:05:06.123 +05:30")
        self.assertEqual(values.moment_of(wire), moment)
        west = datetime.datetime(2000, 3, 1, 0, 30, tzinfo=datetime.timezone(-datetime.timedelta(hours=3, minutes=30)))
        self.assertEqual(values.timestamp_tz_text(values.timestamp_tz_bytes(west)), "2000-03-01 00:30:00 -03:30")
        self.assertEqual(values.timestamp_tz_bytes(west)[11:], bytes([17, 30]))

    def test_dates_and_timestamps(self):
        self.assertEqual(values.date_bytes(datetime.datetime(1906, 12, 31, 23, 59, 59)).hex(), "776a0c1f183c3c")
        self.assertEqual(values.date_fields(bytes.fromhex("776a0c1f183c3c")), (1906, 12, 31, 23, 59, 59, 0))
        moment = datetime.datetime(1999, 12, 31, 23, 59, 59, 999999)
        self.assertEqual(len(values.timestamp_bytes(moment)), 11)
        self.assertEqual(values.moment_of(values.timestamp_bytes(moment)), moment)
        self.assertEqual(len(values.timestamp_bytes(moment.replace(microsecond=0))), 7)
        self.assertEqual(values.date_fields(values.timestamp_bytes(moment, 123456789))[6], 123456789)
        # A thirteenth month, a 25th hour, five bytes, and a zone byte with bit 7 set (a region, not an offset).
        for wire in ("776a0d1f183c3c", "776a0c1f193c3c", "776a0c1f18", "7868021d08240700000000995a"):
            with self.subTest(wire=wire), self.assertRaises(ValueError):
                values.moment_of(bytes.fromhex(wire))

    def test_binary_numbers(self):
        self.assertEqual(values.binary_double_bytes(2.0).hex(), "c000000000000000")
        self.assertEqual(values.binary_double_bytes(-2.0).hex(), "3fffffffffffffff")
        self.assertEqual(values.binary_double_value(bytes.fromhex("3fffffffffffffff")), -2.0)
        self.assertEqual(values.binary_float_value(values.binary_float_bytes(-0.5)), -0.5)
        with self.assertRaises(ValueError):
            values.binary_double_value(bytes(4))


def _fixed_rows(payload, columns):
    """The rows of one old-style row transfer: a row header, then messages 7, each value followed by a two-byte
    indicator, as a client of the fixed-width integer forms reads them."""
    r, rows = Reader(payload), []
    assert r.ub1() == 6
    r.take(17, "the row header")
    while r.left() and r.data[r.at] == 7:
        r.ub1()
        rows.append([r.chunked() for _ in range(columns)])
        r.take(2, "the indicator")
    return rows, r


def _status(r):
    """The row count and return code of an old-style status record."""
    assert r.ub1() == 4
    r.take(4)
    count = struct.unpack("<I", r.take(4))[0]
    code = struct.unpack("<H", r.take(2))[0]
    return count, code


class RealRows(unittest.TestCase):
    """The 10g session's SELECTs, their describe information and their rows, read with the stand-in's codecs."""

    def setUp(self):
        if not captures.available(captures.SESSION_10G):
            self.skipTest("the captures are not here")
        segments = captures.segments(captures.SESSION_10G)
        self.exchanges = []
        for at, (from_server, payload) in enumerate(segments):
            if from_server or payload[10:12] != b"\x03\x3e":
                continue
            text = payload[10:]
            start = max(text.lower().find(b"select"), 0)
            sql = text[start:].replace(b"\x00", b"")
            describe = segments[at + 1][1][10:]
            replies = []
            for later_from_server, later in segments[at + 2:]:
                if not later_from_server and later[10:12] == b"\x03\x3e":
                    break
                if later_from_server and later[10:11] == b"\x06":
                    replies.append(later[10:])
            self.exchanges.append((sql, describe, replies))

    def described(self, describe):
        """(type code, name) of a one-column describe: message 8, the counts, then the column's fields."""
        r = Reader(describe)
        self.assertEqual(r.ub1(), 8)
        r.take(4, "the counts")
        kind = r.ub1()
        body = describe[r.at:]
        for length in range(1, 31):
            marker = struct.pack("<H", length) + bytes([length])
            at = body.find(marker)
            # The counted bytes hold the name and, in this old layout, one byte more that is not read here.
            name = re.match(rb"[A-Za-z0-9_$#']+", body[at + 3:at + 3 + length]) if at > 0 else None
            if name and len(name.group()) == length - 1:
                return kind, name.group().decode()
        self.fail(f"no column name in {describe.hex()}")

    def test_rows_decode_to_what_the_selects_returned(self):
        found = {}
        for sql, describe, replies in self.exchanges:
            if describe[:1] != b"\x08":
                continue
            kind, name = self.described(describe)
            rows, total, code = [], None, None
            for reply in replies:
                got, r = _fixed_rows(reply, 1)
                rows += [row[0] for row in got]
                while r.left() and r.data[r.at] != 4:
                    r.at += 1  # the return parameters between the rows and the status
                if r.left():
                    total, code = _status(r)
            found.setdefault(name, (kind, rows, total, code))
        # SID is a NUMBER: the session's number, as the logon gave it.
        kind, rows, _, _ = found["SID"]
        self.assertEqual(kind, 2)
        self.assertEqual([values.number_value(row) for row in rows], [132])
        self.assertEqual(values.number_bytes(132), rows[0])
        # The texts are VARCHAR2 (CHAR for a literal) in the database character set.
        self.assertEqual(found["VERSION"][:2], (1, [b"10.2.0.1.0"]))
        self.assertEqual(found["OBJECT_NAME"][1], [b"DBMS_DEBUG"])
        users = found["USERNAME"][1]
        self.assertEqual(users, sorted(users))
        self.assertIn(b"SYSTEM", users)
        self.assertEqual(found["USERNAME"][2:], (8, 1403))
        kind, rows, total, code = found["IS_VISIBLE"]
        self.assertEqual((kind, set(rows), len(rows), total, code), (1, {b"1"}, 71, 71, 1403))
        # A literal's column is a CHAR, named by the server after the literal, its quotes doubled.
        self.assertEqual(found["''X''"][:2], (96, [b"x"]))
        self.assertEqual(found["XML"][0], 8)  # a LONG


if __name__ == "__main__":
    unittest.main()
