"""The statement calls of the stand-in: open, execute with describe information and prefetched rows, and fetch,
answered from its table of answers, read here as the client reads them."""

import datetime
import decimal
import json
import os
import subprocess
import sys
import tempfile
import unittest

sys.path[:0] = [os.path.dirname(__file__), os.path.join(os.path.dirname(__file__), "../..")]

from client import Client  # noqa: E402
from dissector_test import dissect, faults  # noqa: E402
from oracle import statements, values  # noqa: E402
from oracle.server import Server  # noqa: E402
from oracle.statements import Answer, Column  # noqa: E402
from oracle.wire import Reader, Writer  # noqa: E402

D = decimal.Decimal
INDIA = datetime.timezone(datetime.timedelta(hours=5, minutes=30))
QUERY = "SELECT ID, NAME, BORN, SEEN FROM PEOPLE"
COLUMNS = [Column("ID", statements.NUMBER, precision=10), Column("NAME", statements.VARCHAR2, 40),
           Column("BORN", statements.DATE), Column("SEEN", statements.TIMESTAMP_TZ)]
ROWS = [(1, "Ada", datetime.datetime(1815, 12, 10), datetime.datetime(2004, 2, 29, 13, 5, 6, 123000, INDIA)),
        (D("-2147483648"), "Émilie", datetime.datetime(1706, 12, 17, 8, 30), None),
        (D("0.1"), None, None, datetime.datetime(1999, 12, 31, 23, 59, 59, tzinfo=datetime.timezone.utc)),
        (D("1.5E100"), "x" * 300, datetime.datetime(2000, 2, 29), None),
        (0, "Zoë", datetime.datetime(9999, 12, 31, 23, 59, 59), None)]


