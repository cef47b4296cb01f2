"""The scripted server's catalog queries of the three families, answered from a declared dictionary, against the tests'
own client; the texts are written here as a client writes them. Every exchange goes before Wireshark's dissector."""

import json
import os
import struct
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

from drda.client import Client, Statements, objects  # noqa: E402
from server_test import Judged  # noqa: E402

DICTIONARY = {
    "tables": [
        {"schema": "TESTER", "name": "T_1", "type": "T", "remarks": "first",
         "columns": [{"name": "ID", "type": "INTEGER", "length": 4, "nullable": False},
                     {"name": "PRICE", "type": "DECIMAL", "length": 10, "scale": 2},
                     {"name": "NOTE", "type": "VARCHAR", "length": 20, "default": "'x'"},
                     {"name": "RAW", "type": "CHAR FOR BIT DATA", "length": 8}],
         "primary_key": {"name": "PK_T1", "columns": ["ID"]},
         "indexes": [{"name": "IX1", "unique": "U", "columns": ["+NOTE", "-PRICE"], "cardinality": 7}],
         "cardinality": 42},
        {"schema": "TESTER", "name": "TX1", "type": "T",
         "columns": [{"name": "A", "type": "INTEGER"}, {"name": "B", "type": "INTEGER"}],
         "primary_key": {"name": "PK_TX1", "columns": ["A", "B"]}},
        {"schema": "TESTER", "name": "CHILD", "type": "T",
         "columns": [{"name": "X", "type": "INTEGER"}, {"name": "Y", "type": "INTEGER"}],
         "foreign_keys": [{"name": "FK_C", "columns": ["X", "Y"], "table": "TX1", "delete_rule": "C"}]},
        {"schema": "TESTER", "name": "V1", "type": "V", "columns": [{"name": "ID", "type": "INTEGER"}]},
        {"schema": "OTHER", "name": "AL1", "type": "A", "base": ["TESTER", "T_1"]},
        {"schema": "SYSIBM", "name": "SYSDUMMY1", "type": "T", "columns": [{"name": "IBMREQD", "type": "CHAR"}]},
    ],
    "procedures": [
        {"schema": "TESTER", "name": "P_1", "parameters": [{"name": "A", "mode": "IN", "type": "INTEGER"},
                                                            {"name": "B", "mode": "OUT", "type": "VARCHAR",
                                                             "length": 10}]},
        {"schema": "TESTER", "name": "PX1", "parameters": [{"name": "Z", "mode": "INOUT", "type": "SMALLINT"}]},
        {"schema": "Mixed", "name": "Proc", "parameters": [{"name": "Q", "mode": "IN",
                                                            "type": "VARCHAR(4) FOR BIT DATA", "ccsid": 65535}]},
    ],
    "locations": ["TESTDB"],
}


def decode_rows(opened, little):
    """The rows of a query's first blocks, as Python values, read by its QRYDSC."""
    description = objects(opened, "QRYDSC")[0]
    at, entries = 0, []
    while at < len(description):
        length, kind = description[at], description[at + 1]
        if kind in (0x76, 0x7F):
            body = description[at + 3:at + length]
            entries += [(body[n], int.from_bytes(body[n + 1:n + 3], "big")) for n in range(0, len(body), 3)]
        at += length
    data = b"".join(objects(opened, "QRYDTA"))
    order = "<" if little else ">"
    rows, at = [], 0
    while at < len(data) and data[at] == 0xFF and data[at + 1] == 0x00:
        at += 2
        row = []
        for kind, length in entries:
            if kind & 1:
                at += 1
                if data[at - 1] != 0:
                    row.append(None)
                    continue
            kind &= 0xFE
            if kind in (0x02, 0x04, 0x16):
                size = {0x02: 4, 0x04: 2, 0x16: 8}[kind]
                row.append(struct.unpack(order + {4: "i", 2: "h", 8: "q"}[size], data[at:at + size])[0])
                at += size
            elif kind == 0x30:
                row.append(data[at:at + length].decode())
                at += length
            elif kind == 0x32:
                size = int.from_bytes(data[at:at + 2], "big")
                row.append(data[at + 2:at + 2 + size].decode())
                at += 2 + size
            else:
                raise AssertionError(f"type {kind:02X} in a catalog result")
        rows.append(row)
    return rows


