"""The direct-path load: prepare, streams of row pieces, finish or abort, and the loaded rows read back by a query."""

import datetime
import decimal
import os
import sys
import unittest

sys.path[:0] = [os.path.dirname(__file__), os.path.join(os.path.dirname(__file__), "../..")]

from calls_test import Calls  # noqa: E402
from dissector_test import dissect, faults  # noqa: E402
from lobs_test import LobClient  # noqa: E402
from statements_test import StandInTest  # noqa: E402
from oracle import directpath, statements, values  # noqa: E402
from oracle.control import Commands  # noqa: E402
from oracle.statements import Answer, Column  # noqa: E402
from oracle.wire import Reader, Writer  # noqa: E402

D = decimal.Decimal
TAIL = bytes.fromhex("0300000100000101000000000002ffff00000000")
NEWER_TAIL = bytes.fromhex("02ffff02ffff0000000000010104ffffffff")


def value(data):
    """A value at stream level 300: NULL as 255, up to 250 bytes with a length byte, else 254 and two bytes."""
    if data is None:
        return b"\xff"
    if len(data) <= 250:
        return bytes([len(data)]) + data
    return b"\xfe" + len(data).to_bytes(2, "big") + data


def piece(flag, parts):
    return bytes([flag, len(parts)]) + b"".join(value(part) for part in parts)


def short_row(parts):
    body = b"".join(value(part) for part in parts)
    return bytes([60]) + (4 + len(body)).to_bytes(2, "big") + bytes([len(parts)]) + body


class Loader(Calls):
    def prepare(self, table, names, schema=None, level=300, newer_options=False):
        """`newer_options`: the form of 11.2 servers when the load asks for the option of bit 128."""
        entries = [(3, schema)] * bool(schema) + [(1, table)] + [(4, name) for name in names]
        fixed = "010119000000000000" if newer_options else "010110000000000000"
        w = Writer().raw(b"\x01\x01").ub1(1).var(len(entries)).raw(bytes.fromhex(fixed))
        for kind, name in entries:
            w.var(len(name)).chunked(name.encode()).raw(b"\x00\x01").ub1(kind)
        w.var(level).var(level).raw(TAIL + (NEWER_TAIL if newer_options else b""))
        r = Reader(self.client.call(0x80, w.bytes()))
        kind = r.ub1()
        if kind == 4:
            return None, self.status(r)["code"]
        self.expect_equal(kind, 8)
        described = self.describe_plain(r)
        r.sb4v()
        count = r.ub4v()
        r.sb4v()
        size = r.ub2v()
        for _ in range(count - 2):
            r.sb4v()
        self.expect_equal(r.ub1(), 4)
        status = self.status(r)
        return (status["status cursor"], size, described), status["code"]

    def stream(self, cursor, data, level=300):
        w = Writer().var(cursor).ub1(1).raw(b"\x03" + len(data).to_bytes(3, "big")).var(level)
        w.raw(b"\x00\x00\x00\x01").raw(data)
        return self.numbers_then_status(self.client.call(0x81, w.bytes()))

    def end(self, cursor, option):
        body = Writer().ub1(1).ub1(option).var(cursor).raw(b"\x00\x00\x00\x01").bytes()
        return self.numbers_then_status(self.client.call(0x82, body))

    def numbers_then_status(self, message):
        got = self.reply(message)
        return got["count"], got["code"]


