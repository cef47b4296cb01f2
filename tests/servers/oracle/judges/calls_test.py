"""The statement calls beyond the plain query: describe, the 0x47 execute, binds in and out, REF CURSORs, every
answered type on the wire, and the faulty replies that a client must refuse."""

import datetime
import decimal
import json
import os
import sys
import tempfile
import unittest

sys.path[:0] = [os.path.dirname(__file__), os.path.join(os.path.dirname(__file__), "../..")]

from statements_test import Session, StandInTest  # noqa: E402
from oracle import columns, dual, lobs, statements, values  # noqa: E402
from oracle.server import Server  # noqa: E402
from oracle.statements import Answer, Column, Raw, Rowid  # noqa: E402
from oracle.wire import Reader, Writer  # noqa: E402

D = decimal.Decimal
UTC = datetime.timezone.utc
INDIA = datetime.timezone(datetime.timedelta(hours=5, minutes=30))


def description(kind, size, form=1, type_id=b"", version=90000):
    """A bind or define description as a client sends it."""
    w = Writer().ub1(kind).ub1(3).ub1(0).ub1(0).var(size).var(0).var(0x10).var(len(type_id))
    if type_id:
        w.chunked(type_id)
    w.var(0).var(873 if form == 1 else 2000).ub1(form)
    if version >= 90000:
        w.var(0)
    return w.bytes()


def chunked_value(data):
    """A bound value: short values with their length byte, from 253 bytes on 0xFE, chunks of 255 and 0."""
    if len(data) <= 252:
        return bytes([len(data)]) + data
    out = b"\xfe"
    for at in range(0, len(data), 255):
        out += bytes([len(data[at:at + 255])]) + data[at:at + 255]
    return out + b"\0"


def object_value(payload):
    """An object (XMLType) value as a client binds it: the short image up to 237 bytes of payload, then the long."""
    n = len(payload)
    if n <= 237:
        image = bytes([0x85, 0x01, n + 8]) + bytes.fromhex("0100000004") + payload
        return bytes(4) + bytes([1, n + 8]) + b"\x01\x01" + bytes([len(image)]) + image
    image = b"\x85\x01\xfe" + (n + 12).to_bytes(4, "big") + bytes.fromhex("0100000004") + payload
    size = (n + 12).to_bytes(4, "big").lstrip(b"\0")
    return bytes(4) + bytes([len(size)]) + size + b"\x01\x01" + chunked_value(image)


NULL_OBJECT = bytes.fromhex("00000000000101")


class Calls(Session):
    """A client of the stand-in that also binds, describes and calls 0x47."""

    def execute_binds(self, sql, rows, binds, values_rows, cursor=0, fetch=False, describe=False, plsql=False,
                      send_descriptions=True):
        options = (0 if plsql else 0x8000) | (0x0001 if sql else 0) | 0x0020 | (0x0040 if fetch else 0)
        if binds and send_descriptions:
            options |= 0x0008
        if plsql and binds:
            options |= 0x0400
        w = Writer().var(options).var(cursor)
        text = sql.encode() if sql else b""
        w.ub1(1 if sql else 0).var(len(text))
        w.raw(bytes.fromhex("01010d00000000027ff8" if plsql else "01010d00000000047fffffff"))
        if binds and send_descriptions:
            w.ub1(1).var(len(binds))
        else:
            w.ub1(0).var(0)
        w.raw(self.zero_block())
        if sql:
            (w.chunked(text) if self.client.chunked else w.raw(text)).var(1)
        else:
            w.ub1(0)
        w.var(rows).raw(bytes.fromhex("000000000001010000000000") if describe else bytes(11))
        if send_descriptions:
            for bind in binds:
                w.raw(description(*bind, version=self.version))
        for row in values_rows:
            w.ub1(7).raw(b"".join(row))
        return self.client.call(0x5E, w.bytes())

    def body_0x47(self, options, cursor, sql, rows, defines=(), binds=(), values_rows=()):
        w = Writer().var(options).var(cursor)
        text = sql.encode() if sql else b""
        w.ub1(1 if text else 0).var(len(text)).raw(b"\0\0").raw(bytes.fromhex("01010701010200"))
        for entries in (defines, binds):
            w.ub1(1 if entries else 0).var(len(entries))
        if text:
            w.chunked(text) if self.client.chunked else w.raw(text)
        w.raw(b"\x01\x01").var(rows).raw(bytes(5))
        for entry in (*defines, *binds):
            w.raw(description(*entry, version=self.version))
        for row in values_rows:
            w.ub1(7).raw(b"".join(row))
        return w.bytes()

    def value(self, r, column):
        """Every answered type, with the trailer of the call's form."""
        kind = column["type"]
        if kind == columns.ROWID:
            if not r.ub1():
                self.indicator(r, True)
                return None
            got = Rowid(r.ub4v(), r.ub2v(), r.ub1(), r.ub4v(), r.ub2v())
            self.indicator(r, False)
            return got
        if kind == columns.OBJECT:
            # The type's reference, three bytes, the image's length, two bytes, then the image.
            if r.sb2v() > 0:
                r.chunked()
            r.take(3)
            length = r.sb4v()
            r.take(2)
            image = r.chunked() if length > 0 else None
            self.indicator(r, image is None)
            return image
        if kind == columns.UROWID:
            count = r.ub2v()
            data = r.chunked() if count else b""
            if self.form == 0x47:
                r.sb2v()
            return data or None
        if kind in columns.LOBS and not column.get("inline"):
            if not r.sb2v():
                self.indicator(r, True)
                return None
            locator = r.chunked()
            self.indicator(r, False)
            return ("locator", locator)
        if kind in columns.CURSORS and self.form == 0x5E:
            r.ub1(), r.ub4v()
            described = self.describe(r)
            number = r.sb2v()
            r.sb2v()
            return ("cursor", number, described)
        data = r.chunked()
        long_kind = kind in columns.LONGS or kind in columns.LOBS
        self.indicator(r, not data, long_kind)
        if not data:
            return None
        if kind in columns.CURSORS:
            return ("cursor", Reader(data).sb2v(), None)
        return self.decoded(column, data)

    form = 0x5E

    def indicator(self, r, null, long_kind=False):
        if self.form == 0x47:
            self.expect_equal(r.sb2v(), -1 if null else 0)
        elif self.version < 92000:
            self.expect_equal(r.sb2v(), -1 if null else 0)
            r.sb4v()
        elif long_kind:
            # A LONG of this call form, NULL or not, has two numbers behind it.
            r.sb2v(), r.sb4v()

    @staticmethod
    def expect_equal(got, wanted):
        if got != wanted:
            raise AssertionError(f"{got}, not {wanted}")

    def rows_0x47(self, message, described):
        """A 0x47 reply: the row header, rows with their indicators, the status."""
        self.columns, self.form = described, 0x47
        try:
            return self.reply(message)
        finally:
            self.form = 0x5E


