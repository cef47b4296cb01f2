"""The LOB call: temporary LOBs written and read back in pieces, LOBs of query results, the varying-width form of
older servers, and calls out of shape."""

import os
import sys
import unittest

sys.path[:0] = [os.path.dirname(__file__), os.path.join(os.path.dirname(__file__), "../..")]

from calls_test import NULL_OBJECT, Calls, chunked_value, object_value  # noqa: E402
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
            self.assertEqual((length, r.sb4v()), (len(back[-1]), 0))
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
            ("an operation it does not know", dict(operation=0x3000), "LOB operation"),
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


def image_payload(image):
    """What a client takes from an object image, reading its header as the row decoder does: (length word, payload);
    the length word 2 marks a payload that is a CLOB's locator."""
    h = 8 if image[2] == 0xFE else 4
    if image[h] == 1:
        return 1, b""
    if image[h + 1] == 2:
        if image[h + 2] == 2 or image[h + 3] == 26:
            return 2, b""
        return 2, image[h + 24:] if image[h + 3] == 25 else image[h + 4:]
    if image[h + 3] == 25:
        return len(image) - h - 24, image[h + 24:]
    if image[h + 3] in (20, 4):
        return len(image) - h - 4, image[h + 4:]
    return 2, image[h + 4:]


class XmlClient(LobClient):
    def value(self, r, column):
        """An object value field by field: its type reference, three bytes, the image's length (which must count
        the image), two bytes, the image; then what the header gives."""
        if column["type"] != columns.OBJECT:
            return super().value(r, column)
        if r.sb2v() > 0:
            r.chunked()
        r.take(3)
        length = r.sb4v()
        r.take(2)
        if length <= 0:
            self.indicator(r, True)
            return None
        image = r.chunked()
        self.indicator(r, False)
        if len(image) != length or image[:2] != b"\x85\x01" or image[3 if image[2] != 0xFE else 7] != 1:
            raise AssertionError(f"an object image of {len(image)} bytes announced as {length}: {image[:12].hex()}")
        return image_payload(image)

    def xml_text(self, locator):
        """The text of an XMLType's CLOB, read in pieces of 100 characters as a client streams it."""
        self_length = self.lob(locator, lobs.LENGTH, amount=0)[2]
        units = b""
        while True:
            data, _, amount, code = self.lob(locator, lobs.READ, amount=100, charset=873, source=len(units) // 2 + 1)
            if code == 1403:
                break
            units += data
        if len(units) // 2 != self_length:
            raise AssertionError(f"{len(units) // 2} characters read of {self_length}")
        return units.decode("utf-16-be")


class XmlTypeValues(StandInTest):
    BIND = (109, 11, 0, columns.XMLTYPE_ID)

    def outputs(self, session, sql, count, inputs=None):
        """The output row of a PL/SQL block whose binds are all XMLType outputs."""
        row = inputs or [NULL_OBJECT] * count
        r = Reader(session.execute_binds(sql, 1, [self.BIND] * count, [row], plsql=True))
        self.assertEqual(r.ub1(), 11)
        r.ub1(), r.ub2v(), r.ub2v(), r.ub4v(), r.ub2v(), r.ub2v(), r.ub2v()
        directions = [r.ub1() for _ in range(count)]
        self.assertEqual(r.ub1(), 7)
        got = []
        for _ in range(count):
            got.append(session.value(r, {"type": columns.OBJECT}))
            self.assertEqual(r.sb4v(), 0)  # the number behind each output value
        return directions, got

    def test_outputs_as_locator_and_inline_images(self):
        server = self.server()
        big = "<big>" + "é" * 300 + "</big>"
        statements.answers(server).set("BEGIN P(:1, :2, :3, :4, :5); END;", statements.answer_of({"outputs": {
            "1": {"type": 109, "value": "<a>Zoë</a>"},
            "2": {"type": 109, "value": {"inline": "<b/>"}},
            "3": {"type": 109, "value": {"inline": big}},
            "4": {"type": 109, "value": {"generated": {"length": 1000, "pattern": "<x/>"}}},
            "5": {"type": 109, "value": None}}, "rowCount": 1}))
        session = XmlClient(self, server)
        directions, got = self.outputs(session, "BEGIN P(:1, :2, :3, :4, :5); END;", 5)
        self.assertEqual(directions, [0x10] * 5)
        (word, locator), inline, long_inline, (generated_word, generated), null = got
        self.assertEqual((word, len(locator), locator[:2]), (2, 86, b"\x00\x54"))
        self.assertEqual(session.xml_text(locator), "<a>Zoë</a>")
        self.assertEqual(inline, (4, b"<b/>"))  # the text itself: the length word counts it
        self.assertEqual(long_inline, (len(big.encode()), big.encode()))
        self.assertEqual(generated_word, 2)
        self.assertEqual(session.xml_text(generated), "<x/>" * 250)
        self.assertIsNone(null)
        lob_reads = [q.fields["operation"] for q in server.take_requests() if q.text == "lob"]
        self.assertEqual(lob_reads.count("length"), 2)

    def test_an_in_out_argument_comes_back_with_the_text_that_came_in(self):
        server = self.server()
        dictionary.declared(server).declare({"procedures": [{"owner": "SCOTT", "name": "TIDY", "arguments": [
            {"name": "DOC", "dataType": "OPAQUE/XMLTYPE", "typeOwner": "PUBLIC", "typeName": "XMLTYPE",
             "inOut": "IN/OUT"},
            {"name": "MADE", "dataType": "OPAQUE/XMLTYPE", "typeOwner": "PUBLIC", "typeName": "XMLTYPE",
             "inOut": "OUT", "output": {"inline": "<made/>"}}]}]})
        session = XmlClient(self, server)
        sent = "<doc>" + "d" * 400 + "</doc>"
        directions, ((word, locator), made) = self.outputs(
            session, "BEGIN TIDY(:V1, :V2); END;", 2, [object_value(sent.encode()), NULL_OBJECT])
        self.assertEqual(directions, [0x30, 0x10])
        self.assertEqual((word, session.xml_text(locator)), (2, sent))
        self.assertEqual(made, (7, b"<made/>"))
        call, = procedures.calls(server).take()
        self.assertEqual(call["arguments"]["DOC"], {"object": sent.encode().hex(), "text": sent})
        execute, = [q for q in server.take_requests() if q.text == "execute"]
        self.assertEqual((execute.fields["binds"], execute.fields["typeId.1"], execute.fields["typeId.2"]),
                         ("109:11:0 109:11:0", columns.XMLTYPE_ID.hex(), columns.XMLTYPE_ID.hex()))
        # PL/SQL converts no host variable to or from an XMLType: a text bound to either argument is refused.
        for binds, row in (([(1, 100), self.BIND], [b"\x03<a>", NULL_OBJECT]), ([self.BIND, (1, 100)],
                                                                              [object_value(b"<a/>"), b"\0"])):
            r = Reader(session.execute_binds("BEGIN TIDY(:V1, :V2); END;", 1, binds, [row], plsql=True))
            self.assertEqual(r.ub1(), 11)
            r.ub1(), r.ub2v(), r.ub2v(), r.ub4v(), r.ub2v(), r.ub2v(), r.ub2v(), r.ub1(), r.ub1()
            self.assertEqual((r.ub1(), session.status(r)["code"]), (4, 6550))
        self.assertEqual(procedures.calls(server).take(), [])

    def test_an_answer_gives_an_xmltype_only_to_an_xmltype_bind(self):
        server = self.server()
        statements.answers(server).set("BEGIN P(:1); END;", statements.answer_of(
            {"outputs": {"1": {"type": 109, "value": "<a/>"}}, "rowCount": 1}))
        session = XmlClient(self, server)
        r = Reader(session.execute_binds("BEGIN P(:1); END;", 1, [(1, 100)], [[b"\0"]], plsql=True))
        self.assertEqual(r.ub1(), 11)
        r.ub1(), r.ub2v(), r.ub2v(), r.ub4v(), r.ub2v(), r.ub2v(), r.ub2v(), r.ub1()
        self.assertEqual((r.ub1(), session.status(r)["code"]), (4, 6550))

    def test_column_values_in_both_call_forms(self):
        server = self.server()
        rows = [("<r>1</r>", 1), (None, 2), ("", 3), (statements.Xml("<r>4</r>", inline=True), 4)]
        statements.answers(server).set("SELECT X, N FROM T", Answer(
            [Column("X", statements.OBJECT), Column("N", statements.NUMBER)], rows))
        session = XmlClient(self, server)
        got = session.execute("SELECT X, N FROM T", 10)
        # Described with the XMLType type identifier, and no character set or form.
        described = got["columns"][0]
        self.assertEqual((described["type"], described["typeId"], described["charset"], described["form"]),
                         (columns.OBJECT, columns.XMLTYPE_ID, 0, 0))
        (first, _), (second, _), (third, _), (fourth, _) = got["rows"]
        self.assertEqual((first[0], session.xml_text(first[1])), (2, "<r>1</r>"))
        self.assertEqual((second, third, fourth), (None, None, (8, b"<r>4</r>")))
        # The 0x47 call's values carry their indicator.
        message = session.client.call(0x47, session.body_0x47(0x8071, 0, "SELECT X, N FROM T", 10,
                                                              defines=[(109, 4000, 0, columns.XMLTYPE_ID), (6, 22)]))
        got = session.rows_0x47(message, [{"type": columns.OBJECT}, {"type": 2}])
        self.assertEqual([row[0] is None for row in got["rows"]], [False, True, True, False])
        self.assertEqual(session.xml_text(got["rows"][0][0][1]), "<r>1</r>")


if __name__ == "__main__":
    unittest.main()
