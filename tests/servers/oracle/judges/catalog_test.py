"""The catalog queries answered from a declared dictionary: the texts as the catalog functions write them, with and
without a database link, over the DBA and ALL views, and the texts that are no catalog query refused."""

import decimal
import os
import sys
import tempfile
import json
import unittest

sys.path[:0] = [os.path.dirname(__file__), os.path.join(os.path.dirname(__file__), "../..")]

from statements_test import Session, StandInTest  # noqa: E402
from oracle import catalog, dictionary  # noqa: E402

D = decimal.Decimal

LOCAL = {
    "users": ["SCOTT", "O'NEIL"],
    "tables": [
        {"owner": "SCOTT", "name": "EMP", "comments": "people", "numRows": 3000000000,
         "columns": [{"name": "ID", "dataType": "NUMBER", "length": 22, "precision": 10, "scale": 0,
                      "nullable": False, "comments": "key"},
                     {"name": "SEEN", "dataType": "TIMESTAMP(6) WITH TIME ZONE", "length": 13, "scale": 6},
                     {"name": "DEPTNO", "dataType": "NUMBER", "length": 22}],
         "primaryKey": {"name": "PK_EMP", "columns": ["ID"]},
         "foreignKeys": [{"name": "FK_DEPT", "columns": ["DEPTNO"], "references": {"owner": "SCOTT", "table": "DEPT"},
                          "deleteRule": "CASCADE"}],
         "indexes": [{"name": "PK_EMP", "unique": True, "columns": ["ID"], "distinctKeys": 4000000000}]},
        {"owner": "SCOTT", "name": "DEPT", "columns": [{"name": "DEPTNO", "dataType": "NUMBER", "length": 22}],
         "primaryKey": {"name": "PK_DEPT", "columns": ["DEPTNO"]}},
        {"owner": "SCOTT", "name": "BIN$abc==$0", "columns": [{"name": "X"}]},
        {"owner": "SCOTT", "name": "EMP_V", "type": "VIEW", "columns": [{"name": "ID", "dataType": "NUMBER"}]},
        {"owner": "O'NEIL", "name": "T1", "columns": [{"name": "A"}]},
        {"owner": "SYS", "name": "TAB$", "columns": [{"name": "OBJ#"}]}],
    "synonyms": [{"owner": "PUBLIC", "name": "E", "tableOwner": "SCOTT", "tableName": "EMP"},
                 {"owner": "SCOTT", "name": "FAR", "tableOwner": "X", "tableName": "Y", "dbLink": "REMOTE"}],
    "dbLinks": [{"owner": "PUBLIC", "name": "REMOTE"}],
    "tablePrivileges": [{"grantor": "SCOTT", "grantee": "APP", "owner": "SCOTT", "table": "EMP",
                         "privilege": "SELECT", "grantable": "NO"}],
    "systemPrivileges": [{"grantee": "SCOTT", "privilege": "SELECT ANY TABLE", "adminOption": "NO"}],
    "rolePrivileges": [{"grantee": "SYSTEM", "role": "DBA"}],
    "procedures": [
        {"owner": "SCOTT", "name": "P", "arguments": [{"name": "A", "dataType": "NUMBER", "radix": 10},
                                                     {"name": "C", "dataType": "REF CURSOR", "inOut": "OUT"}]},
        {"owner": "SCOTT", "name": "PKG", "kind": "PACKAGE",
         "arguments": [{"member": "F", "position": 0, "dataType": "NUMBER"},
                       {"member": "F", "name": "X", "dataType": "VARCHAR2"}]}],
    "links": {"REMOTE": {"dba": False, "tables": [{"owner": "SCOTT", "name": "FARAWAY", "columns": [{"name": "Z"}]}],
                         "procedures": [{"owner": "SCOTT", "name": "RP", "arguments": [{"name": "Q",
                                                                                         "dataType": "DATE"}]}]}},
}