def bind_rows(server, keep=None):
    """(binds, values, forms) of each execute; `keep` receives the fields of the last."""
    found = []
    for r in server.take_requests():
        if r.kind == "call" and r.text == "execute":
            found.append((r.fields.get("binds"), json.loads(r.fields.get("values", "[]")),
                          json.loads(r.fields.get("forms", "[]"))))
            if keep is not None:
                keep.clear()
                keep.update(r.fields)
    return found


class Describe(StandInTest):
    def test_describe_by_text_and_by_cursor(self):
        for profile in ("11g", "10.1"):
            with self.subTest(profile=profile):
                server = self.server(profile=profile)
                table = statements.answers(server)
                table.set("SELECT A, B FROM T", Answer([Column("A", statements.NUMBER, precision=5),
                                                        Column("B", statements.VARCHAR2, 20)], [(1, "x")]))
                session = Calls(self, server)
                text = b"SELECT A, B FROM T"
                body = Writer().ub1(7).ub1(0).ub1(1).var(len(text)).raw(bytes.fromhex("01020101"))
                body = (body.chunked(text) if session.client.chunked else body.raw(text)).bytes()
                r = Reader(session.client.call(0x62, body))
                self.assertEqual(r.ub1(), 8)
                # The describe call's form: no byte after the count and no trailer.
                got = session.describe_plain(r)
                self.assertEqual([(c["name"], c["type"], c["precision"]) for c in got],
                                 [("A", 2, 5), ("B", 1, 0)])
                self.assertEqual(r.ub1(), 4)
                self.assertEqual(session.status(r)["code"], 0)
                r.end()
                # By cursor: the cursor must hold a parsed text.
                cursor = session.execute("SELECT A, B FROM T", 1)["status cursor"]
                r = Reader(session.client.call(0x62, Writer().ub1(7).var(cursor).raw(bytes.fromhex("000001020101"))
                                               .bytes()))
                self.assertEqual((r.ub1(), r.ub2v()), (8, 2))
                missing = Reader(session.client.call(0x62, Writer().ub1(7).var(99).raw(
                    bytes.fromhex("000001020101")).bytes()))
                self.assertEqual((missing.ub1(), session.status(missing)["code"]), (4, 1001))
                calls = [(q.text, q.fields.get("sql"), q.fields.get("cursor")) for q in server.take_requests()
                         if q.kind == "call" and q.text == "describe"]
                self.assertEqual(calls, [("describe", "SELECT A, B FROM T", 0), ("describe", None, cursor),
                                         ("describe", None, 99)])


def _describe_plain(self, r):
    """The describe information of the describe call: the count and the columns, nothing more."""
    return [self.described_column(r) for _ in range(r.ub2v())]


Calls.describe_plain = _describe_plain

