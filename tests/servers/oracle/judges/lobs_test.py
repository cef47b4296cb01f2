"""The LOB call: temporary LOBs written and read back in pieces, LOBs of query results, the varying-width form of
older servers, and calls out of shape."""

import os
import sys
import unittest

sys.path[:0] = [os.path.dirname(__file__), os.path.join(os.path.dirname(__file__), "../..")]

from calls_test import Calls, chunked_value  # noqa: E402
from statements_test import StandInTest  # noqa: E402
from oracle import columns, dictionary, lobs, procedures, statements, values  # noqa: E402
from oracle.control import Commands  # noqa: E402
from oracle.statements import Answer, Column  # noqa: E402
from oracle.wire import Reader, Writer  # noqa: E402

EMPTY_LOCATOR = b"\x00\x54" + bytes(84)


def lob_body(version, locator, operation, amount=None, flag=False, charset=None, source=0, destination=0,
             destination_length=0, data=None):
    """A LOB call laid out for a server of `version`."""
    w = Writer().ub1(1).var(len(locator)).ub1(0).var(destination_length)
    if version < 100000:
        w.var(source).var(destination).ub1(charset is not None).ub1(amount is not None)
    else:
        w.raw(b"\0\0").ub1(charset is not None).ub1(0)
    w.ub1(flag).var(operation).raw(b"\x01\x01\x01")
    if version >= 100000:
        w.var(source).var(destination).ub1(amount is not None)
        if version >= 102000:
            w.raw(bytes(6))
    w.raw(locator)
    if charset is not None:
        w.var(charset)
    if version < 100000:
        if amount is not None:
            w.var(amount).var(0)
    else:
        w.var(0)
        if amount is not None:
            w.var(amount)
    if data is not None:
        w.ub1(14).ub1(0xFE)
        for at in range(0, len(data), 255):
            w.ub1(len(data[at:at + 255])).raw(data[at:at + 255])
        w.ub1(0)
    return w.bytes()


class LobClient(Calls):
    def lob(self, locator, operation, **arguments):
        """(data read, locator back, amount back, status code)."""
        r = Reader(self.client.call(0x60, lob_body(self.version, locator, operation, **arguments)))
        kind, data = r.ub1(), None
        if kind == 14:
            data = r.chunked()
            kind = r.ub1()
        back = amount = None
        if kind == 8:
            back = r.take(len(locator))
            if arguments.get("charset") is not None:
                r.ub2v()
            if arguments.get("amount") is not None:
                amount = r.ub4v()
            if arguments.get("flag"):
                r.sb2v()
            kind = r.ub1()
        if kind != 4:
            raise AssertionError(f"message {kind} in a LOB reply")
        code = self.status(r)["code"]
        r.end()
        return data, back, amount, code

    def create(self, kind, form=1):
        if kind == statements.CLOB:
            _, locator, _, code = self.lob(EMPTY_LOCATOR, lobs.CREATE_TEMPORARY, amount=10, flag=True,
                                           charset=873, source=form, destination=112, destination_length=10)
        else:
            _, locator, _, code = self.lob(EMPTY_LOCATOR, lobs.CREATE_TEMPORARY, amount=10, flag=True,
                                           charset=1, destination=113)
        if code:
            raise AssertionError(f"create gave {code}")
        return locator


