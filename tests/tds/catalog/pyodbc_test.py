"""The catalog functions of the driver as pyodbc sees them, against the stand-in server.

Run as: pyodbc_test.py DRIVER_LIBRARY
"""

import os
import pathlib
import sys
import tempfile
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "servers"))

from sqlserver.server import Server  # noqa: E402

DRIVER = sys.argv.pop(1) if len(sys.argv) > 1 else ""

SCHEMA = """
    CREATE TABLE orders (id int NOT NULL PRIMARY KEY, note nvarchar(20))
    GO
    CREATE TABLE lines (id int NOT NULL, order_id int REFERENCES orders (id))
    GO
    CREATE PROCEDURE adder @given int, @result int OUTPUT AS SET @result = @given + 1
"""

# The leading columns of each result, in ODBC 3's names and order; the server may add columns of its own behind them.
COLUMNS = {
    "tables": ["table_cat", "table_schem", "table_name", "table_type", "remarks"],
    "columns": ["table_cat", "table_schem", "table_name", "column_name", "data_type", "type_name", "column_size",
                "buffer_length", "decimal_digits", "num_prec_radix", "nullable", "remarks", "column_def",
                "sql_data_type", "sql_datetime_sub", "char_octet_length", "ordinal_position", "is_nullable"],
    "statistics": ["table_cat", "table_schem", "table_name", "non_unique", "index_qualifier", "index_name", "type",
                   "ordinal_position", "column_name", "asc_or_desc", "cardinality", "pages", "filter_condition"],
    "primaryKeys": ["table_cat", "table_schem", "table_name", "column_name", "key_seq", "pk_name"],
    "foreignKeys": ["pktable_cat", "pktable_schem", "pktable_name", "pkcolumn_name", "fktable_cat", "fktable_schem",
                    "fktable_name", "fkcolumn_name", "key_seq", "update_rule", "delete_rule", "fk_name", "pk_name",
                    "deferrability"],
    "rowIdColumns": ["scope", "column_name", "data_type", "type_name", "column_size", "buffer_length",
                     "decimal_digits", "pseudo_column"],
    "rowVerColumns": ["scope", "column_name", "data_type", "type_name", "column_size", "buffer_length",
                      "decimal_digits", "pseudo_column"],
    "procedures": ["procedure_cat", "procedure_schem", "procedure_name", "num_input_params", "num_output_params",
                   "num_result_sets", "remarks", "procedure_type"],
    "procedureColumns": ["procedure_cat", "procedure_schem", "procedure_name", "column_name", "column_type",
                         "data_type", "type_name", "column_size", "buffer_length", "decimal_digits", "num_prec_radix",
                         "nullable", "remarks", "column_def", "sql_data_type", "sql_datetime_sub",
                         "char_octet_length", "ordinal_position", "is_nullable"],
    "getTypeInfo": ["type_name", "data_type", "column_size", "literal_prefix", "literal_suffix", "create_params",
                    "nullable", "case_sensitive", "searchable", "unsigned_attribute", "fixed_prec_scale",
                    "auto_unique_value", "local_type_name", "minimum_scale", "maximum_scale", "sql_data_type",
                    "sql_datetime_sub", "num_prec_radix", "interval_precision"],
}


class Catalog(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        import pyodbc

        cls.server = Server()
        cls.server.sql(SCHEMA)
        cls.folder = tempfile.TemporaryDirectory()
        for name in ("odbc.ini", "odbcinst.ini"):
            pathlib.Path(cls.folder.name, name).write_text("")
        os.environ.update(ODBCSYSINI=cls.folder.name, ODBCINI=f"{cls.folder.name}/odbc.ini",
                          ODBCINSTINI="odbcinst.ini")
        pyodbc.lowercase = True
        cls.connection = pyodbc.connect(f"Driver={DRIVER};HostName={cls.server.host};PortNumber={cls.server.port};"
                                        "LogonID=tester;Password=Stand-in 1;Database=test", autocommit=True)

    @classmethod
    def tearDownClass(cls):
        cls.connection.close()
        cls.folder.cleanup()

    def rows(self, function, *arguments, **named):
        cursor = getattr(self.connection.cursor(), function)(*arguments, **named)
        names = [column[0] for column in cursor.description]
        self.assertEqual(names[:len(COLUMNS[function])], COLUMNS[function], function)
        return cursor.fetchall()

    def test_each_function_gives_its_columns_and_rows(self):
        self.assertEqual([(r.table_name, r.table_type) for r in self.rows("tables", table="orders")],
                         [("orders", "TABLE")])
        self.assertEqual([(r.column_name, r.data_type, r.ordinal_position) for r in self.rows("columns", "orders")],
                         [("id", 4, 1), ("note", -9, 2)])
        self.assertIn("id", [r.column_name for r in self.rows("statistics", "orders")])
        self.assertEqual([(r.column_name, r.key_seq) for r in self.rows("primaryKeys", "orders")], [("id", 1)])
        self.assertEqual([(r.fktable_name, r.fkcolumn_name) for r in self.rows("foreignKeys", "orders")],
                         [("lines", "order_id")])
        self.assertEqual([r.column_name for r in self.rows("rowIdColumns", "orders")], ["id"])
        self.assertEqual(self.rows("rowVerColumns", "orders"), [])
        self.assertEqual([r.procedure_name for r in self.rows("procedures", "add%")], ["adder;1"])
        self.assertEqual([(r.column_name, r.column_type) for r in self.rows("procedureColumns", "adder")],
                         [("@RETURN_VALUE", 5), ("@given", 1), ("@result", 2)])
        integers = [(r.type_name, r.auto_unique_value) for r in self.rows("getTypeInfo", 4)]
        self.assertIn(("int", 0), integers)
        self.assertIn(("int identity", 1), integers)


if __name__ == "__main__":
    unittest.main()