class DirectPath(StandInTest):
    def test_a_hundred_thousand_rows_read_back_equal(self):
        server = self.server()
        directpath.tables(server).define("T", [Column("ID", statements.NUMBER, precision=10),
                                               Column("NAME", statements.VARCHAR2, 300),
                                               Column("WHEN", statements.DATE)])
        statements.answers(server).set("SELECT ID, NAME, WHEN FROM T", Answer(table="T"))
        session = Loader(self, server)
        (cursor, size, described), code = session.prepare("T", ["ID", "NAME", "WHEN"])
        self.assertEqual((code, size, [c["name"] for c in described]), (0, 300, ["ID", "NAME", "WHEN"]))
        day = datetime.datetime(2000, 1, 1)
        rows = [(D(n), None if n % 7 == 0 else f"name {n}" + ("x" * 294 if n == 5 else ""),
                 day + datetime.timedelta(days=n % 1000)) for n in range(100000)]
        loaded, data = 0, bytearray()
        for row in rows:
            data += piece(12, [values.number_bytes(row[0]), row[1] and row[1].encode(), values.date_bytes(row[2])])
            if len(data) > 250000:
                loaded += session.stream(cursor, bytes(data))[0]
                data.clear()
        loaded += session.stream(cursor, bytes(data))[0]
        self.assertEqual(loaded, 100000)
        self.assertEqual(session.end(cursor, directpath.FINISH)[1], 0)
        # The 300-byte value went as 254, 01 2C and its bytes; NULL as 255.
        streams = [q.payload for q in server.take_requests() if q.text == "directStream"]
        self.assertTrue(b"\xfe\x01\x2c" + b"name 5" + b"x" * 294 in streams[0])
        self.assertTrue(b"\x0c\x03\x01\x80\xff\x07" in streams[0])
        session.previous = None
        got = session.execute("SELECT ID, NAME, WHEN FROM T", 50000)
        more = session.fetch(got["status cursor"], 60000)
        self.assertEqual(got["rows"] + more["rows"], rows)

    def test_pieces_wide_rows_longs_and_abort(self):
        server = self.server()
        wide = [Column(f"C{n}", statements.NUMBER) for n in range(300)]
        directpath.tables(server).define("WIDE", wide)
        directpath.tables(server).define("DOC", [Column("ID", statements.NUMBER), Column("BODY", statements.LONG),
                                                 Column("TAG", statements.VARCHAR2, 10)])
        directpath.tables(server).define("S", [Column("A", statements.NUMBER), Column("B", statements.CHAR, 5)])
        session = Loader(self, server)
        (cursor, _, _), _ = session.prepare("WIDE", [c.name for c in wide])
        numbers = [values.number_bytes(n) for n in range(300)]
        # A row of 300 values: a first piece of 255 (flag 9), then the last of 45 (flag 6), across two streams.
        self.assertEqual(session.stream(cursor, piece(9, numbers[:255])), (0, 0))
        self.assertEqual(session.stream(cursor, piece(6, numbers[255:])), (1, 0))
        session.end(cursor, directpath.FINISH)
        self.assertEqual(directpath.tables(server).get("WIDE").rows, [tuple(D(n) for n in range(300))])
        # A LONG value that goes on in the next piece is its last value and that piece's first.
        (cursor, _, _), _ = session.prepare("DOC", ["ID", "BODY", "TAG"])
        body = b"L" * 70000
        stream = piece(9, [b"\xc1\x02", body[:65520]]) + piece(6, [body[65520:], b"end"])
        self.assertEqual(session.stream(cursor, stream), (1, 0))
        session.end(cursor, directpath.FINISH)
        self.assertEqual(directpath.tables(server).get("DOC").rows, [(D(1), "L" * 70000, "end")])
        # A BLOB that goes on across two streams, a column behind it; the control channel shows it in hexadecimal.
        directpath.tables(server).define("BIN", [Column("ID", statements.NUMBER), Column("DATA", statements.BLOB),
                                                 Column("TAG", statements.VARCHAR2, 10)])
        (cursor, _, _), _ = session.prepare("BIN", ["ID", "DATA", "TAG"])
        data = bytes(range(256)) * 300
        self.assertEqual(session.stream(cursor, piece(9, [b"\xc1\x02", data[:40000]])), (0, 0))
        self.assertEqual(session.stream(cursor, piece(6, [data[40000:], b"tail"])), (1, 0))
        session.end(cursor, directpath.FINISH)
        self.assertEqual(directpath.tables(server).get("BIN").rows, [(D(1), data, "tail")])
        (_, shown), = Commands(server).table_rows(b"BIN")
        self.assertEqual((shown["1"], shown["2"], shown["3"]), ("1", data.hex(), "tail"))
        # Short rows; an abort keeps nothing.
        (cursor, _, _), _ = session.prepare("S", ["A", "B"])
        self.assertEqual(session.stream(cursor, short_row([b"\xc1\x03", b"ab   "]) * 2), (2, 0))
        session.end(cursor, directpath.ABORT)
        self.assertEqual(directpath.tables(server).get("S").rows, [])
        self.assertEqual(session.prepare("NOWHERE", ["A"])[1], 942)
        self.assertEqual(session.prepare("S", ["A", "Z"])[1], 904)

    def test_a_refused_row_fails_its_stream_and_the_load_lands_nothing(self):
        server = self.server()
        directpath.tables(server).define("R", [Column("A", statements.NUMBER)], reject=[5], reject_error=1400)
        session = Loader(self, server)
        (cursor, _, _), _ = session.prepare("R", ["A"])
        rows = [piece(12, [values.number_bytes(n)]) for n in range(1, 9)]
        self.assertEqual(session.stream(cursor, b"".join(rows[:3])), (3, 0))
        # Row 5 is the second of this stream: the one before it counts, and the stream fails.
        self.assertEqual(session.stream(cursor, b"".join(rows[3:6])), (1, 1400))
        self.assertEqual(session.stream(cursor, rows[6]), (0, 1400))
        self.assertEqual(session.end(cursor, directpath.FINISH)[1], 1400)
        self.assertEqual(session.end(cursor, directpath.ABORT)[1], 0)
        self.assertEqual(directpath.tables(server).get("R").rows, [])

    def test_a_table_whose_prepare_fails_is_still_answered_by_statements(self):
        server = self.server()
        directpath.define_from_json(server, "P", {"columns": [{"name": "A", "type": 2}], "rows": [["4"]],
                                                  "prepareError": 26085})
        statements.answers(server).set("SELECT * FROM P", Answer(table="P"))
        session = Loader(self, server)
        self.assertEqual(session.prepare("P", ["A"]), (None, 26085))
        self.assertEqual(session.execute("SELECT * FROM P", 5)["rows"], [(D(4),)])
        self.assertEqual(directpath.tables(server).get("P").rows, [(D(4),)])

    def test_tables_and_answers_from_files(self):
        import json
        import tempfile
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        tables, answers = (os.path.join(folder.name, name) for name in ("tables.json", "answers.json"))
        with open(tables, "w", encoding="utf-8") as file:
            json.dump({"PEOPLE": {"columns": [{"name": "ID", "type": 2}, {"name": "SEEN", "type": 181}]}}, file)
        with open(answers, "w", encoding="utf-8") as file:
            json.dump({"SELECT * FROM PEOPLE": {"table": "PEOPLE"}}, file)
        server = self.server(tables=tables, answers=answers, stream_size=250)
        session = Loader(self, server)
        (cursor, size, _), _ = session.prepare("PEOPLE", ["SEEN", "ID"], schema="SCOTT", newer_options=True)
        self.assertEqual(size, 250)
        seen = datetime.datetime(2004, 2, 29, 13, 5, 6, tzinfo=datetime.timezone(datetime.timedelta(hours=5)))
        # Below level 300 each value has a two-byte length.
        stamp = values.timestamp_tz_bytes(seen)
        old_form = b"\x0c\x02" + len(stamp).to_bytes(2, "big") + stamp + b"\x00\x02\xc1\x08"
        self.assertEqual(session.stream(cursor, old_form, level=250), (1, 0))
        session.end(cursor, directpath.FINISH)
        got = session.execute("SELECT * FROM PEOPLE", 5)
        self.assertEqual(got["rows"], [(D(7), "2004-02-29 13:05:06 +05:00")])
        prepared = next(q for q in server.take_requests() if q.text == "directPrepare")
        self.assertEqual((prepared.fields["schema"], prepared.fields["columns"]), ("SCOTT", "SEEN ID"))

    def test_malformed_streams_are_refused(self):
        server = self.server()
        directpath.tables(server).define("T", [Column("A", statements.NUMBER), Column("L", statements.LONG)])
        cases = [
            ("a row of too many values", piece(12, [b"\xc1\x02", b"a", b"b"]), "values"),
            ("a continuation of no row", piece(6, [b"\xc1\x02", b"a"]), "continues no row"),
            ("a short row on a table with a LONG", short_row([b"\xc1\x02", b"a"]), "short row"),
            ("a length byte of 252", b"\x0c\x02\xfc", "length byte"),
        ]
        for name, stream, complaint in cases:
            with self.subTest(name):
                session = Loader(self, server)
                (cursor, _, _), _ = session.prepare("T", ["A", "L"])
                w = Writer().var(cursor).ub1(1).raw(b"\x03" + len(stream).to_bytes(3, "big")).var(300)
                answer = session.client.call(0x81, w.raw(b"\x00\x00\x00\x01").raw(stream).bytes())
                self.assert_refused(server, session, answer, complaint)