class Lobs(StandInTest):
    def test_megabytes_of_utf16_with_supplementary_characters(self):
        server = self.server()
        session = LobClient(self, server)
        locator = session.create(statements.CLOB)
        self.assertEqual((len(locator), locator[6] & 0x80), (86, 0x80))  # the data travels as UTF-16
        text = ("ab😀ü" * 400000)[:1500000]  # 3 MB as UTF-16
        units = text.encode("utf-16-be")
        piece = 32768
        for at in range(0, len(units), piece):
            chunk = units[at:at + piece]
            _, _, amount, code = session.lob(locator, lobs.WRITE, amount=len(chunk) // 2, source=at // 2 + 1,
                                             data=chunk)
            self.assertEqual((amount, code), (len(chunk) // 2, 0))
        held = lobs.store(server).find(locator)
        self.assertEqual(held.text(), text)
        # What a test in another process reads over the control channel.
        (record, fields), = Commands(server).lob(number=str(held.number).encode())
        self.assertEqual((record, fields["type"], fields["wide"], fields["data"]), ("lob", 112, 1, units))
        _, _, length, _ = session.lob(locator, lobs.LENGTH, amount=0)
        self.assertEqual(length, len(units) // 2)
        read = bytearray()
        while True:
            data, _, amount, code = session.lob(locator, lobs.READ, amount=piece // 2, charset=2000,
                                                source=len(read) // 2 + 1)
            if code == 1403:
                break
            self.assertEqual((code, amount), (0, len(data) // 2))
            read += data
        self.assertEqual(read.decode("utf-16-be"), text)
        # Appending, then freeing: the locator names nothing after.
        session.lob(locator, lobs.APPEND, amount=1, data="!".encode("utf-16-be"))
        self.assertEqual(held.text(), text + "!")
        self.assertEqual(session.lob(locator, lobs.FREE_TEMPORARY)[3], 0)
        self.assertEqual(session.lob(locator, lobs.LENGTH, amount=0)[3], lobs.INVALID_LOCATOR)

    def test_varying_width_form_before_10_1(self):
        server = self.server(profile="old")
        session = LobClient(self, server)
        locator = session.create(statements.CLOB)
        # A and é as a UTF-8 writer sends them, and a supplementary character as its surrogate pair.
        form = bytes.fromhex("014102 00e9") + values.varying_width_bytes("😀")
        _, _, amount, code = session.lob(locator, lobs.WRITE, amount=4, source=1, data=form)
        self.assertEqual((amount, code), (4, 0))
        self.assertEqual(lobs.store(server).find(locator).text(), "Aé😀")
        data, _, amount, code = session.lob(locator, lobs.READ, amount=10, charset=873, source=1)
        self.assertEqual((data, amount, code), (bytes.fromhex("014101e902d83d02de00"), 4, 0))

    def test_blob_offsets_and_query_locators(self):
        server = self.server()
        statements.answers(server).set("SELECT B FROM T", Answer([Column("B", statements.BLOB)], [(b"0123456789",)]))
        session = LobClient(self, server)
        (value,), = session.execute("SELECT B FROM T", 1)["rows"]
        locator = value[1]
        data, _, amount, code = session.lob(locator, lobs.READ, amount=4, source=3)
        self.assertEqual((data, amount, code), (b"2345", 4, 0))
        self.assertEqual(session.lob(locator, lobs.READ, amount=4, source=11)[3], 1403)
        session.lob(locator, lobs.WRITE, amount=3, source=12, data=b"xyz")
        self.assertEqual(bytes(lobs.store(server).find(locator).data), b"0123456789\0xyz")
        blob = session.create(statements.BLOB)
        self.assertEqual(blob[6] & 0x80, 0)
        session.lob(blob, lobs.APPEND, amount=2, data=b"\xff\x00")
        self.assertEqual(session.lob(blob, lobs.LENGTH, amount=0)[2], 2)
        operations = [q.fields["operation"] for q in server.take_requests() if q.text == "lob"]
        self.assertEqual(operations, ["read", "read", "write", "create", "append", "length"])

    def test_reads_from_a_set_offset_on_bring_no_units(self):
        # A server may answer a read with nothing although the LOB holds more: message 14 empty, the amount 0.
        server = self.server(lob_reads_end_at="4")
        statements.answers(server).set("SELECT B FROM T", Answer([Column("B", statements.BLOB)], [(b"0123456789",)]))
        session = LobClient(self, server)
        (value,), = session.execute("SELECT B FROM T", 1)["rows"]
        locator = value[1]
        self.assertEqual(session.lob(locator, lobs.READ, amount=4, source=1), (b"0123", locator, 4, 0))
        self.assertEqual(session.lob(locator, lobs.READ, amount=4, source=5), (b"", locator, 0, 0))
        self.assertEqual(session.lob(locator, lobs.LENGTH, amount=0)[2:], (10, 0))
        self.assertEqual(session.lob(locator, lobs.READ, amount=4, source=11)[3], 1403)

    def test_lob_arguments_of_a_call_come_back_as_locators(self):
        server = self.server()
        dictionary.declared(server).declare({"procedures": [{"owner": "SCOTT", "name": "DOCS", "arguments": [
            {"name": "DOC", "dataType": "CLOB", "inOut": "IN/OUT"},
            {"name": "MADE", "dataType": "CLOB", "inOut": "OUT",
             "output": {"generated": {"length": 70000, "pattern": "xy"}}},
            {"name": "RAW", "dataType": "BLOB", "inOut": "OUT", "output": "00ff"}]}]})
        session = LobClient(self, server)
        doc = session.create(statements.CLOB)
        session.lob(doc, lobs.WRITE, amount=3, source=1, data="abc".encode("utf-16-be"))
        # The IN/OUT argument's locator, then two output-only ones bound as NULL: the single byte 0 each.
        row = [Writer().var(len(doc)).bytes() + chunked_value(doc), b"\0", b"\0"]
        message = session.execute_binds("BEGIN DOCS(:V1, :V2, :V3); END;", 1, [(112, 86), (112, 86), (113, 86)],
                                        [row], plsql=True)
        r = Reader(message)
        self.assertEqual(r.ub1(), 11)
        r.ub1(), r.ub2v(), r.ub2v(), r.ub4v(), r.ub2v(), r.ub2v(), r.ub2v()
        self.assertEqual([r.ub1() for _ in range(3)], [0x30, 0x10, 0x10])
        self.assertEqual(r.ub1(), 7)
        back = []
        for _ in range(3):
            length = r.ub2v()
            back.append(r.chunked())
            self.assertEqual(length, len(back[-1]))
        self.assertEqual(back[0], doc)  # the LOB that came in goes back as it is
        self.assertEqual(session.lob(back[1], lobs.LENGTH, amount=0)[2], 70000)
        self.assertEqual(session.lob(back[1], lobs.READ, amount=4, charset=2000, source=69999)[0],
                         "xy".encode("utf-16-be"))
        self.assertEqual(session.lob(back[2], lobs.READ, amount=2, source=1)[0], b"\x00\xff")
        call, = procedures.calls(server).take()
        self.assertEqual(call["arguments"]["DOC"]["locator"], doc.hex())

    def test_bfile_values_of_an_answer_are_hexadecimal(self):
        server = self.server()
        statements.answers(server).set("SELECT F FROM T", statements.answer_of(
            {"columns": [{"name": "F", "type": columns.BFILE}], "rows": [["00FF10"], [None]]}))
        session = LobClient(self, server)
        (first,), (second,) = session.execute("SELECT F FROM T", 2)["rows"]
        self.assertEqual(session.lob(first[1], lobs.READ, amount=3, source=1)[0], b"\x00\xff\x10")
        self.assertIsNone(second)

    def test_malformed_lob_calls_are_refused(self):
        server = self.server()
        cases = [
            ("an amount that does not count the data", dict(amount=3, data=b"ab"), "announced as 3"),
            ("a locator whose length field is wrong", "locator", "length field"),
            ("an operation it does not know", dict(operation=0x4000), "LOB operation"),
        ]
        for name, arguments, complaint in cases:
            with self.subTest(name):
                session = LobClient(self, server)
                blob = session.create(statements.BLOB)
                if arguments == "locator":
                    body = lob_body(session.version, b"\x00\x10" + blob[2:], lobs.LENGTH, amount=0)
                else:
                    operation = arguments.pop("operation", lobs.WRITE)
                    body = lob_body(session.version, blob, operation, source=1, **arguments)
                answer = session.client.call(0x60, body)
                self.assert_refused(server, session, answer, complaint)


if __name__ == "__main__":
    unittest.main()
