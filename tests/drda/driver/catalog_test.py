"""The catalog functions of the NRQ driver against Derby, which answers the catalog procedures of the Linux, UNIX and
Windows family (SYSIBM.SQLTABLES, SYSIBM.SQLCOLUMNS), read through pyodbc as an application reads them.

Run as: catalog_test.py DRIVER_LIBRARY
"""

import os
import pathlib
import sys
import tempfile
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "servers"))

from drda.derby import Derby, missing  # noqa: E402

DRIVER = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else ""

# Derby checks no packages of ours.
ATTRIBUTES = {"LogonID": "TESTER", "Password": "Stand-in 1", "Database": "TESTDB", "ValidatePackage": "0"}

TABLES_COLUMNS = ["table_cat", "table_schem", "table_name", "table_type", "remarks"]
COLUMNS_COLUMNS = ["table_cat", "table_schem", "table_name", "column_name", "data_type", "type_name", "column_size",
                   "buffer_length", "decimal_digits", "num_prec_radix", "nullable", "remarks", "column_def",
                   "sql_data_type", "sql_datetime_sub", "char_octet_length", "ordinal_position", "is_nullable"]


@unittest.skipIf(missing(), f"Derby cannot run here: {missing()}")
class CatalogAgainstDerby(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        import pyodbc

        cls.derby = Derby()
        cls.derby.__enter__()
        cls.folder = tempfile.TemporaryDirectory()
        for name in ("odbc.ini", "odbcinst.ini"):
            pathlib.Path(cls.folder.name, name).write_text("")
        os.environ.update(ODBCSYSINI=cls.folder.name, ODBCINI=f"{cls.folder.name}/odbc.ini",
                          ODBCINSTINI="odbcinst.ini", LANG="C.UTF-8")
        cls.derby.execute(
            "CREATE SCHEMA CAT_S; "
            "CREATE TABLE CAT_S.ORDERS (ID INT NOT NULL PRIMARY KEY, AMOUNT DECIMAL(10,2), WHOLE DECIMAL(10,0), "
            "NOTE VARCHAR(40) DEFAULT 'none'); "
            "CREATE TABLE CAT_S.A_B (X INT); "
            "CREATE TABLE CAT_S.AXB (Y INT); "
            "CREATE VIEW CAT_S.ORDER_VIEW AS SELECT ID FROM CAT_S.ORDERS;")
        cls.pyodbc = pyodbc

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()
        cls.derby.__exit__(None, None, None)

    def connect(self, **options):
        attributes = dict(ATTRIBUTES, IpAddress=self.derby.host, TcpPort=str(self.derby.port), **options)
        text = f"Driver={DRIVER};" + ";".join(f"{key}={value}" for key, value in attributes.items())
        return self.pyodbc.connect(text, autocommit=True)

    def test_tables_lists_tables_and_views_with_odbc_columns(self):
        with self.connect() as connection:
            cursor = connection.cursor()
            rows = cursor.tables(schema="CAT_S").fetchall()
            self.assertEqual([column[0] for column in cursor.description], TABLES_COLUMNS)
            found = {(row.table_schem, row.table_name): row.table_type for row in rows}
            self.assertEqual(found, {("CAT_S", "ORDERS"): "TABLE", ("CAT_S", "A_B"): "TABLE",
                                     ("CAT_S", "AXB"): "TABLE", ("CAT_S", "ORDER_VIEW"): "VIEW"})
            views = cursor.tables(schema="CAT_S", tableType="VIEW").fetchall()
            self.assertEqual([row.table_name for row in views], ["ORDER_VIEW"])
            self.assertEqual(cursor.tables(schema="CAT_S", table="NO_SUCH").fetchall(), [])

    def test_an_escaped_underscore_matches_only_itself(self):
        with self.connect() as connection:
            cursor = connection.cursor()
            names = sorted(row.table_name for row in cursor.tables(schema="CAT_S", table="A\\_B").fetchall())
            self.assertEqual(names, ["A_B"])
            names = sorted(row.table_name for row in cursor.tables(schema="CAT_S", table="A_B").fetchall())
            self.assertEqual(names, ["AXB", "A_B"])

    def test_columns_describes_each_column_in_ordinal_order(self):
        with self.connect() as connection:
            cursor = connection.cursor()
            rows = cursor.columns(table="ORDERS", schema="CAT_S").fetchall()
            self.assertEqual([column[0] for column in cursor.description], COLUMNS_COLUMNS)
            self.assertEqual([row.column_name for row in rows], ["ID", "AMOUNT", "WHOLE", "NOTE"])
            byName = {row.column_name: row for row in rows}
            self.assertEqual((byName["ID"].data_type, byName["ID"].nullable, byName["ID"].is_nullable),
                             (self.pyodbc.SQL_INTEGER, 0, "NO"))
            amount = byName["AMOUNT"]
            self.assertEqual((amount.data_type, amount.column_size, amount.decimal_digits, amount.buffer_length),
                             (self.pyodbc.SQL_DECIMAL, 10, 2, 12))
            self.assertEqual(byName["WHOLE"].buffer_length, 11)
            note = byName["NOTE"]
            self.assertEqual((note.data_type, note.column_size, note.ordinal_position),
                             (self.pyodbc.SQL_VARCHAR, 40, 4))
            self.assertEqual([row.column_name for row in cursor.columns(table="ORDERS", schema="CAT_S",
                                                                         column="AM%").fetchall()], ["AMOUNT"])

    def test_a_missing_schema_is_the_current_one_with_use_current_schema(self):
        self.derby.execute("CREATE TABLE TESTER.MINE (Z INT);")
        for use, expected in (("1", {"TESTER"}), ("0", {"TESTER", "CAT_S"})):
            with self.subTest(UseCurrentSchema=use), self.connect(UseCurrentSchema=use) as connection:
                schemas = {row.table_schem for row in connection.cursor().tables(tableType="TABLE").fetchall()}
                self.assertTrue(expected <= schemas, schemas)
                if use == "1":
                    self.assertEqual(schemas, {"TESTER"})

    def test_a_failing_catalog_query_is_an_empty_result_unless_its_errors_are_asked_for(self):
        # Derby has no catalog tables of the family's: the query over them fails on the server.
        with self.connect(CatalogSchema="SYSCAT") as connection:
            self.assertEqual(connection.cursor().tables(schema="CAT_S").fetchall(), [])
        with self.connect(CatalogSchema="SYSCAT", ReturnNativeErrorsFromCatalogFunctions="1") as connection:
            with self.assertRaises(self.pyodbc.Error) as raised:
                connection.cursor().tables(schema="CAT_S").fetchall()
            # The server's own error, as Derby words it.
            self.assertIn("The server reported SQLCODE", str(raised.exception))


if __name__ == "__main__":
    unittest.main()