class SealedLoader(Loader):
    """A client whose DATA packets are encrypted (AES-256) and carry SHA-1 digests."""

    def __init__(self, test, server):
        from client import Client
        from oracle import crypto
        self.client = Client(server.port)
        test.addCleanup(self.client.close)
        self.level = self.client.logged_on(level=11, encryption=[crypto.ENCRYPTIONS["AES256"][0]], integrity=[3])
        self.version = self.client.version_number
        self.columns = self.previous = None


class Sealed(StandInTest):
    def test_every_packet_of_a_stream_is_sealed(self):
        server = self.server(encryption="AES256", integrity="SHA1")
        directpath.tables(server).define("T", [Column("A", statements.NUMBER), Column("S", statements.VARCHAR2, 99)])
        session = SealedLoader(self, server)
        (cursor, _, _), _ = session.prepare("T", ["A", "S"])
        rows = b"".join(piece(12, [values.number_bytes(n), b"s" * 90]) for n in range(400))
        self.assertEqual(session.stream(cursor, rows), (400, 0))  # some 38000 bytes: several packets
        # A packet of the stream that goes out in the clear ends the connection.
        w = Writer().var(cursor).ub1(1).raw(b"\x03" + len(rows).to_bytes(3, "big")).var(300)
        message = b"\x03\x81\x00" + w.raw(b"\x00\x00\x00\x01").raw(rows).bytes()
        client = session.client
        room = client.sdu - 10 - client.transform_reserve()
        pieces = [message[at:at + room] for at in range(0, len(message), room)]
        for number, part in enumerate(pieces):
            flags = b"\x00\x20" if number < len(pieces) - 1 else b"\x00\x00"
            client.send_packet(6, flags + (part if number == 1 else client.transform.seal(part)))
        server.await_connections(0)
        violations = server.take_violations()
        self.assertTrue(violations and "sealed packet" in violations[0], violations)