class Catalog(Judged):
    def query(self, text, family="luw", version=10, **settings):
        server = self.server(family=family, version=version, **settings)
        server.declare_catalog(DICTIONARY)
        client = Client(server.port)
        client.logon(3)
        statements = Statements(client)
        prepared = statements.prepare(text)
        if not objects(prepared, "SQLDARD") or objects(prepared, "SQLDARD")[0][1:5] != bytes(4):
            card = (objects(prepared, "SQLDARD") or objects(prepared, "SQLCARD"))[0]
            return struct.unpack("<i" if family == "luw" else ">i", card[1:5])[0], card
        return decode_rows(statements.open(), family == "luw"), None


class ColumnsTest(Catalog):
    def test_each_familys_columns_query_with_its_predicates(self):
        luw = ("SELECT TABSCHEMA,TABNAME,COLNAME,COLNO+1,TYPENAME,LENGTH,LENGTH,SCALE,10,NULLS,REMARKS,DEFAULT,CODEPAGE "
               "FROM SYSCAT.COLUMNS WHERE 1=1 AND RTRIM(TABNAME) LIKE'T\\_1'ESCAPE '\\' AND RTRIM(TABSCHEMA) "
               "LIKE'TESTER'ESCAPE '\\' UNION SELECT B.TABSCHEMA, B.TABNAME, A.COLNAME, COLNO+1, A.TYPENAME, "
               "A.LENGTH, A.LENGTH, A.SCALE, 10, A.NULLS, A.REMARKS, A.DEFAULT, A.CODEPAGE FROM SYSCAT.COLUMNS A, "
               "SYSCAT.TABLES B WHERE B.TYPE='A' AND B.BASE_TABNAME=A.TABNAME AND A.TABSCHEMA=B.BASE_TABSCHEMA  AND "
               "RTRIM(B.TABNAME) LIKE'T\\_1'ESCAPE '\\' AND RTRIM(B.TABSCHEMA) LIKE'TESTER'ESCAPE '\\' ORDER BY 1,2,4")
        rows, _ = self.query(luw)
        self.assertEqual(rows, [
            ["TESTER", "T_1", "ID", 1, "INTEGER", 4, 4, 0, 10, "N", None, None, 0],
            ["TESTER", "T_1", "PRICE", 2, "DECIMAL", 10, 10, 2, 10, "Y", None, None, 0],
            ["TESTER", "T_1", "NOTE", 3, "VARCHAR", 20, 20, 0, 10, "Y", None, "'x'", 1208],
            ["TESTER", "T_1", "RAW", 4, "CHAR", 8, 8, 0, 10, "Y", None, None, 0]])
        # Without the escape clause the underscore matches any character, and the column predicate applies.
        plain = luw.replace("ESCAPE '\\'", "").replace("T\\_1", "T_1").replace(
            "LIKE'TESTER' UNION", "LIKE'TESTER' AND RTRIM(COLNAME)LIKE'A' UNION")
        plain = plain.replace("LIKE'TESTER' ORDER", "LIKE'TESTER' AND RTRIM(A.COLNAME)LIKE'A' ORDER")
        rows, _ = self.query(plain)
        self.assertEqual([row[:3] for row in rows], [["TESTER", "TX1", "A"]])
        midra = ("SELECT TABLE_SCHEMA,TBNAME,NAME,COLNO,COLTYPE,LENGTH,LENGTH,SCALE,10,NULLS,REMARKS,COLUMN_DEFAULT,"
                 "CCSID FROM QSYS2.SYSCOLUMNS  WHERE 1=1 AND RTRIM(TBNAME)LIKE'T_1' UNION SELECT B.TABLE_SCHEMA,"
                 "B.TABLE_NAME,A.NAME,COLNO,A.COLTYPE,A.LENGTH,A.LENGTH,A.SCALE,10,A.NULLS,A.REMARKS,A.COLUMN_DEFAULT,"
                 "A.CCSID FROM QSYS2.SYSCOLUMNS A,QSYS2.SYSTABLES B WHERE B.TYPE='A' AND B.TBNAME=A.TBNAME AND "
                 "A.TABLE_SCHEMA=B.TABLE_SCHEMA AND RTRIM(B.TABLE_NAME)LIKE'T_1' ORDER BY 1,2,4")
        rows, _ = self.query(midra, "midra", 7)
        self.assertEqual([(row[1], row[2], row[12]) for row in rows],
                         [("TX1", "A", None), ("TX1", "B", None), ("T_1", "ID", None), ("T_1", "PRICE", None),
                          ("T_1", "NOTE", 1208), ("T_1", "RAW", 65535)])

    def test_hostra_aliases_and_the_old_default_column(self):
        hostra = ("SELECT RTRIM(TBCREATOR),TBNAME,NAME,COLNO,COLTYPE,CASE WHEN RTRIM(COLTYPE) LIKE 'ROWID' THEN "
                  "LENGTH2 ELSE LENGTH END,LENGTH2,SCALE,10,NULLS,REMARKS,DEFAULTVALUE,FOREIGNKEY FROM "
                  "SYSIBM.SYSCOLUMNS  WHERE 1=1 AND RTRIM(TBCREATOR)LIKE'OTHER' UNION SELECT RTRIM(B.CREATOR),"
                  "B.NAME,A.NAME,COLNO,A.COLTYPE,CASE WHEN RTRIM(A.COLTYPE) LIKE 'ROWID' THEN A.LENGTH2 ELSE A.LENGTH "
                  "END,A.LENGTH2,A.SCALE,10,A.NULLS,A.REMARKS,A.DEFAULTVALUE,A.FOREIGNKEY FROM SYSIBM.SYSCOLUMNS A,"
                  "SYSIBM.SYSSYNONYMS B WHERE B.TBNAME=A.TBNAME AND A.TBCREATOR=B.TBCREATOR  AND "
                  "RTRIM(B.TBCREATOR)LIKE'OTHER' UNION SELECT RTRIM(B.CREATOR),B.NAME,A.NAME,COLNO,A.COLTYPE,CASE "
                  "WHEN RTRIM(A.COLTYPE) LIKE 'ROWID' THEN A.LENGTH2 ELSE A.LENGTH END,A.LENGTH2,A.SCALE,10,A.NULLS,"
                  "A.REMARKS,A.DEFAULTVALUE,A.FOREIGNKEY FROM SYSIBM.SYSCOLUMNS A,SYSIBM.SYSTABLES B WHERE "
                  "B.TYPE='A' AND B.TBNAME=A.TBNAME AND A.TBCREATOR=B.TBCREATOR AND RTRIM(B.CREATOR)LIKE'OTHER' "
                  "ORDER BY 1,2,4")
        rows, _ = self.query(hostra, "hostra", 10)
        self.assertEqual([(row[0], row[1], row[2], row[12]) for row in rows],
                         [("OTHER", "AL1", "ID", " "), ("OTHER", "AL1", "PRICE", " "), ("OTHER", "AL1", "NOTE", "S"),
                          ("OTHER", "AL1", "RAW", "B")])
        # Up to version 7 the default is shortened; the plain form is refused there as a shape it does not write.
        code, card = self.query(hostra, "hostra", 7)
        self.assertEqual(code, -104)
        self.assertIn("no catalog query of this shape for hostra 7".encode("cp500"), card)