class Session:
    """A logged-on client that sends the statement calls and reads their replies field by field."""

    def __init__(self, test, server=None, port=None):
        self.client = Client(port or server.port)
        test.addCleanup(self.client.close)
        self.level = self.client.logged_on(level=11)
        self.version = self.client.version_number
        self.columns = None
        self.previous = None

    def zero_block(self):
        version, level = self.version, self.level
        if level >= 11:
            size = 15 if version >= 110000 else 10
        elif level == 10:
            size = 15 if version >= 110000 else 10 if version >= 102000 else 7
        else:
            size = 10 if version >= 102000 else 5 if version < 90000 else 7
        block = bytearray(size)
        if size >= 10:
            block[9] = 1
        return bytes(block)

    def execute_body(self, sql, rows, cursor=0, describe=True, fetch=True, run=True):
        options = 0x8000 | (0x0001 if sql else 0) | (0x0020 if run else 0) | (0x0040 if fetch else 0)
        w = Writer().var(options).var(cursor)
        text = sql.encode() if sql else b""
        w.ub1(1 if sql else 0).var(len(text))
        w.raw(bytes.fromhex("01010d00000000047fffffff")).ub1(0).var(0).raw(self.zero_block())
        if sql:
            (w.chunked(text) if self.client.chunked else w.raw(text)).var(1)
        else:
            w.ub1(0)
        w.var(rows).raw(bytes.fromhex("000000000001010000000000") if describe else bytes(11))
        return w.bytes()

    def execute(self, sql, rows, **options):
        return self.reply(self.client.call(0x5E, self.execute_body(sql, rows, **options)))

    def fetch(self, cursor, rows):
        return self.reply(self.client.call(0x05, Writer().var(cursor).var(rows).bytes()))

    def reply(self, message):
        """Everything a reply carries: columns described, rows, the cursor of the return parameters and the status."""
        r, got = Reader(message), {"rows": [], "vectors": 0}
        kind = r.ub1()
        if kind == 16:
            r.chunked(), r.sb4v()
            self.columns = self.describe(r)
            got["columns"] = self.columns
            kind = r.ub1()
        vector = None
        while kind != 4:
            if kind == 6:
                r.ub1(), r.ub2v(), r.ub2v(), r.ub4v()
                if r.ub2v() != 0:
                    raise AssertionError("a row header whose fifth field is not 0")
                if r.ub2v():
                    r.ub1()
                    vector = r.take((len(self.columns) + 7) // 8)
                if r.ub2v():
                    r.chunked()
            elif kind == 21:
                r.ub2v()
                vector = r.take((len(self.columns) + 7) // 8)
                got["vectors"] += 1
            elif kind == 7:
                row = []
                for index, column in enumerate(self.columns):
                    if vector is not None and not vector[index // 8] >> index % 8 & 1:
                        if self.previous is None:
                            raise AssertionError("an unchanged column in the first row")
                        row.append(self.previous[index])
                    else:
                        row.append(self.value(r, column))
                got["rows"].append(tuple(row))
                self.previous = row
            elif kind == 8:
                numbers = [r.sb4v() for _ in range(r.ub2v())]
                if self.version < 110000:
                    # A server before 11 sends the numbers alone.
                    got["numbers"] = numbers
                    kind = r.ub1()
                    continue
                got["cursor"] = numbers[2]
                r.take(r.ub2v())
                if r.ub2v():
                    raise AssertionError("return parameters with pairs")
                if self.version >= 102000:
                    r.take(r.ub2v())
            else:
                raise AssertionError(f"message {kind} in a statement reply")
            kind = r.ub1()
        got.update(self.status(r))
        r.end()
        return got

    def describe(self, r):
        """The describe information of an execute reply: a byte after the count, the columns and a trailer."""
        count = r.ub2v()
        if count:
            r.ub1()
        columns = [self.described_column(r) for _ in range(count)]
        if r.ub4v():
            r.chunked()
        for _ in range((2 if self.version >= 100000 else 0) + (2 if self.version >= 102000 else 0)):
            r.sb4v()
        if self.level > 8 and self.version >= 110000 and r.ub4v():
            r.chunked()
        return columns

    def described_column(self, r):
        column = {"type": r.ub1(), "flags": r.ub1(), "precision": r.ub1(), "scale": r.sb1(), "size": r.sb4v()}
        r.sb4v(), r.sb4v()
        column["typeId"] = r.chunked() if r.ub4v() else b""
        if column["typeId"] and column["type"] != statements.OBJECT:
            raise AssertionError("a type identifier for a plain column")
        r.sb2v()
        column["charset"], column["form"] = r.sb2v(), r.ub1()
        if self.version >= 90000:
            column["chars"] = r.sb4v()
        column["nullable"], hint = r.ub1(), r.ub1()
        length = r.ub4v()
        column["name"] = r.chunked().decode() if length else ""
        if len(column["name"].encode()) != length or hint != length:
            raise AssertionError(f"the name {column['name']!r} announced as {length} (hint {hint})")
        for _ in range(2):
            if r.ub4v():
                r.chunked()
        if self.version >= 100000:
            r.sb4v()
        if self.level > 8 and self.version >= 112000:
            r.sb4v()
        return column

    def value(self, r, column):
        """A value in the forms of the column's type; calls of 0x5E give a trailer only on servers before 9.2."""
        data = r.chunked()
        if self.version < 92000:
            indicator = r.sb2v()
            r.sb4v()
            if indicator != (-1 if not data else 0):
                raise AssertionError(f"the indicator {indicator} after {data.hex()}")
        return self.decoded(column, data) if data else None

    text_codec = "utf-8"

    def decoded(self, column, data):
        """The Python value of a value's bytes, by the type of its column."""
        kind = column["type"]
        forms = {statements.NUMBER: values.number_value, statements.DATE: values.moment_of,
                 statements.TIMESTAMP: values.moment_of, statements.TIMESTAMP_LTZ: values.moment_of,
                 statements.TIMESTAMP_TZ: values.timestamp_tz_text, statements.BINARY_DOUBLE: values.binary_double_value,
                 statements.BINARY_FLOAT: values.binary_float_value, statements.INTERVAL_YM: values.interval_ym_value,
                 statements.INTERVAL_DS: values.interval_ds_value}
        if kind in forms:
            return forms[kind](data)
        if kind in (statements.RAW, statements.LONG_RAW, statements.BLOB):
            return bytes(data)
        return data.decode("utf-16-be" if column.get("form") == 2 else self.text_codec)

    def status(self, r):
        if self.client.extended:
            r.ub4v()
        if self.version >= 100000:
            r.sb4v()
        count, code = r.ub4v(), r.ub2v()
        r.ub2v(), r.ub2v()
        cursor = r.sb2v()
        r.sb2v(), r.ub1(), r.ub1(), r.sb2v(), r.sb2v(), r.ub1(), r.ub1()
        r.ub4v(), r.ub2v(), r.ub1(), r.ub4v(), r.ub2v()
        r.ub4v(), r.take(2), r.ub2v(), r.ub4v()
        if r.sb4v() > 0:
            r.chunked()
        for _ in range(r.sb4v()):
            r.sb2v()
        if r.ub1():
            for _ in range(4):
                r.sb4v()
        r.sb2v()
        text = r.chunked()[:-1].decode() if code else ""
        return {"code": code, "count": count, "status cursor": cursor, "text": text}


def expected(rows):
    """The rows as the client reads them back."""
    out = []
    for row in rows:
        number, name, born, seen = row
        out.append((D(number), name, born, values.timestamp_tz_text(values.timestamp_tz_bytes(seen)) if seen else None))
    return out


class StandInTest(unittest.TestCase):
    """Tests of a server in the test's process, which fail on any malformed request that they did not take."""

    def server(self, **settings):
        server = Server(**settings)
        self.addCleanup(server.close)
        self.addCleanup(lambda: self.assertEqual(server.take_violations(), []))
        return server

    def assert_refused(self, server, session, message, complaint):
        """The server answered a malformed request with ORA-03120 and noted why."""
        answer = Reader(message)
        self.assertEqual(answer.ub1(), 4)
        self.assertEqual(session.status(answer)["code"], 3120)
        violations = server.take_violations()
        self.assertTrue(violations and complaint in violations[-1], violations)


class Statements(StandInTest):
    def server(self, **settings):
        server = super().server(**settings)
        statements.answers(server).set(QUERY, Answer(COLUMNS, ROWS))
        return server

    def test_prefetched_rows_then_fetches_to_the_end(self):
        for profile in ("11g", "10g", "10.1", "old"):
            with self.subTest(profile=profile):
                server = self.server(profile=profile)
                session = Session(self, server)
                first = session.execute(QUERY, 2)
                names = [(c["name"], c["type"], c["size"]) for c in first["columns"]]
                self.assertEqual(names, [("ID", 2, 22), ("NAME", 1, 40), ("BORN", 12, 7), ("SEEN", 181, 13)])
                self.assertEqual([c["charset"] for c in first["columns"]], [0, 873, 0, 0])
                cursor = first["status cursor"]
                self.assertGreater(cursor, 0)
                self.assertEqual((first["code"], first["count"]), (0, 2))
                second = session.fetch(cursor, 2)
                third = session.fetch(cursor, 10)
                self.assertEqual(((second["code"], second["count"]), (third["code"], third["count"])),
                                 ((0, 4), (1403, 5)))
                self.assertEqual(third["text"], "ORA-01403: no data found")
                self.assertEqual(first["rows"] + second["rows"] + third["rows"], expected(ROWS))
                self.assertEqual(first["rows"][0][3], "2004-02-29 13:05:06.123 +05:30")
                self.assertEqual(session.fetch(cursor, 1)["code"], 1002)
                calls = [(r.text, r.fields.get("rows")) for r in server.take_requests() if r.kind == "call"]
                self.assertEqual(calls[-4:], [("execute", 2), ("fetch", 2), ("fetch", 10), ("fetch", 1)])

    def test_dissected(self):
        for profile in ("11g", "10g"):
            with self.subTest(profile=profile):
                server = self.server(profile=profile)
                server.recording.start()
                session = Session(self, server)
                cursor = session.execute(QUERY, 2)["status cursor"]
                session.fetch(cursor, 9)
                session.client.detach()
                server.await_request("detach")
                frames = dissect(server)
                self.assertEqual(faults(frames), [])
                replies = [frame["tns.data_id"] for frame in frames if frame["fromServer"]][-2:]
                self.assertEqual(replies, ["0x10", "0x06"])

    def test_rows_on_the_wire(self):
        server = self.server()
        statements.answers(server).set("SELECT N FROM T", Answer([Column("N", statements.NUMBER)], [(-1,), (None,)]))
        session = Session(self, server)
        message = session.client.call(0x5E, session.execute_body("SELECT N FROM T", 5, describe=False))
        # No describe information: the row header, each row with its NUMBER bytes (NULL as length 0), the status.
        self.assertEqual(message[:message.index(b"\x04")], bytes.fromhex("06000101000101000000" "07033e6466" "0700"))
        # A 300-byte text goes in chunks of 255 and 45, ended by an empty one.
        session.previous = None
        wide = Reader(session.client.call(0x5E, session.execute_body(QUERY, 4)))
        at = wide.data.index(b"\xfe\xff" + b"x" * 255)
        self.assertEqual(wide.data[at + 257:at + 257 + 47], b"\x2d" + b"x" * 45 + b"\x00")

    def test_unchanged_columns_are_left_out(self):
        rows = [(1, "same", datetime.datetime(2001, 1, 1), None), (2, "same", datetime.datetime(2001, 1, 1), None),
                (2, "other", datetime.datetime(2001, 1, 1), None), (3, "other", datetime.datetime(2002, 1, 1), None)]
        server = self.server()
        statements.answers(server).set("SELECT ID, NAME, BORN, SEEN FROM P", Answer(COLUMNS, rows, repeat=True))
        session = Session(self, server)
        first = session.execute("SELECT ID, NAME, BORN, SEEN FROM P", 3)
        rest = session.fetch(first["status cursor"], 3)
        self.assertEqual(first["rows"] + rest["rows"], [(D(a), b, c, None) for a, b, c, _ in rows])
        # A new vector before rows 2 and 3 of the first call, and one for the first row of the fetch, whose
        # unchanged columns repeat the last row of the call before.
        self.assertEqual((first["vectors"], rest["vectors"]), (2, 1))

    def test_open_cursor_dml_and_errors(self):
        server = self.server()
        table = statements.answers(server)
        table.set("DELETE FROM T", Answer(row_count=3))
        table.set("SELECT X FROM GONE", Answer(error=942, text="ORA-00942: table or view does not exist"))
        session = Session(self, server)
        opened = Reader(session.client.call(0x02, b"\x01\x00"))
        self.assertEqual(opened.ub1(), 8)
        cursor = opened.sb2v()
        self.assertEqual(opened.ub1(), 9)
        deleted = session.execute("DELETE FROM T", 1, cursor=cursor, describe=False, fetch=False)
        self.assertEqual((deleted["code"], deleted["count"], deleted["cursor"], deleted["rows"]), (0, 3, cursor, []))
        gone = session.execute("SELECT X FROM GONE", 1)
        self.assertEqual((gone["code"], gone["text"]), (942, "ORA-00942: table or view does not exist"))
        self.assertEqual(session.execute("SELECT NOTHING", 1)["code"], 900)
        self.assertEqual(session.execute("SELECT X FROM GONE", 1, cursor=99)["code"], 1001)
        self.assertEqual(session.fetch(99, 1)["code"], 1001)
        # Described without fetching, then fetched by the execute form of the fetch: the cursor holds the text.
        described = session.execute(QUERY, 0, cursor=cursor, fetch=False)
        self.assertEqual((len(described["columns"]), described["rows"], described["cursor"]), (4, [], cursor))
        fetched = session.execute(None, 5, cursor=cursor, run=False)
        self.assertEqual((fetched["code"], fetched["rows"]), (0, expected(ROWS)))
        # The five rows filled the call: the server finds the end only with the next one.
        self.assertEqual((session.fetch(cursor, 5)["code"], session.fetch(cursor, 5)["code"]), (1403, 1002))
        # Closing the result keeps the cursor parsed; closing the cursor forgets it.
        again = session.execute(QUERY, 1, cursor=cursor)
        self.assertEqual(session.client.call(0x14, Writer().var(cursor).bytes())[:1], b"\x09")
        self.assertEqual(session.fetch(cursor, 1)["code"], 1002)
        self.assertEqual(session.execute(None, 1, cursor=cursor, describe=False)["rows"], expected(ROWS[:1]))
        self.assertEqual(again["rows"], expected(ROWS[:1]))
        self.assertEqual(session.client.call(0x08, Writer().var(cursor).bytes())[:1], b"\x09")
        self.assertEqual(session.execute(None, 1, cursor=cursor)["code"], 1001)
        self.assertEqual(session.reply(session.client.call(0x08, Writer().var(cursor).bytes()))["code"], 1001)

    def test_answers_from_a_file(self):
        server = self.server()
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        path = os.path.join(folder.name, "answers.json")
        table = {"SELECT * FROM KINDS": {
            "columns": [{"name": "N", "type": 2}, {"name": "T", "type": 180}, {"name": "Z", "type": 181},
                        {"name": "D", "type": 101}, {"name": "R", "type": 23, "size": 16}],
            "rows": [["-12.5", "2004-02-29T07:35:06.123456", "2004-02-29T13:05:06.123+05:30", 2.0, "00ff"],
                     [7, "0001-01-01T00:00:00", None, -0.0, {"raw": "0102"}],
                     # Empty bytes are NULL, as the server keeps them.
                     [1, None, None, None, ""]]},
            "UPDATE T SET A = 1": {"rowCount": 12}}
        with open(path, "w", encoding="utf-8") as file:
            json.dump(table, file)
        server.configure(answers=path)
        session = Session(self, server)
        got = session.execute("SELECT * FROM KINDS", 10)
        self.assertEqual([c["type"] for c in got["columns"]], [2, 180, 181, 101, 23])
        self.assertEqual(got["rows"], [
            (D("-12.5"), datetime.datetime(2004, 2, 29, 7, 35, 6, 123456), "2004-02-29 13:05:06.123 +05:30", 2.0,
             b"\x00\xff"),
            (D(7), datetime.datetime(1, 1, 1), None, -0.0, b"\x01\x02"), (D(1), None, None, None, None)])
        self.assertEqual((got["code"], got["count"]), (1403, 3))
        self.assertEqual(session.execute("UPDATE T SET A = 1", 1, describe=False, fetch=False)["count"], 12)
        # A file that does not parse, or an answer out of shape, is the test's fault and fails it loudly.
        # The same file serves a stand-in in a process of its own, as tests of the driver start it.
        process = subprocess.Popen([sys.executable, "-B", "-m", "oracle", "--plain", f"answers={path}"],
                                   cwd=os.path.join(os.path.dirname(__file__), "../.."), stdin=subprocess.PIPE,
                                   stdout=subprocess.PIPE, text=True)
        self.addCleanup(process.wait, 20)
        self.addCleanup(process.stdin.close)
        self.addCleanup(process.stdout.close)
        _, port = process.stdout.readline().split()
        apart = Session(self, port=int(port))
        self.assertEqual(apart.execute("UPDATE T SET A = 1", 1, describe=False, fetch=False)["count"], 12)
        for wrong in ({"colums": []}, {"columns": [{"name": "N", "type": 2}], "rows": [[1, 2]]},
                      {"columns": [{"name": "Z", "type": 181}], "rows": [["2004-02-29T13:05:06"]]}):
            with self.assertRaises(ValueError):
                statements._answer_of(wrong)

    def test_faulty_replies_for_the_client_to_refuse(self):
        server = self.server()
        table = statements.answers(server)
        table.set("SELECT N FROM T", Answer([Column("N", statements.NUMBER)], [(1,), (2,), (3,), (4,)], extra_rows=1))
        table.set("SELECT W FROM T", Answer([Column("W", statements.NUMBER)],
                                            [(statements.Raw(b"\xc1" + b"\x02" * 21),)]))
        session = Session(self, server)
        message = session.client.call(0x5E, session.execute_body("SELECT N FROM T", 2))
        self.assertEqual(message.count(b"\x07\x02\xc1"), 3)  # three rows for the two asked for
        wide = session.client.call(0x5E, session.execute_body("SELECT W FROM T", 1))
        self.assertIn(b"\x07\x16\xc1" + b"\x02" * 21, wide)  # a NUMBER of 22 bytes, as it was given

    def test_malformed_requests_are_refused(self):
        server = self.server()
        good = Session(self, server).execute_body(QUERY, 2)
        text_at = good.index(QUERY.encode())
        shorter = Writer().var(0x8061).var(0).ub1(1).var(len(QUERY) + 1).bytes() + good[good.index(b"\x01\x01\x0d"):]
        cases = [
            ("the statement form", good.replace(bytes.fromhex("047fffffff"), bytes.fromhex("047ffffffe")), "form"),
            ("the zero block", good[:text_at - 2] + b"\x01" + good[text_at - 1:], "zero block"),
            ("a byte too many", good + b"\x00", "follow the execute call"),
            ("the describe switch", good[:-1] + b"\x02", "describe switch"),
            ("a text longer than the message", shorter, "ends inside"),
            ("a text outside the character set", good.replace(b"SELECT", b"\xffELECT", 1), "character set"),
            ("the parse option without a text", Writer().var(0x8061).var(0).ub1(0).var(0).bytes() + good[4:],
             "parse flag"),
            ("options of the other execute call", Writer().var(0x8071).bytes() + good[3:], "options"),
            ("a fetch of no rows", None, "no rows"),
            ("an open call with other arguments", None, "open call"),
        ]
        for name, body, complaint in cases:
            with self.subTest(name):
                session = Session(self, server)
                if name == "a fetch of no rows":
                    message = session.client.call(0x05, Writer().var(1).var(0).bytes())
                elif name.startswith("an open call"):
                    message = session.client.call(0x02, b"\x01\x01")
                else:
                    message = session.client.call(0x5E, body)
                answer = Reader(message)
                self.assertEqual(answer.ub1(), 4)
                self.assertEqual(session.status(answer)["code"], 3120)
                violations = server.take_violations()
                self.assertEqual(len(violations), 1)
                self.assertIn(complaint, violations[0])


if __name__ == "__main__":
    unittest.main()
