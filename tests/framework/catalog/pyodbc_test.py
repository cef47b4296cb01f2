"""The catalog functions as pyodbc sees them. The argument is the library of the in-memory driver."""

import os
import sys
import tempfile
import unittest

import pyodbc

DRIVER = sys.argv.pop(1)
TABLE = ("C", "S", "T")


class CatalogTest(unittest.TestCase):
    def setUp(self):
        self.connection = pyodbc.connect(f"Driver={DRIVER};Switches=typeTable 1", autocommit=True)
        self.addCleanup(self.connection.close)
        self.cursor = self.connection.cursor()

    def give(self, hook, *rows, width=18):
        self.cursor.execute(f"CREATE TABLE sys_{hook} ({', '.join(f'c{n} NVARCHAR' for n in range(width))})")
        for row in rows:
            values = ["NULL" if value is None else f"'{value}'" for value in row + (None,) * (width - len(row))]
            self.cursor.execute(f"INSERT INTO sys_{hook} VALUES ({', '.join(values)})")

    def test_tables_columns_and_keys(self):
        self.give("tables", ("C", "S", "V", "VIEW"), TABLE + ("TABLE",))
        self.give("columns", TABLE + ("ID", 4, "int", None, None, None, None, 0), TABLE + ("Größe", 12, "varchar", 20))
        self.give("statistics", TABLE + (0, "Q", "PK", 3, 1, "ID", "A"))
        self.give("primary_keys", TABLE + ("B", 2), TABLE + ("A", 1))
        self.give("foreign_keys", TABLE + ("A", "C", "S", "F", "X", 1, 1))
        cursor = self.cursor

        self.assertEqual([(r.table_name, r.table_type) for r in cursor.tables()], [("T", "TABLE"), ("V", "VIEW")])
        self.assertEqual([(r.column_name, r.data_type, r.column_size, r.decimal_digits) for r in cursor.columns("T")],
                         [("ID", 4, 10, 0), ("Größe", 12, 20, None)])
        self.assertEqual([(r.index_name, r.cardinality) for r in cursor.statistics("T")], [("PK", None)])
        self.assertEqual([(r.column_name, r.key_seq) for r in cursor.primaryKeys("T")], [("A", 1), ("B", 2)])
        self.assertEqual([(r.fktable_name, r.update_rule) for r in cursor.foreignKeys("T")], [("F", 3)])
        self.assertEqual([r.column_name for r in cursor.rowIdColumns("T")], ["ID"])
        self.assertEqual(cursor.rowVerColumns("T").fetchall(), [])

    def test_procedures_and_types(self):
        self.give("procedures", ("C", "S", "P"), ("C", "S", "Q"))
        self.give("procedure_columns", ("C", "S", "P", "A", 1, 4, "int"), width=19)
        cursor = self.cursor

        self.assertEqual([r.procedure_name for r in cursor.procedures("P")], ["P"])
        self.assertEqual([(r.column_name, r.ordinal_position) for r in cursor.procedureColumns("P")], [("A", 1)])
        self.assertEqual([r.type_name for r in cursor.getTypeInfo(pyodbc.SQL_VARCHAR)], ["varchar", "name"])


if __name__ == "__main__":
    with tempfile.TemporaryDirectory() as home:
        os.environ.update(HOME=home, ODBCSYSINI=home)
        unittest.main()
