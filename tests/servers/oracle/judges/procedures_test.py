"""Procedures of a declared dictionary: NAME_RESOLVE, the argument query, the synonym look-up, and calls of declared
procedures answered by their arguments, with the value that each argument received kept for the test."""

import decimal
import os
import sys
import unittest

sys.path[:0] = [os.path.dirname(__file__), os.path.join(os.path.dirname(__file__), "../..")]

from calls_test import Calls, chunked_value  # noqa: E402
from statements_test import StandInTest  # noqa: E402
from oracle import dictionary, procedures, values  # noqa: E402
from oracle.wire import Reader  # noqa: E402

D = decimal.Decimal
LONG_NAME = "A" * 30
DECLARED = {
    "procedures": [
        {"owner": "SCOTT", "name": "P3", "id": 700,
         "arguments": [{"name": "ARG1", "dataType": "NUMBER"}, {"name": "ARG2", "dataType": "NUMBER",
                                                                "defaultLength": 1},
                       {"name": "ARG3", "dataType": "VARCHAR2", "inOut": "IN/OUT"}]},
        {"owner": "SCOTT", "name": "Q", "arguments": [{"name": "B", "dataType": "NUMBER"},
                                                     {"name": "A", "dataType": "NUMBER"}]},
        {"owner": "SCOTT", "name": "RC", "arguments": [
            {"name": "N", "dataType": "NUMBER"},
            {"name": "C", "dataType": "REF CURSOR", "inOut": "OUT",
             "answer": {"columns": [{"name": "X", "type": 2}], "rows": [["1"], ["2"]]}}]},
        {"owner": "SCOTT", "name": "F", "kind": "FUNCTION", "id": 710,
         "arguments": [{"position": 0, "dataType": "VARCHAR2", "inOut": "OUT", "output": "from f"},
                       {"name": LONG_NAME, "dataType": "BINARY_DOUBLE"}]},
        {"owner": "SCOTT", "name": "NOARGS", "id": 720},
        {"owner": "SCOTT", "name": "PKG", "kind": "PACKAGE", "id": 730, "arguments": [
            {"member": "M", "overload": 2, "name": "S", "dataType": "VARCHAR2"},
            {"member": "M", "overload": 1, "name": "N", "dataType": "NUMBER"},
            {"member": "OTHER", "name": "Z", "dataType": "DATE"}]}],
    "synonyms": [{"owner": "PUBLIC", "name": "PP", "tableOwner": "SCOTT", "tableName": "P3"},
                 {"owner": "SCOTT", "name": "LOOP1", "tableOwner": "SCOTT", "tableName": "LOOP2"},
                 {"owner": "SCOTT", "name": "LOOP2", "tableOwner": "SCOTT", "tableName": "LOOP1"}],
}