KINDS = [Column("N", statements.NUMBER), Column("D", statements.DATE), Column("T", statements.TIMESTAMP),
         Column("Z", statements.TIMESTAMP_TZ), Column("L", statements.TIMESTAMP_LTZ),
         Column("YM", statements.INTERVAL_YM), Column("DS", statements.INTERVAL_DS),
         Column("F", statements.BINARY_FLOAT), Column("B", statements.BINARY_DOUBLE), Column("R", statements.RAW, 8),
         Column("ID", statements.ROWID), Column("U", statements.UROWID), Column("C", statements.CHAR, 6),
         Column("V", statements.VARCHAR2, 30), Column("NV", statements.VARCHAR2, 30, form=2),
         Column("LG", statements.LONG), Column("LR", statements.LONG_RAW)]
KIND_ROWS = [
    (D("-12.5"), datetime.datetime(2004, 2, 29, 7, 35, 6), datetime.datetime(1999, 12, 31, 23, 59, 59, 999999),
     datetime.datetime(2004, 2, 29, 13, 5, 6, 123000, INDIA), datetime.datetime(2001, 1, 1),
     -14, datetime.timedelta(days=-3, hours=-4, seconds=-5), 1.5, -2.0, b"\x00\xff",
     Rowid(0x11223344, 7, 0, 0x99, 3), b"\x01" * 300, "ab    ", "Zoë 😀", "Ωmega 😀", "L" * 1000, b"\x07" * 700),
    (None,) * 17,
]


class RawNumbers(Calls):
    """A client that keeps the NUMBER bytes of rows and outputs as they came, in hexadecimal."""

    def decoded(self, column, data):
        return bytes(data).hex() if column["type"] == statements.NUMBER else super().decoded(column, data)


# Long NUMBERs by hand: (the value, its shortest text, its bytes). Twenty pairs carry 40 digits; at the ends of the
# range stand 9.99...E125 (exponent byte FF, twenty pairs of 99) and 1E-130 (exponent byte 80, whose first pair 01
# leaves room for 39 digits).
FORTY = "0." + "1234567890" * 3 + "1234567891"
LONG_NUMBERS = [
    ("12345678901234567890123456789012345678", "12345678901234567890123456789012345678",
     "d3" + "0d23394f5b" * 3 + "0d23394f"),
    (FORTY, FORTY, "c0" + "0d23394f5b" * 3 + "0d23394f5c"),
    ("-" + FORTY, "-" + FORTY, "3f" + "59432d170b" * 3 + "59432d170a"),
    ("9." + "9" * 39 + "E125", "9." + "9" * 39 + "E+125", "ff" + "64" * 20),
    ("-9." + "9" * 39 + "E125", "-9." + "9" * 39 + "E+125", "00" + "02" * 20),
    ("1E-130", "1E-130", "8002"),
    ("-1E-130", "-1E-130", "7f6466"),
    ("1." + "0" * 37 + "1E-130", "1." + "0" * 37 + "1E-130", "8002" + "01" * 18 + "02"),
]
# Values of more digits than a NUMBER carries, rounded half up at the 40th digit when the server sends them.
ROUNDED_NUMBERS = [
    (FORTY[:-1] + "05", "c0" + "0d23394f5b" * 3 + "0d23394f5c"),
    (FORTY[:-1] + "049", "c0" + "0d23394f5b" * 3 + "0d23394f5b"),
    ("1" + "2" * 38 + "5E1", "d502" + "17" * 18 + "18"),  # an even first power of ten: the first pair holds one digit
    ("9" * 41, "d50b"),  # the carry runs through every pair and raises the exponent
]