class TablesTest(Catalog):
    def test_tables_by_type_schema_and_escaped_pattern(self):
        cases = [
            ("luw", "SELECT RTRIM(TABSCHEMA),TABNAME,TYPE,REMARKS FROM SYSCAT.TABLES WHERE type IN('T','V','A','N') "
             "AND RTRIM(TABSCHEMA) LIKE'TESTER'ESCAPE '\\' AND RTRIM(TABNAME) LIKE'T\\_%'ESCAPE '\\' FOR FETCH ONLY ",
             [["TESTER", "T_1", "T", "first"]]),
            ("luw", "SELECT RTRIM(TABSCHEMA),TABNAME,TYPE,REMARKS FROM SYSCAT.TABLES WHERE type IN('T','V','A','N') "
             "AND RTRIM(TABSCHEMA) LIKE'TESTER' AND RTRIM(TABNAME) LIKE'T_%' FOR FETCH ONLY ",
             [["TESTER", "T_1", "T", "first"], ["TESTER", "TX1", "T", None]]),
            ("luw", "SELECT RTRIM(TABSCHEMA),TABNAME,TYPE,REMARKS FROM SYSCAT.TABLES WHERE type IN('T','V',"
             "'A','N') AND TABSCHEMA='SYSIBM' FOR FETCH ONLY ", [["SYSIBM", "SYSDUMMY1", "T", None]]),
            ("midra", "SELECT TABLE_SCHEMA,name,type,remarks FROM QSYS2.SYSTABLES WHERE type IN('V','A','N') FOR "
             "FETCH ONLY ", [["TESTER", "V1", "V", None], ["OTHER", "AL1", "A", None]]),
            ("hostra", "SELECT DISTINCT RTRIM(CREATOR) FROM SYSIBM.SYSTABLES UNION SELECT DISTINCT RTRIM(CREATOR) "
             "FROM SYSIBM.SYSSYNONYMS FOR FETCH ONLY ", [["OTHER"], ["SYSIBM"], ["TESTER"]]),
            ("hostra", "SELECT location,'','','' FROM SYSIBM.LOCATIONS FOR FETCH ONLY ", [["TESTDB", "", "", ""]]),
            ("luw", "SELECT location,'','','' FROM SYSTEM.SYSCAT.SYSLOCATIONS FOR FETCH ONLY ",
             [["TESTDB", "", "", ""]]),
        ]
        for family, text, expected in cases:
            with self.subTest(text=text):
                rows, _ = self.query(text, family)
                self.assertEqual(rows, expected)

    def test_a_catalog_schema_of_a_setting_and_a_delimited_one(self):
        text = ('SELECT RTRIM(TABSCHEMA),TABNAME,TYPE,REMARKS FROM "my cat".TABLES WHERE type IN(\'V\',\'A\',\'N\') '
                "FOR FETCH ONLY ")
        rows, _ = self.query(text, catalog_schema="my cat")
        self.assertEqual(rows, [["TESTER", "V1", "V", None], ["OTHER", "AL1", "A", None]])
        code, _ = self.query(text.replace('"my cat"', "SYSCAT"), catalog_schema="my cat")
        self.assertEqual(code, -104)

    def test_queries_of_no_known_shape_are_refused(self):
        for text, expected in (("SELECT * FROM SYSCAT.TABLES", -104),
                               ("SELECT RTRIM(TABSCHEMA),TABNAME,TYPE,REMARKS FROM SYSCAT.TABLES WHERE type IN('V') "
                                "AND RTRIM(TABNAME) LIKE'X' OR 1=1 FOR FETCH ONLY ", -104),
                               ("SELECT NAME FROM SYSKELVOR.SYSTABLES", -204)):
            with self.subTest(text):
                self.assertEqual(self.query(text)[0], expected)