class EveryCall(Loader, LobClient):
    """A client of every statement call."""


class Dissected(StandInTest):
    def test_the_statement_calls_dissect_cleanly(self):
        server = self.server()
        server.recording.start()
        statements.answers(server).set("SELECT A FROM T WHERE A = :1", Answer([Column("A", statements.NUMBER)],
                                                                              [(1,)]))
        statements.answers(server).set("BEGIN P(:1); END;", Answer(outputs={1: "out"}))
        directpath.tables(server).define("T", [Column("A", statements.NUMBER)])
        session = EveryCall(self, server)
        text = b"SELECT A FROM T WHERE A = :1"
        body = Writer().ub1(7).ub1(0).ub1(1).var(len(text)).raw(bytes.fromhex("01020101"))
        session.client.call(0x62, (body.chunked(text) if session.client.chunked else body.raw(text)).bytes())
        session.execute_binds("SELECT A FROM T WHERE A = :1", 1, [(6, 22)], [[b"\x02\xc1\x02"]], fetch=True)
        session.execute_binds("BEGIN P(:1); END;", 1, [(1, 10)], [[b"\x00"]], plsql=True)
        session.create(statements.BLOB)
        (cursor, _, _), _ = session.prepare("T", ["A"])
        session.stream(cursor, piece(12, [b"\xc1\x02"]))
        session.end(cursor, directpath.FINISH)
        session.client.detach()
        server.await_request("detach")
        self.assertEqual(faults(dissect(server)), [])


if __name__ == "__main__":
    unittest.main()