class Catalog(StandInTest):
    def session(self, declared=LOCAL, **settings):
        server = self.server(**settings)
        dictionary.declared(server).declare(declared)
        return server, Session(self, server)

    def rows(self, session, sql):
        got = session.execute(sql, 200)
        self.assertIn(got["code"], (0, 1403), got.get("text"))
        return got["rows"]

    def refusal(self, session, sql):
        return session.execute(sql, 10)["code"]

    def test_tables_as_the_catalog_functions_ask(self):
        server, session = self.session()
        cases = [
            # The schema O'NEIL goes out with its apostrophe doubled and the escape clause.
            ("select owner,table_name,table_type,NULL from sys.dba_catalog where table_type in('~','TABLE','VIEW')"
             "and owner like'O''NEIL'escape'\\'", [("O'NEIL", "T1", "TABLE", None)]),
            # Remarks from the comment view, a LIKE pattern, the recycle bin left out.
            ("select owner,table_name,table_type,comments from sys.all_tab_comments where table_type in('~','TABLE')"
             "and owner not in('SYS','SYSTEM')and table_name like'E%'escape'\\' and table_name not like 'BIN$%' ",
             [("SCOTT", "EMP", "TABLE", "people")]),
            ("select owner,table_name,table_type,NULL from sys.dba_catalog where table_type in('~','TABLE')"
             "and owner not in('SYS','SYSTEM')and table_name like'B%'", [("SCOTT", "BIN$abc==$0", "TABLE", None)]),
            ("select owner,table_name,table_type,NULL from sys.dba_catalog where table_type in('~','TABLE')"
             "and owner in('SYS','SYSTEM')", [("SYS", "TAB$", "TABLE", None)]),
            # The synonyms alone: base tables, views and remote objects.
            ("select a.owner,a.synonym_name,'SYNONYM',NULL from sys.dba_synonyms a, sys.dba_tables b where "
             "a.table_owner=b.owner and a.table_name=b.table_name and a.owner not in('SYS','SYSTEM') union all "
             "select a.owner,a.synonym_name,'SYNONYM',NULL from sys.dba_synonyms a, sys.dba_views b where "
             "a.table_owner=b.owner and a.table_name=b.view_name and a.owner not in('SYS','SYSTEM') union all "
             "select a.owner,a.synonym_name,'SYNONYM',NULL from sys.dba_synonyms a where exists (select * from "
             "sys.dba_db_links b where a.db_link=b.db_link and (b.owner = 'PUBLIC' or b.owner = USER))"
             "and a.owner not in('SYS','SYSTEM')",
             [("PUBLIC", "E", "SYNONYM", None), ("SCOTT", "FAR", "SYNONYM", None)]),
            ("select username from sys.all_users where username<>'_NEXT_USER'", [("SCOTT",), ("O'NEIL",)]),
            ("select distinct db_link from sys.all_db_links where owner in('PUBLIC',user) union select '' from dual",
             [("REMOTE",), (None,)]),
        ]
        for sql, wanted in cases:
            with self.subTest(sql=sql[:60]):
                self.assertEqual(self.rows(session, sql), wanted)

    def test_a_link_reads_the_dictionary_behind_it(self):
        server, session = self.session()
        sql = ("select a.owner,a.table_name,a.column_name,data_type,data_length,data_precision,data_scale,nullable,"
               "NULL,NULL,column_id,data_length from sys.all_tab_columns@REMOTE a where 1=1 and a.owner like'SCOTT' "
               "order by 1,2,column_id")
        self.assertEqual(self.rows(session, sql), [("SCOTT", "FARAWAY", "Z", "VARCHAR2", None, None, None, "Y", None,
                                                    None, D(1), None)])
        # The probe with the link asks the remote dictionary, which has no DBA views; without the link the local.
        for probe, code in (("SELECT 1 from sys.dba_catalog@REMOTE", 942), ("SELECT 1 from sys.dba_catalog", 0),
                            ("SELECT 1 from sys.dba_catalog@NOWHERE", 2019)):
            with self.subTest(probe=probe):
                if code:
                    self.assertEqual(self.refusal(session, probe), code)
                else:
                    self.assertEqual(session.execute(probe, 1)["rows"], [(D(1),)])
        self.assertEqual(self.refusal(session, sql.replace("all_tab_columns@REMOTE", "dba_tab_columns@REMOTE")), 942)

    def test_columns_keys_and_statistics(self):
        server, session = self.session()
        columns = self.rows(session, (
            "select a.owner,a.table_name,a.column_name,data_type,char_length,data_precision,data_scale,nullable,"
            "comments,data_default,column_id,data_length from sys.dba_tab_columns a,sys.dba_col_comments b where "
            "a.owner=b.owner and a.table_name=b.table_name and a.column_name=b.column_name and a.owner like'SCOTT'"
            "escape'\\'and a.table_name like'EMP'escape'\\'order by 1,2,column_id"))
        self.assertEqual([(c[2], c[3], c[7], c[8]) for c in columns],
                         [("ID", "NUMBER", "N", "key"), ("SEEN", "TIMESTAMP(6) WITH TIME ZONE", "Y", None),
                          ("DEPTNO", "NUMBER", "Y", None)])
        self.assertEqual(self.rows(session, (
            "select a.owner,a.table_name,b.column_name,b.position,a.constraint_name from sys.dba_constraints a,"
            "sys.dba_cons_columns b where a.owner=b.owner and a.constraint_name=b.constraint_name and "
            "a.constraint_type='P'and a.owner=USER and a.table_name='EMP'")), [("SCOTT", "EMP", "ID", D(1), "PK_EMP")])
        self.assertEqual(self.rows(session, (
            "select a.owner,a.table_name,b.column_name,c.owner,c.table_name,d.column_name,b.position,c.delete_rule,"
            "c.constraint_name,a.constraint_name from sys.dba_constraints a,sys.dba_cons_columns b,"
            "sys.dba_constraints c,sys.dba_cons_columns d where a.owner=b.owner and a.constraint_name=b.constraint_name"
            " and c.owner=d.owner and c.constraint_name=d.constraint_name and a.constraint_type='P'and "
            "c.constraint_type='R'and a.constraint_name=c.r_constraint_name and a.owner=c.r_owner and "
            "b.position=d.position and a.owner='SCOTT'and a.table_name='DEPT'")),
            [("SCOTT", "DEPT", "DEPTNO", "SCOTT", "EMP", "DEPTNO", D(1), "CASCADE", "FK_DEPT", "PK_DEPT")])
        statistics = self.rows(session, (
            "(select /*+ RULE */ a.table_owner,a.table_name,decode(a.uniqueness,'UNIQUE', 0, 1),a.owner,a.index_name,"
            "3,column_position,column_name,descend,least(distinct_keys,2147483647) from sys.dba_indexes a, "
            "dba_ind_columns b where a.owner=index_owner and a.index_name=b.index_name and a.table_owner= USER  and "
            "a.table_name='EMP' union all select /*+ RULE */ owner,table_name,0,NULL,NULL,0,0,NULL,NULL,"
            "least(num_rows,2147483647) from sys.dba_tables d where 0=0 and d.owner= USER  and d.table_name='EMP'"
            ") ORDER by 3,4,5,7"))
        # Counts above 2147483647 come as that number: the column is an integer.
        # ORDER BY puts the NULL index owner of the table's row after the index.
        self.assertEqual(statistics, [("SCOTT", "EMP", D(0), "SCOTT", "PK_EMP", D(3), D(1), "ID", "ASC",
                                       D(2147483647)),
                                      ("SCOTT", "EMP", D(0), None, None, D(0), D(0), None, None, D(2147483647))])

    def test_a_tables_columns_are_described_by_their_dictionary_types(self):
        server, session = self.session()
        for sql in ("SELECT * FROM EMP", 'SELECT * FROM "SCOTT".EMP'):
            with self.subTest(sql=sql):
                described = session.execute(sql, 1)["columns"]
                self.assertEqual([(c["name"], c["type"], c["precision"], c["scale"], c["nullable"]) for c in described],
                                 [("ID", 2, 10, 0, 0), ("SEEN", 181, 0, 6, 1), ("DEPTNO", 2, 0, -127, 1)])
        self.assertEqual(self.refusal(session, "SELECT * FROM NOPE"), 900)
        from oracle import directpath
        from oracle.statements import Column
        directpath.tables(server).define("LOADED", [Column("A", 2, precision=5), Column("B", 112)])
        self.assertEqual([(c["name"], c["type"]) for c in session.execute("SELECT * FROM scott.loaded", 1)["columns"]],
                         [("A", 2), ("B", 112)])

    def test_privileges_read_the_link_in_every_branch(self):
        server, session = self.session()
        conditions = " and table_name =''EMP'' and owner =''SCOTT''".replace("''", "'")
        owner_branch = ("select owner,table_name,column_name,'SYS',owner,'ALL','YES' from sys.all_tab_columns{} "
                        "where owner not in('SYS','SYSTEM')" + conditions + " UNION ")
        grants = ("select table_schema,table_name,column_name,grantor,grantee,privilege,grantable from "
                  "sys.all_col_privs@REMOTE where table_name ='EMP' and table_schema ='SCOTT'")
        # The owner branch without the link would join local rows to the remote ones: the server knows no such shape.
        self.assertEqual(self.refusal(session, owner_branch.format("") + grants), 900)
        self.assertEqual(self.rows(session, owner_branch.format("@REMOTE") + grants), [])
        local = owner_branch.format("") + grants.replace("@REMOTE", "")
        self.assertEqual([row[2] for row in self.rows(session, local)], ["ID", "SEEN", "DEPTNO"])

    def test_procedures_and_their_columns(self):
        server, session = self.session()
        procedures = self.rows(session, (
            "select a.owner, a.object_name, INSTR(a.object_type, 'PROC'), '1' from sys.dba_objects a where "
            "a.object_type IN ('FUNCTION','PROCEDURE') and a.status = 'VALID' and a.owner like USER escape'\\' "
            "union all select distinct b.owner, CONCAT(b.package_name, '.' || b.object_name), min(b.position), "
            "max(b.overload) from sys.all_arguments b where b.package_name IS NOT NULL and b.owner like USER "
            "escape'\\' group by b.owner, CONCAT(b.package_name, '.' || b.object_name)"))
        self.assertEqual(procedures, [("SCOTT", "P", D(1), "1"), ("SCOTT", "PKG.F", D(0), None)])
        s = ("decode(a.position,0,'RETURN_VALUE',decode(a.argument_name,NULL,'UNKNOWN',a.argument_name)),"
             "decode(a.position,0,5,decode(a.in_out,'IN',1,'IN/OUT',2,'OUT',4)),"
             "decode(a.data_type,'UNDEFINED',a.type_name,a.data_type),a.data_precision,a.data_length,"
             "a.data_scale,a.radix,a.position,a.overload ")
        sql = ("(select a.owner,decode (b.object_type,'PACKAGE',concat(concat(b.object_name, '.'),a.object_name),"
               "b.object_name)," + s + "FROM ALL_ARGUMENTS{0} a,all_OBJECTS{0} b WHERE (b.object_type IN "
               "('PROCEDURE','FUNCTION','PACKAGE')) AND a.data_type IS NOT NULL AND b.object_id=a.object_id AND "
               "a.data_level=0 AND a.owner like 'SCOTT'escape'\\') order by 1,2,11,10")
        self.assertEqual([(r[1], r[2], r[3], r[4]) for r in self.rows(session, sql.format(""))],
                         [("P", "A", D(1), "NUMBER"), ("P", "C", D(4), "REF CURSOR"),
                          ("PKG.F", "RETURN_VALUE", D(5), "NUMBER"), ("PKG.F", "X", D(1), "VARCHAR2")])
        self.assertEqual([(r[1], r[2]) for r in self.rows(session, sql.format("@REMOTE"))], [("RP", "Q")])

    def test_what_is_no_catalog_query_is_refused(self):
        server, session = self.session()
        for sql in ("select owner,table_name,table_type,NULL from sys.dba_catalog where table_type in('~','TABLE')"
                    "and owner like'X'and owner like'Y'",
                    # A fixed literal that differs, and two links in one query.
                    "select owner,table_name,table_type,NULL from sys.dba_catalog where table_type in('~','TABLES')"
                    "and owner not in('SYS','SYSTEM')",
                    "select a.owner,a.table_name,b.column_name,b.position,a.constraint_name from sys.dba_constraints@A"
                    " a,sys.dba_cons_columns@B b where a.owner=b.owner and a.constraint_name=b.constraint_name and "
                    "a.constraint_type='P'and a.owner=USER and a.table_name='EMP'",
                    "select * from sys.dba_tables"):
            with self.subTest(sql=sql[:70]):
                self.assertEqual(self.refusal(session, sql), 900)

    def test_a_settings_file_declares_the_dictionary(self):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "dictionary.json")
            with open(path, "w", encoding="utf-8") as file:
                json.dump({"dba": False}, file)
            server = self.server(dictionary=path)
            self.assertEqual(self.refusal(Session(self, server), "SELECT 1 from sys.dba_catalog"), 942)

    def test_every_shape_is_answered(self):
        """Each shape that the server knows, with its arguments filled, gives rows of its own column count."""
        held = dictionary.Dictionary(LOCAL)
        arguments = {"owner": "SCOTT", "table": "EMP", "column": "%", "user": "SCOTT", "name": "P%",
                     "pkOwner": "SCOTT", "pkTable": "DEPT", "fkOwner": "SCOTT", "fkTable": "EMP"}
        hooks = set()
        for skeleton, (shape, slots) in catalog.Index.shapes().items():
            hooks.add(shape.hook)
            described, rows = getattr(catalog.Evaluation(shape, arguments, held, "SCOTT"), shape.hook)()
            for row in rows:
                self.assertEqual(len(row), len(described), shape.switches)
        self.assertEqual(len(hooks), 9)


if __name__ == "__main__":
    unittest.main()