class KeysTest(Catalog):
    def test_primary_and_foreign_keys_of_each_family(self):
        luw_fk = ("SELECT RTRIM(RT.REFTABSCHEMA),RT.REFTABNAME,RTRIM(RT.PK_COLNAMES),RTRIM(RT.TABSCHEMA),RT.TABNAME,"
                  "RTRIM(RT.FK_COLNAMES),'',RT.UPDATERULE,RT.DELETERULE,RT.CONSTNAME,IT.INDNAME FROM "
                  "SYSCAT.REFERENCES RT,SYSCAT.INDEXES IT WHERE IT.UNIQUERULE='P' AND IT.TABSCHEMA=RT.REFTABSCHEMA "
                  "AND IT.TABNAME=RT.REFTABNAME AND RT.REFTABSCHEMA='TESTER' AND RT.REFTABNAME='TX1'")
        rows, _ = self.query(luw_fk)
        self.assertEqual(rows, [["TESTER", "TX1", "A" + " " * 19 + "B" + " " * 19, "TESTER", "CHILD",
                                 "X" + " " * 19 + "Y" + " " * 19, "", "A", "C", "FK_C", "PK_TX1"]])
        self.assertEqual([row[2].split() for row in rows], [["A", "B"]])
        midra_pk = ("SELECT DISTINCT T1.TABLE_SCHEMA,T1.TABLE_NAME,T1.COLUMN_NAME,T1.ORDINAL_POSITION, "
                    "T1.CONSTRAINT_NAME FROM QSYS2.SYSKEYCST T1,QSYS2.SYSCST T2 WHERE "
                    "T1.CONSTRAINT_NAME=T2.CONSTRAINT_NAME AND T1.CONSTRAINT_SCHEMA=T2.CONSTRAINT_SCHEMA AND "
                    "T2.CONSTRAINT_TYPE='PRIMARY KEY' AND T1.TABLE_NAME='TX1'")
        rows, _ = self.query(midra_pk, "midra", 7)
        self.assertEqual(rows, [["TESTER", "TX1", "A", 1, "PK_TX1"], ["TESTER", "TX1", "B", 2, "PK_TX1"]])
        hostra_fk = ("SELECT RTRIM(CT.TBCREATOR),CT.TBNAME,PT.COLNAME,RTRIM(FT.CREATOR),FT.TBNAME,FT.COLNAME,"
                     "FT.COLSEQ,' ',RT.DELETERULE,RTRIM(RT.RELNAME),RTRIM(CT.CONSTNAME) FROM SYSIBM.SYSTABCONST CT,"
                     "SYSIBM.SYSKEYS PT,SYSIBM.SYSRELS RT,SYSIBM.SYSFOREIGNKEYS FT WHERE CT.TYPE='P' AND CT.CREATOR "
                     "=PT.IXCREATOR AND CT.IXNAME=PT.IXNAME AND\tCT.TBNAME=RT.REFTBNAME AND "
                     "CT.TBCREATOR=RT.REFTBCREATOR AND FT.RELNAME=RT.RELNAME AND FT.CREATOR=RT.CREATOR AND\t"
                     "FT.TBNAME=RT.TBNAME AND PT.COLSEQ=FT.COLSEQ  AND FT.TBNAME='CHILD'")
        rows, _ = self.query(hostra_fk, "hostra")
        self.assertEqual([(row[2], row[5], row[6]) for row in rows], [("A", "X", 1), ("B", "Y", 2)])