class LongNumbers(StandInTest):
    def test_every_digit_of_a_long_number_crosses_both_ways(self):
        server = self.server()
        sql = "BEGIN N(:1, :2); END;"
        for value, text, wire in LONG_NUMBERS:
            with self.subTest(value=value):
                # From the client: the request notes the value with all its digits, the bytes as they came.
                statements.answers(server).set(sql, Answer(outputs={2: D(value)}, row_count=1))
                session = RawNumbers(self, server)
                data = bytes.fromhex(wire)
                message = session.execute_binds(sql, 1, [(2, 22), (2, 22)], [[bytes([len(data)]) + data, b"\x00"]],
                                                plsql=True)
                fields = {}
                (_, decoded, forms), = bind_rows(server, fields)
                self.assertEqual(decoded, [[text, None]])
                self.assertEqual((forms[0][0], fields["value.1.1"]), (f"{len(data):02x}" + wire, text))
                # From the server: the output and a row carry the same bytes.
                r = Reader(message)
                while r.ub1() != 7:
                    pass
                self.assertEqual(r.chunked().hex(), wire)
                statements.answers(server).set("SELECT N FROM T", Answer([Column("N", statements.NUMBER)],
                                                                         [(D(value),), (text,)]))
                got = session.execute("SELECT N FROM T", 5)
                self.assertEqual(got["rows"], [(wire,), (wire,)])
                bind_rows(server)
                self.assertEqual(columns.text_of(values.number_value(data)), text)

    def test_more_than_forty_digits_round_half_up_at_the_fortieth(self):
        server = self.server()
        rows = [(D(value),) for value, _ in ROUNDED_NUMBERS]
        statements.answers(server).set("SELECT N FROM T", Answer([Column("N", statements.NUMBER)], rows))
        got = RawNumbers(self, server).execute("SELECT N FROM T", len(rows) + 1)
        self.assertEqual(got["rows"], [(wire,) for _, wire in ROUNDED_NUMBERS])
        # The answers as the server notes them keep what was given, every digit.
        for value, _ in ROUNDED_NUMBERS:
            with self.subTest(value=value):
                self.assertEqual(D(columns.text_of(D(value))), D(value))

    def test_a_literal_from_dual_is_a_number_of_forty_digits_at_most(self):
        literal = "1" * 40 + "51"  # 42 digits: the 21st pair, 51, rounds the 20th up
        (wire,), = dual.answer(f"SELECT {literal} AS N FROM DUAL").rows
        self.assertEqual(wire.hex(), "d5" + "0c" * 19 + "0d")
        self.assertIsNone(dual.answer("SELECT 1" + "0" * 126 + " AS N FROM DUAL"))

    def test_an_answer_file_keeps_every_digit_of_a_json_number(self):
        server = self.server()
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "answers.json")
            with open(path, "w", encoding="utf-8") as file:
                file.write('{"SELECT N FROM T": {"columns": [{"name": "N", "type": 2}], "rows": [[%s], [%s], [%s]]}}'
                           % (FORTY, "-9." + "9" * 39 + "E125", "12345678901234567890123456789012345678"))
            answer = statements.load_answers(path)["SELECT N FROM T"]
        statements.answers(server).set("SELECT N FROM T", answer)
        got = RawNumbers(self, server).execute("SELECT N FROM T", 4)
        self.assertEqual(got["rows"], [(LONG_NUMBERS[i][2],) for i in (1, 4, 0)])


