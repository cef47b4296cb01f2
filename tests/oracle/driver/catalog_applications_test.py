"""pyodbc's catalog calls with the Oracle driver return what the stand-in's data dictionary holds.

Run as: catalog_applications_test.py DRIVER_LIBRARY
"""

import json
import os
import pathlib
import subprocess
import sys
import tempfile
import unittest

SERVERS = pathlib.Path(__file__).resolve().parents[2] / "servers"

DRIVER = sys.argv.pop(1) if len(sys.argv) > 1 else ""

DICTIONARY = {
    "dba": True,
    "users": ["SCOTT"],
    "tables": [
        {"owner": "SCOTT", "name": "DEPT", "type": "TABLE", "comments": "departments", "numRows": 4,
         "columns": [{"name": "DEPTNO", "dataType": "NUMBER", "length": 22, "precision": 4, "scale": 0,
                      "nullable": False},
                     {"name": "DNAME", "dataType": "VARCHAR2", "length": 14, "charLength": 14}],
         "primaryKey": {"name": "PK_DEPT", "columns": ["DEPTNO"]},
         "indexes": [{"owner": "SCOTT", "name": "PK_DEPT", "unique": True, "columns": ["DEPTNO"],
                      "distinctKeys": 4}]},
        {"owner": "SCOTT", "name": "EMP", "type": "TABLE",
         "columns": [{"name": "EMPNO", "dataType": "NUMBER", "length": 22, "precision": 4, "scale": 0},
                     {"name": "DEPTNO", "dataType": "NUMBER", "length": 22, "precision": 2, "scale": 0}],
         "foreignKeys": [{"name": "FK_DEPTNO", "columns": ["DEPTNO"],
                          "references": {"owner": "SCOTT", "table": "DEPT"}}]},
    ],
    "procedures": [
        {"owner": "SCOTT", "name": "RAISE_PAY", "kind": "PROCEDURE",
         "arguments": [{"name": "EMP_ID", "dataType": "NUMBER", "inOut": "IN", "position": 1},
                       {"name": "AMOUNT", "dataType": "NUMBER", "inOut": "IN/OUT", "position": 2}]},
    ],
}


class CatalogApplications(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        dictionary = pathlib.Path(cls.folder.name, "dictionary.json")
        dictionary.write_text(json.dumps(DICTIONARY))
        cls.server = subprocess.Popen([sys.executable, "-m", "oracle", "--plain", f"dictionary={dictionary}"],
                                      cwd=SERVERS, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        host, port = cls.server.stdout.readline().split()
        cls.connection_string = (f"Driver={DRIVER};HostName={host};PortNumber={port};ServiceName=ORCL;"
                                 "LogonID=scott;Password=tiger;LTZO=+00:00")
        for name in ("odbc.ini", "odbcinst.ini"):
            pathlib.Path(cls.folder.name, name).write_text("")
        os.environ.update(ODBCSYSINI=cls.folder.name, ODBCINI=f"{cls.folder.name}/odbc.ini",
                          ODBCINSTINI="odbcinst.ini", LANG="C.UTF-8")
        import pyodbc
        cls.connection = pyodbc.connect(cls.connection_string, autocommit=True)

    @classmethod
    def tearDownClass(cls):
        cls.connection.close()
        cls.server.stdin.close()
        cls.server.terminate()
        cls.server.wait(timeout=30)
        cls.server.stdout.close()
        cls.folder.cleanup()

    def setUp(self):
        self.cursor = self.connection.cursor()

    def tearDown(self):
        self.cursor.close()

    def test_tables(self):
        rows = self.cursor.tables(schema="SCOTT").fetchall()
        self.assertEqual(sorted((row.table_schem, row.table_name, row.table_type) for row in rows),
                         [("SCOTT", "DEPT", "TABLE"), ("SCOTT", "EMP", "TABLE")])
        self.assertEqual(next(row.remarks for row in rows if row.table_name == "DEPT"), None)

    def test_columns(self):
        rows = self.cursor.columns(table="DEPT", schema="SCOTT").fetchall()
        self.assertEqual([(row.column_name, row.type_name, row.column_size, row.decimal_digits, row.nullable,
                           row.ordinal_position) for row in rows],
                         [("DEPTNO", "NUMBER", 4, 0, 0, 1), ("DNAME", "VARCHAR2", 14, None, 1, 2)])

    def test_primary_keys(self):
        rows = self.cursor.primaryKeys("DEPT", schema="SCOTT").fetchall()
        self.assertEqual([(row.table_name, row.column_name, row.key_seq, row.pk_name) for row in rows],
                         [("DEPT", "DEPTNO", 1, "PK_DEPT")])

    def test_foreign_keys(self):
        rows = self.cursor.foreignKeys(table="DEPT", schema="SCOTT").fetchall()
        self.assertEqual([(row.pktable_name, row.pkcolumn_name, row.fktable_name, row.fkcolumn_name, row.fk_name,
                           row.pk_name) for row in rows],
                         [("DEPT", "DEPTNO", "EMP", "DEPTNO", "FK_DEPTNO", "PK_DEPT")])

    def test_statistics(self):
        rows = self.cursor.statistics("DEPT", schema="SCOTT").fetchall()
        indexes = [(row.index_name, row.column_name, row.non_unique, row.cardinality) for row in rows
                   if row.type != 0]
        self.assertEqual(indexes, [("PK_DEPT", "DEPTNO", 0, 4)])
        self.assertEqual([row.cardinality for row in rows if row.type == 0], [4])

    def test_procedures(self):
        rows = self.cursor.procedures(schema="SCOTT").fetchall()
        self.assertEqual([(row.procedure_schem, row.procedure_name, row.procedure_type) for row in rows],
                         [("SCOTT", "RAISE_PAY", 1)])

    def test_procedure_columns(self):
        rows = self.cursor.procedureColumns(schema="SCOTT", procedure="RAISE_PAY").fetchall()
        self.assertEqual([(row.column_name, row.column_type, row.type_name, row.ordinal_position) for row in rows],
                         [("EMP_ID", 1, "NUMBER", 1), ("AMOUNT", 2, "NUMBER", 2)])

    def test_type_info(self):
        names = {row.type_name for row in self.cursor.getTypeInfo().fetchall()}
        self.assertTrue({"VARCHAR2", "NUMBER", "DATE"} <= names, names)


if __name__ == "__main__":
    unittest.main()