class ProceduresTest(Catalog):
    def test_procedures_and_their_parameters(self):
        procedures = ("select '',PROCSCHEMA,PROCNAME,'','','','','' from SYSCAT.PROCEDURES S1RTRIM(S1.PROCSCHEMA) "
                      "LIKE'TESTER' AND RTRIM(S1.PROCNAME) LIKE'P\\_1'ESCAPE '\\' order by 1,2 ")
        self.assertEqual(self.query(procedures)[0], -104, "the pieces need their ' where '")
        procedures = procedures.replace("S1RTRIM", "S1 where RTRIM").replace("LIKE'TESTER'",
                                                                             "LIKE'TESTER'ESCAPE '\\'")
        rows, _ = self.query(procedures)
        self.assertEqual([row[1:3] for row in rows], [["TESTER", "P_1"]])
        columns = ("select PROCSCHEMA,PROCNAME,PARMNAME,PARM_MODE,TYPENAME,CODEPAGE,LENGTH,LENGTH,SCALE,NULLS,ORDINAL "
                   "from SYSCAT.PROCPARMS S1 WHERE 1=1 AND RTRIM(S1.PROCNAME) LIKE'P_1' order by 1,2,11 ")
        rows, _ = self.query(columns)
        self.assertEqual([(row[1], row[2], row[3], row[10]) for row in rows],
                         [("PX1", "Z", "B", 1), ("P_1", "A", "P", 1), ("P_1", "B", "O", 2)])

    def test_the_parameter_lookup_matches_names_exactly(self):
        head = ("SELECT S2.ROWTYPE,S2.TYPENAME,S2.CCSID,S2.ORDINAL from SYSIBM.SYSROUTINES S1, SYSIBM.SYSPARMS S2 "
                "WHERE S1.SCHEMA=S2.SCHEMA AND S1.NAME=S2.NAME AND S1.ROUTINETYPE='P'")
        cases = [
            (" AND RTRIM(S2.SCHEMA) LIKE'TESTER' AND RTRIM(S2.NAME) LIKE'P_1' ORDER BY 4", [["P", "INTEGER", 0, 1],
                                                                                             ["O", "VARCHAR", 1208, 2],
                                                                                             ["B", "SMALLINT", 0, 1]]),
            (" AND RTRIM(S2.SCHEMA) ='TESTER' AND RTRIM(S2.NAME) ='P_1' ORDER BY 4", [["P", "INTEGER", 0, 1],
                                                                                      ["O", "VARCHAR", 1208, 2]]),
            (" AND RTRIM(S2.SCHEMA) LIKE'TESTER'ESCAPE '\\' AND RTRIM(S2.NAME) LIKE'P\\_1'ESCAPE '\\' ORDER BY 4",
             [["P", "INTEGER", 0, 1], ["O", "VARCHAR", 1208, 2]]),
            (" AND RTRIM(S2.SCHEMA) ='Mixed' AND RTRIM(S2.NAME) ='Proc' ORDER BY 4",
             [["P", "VARCHAR(4) FOR BIT DATA", 65535, 1]]),
            (" AND RTRIM(S2.SCHEMA) ='\"Mixed\"' AND RTRIM(S2.NAME) ='Proc' ORDER BY 4", []),
        ]
        for tail, expected in cases:
            with self.subTest(tail):
                rows, _ = self.query(head + tail, "hostra")
                self.assertEqual(rows, expected)