class Procedures(StandInTest):
    def session(self):
        server = self.server()
        dictionary.declared(server).declare(DECLARED)
        return server, Calls(self, server)

    @staticmethod
    def code(session, data):
        r = Reader(data)
        assert r.ub1() == 4
        return session.status(r)["code"]

    @staticmethod
    def outputs(message, kinds):
        """The I/O vector's directions and the output values of a 0x5E PL/SQL reply, read by their types."""
        r = Reader(message)
        if r.ub1() != 11:
            return None, r.data
        r.ub1(), r.ub2v(), r.ub2v(), r.ub4v(), r.ub2v(), r.ub2v(), r.ub2v()
        directions = [r.ub1() for _ in kinds]
        if r.data[r.at] == 4:
            return directions, r.data[r.at:]
        if r.data[r.at] == 8:
            return directions, []
        assert r.ub1() == 7
        got = []
        for kind, direction in zip(kinds, directions):
            if not direction & 0x10:
                continue
            data = r.chunked()
            assert r.sb4v() == 0  # the number behind each output value
            got.append(None if not data else values.number_value(data) if kind in (2, 3, 6) else data.decode())
        return directions, got

    def test_name_resolve_by_the_pl_sql_rules(self):
        server, session = self.session()
        binds = [(1, 128)] * 5 + [(3, 4)] * 2
        cases = [("P3", ["SCOTT", "P3", None, None, D(7), D(700)]),
                 ("scott.f", ["SCOTT", "F", None, None, D(8), D(710)]),
                 ("PKG.M", ["SCOTT", "PKG", "M", None, D(9), D(730)]),
                 ("SCOTT.PKG.M", ["SCOTT", "PKG", "M", None, D(9), D(730)]),
                 ("PP", ["PUBLIC", "PP", None, None, D(5), D(0)])]
        for name, wanted in cases:
            with self.subTest(name=name):
                message = session.execute_binds(procedures.NAME_RESOLVE, 1, binds,
                                                [[chunked_value(name.encode())] + [b"\0"] * 6], plsql=True)
                directions, got = self.outputs(message, [b[0] for b in binds])
                self.assertEqual(directions, [0x20] + [0x10] * 6)
                self.assertEqual(got, wanted)
        message = session.execute_binds(procedures.NAME_RESOLVE, 1, binds, [[chunked_value(b"NOPE")] + [b"\0"] * 6],
                                        plsql=True)
        _, rest = self.outputs(message, [b[0] for b in binds])
        self.assertEqual(self.code(session, rest), 6564)
        self.assertEqual(procedures.calls(server).take(), [])

    def test_the_argument_query_and_the_synonym_look_up(self):
        server, session = self.session()
        query = ("SELECT OVERLOAD,POSITION,DATA_LEVEL,ARGUMENT_NAME,DATA_TYPE,DEFAULT_LENGTH,IN_OUT,DATA_LENGTH,"
                 "DATA_PRECISION,DATA_SCALE,TYPE_OWNER,TYPE_NAME,LENGTH(ARGUMENT_NAME) FROM SYS.ALL_ARGUMENTS WHERE "
                 "DATA_LEVEL=0 AND OBJECT_ID={}{} ORDER BY OVERLOAD, POSITION")
        rows = session.execute(query.format(710, ""), 100)["rows"]
        # The return value first; a 30-character name comes whole, with its length.
        self.assertEqual([(r[1], r[3], r[4], r[12]) for r in rows],
                         [(D(0), None, "VARCHAR2", None), (D(1), LONG_NAME, "BINARY_DOUBLE", D(30))])
        rows = session.execute(query.format(730, " AND OBJECT_NAME='M'"), 100)["rows"]
        self.assertEqual([(r[0], r[3]) for r in rows], [("1", "N"), ("2", "S")])
        rows = session.execute(query.format(720, ""), 100)["rows"]
        self.assertEqual([(r[1], r[4]) for r in rows], [(D(1), None)])
        found = session.execute("SELECT TABLE_OWNER, TABLE_NAME FROM SYS.DBA_SYNONYMS WHERE 1=1 AND "
                                "SYNONYM_NAME = 'PP'", 2)["rows"]
        self.assertEqual(found, [("SCOTT", "P3")])

    def test_the_type_of_an_object_and_a_synonyms_target(self):
        from oracle import directpath
        from oracle.statements import Column
        server, session = self.session()
        directpath.tables(server).define("LOADED", [Column("A", 2)])
        query = "SELECT OBJECT_TYPE FROM SYS.ALL_OBJECTS WHERE OBJECT_NAME = '{}' AND OWNER = '{}'"
        for name, owner, wanted in (("P3", "SCOTT", [("PROCEDURE",)]), ("PP", "PUBLIC", [("SYNONYM",)]),
                                    ("LOADED", "SCOTT", [("TABLE",)]), ("LOADED", "PUBLIC", []),
                                    ("O''X", "SCOTT", [])):
            with self.subTest(name=name, owner=owner):
                self.assertEqual(session.execute(query.format(name, owner), 2)["rows"], wanted)
        # A quote that is not doubled leaves a text out of shape, which nothing answers.
        self.assertEqual(session.execute(query.format("O'X", "SCOTT"), 2)["code"], 900)
        target = ("SELECT TABLE_OWNER, TABLE_NAME FROM SYS.DBA_SYNONYMS WHERE SYNONYM_NAME = 'PP' AND "
                  "OWNER = 'PUBLIC'")
        self.assertEqual(session.execute(target, 2)["rows"], [("SCOTT", "P3")])

    def test_calls_reach_the_arguments_that_they_name(self):
        server, session = self.session()
        number = lambda n: chunked_value(values.number_bytes(n))  # noqa: E731
        cases = [
            # The defaulted second argument left out, the third by its described name.
            ('BEGIN P3(:V1,"ARG3"=>:V3); END;', [(6, 22), (1, 40)], [number(5), chunked_value(b"three")],
             [0x20, 0x30], ["three"], {"ARG1": "5", "ARG3": "three"}),
            # Named in another order than the procedure's: each value reaches its own argument.
            ("BEGIN Q(A=>:V1, B=>:V2); END;", [(6, 22), (6, 22)], [number(1), number(2)], [0x20, 0x20], [],
             {"A": "1", "B": "2"}),
            ("BEGIN :V1 := F(:V2); END;", [(1, 40), (101, 8)], [b"\0", b"\x08" + values.binary_double_bytes(1.5)],
             [0x10, 0x20], ["from f"], {LONG_NAME: 1.5}),
            ("BEGIN PP(:V1, :V2, :V3); END;", [(6, 22), (6, 22), (1, 10)], [number(1), number(2), b"\0"],
             [0x20, 0x20, 0x30], [None], {"ARG1": "1", "ARG2": "2", "ARG3": None}),
        ]
        for sql, binds, row, directions, outputs, received in cases:
            with self.subTest(sql=sql):
                message = session.execute_binds(sql, 1, binds, [row], plsql=True)
                got_directions, got = self.outputs(message, [b[0] for b in binds])
                self.assertEqual((got_directions, got), (directions, outputs))
                call, = procedures.calls(server).take()
                self.assertEqual((call["sql"], call["arguments"]), (sql, received))

    def test_a_ref_cursor_argument_returns_its_rows(self):
        server, session = self.session()
        message = session.execute_binds('BEGIN RC(:V1,"C"=>:C1); END;', 1, [(6, 22), (102, 1)],
                                        [[chunked_value(values.number_bytes(3)), b"\x01\x00"]], plsql=True)
        r = Reader(message)
        self.assertEqual(r.ub1(), 11)
        r.ub1(), r.ub2v(), r.ub2v(), r.ub4v(), r.ub2v(), r.ub2v(), r.ub2v()
        self.assertEqual([r.ub1(), r.ub1()], [0x20, 0x10])
        self.assertEqual(r.ub1(), 7)
        r.ub1(), r.ub4v()
        described = session.describe(r)
        child = r.sb2v()
        session.columns = described
        self.assertEqual(session.fetch(child, 10)["rows"], [(D(1),), (D(2),)])

    def test_calls_that_fit_no_procedure(self):
        server, session = self.session()
        for sql, binds, code in (("BEGIN Q(C=>:V1); END;", [(6, 22)], 6550),
                                 ("BEGIN P3(:V1); END;", [(6, 22)], 6550),
                                 ("BEGIN :V1 := P3(:V2, :V3, :V4); END;", [(6, 22)] * 4, 6550),
                                 # A loop of synonyms reaches nothing, and nothing answers.
                                 ("BEGIN LOOP1(:V1); END;", [(6, 22)], 900)):
            with self.subTest(sql=sql):
                message = session.execute_binds(sql, 1, binds, [[b"\0"] * len(binds)], plsql=True)
                self.assertEqual(self.code(session, message), code)
        self.assertEqual(procedures.calls(server).take(), [])


if __name__ == "__main__":
    unittest.main()