class TypedRows(StandInTest):
    def test_every_type_reads_back_in_both_call_forms(self):
        for profile in ("11g", "old"):
            with self.subTest(profile=profile):
                server = self.server(profile=profile)
                statements.answers(server).set("SELECT * FROM KINDS", Answer(KINDS, KIND_ROWS))
                session = Calls(self, server)
                got = session.execute("SELECT * FROM KINDS", 5)
                described = got["columns"]
                for column, wanted in zip(described, KINDS):
                    column["form"] = wanted.form
                self.assertEqual(got["code"], 1403)
                expected = list(KIND_ROWS[0])
                expected[3] = "2004-02-29 13:05:06.123 +05:30"
                self.assertEqual(got["rows"], [tuple(expected), (None,) * 17])
                self.assertEqual([c["form"] for c in described][13:15], [1, 2])
                # The same rows by the 0x47 call: each value carries its indicator.
                cursor = got["status cursor"]
                message = session.client.call(0x47, session.body_0x47(0x8061, cursor, "SELECT * FROM KINDS", 5))
                again = session.rows_0x47(message, described)
                self.assertEqual(again["rows"], [tuple(expected), (None,) * 17])

    def test_single_byte_character_set(self):
        server = self.server()
        statements.answers(server).set("SELECT V FROM T", Answer([Column("V", statements.VARCHAR2, 10)],
                                                                 [("café",)]))
        session = SingleByte(self, server)
        message = session.client.call(0x5E, session.execute_body("SELECT V FROM T", 1))
        self.assertIn(b"\x04caf\xe9", message)
        self.assertEqual(session.reply(message)["rows"], [("café",)])

    def test_lobs_inline_and_by_locator(self):
        server = self.server()
        text = "x😀" * 3000
        statements.answers(server).set("SELECT C, NC, B FROM L", Answer(
            [Column("C", statements.CLOB), Column("NC", statements.CLOB, form=2), Column("B", statements.BLOB)],
            [(text, "ñ", b"\x00\x01" * 5000), (None, None, None)]))
        statements.answers(server).set("SELECT C, B FROM INLINE", Answer(
            [Column("C", statements.CLOB, inline=True), Column("B", statements.BLOB, inline=True)],
            [(text, b"\x02" * 600)]))
        session = Calls(self, server)
        got = session.execute("SELECT C, NC, B FROM L", 5)
        first, second = got["rows"]
        self.assertEqual(second, (None, None, None))
        store = lobs.store(server)
        held = [store.find(value[1]) for value in first]
        self.assertEqual([len(value[1]) for value in first], [86] * 3)
        self.assertEqual((held[0].text(), held[1].text(), bytes(held[2].data)), (text, "ñ", b"\x00\x01" * 5000))
        self.assertEqual((held[0].wide, held[0].length), (True, len(text.encode("utf-16-be")) // 2))
        session.columns = [{"type": statements.CLOB, "inline": True}, {"type": statements.BLOB, "inline": True}]
        session.previous = None
        message = session.client.call(0x5E, session.execute_body("SELECT C, B FROM INLINE", 1, describe=False))
        self.assertEqual(session.reply(message)["rows"], [(text, b"\x02" * 600)])


class FromFile(StandInTest):
    def test_answers_of_every_kind_from_a_file(self):
        import tempfile
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        path = os.path.join(folder.name, "answers.json")
        table = {
            "SELECT * FROM K": {"columns": [
                {"name": "YM", "type": 182}, {"name": "DS", "type": 183}, {"name": "ID", "type": 11},
                {"name": "U", "type": 208}, {"name": "C", "type": 112, "form": 2}, {"name": "B", "type": 113},
                {"name": "LR", "type": 24}, {"name": "K", "type": 102}, {"name": "W", "type": 112, "locatorSize": 200}],
                "rows": [[-14, 90.5, [1, 2, 0, 3, 4], "0102", "ñ😀", "00ff", "0707",
                          {"answer": {"columns": [{"name": "X", "type": 2}], "rows": [[5]]}}, "x"]]},
            "BEGIN P(:1, :2); END;": {"outputs": {"1": {"type": 1, "value": "out"},
                                                  "2": {"answer": {"columns": [{"name": "Y", "type": 1}],
                                                                   "rows": [["y"]]}}},
                                      "extraRows": 1}}
        with open(path, "w", encoding="utf-8") as file:
            json.dump(table, file)
        server = self.server(answers=path)
        session = Calls(self, server)
        got = session.execute("SELECT * FROM K", 1)
        (row,) = got["rows"]
        self.assertEqual(row[:4], (-14, datetime.timedelta(seconds=90.5), Rowid(1, 2, 0, 3, 4), b"\x01\x02"))
        held = [lobs.store(server).find(value[1]) for value in row[4:6]]
        self.assertEqual((held[0].text(), held[0].form, bytes(held[1].data)), ("ñ😀", 2, b"\x00\xff"))
        self.assertEqual((row[6], len(row[8][1])), (b"\x07\x07", 200))
        session.columns = row[7][2]
        self.assertEqual(session.fetch(row[7][1], 5)["rows"], [(D(5),)])
        # Outputs, and one row of them too many.
        message = session.execute_binds("BEGIN P(:1, :2); END;", 1, [(1, 10), (116, 1)], [[b"\x00", b"\x01\x00"]],
                                        plsql=True)
        self.assertEqual(message.count(b"\x07\x03out"), 2)


class SingleByte(Calls):
    """A client whose session speaks WE8ISO8859P1 (31)."""

    text_codec = "latin-1"

    def __init__(self, test, server):
        from client import Client
        client = Client(server.port)
        test.addCleanup(client.close)
        declare = client.set_datatypes
        client.set_datatypes = lambda level, charset=873, flags=1: declare(level, 31, flags)
        self.client = client
        self.level = client.logged_on(level=11)
        self.version = client.version_number
        self.columns = None
        self.previous = None


class Binds(StandInTest):
    def test_input_binds_arrive_decoded_and_as_sent(self):
        server = self.server()
        statements.answers(server).set("INSERT INTO T VALUES (:1, :2, :3, :4, :5)", Answer(row_count=2))
        session = Calls(self, server)
        wide = b"w" * 600
        binds = [(1, 600), (6, 22), (12, 7), (180, 11), (101, 8)]
        row = [chunked_value(wide), b"\x03\x3e\x64\x66", b"\x07" + values.date_bytes(datetime.datetime(2004, 2, 29)),
               b"\x07" + values.timestamp_bytes(datetime.datetime(2001, 1, 1)),
               b"\x08" + values.binary_double_bytes(2.0)]
        second = [b"\x00", b"\x02\xc0\x0b", b"\x00", b"\x00", b"\x00"]
        message = session.execute_binds("INSERT INTO T VALUES (:1, :2, :3, :4, :5)", 2, binds, [row, second])
        self.assertEqual(session.reply(message)["count"], 2)
        fields = {}
        (kinds, decoded, forms), = bind_rows(server, fields)
        self.assertEqual(kinds, "1:600:1 6:22:1 12:7:1 180:11:1 101:8:1")
        self.assertEqual(decoded, [["w" * 600, "-1", "2004-02-29T00:00:00", "2001-01-01T00:00:00", 2.0],
                                   [None, "0.1", None, None, None]])
        # The 600-byte value as it came: 0xFE, chunks of 255, 255 and 90, then 0.
        self.assertEqual(forms[0][0], ("fe" + "ff" + "77" * 255 + "ff" + "77" * 255 + "5a" + "77" * 90 + "00"))
        self.assertEqual((fields["form.2.2"], fields["value.2.2"], fields["value.1.5"]), ("02c00b", "0.1", "2.0"))
        self.assertNotIn("value.2.1", fields)
        self.assertEqual(fields["bindsSent"], 5)
        # The cursor keeps the bind descriptions: a second execute sends only the values, which the kept
        # descriptions read; the request shows that none came with it.
        cursor = session.reply(session.execute_binds("INSERT INTO T VALUES (:1, :2, :3, :4, :5)", 1, binds,
                                                     [second]))["status cursor"]
        bind_rows(server)
        session.execute_binds(None, 1, binds, [second], cursor=cursor, send_descriptions=False)
        (kinds, decoded, _), = bind_rows(server, fields)
        self.assertEqual(decoded, [[None, "0.1", None, None, None]])
        self.assertEqual((fields["bindsSent"], kinds, int(fields["options"], 16) & 0x0008),
                         (0, "1:600:1 6:22:1 12:7:1 180:11:1 101:8:1", 0))

    def test_long_binds_come_last(self):
        server = self.server()
        statements.answers(server).set("UPDATE T SET A = :1, B = :2", Answer(row_count=1))
        session = Calls(self, server)
        big = "b" * 5000
        # A VARCHAR2 of 4001 bytes or more goes after the NUMBER that follows it.
        session.execute_binds("UPDATE T SET A = :1, B = :2", 1, [(1, 8004), (6, 22)],
                              [[b"\x02\xc1\x02", chunked_value(big.encode())]])
        (_, decoded, _), = bind_rows(server)
        self.assertEqual(decoded, [[big, "1"]])

    def test_object_values_varraw_lengths_and_whole_arrays(self):
        server = self.server()
        statements.answers(server).set("INSERT INTO X VALUES (:1, :2)", Answer(row_count=1))
        statements.answers(server).set("BEGIN X(:1, :2); END;", Answer(row_count=1))
        session = Calls(self, server)
        xml = b"<a>" + b"x" * 300 + b"</a>"
        object_bind = (109, 11, 1, columns.XMLTYPE_ID)
        for payload in (b"<a/>", xml):
            session.execute_binds("INSERT INTO X VALUES (:1, :2)", 1, [(6, 22), object_bind],
                                  [[b"\x02\xc1\x02", object_value(payload)]])
            keep = {}
            (_, decoded, _), = bind_rows(server, keep)
            self.assertEqual(decoded[0][1], {"object": payload.hex(), "text": payload.decode()})
            self.assertEqual((keep["binds"], keep["typeId.2"]), ("6:22:1 109:11:1", columns.XMLTYPE_ID.hex()))
        session.execute_binds("INSERT INTO X VALUES (:1, :2)", 1, [(6, 22), object_bind],
                              [[b"\x02\xc1\x02", NULL_OBJECT]])
        self.assertEqual(bind_rows(server)[0][1], [["1", None]])
        # A VARRAW of 4002 bytes is long in a PL/SQL block only, where its length prefix counts.
        raw = b"r" * 4000
        session.execute_binds("INSERT INTO X VALUES (:1, :2)", 1, [(15, 4002), (6, 22)],
                              [[chunked_value(raw), b"\x02\xc1\x02"]])
        session.execute_binds("BEGIN X(:1, :2); END;", 1, [(15, 4002), (6, 22)],
                              [[b"\x02\xc1\x02", chunked_value(raw)]], plsql=True)
        self.assertEqual([rows[1] for rows in bind_rows(server)], [[[raw.hex(), "1"]], [[raw.hex(), "1"]]])
        # A parameter array of 10,000 rows, sent whole, arrives row by row.
        rows = [[chunked_value(values.number_bytes(n)), chunked_value(f"v{n}".encode())] for n in range(10000)]
        got = session.reply(session.execute_binds("INSERT INTO X VALUES (:1, :2)", 10000, [(6, 22), (1, 10)], rows))
        self.assertEqual(got["code"], 0)
        (_, decoded, _), = bind_rows(server)
        self.assertEqual(decoded[9999], ["9999", "v9999"])
        self.assertEqual(len(decoded), 10000)

    def test_output_binds_and_ref_cursors(self):
        server = self.server()
        inner = Answer([Column("X", statements.NUMBER)], [(1,), (2,), (3,)])
        statements.answers(server).set("BEGIN P(:1, :2, :3); END;", Answer(
            outputs={2: "out text", 3: inner}, row_count=1))
        session = Calls(self, server)
        binds = [(6, 22), (1, 40), (102, 1)]
        message = session.execute_binds("BEGIN P(:1, :2, :3); END;", 1, binds,
                                        [[b"\x02\xc1\x08", b"\x00", b"\x01\x00"]], plsql=True)
        r = Reader(message)
        self.assertEqual(r.ub1(), 11)
        r.ub1(), self.assertEqual(r.ub2v(), 3), r.ub2v(), r.ub4v(), self.assertEqual(r.ub2v(), 0)
        self.assertEqual((r.ub2v(), r.ub2v()), (0, 0))
        self.assertEqual([r.ub1() for _ in range(3)], [0x20, 0x10, 0x10])
        self.assertEqual(r.ub1(), 7)
        self.assertEqual(r.chunked(), b"out text")
        # From 9.2 on a number follows each output value of this call form: 0.
        self.assertEqual(r.sb4v(), 0)
        self.assertEqual(r.ub1(), 1)  # a REF CURSOR's first byte, never 0
        r.ub4v()
        described = session.describe(r)
        child = r.sb2v()
        r.sb2v()
        self.assertEqual([c["name"] for c in described], ["X"])
        self.assertEqual(r.ub1(), 8)
        # The REF CURSOR is a cursor of its own, fetched like any other.
        session.columns = described
        fetched = session.fetch(child, 10)
        self.assertEqual((fetched["rows"], fetched["code"]), ([(D(1),), (D(2),), (D(3),)], 1403))
        (_, decoded, _), = bind_rows(server)
        self.assertEqual(decoded, [["7", None, None]])

    def test_0x47_plsql_takes_its_values_after_the_io_vector(self):
        server = self.server()
        statements.answers(server).set("BEGIN Q(:1, :2); END;", Answer(outputs={2: D("2.5")}, row_count=1))
        session = Calls(self, server)
        binds = [(6, 22), (6, 22)]
        message = session.client.call(0x47, session.body_0x47(0x0421 | 0x0008, 0, "BEGIN Q(:1, :2); END;", 1,
                                                              binds=binds))
        r = Reader(message)
        self.assertEqual(r.ub1(), 11)
        r.ub1(), r.ub2v(), r.ub2v(), r.ub4v(), r.ub2v(), r.ub2v(), r.ub2v()
        self.assertEqual([r.ub1() for _ in range(2)], [0x20, 0x10])
        r.end()
        # The input values come in a message of their own; the output-only bind sends nothing.
        session.client.send_message(b"\x07\x02\xc1\x04")
        r = Reader(session.client.read_message())
        self.assertEqual((r.ub1(), values.number_value(r.chunked()), r.sb2v()), (7, D("2.5"), 0))
        self.assertEqual(r.ub1(), 8)
        requests = [q for q in server.take_requests() if q.kind == "bindValues"]
        self.assertEqual(json.loads(requests[0].fields["values"]), [["3", None]])

    def test_a_number_output_to_a_character_bind_comes_as_its_text(self):
        server = self.server()
        session = Calls(self, server)
        for given, text in (("-7.25", b"-7.25"), ("0.5", b".5"), ("-0.5", b"-.5"), ("12", b"12")):
            with self.subTest(given=given):
                statements.answers(server).set("BEGIN P(:1, :2); END;", statements.answer_of(
                    {"outputs": {"2": {"type": 2, "value": given}}, "rowCount": 1}))
                r = Reader(session.client.call(0x47, session.body_0x47(0x0429, 0, "BEGIN P(:1, :2); END;", 1,
                                                                      binds=[(6, 22), (1, 40)])))
                self.assertEqual(r.ub1(), 11)
                session.client.send_message(b"\x07\x02\xc1\x04")
                r = Reader(session.client.read_message())
                self.assertEqual((r.ub1(), r.chunked(), r.sb2v()), (7, text, 0))

    def test_0x47_keeps_defines_between_calls(self):
        server = self.server()
        rows = [(n, f"r{n}") for n in range(5)]
        statements.answers(server).set("SELECT N, S FROM T", Answer(
            [Column("N", statements.NUMBER), Column("S", statements.VARCHAR2, 10)], rows, repeat=True))
        session = Calls(self, server)
        defines = [(6, 22), (1, 10)]
        described = [{"type": 2}, {"type": 1}]
        first = session.rows_0x47(session.client.call(0x47, session.body_0x47(
            0x8071, 0, "SELECT N, S FROM T", 2, defines=defines)), described)
        cursor = first["status cursor"]
        # The fetch form of the call, then the plain fetch: all columns each time, with indicators.
        second = session.rows_0x47(session.client.call(0x47, session.body_0x47(0x8040, cursor, None, 2)), described)
        session.form = 0x47
        third = session.fetch(cursor, 5)
        session.form = 0x5E
        self.assertEqual(first["rows"] + second["rows"] + third["rows"], [(D(n), s) for n, s in rows])
        calls = [q.fields.get("defines") for q in server.take_requests() if q.kind == "call"][-3:]
        self.assertEqual(calls, ["6:22:1 1:10:1", None, None])
        self.assertEqual(third["code"], 1403)

    def test_0x47_defines_that_change_the_form(self):
        server = self.server()
        moment = datetime.datetime(2004, 2, 29, 13, 5, 6, 123000, INDIA)
        statements.answers(server).set("SELECT Z, C FROM T", Answer(
            [Column("Z", statements.TIMESTAMP_TZ), Column("C", statements.CLOB)], [(moment, "long text")]))
        session = Calls(self, server)
        # The zone's timestamp asked for as VARCHAR2, the CLOB as LONG: text, and the data in place of a locator.
        message = session.client.call(0x47, session.body_0x47(0x8071, 0, "SELECT Z, C FROM T", 1,
                                                              defines=[(1, 60), (8, 4000)]))
        got = session.rows_0x47(message, [{"type": 1}, {"type": 8}])
        self.assertEqual(got["rows"], [("2004-02-29 13:05:06.123 +05:30", "long text")])

    def test_malformed_bind_requests_are_refused(self):
        server = self.server()
        statements.answers(server).set("INSERT INTO T VALUES (:1)", Answer(row_count=1))
        cases = [
            ("two rows for one iteration", [(6, 22)], [[b"\x02\xc1\x02"], [b"\x02\xc1\x02"]], "rows of bind values"),
            ("a row without its 7", [(6, 22)], None, "does not start with 7"),
            ("a NUMBER out of its form", [(6, 22)], [[b"\x02\xc1\xff"]], "bound value"),
            ("a type identifier of 40 bytes", [(1, 10, 1, b"t" * 40)], [[b"\x01a"]], "type identifier"),
            # An object bind is an XMLType, bound with its type identifier and the size 11.
            ("an object of another type", [(109, 11, 1, bytes(16))], [[NULL_OBJECT]], "not XMLType's"),
            ("an object without a type identifier", [(109, 11, 1)], [[NULL_OBJECT]], "missing"),
            ("an XMLType of another size", [(109, 4000, 1, columns.XMLTYPE_ID)], [[NULL_OBJECT]], "size 4000"),
        ]
        for name, binds, rows, complaint in cases:
            with self.subTest(name):
                session = Calls(self, server)
                if rows is None:
                    message = session.client.call(0x5E, _without_row_byte(session, binds))
                else:
                    message = session.execute_binds("INSERT INTO T VALUES (:1)", 1, binds, rows)
                self.assert_refused(server, session, message, complaint)


def _without_row_byte(session, binds):
    w = Writer().var(0x8029).var(0).ub1(1).var(len("INSERT INTO T VALUES (:1)"))
    w.raw(bytes.fromhex("01010d00000000047fffffff")).ub1(1).var(len(binds)).raw(session.zero_block())
    text = b"INSERT INTO T VALUES (:1)"
    (w.chunked(text) if session.client.chunked else w.raw(text)).var(1)
    w.var(1).raw(bytes(11))
    for bind in binds:
        w.raw(description(*bind, version=session.version))
    return w.raw(b"\x02\xc1\x02").bytes()


class FaultyReplies(StandInTest):
    """Replies that a client must refuse, as the answers can make them."""

    def test_each_fault_goes_out_as_asked(self):
        server = Server()
        self.addCleanup(server.close)
        table = statements.answers(server)
        table.set("SELECT L FROM WIDE", Answer([Column("L", statements.CLOB, locator_size=200)], [("x",)]))
        table.set("SELECT D FROM SHORT", Answer([Column("D", statements.BINARY_DOUBLE)], [(Raw(b"\x80" * 7),)]))
        table.set("SELECT O FROM NAMED", Answer([Column("O", statements.OBJECT, type_id=b"N" * 40)], [(None,)]))
        table.set("SELECT N FROM MANY", Answer([Column("N", statements.NUMBER)], [(1,), (2,), (3,)], extra_rows=1))
        session = Calls(self, server)
        wide = session.client.call(0x5E, session.execute_body("SELECT L FROM WIDE", 1, describe=False))
        self.assertIn(b"\x07\x01\xc8\xc8\x00\xc6", wide)  # the S2 200, then a 200-byte locator
        short = session.client.call(0x5E, session.execute_body("SELECT D FROM SHORT", 1, describe=False))
        self.assertIn(b"\x07\x07" + b"\x80" * 7, short)
        named = Reader(session.client.call(0x5E, session.execute_body("SELECT O FROM NAMED", 1)))
        self.assertIn(b"\x01\x28\x28" + b"N" * 40, named.data)  # a type identifier of 40 bytes
        # A NULL object: no reference, three bytes, no image, two bytes (and the status record next).
        self.assertIn(b"\x07\x00\x00\x00\x00\x00\x01\x01\x04", named.data)
        many = session.client.call(0x5E, session.execute_body("SELECT N FROM MANY", 2, describe=False))
        self.assertEqual(many.count(b"\x07\x02\xc1"), 3)
        self.assertEqual(server.take_violations(), [])


if __name__ == "__main__":
    unittest.main()