class StatisticsTest(Catalog):
    def test_indexes_and_the_table_row(self):
        luw = ("SELECT '',RTRIM(TABSCHEMA),TABNAME,UNIQUERULE,INDSCHEMA,INDNAME,CASE INDEXTYPE WHEN 'CLUS' THEN 1 ELSE 3 "
               "END,COLCOUNT,COLNAMES,'A',  INDCARD FROM SYSCAT.INDEXES WHERE TABSCHEMA ='TESTER' AND TABNAME ='T_1' "
               "AND UNIQUERULE in('U','P','C')  UNION ALL SELECT '',RTRIM(TABSCHEMA),TABNAME,'A',TABSCHEMA,'',0,0,'',"
               "'',  CARD FROM SYSCAT.TABLES WHERE TABNAME ='T_1' AND TABSCHEMA ='TESTER' UNION ALL SELECT '',"
               "RTRIM(T2.TABSCHEMA),T2.TABNAME,UNIQUERULE,RTRIM(T1.INDSCHEMA),T1.INDNAME,3,T1.COLCOUNT,T1.COLNAMES,"
               "'A',  T2.CARD FROM SYSCAT.INDEXES T1, SYSCAT.TABLES T2 WHERE T1.TABNAME=T2.BASE_TABNAME AND "
               "T2.TYPE='A' AND T1.TABSCHEMA=T2.TABSCHEMA AND T2.TABNAME ='T_1' AND T2.TABSCHEMA ='TESTER' FOR "
               "FETCH ONLY ")
        rows, _ = self.query(luw)
        self.assertEqual(rows, [["", "TESTER", "T_1", "U", "TESTER", "IX1", 3, 2, "+NOTE-PRICE", "A", 7],
                                ["", "TESTER", "T_1", "A", "TESTER", "", 0, 0, "", "", 42]])

    def test_midra_statistics_view_ordered_and_read_only(self):
        midra = ("SELECT TABLE_CAT, TABLE_SCHEM, TABLE_NAME, NON_UNIQUE, INDEX_QUALIFIER, INDEX_NAME,TYPE, "
                 "ORDINAL_POSITION, CAST(COLUMN_NAME as VARCHAR(128)), CASE WHEN ASC_OR_DESC='I' THEN NULL ELSE "
                 "ASC_OR_DESC END AS ASC_OR_DESC, CARDINALITY, CASE WHEN NON_UNIQUE IS NULL THEN 1 ELSE 0 END  FROM "
                 "SYSIBM.SQLSTATISTICS WHERE TABLE_SCHEM ='TESTER' AND TABLE_NAME ='T_1'AND (I_INDEXTYPE=2 OR "
                 "I_INDEXTYPE=0) AND ( NON_UNIQUE = 0 OR NON_UNIQUE IS NULL )  UNION ALL SELECT '', TABLE_SCHEMA, "
                 "NAME, CAST(NULL AS SMALLINT), TABLE_SCHEMA, '', 0, 0, '', '', -1, 2 FROM QSYS2.SYSTABLES WHERE "
                 "NAME ='T_1' AND TABLE_SCHEMA ='TESTER' ORDER BY 12, 4, 7, 5, 6, 8  FOR FETCH ONLY ")
        rows, _ = self.query(midra, "midra", 7)
        self.assertEqual(rows, [["", "TESTER", "T_1", 0, "TESTER", "IX1", 3, 1, "NOTE", "A", 7, 0],
                                ["", "TESTER", "T_1", 0, "TESTER", "IX1", 3, 2, "PRICE", "D", 7, 0],
                                ["", "TESTER", "T_1", None, "TESTER", "", 0, 0, "", "", -1, 2]])
        # Like every statistics text it ends in the read-only clause; without it the text is not one a client writes.
        code, _ = self.query(midra.replace(" FOR FETCH ONLY ", ""), "midra", 7)
        self.assertEqual(code, -104)


class DeclaredTest(Judged):
    def test_the_dictionary_from_a_settings_file(self):
        with tempfile.TemporaryDirectory() as directory:
            path = os.path.join(directory, "catalog.json")
            with open(path, "w", encoding="utf-8") as output:
                json.dump(DICTIONARY, output)
            server = self.server(catalog=path)
        client = Client(server.port)
        client.logon(3)
        statements = Statements(client)
        statements.prepare("SELECT DISTINCT TABSCHEMA FROM SYSCAT.TABLES FOR FETCH ONLY ")
        self.assertEqual(decode_rows(statements.open(), True), [["OTHER"], ["SYSIBM"], ["TESTER"]])

    def test_a_dictionary_of_unknown_parts_is_refused(self):
        self.dissect = False
        server = self.server()
        with self.assertRaises(ValueError):
            server.declare_catalog({"views": []})


if __name__ == "__main__":
    unittest.main()
