"""pyodbc sends its values in the types of Python's: a str as text, an int as BIGINT, a float as DOUBLE and None
with column size 1. Against Derby, each such value lands in a column of another type on a statement's first
execution as on its second, as Derby's own client reads it back, or fails with the SQLSTATE that ODBC gives and
stores nothing.

Run as: parameter_pairs_test.py DRIVER_LIBRARY [in-chain]

With in-chain, the driver is a copy that prepares every first execution in the chain of its command, as it does for a
server that describes no input: there the first execution sends each value in the type of its binding, for the server
to convert, and the server's own SQLSTATE stands where its conversion refuses the value. Every later execution
converts by the description that the first one brought.
"""

import datetime
import decimal
import os
import pathlib
import sys
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "servers"))

from drda.derby import Derby, connect_pyodbc, missing  # noqa: E402

DRIVER = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else ""
IN_CHAIN = len(sys.argv) > 1 and sys.argv[1] == "in-chain"
if IN_CHAIN:
    sys.argv.pop(1)

# Derby checks no packages of ours and takes no DECFLOAT, which FloatingPointParameters would send for doubles; a
# statement that waits for a reply that never comes fails instead of holding the test.
ATTRIBUTES = {"LogonID": "TESTER", "Password": "Stand-in 1", "Database": "TESTDB", "ValidatePackage": "0",
              "FloatingPointParameters": "0", "QueryTimeout": "30"}

# Column type, the value as pyodbc sends it, what pyodbc reads back, and what Derby's client prints.
LANDING = [
    ("INTEGER", "42", 42, "42"),
    ("DOUBLE", "2440.5", 2440.5, "2440.5"),
    ("VARCHAR(10)", 12, "12", "12"),
    ("DECIMAL(10,2)", 1.25, decimal.Decimal("1.25"), "1.25"),
    ("REAL", -1.5, -1.5, "-1.5"),
    ("DATE", "2024-02-29", datetime.date(2024, 2, 29), "2024-02-29"),
    ("BIGINT", "-7", -7, "-7"),
    ("SMALLINT", 12, 12, "12"),
    ("INTEGER", 2.0, 2, "2"),
    ("DOUBLE", 3, 3.0, "3.0"),
    ("DECIMAL(10,2)", "12.5", decimal.Decimal("12.50"), "12.50"),
    ("CHAR(4)", 5, "5   ", "5"),
    ("TIMESTAMP", "2024-01-02 03:04:05", datetime.datetime(2024, 1, 2, 3, 4, 5), "2024-01-02 03:04:05.0"),
    ("TIMESTAMP", None, None, "NULL"),
    # Text into each other column type.
    ("SMALLINT", "-7", -7, "-7"),
    ("NUMERIC(10,2)", "-12.5", decimal.Decimal("-12.50"), "-12.50"),
    ("REAL", "0.25", 0.25, "0.25"),
    ("FLOAT", "1E3", 1000.0, "1000.0"),
    ("CHAR(4)", "ab", "ab  ", "ab"),
    ("LONG VARCHAR", "Gr\u00fc\u00dfe", "Gr\u00fc\u00dfe", "Gr\u00fc\u00dfe"),
    ("CLOB(1K)", "\u65e5\u672c", "\u65e5\u672c", "\u65e5\u672c"),
    ("TIME", "10:20:30", datetime.time(10, 20, 30), "10:20:30"),
    ("TIMESTAMP", "2024-01-02 03:04:05.123456", datetime.datetime(2024, 1, 2, 3, 4, 5, 123456),
     "2024-01-02 03:04:05.123456"),
    # Whole numbers into each other column type.
    ("INTEGER", -5, -5, "-5"),
    ("BIGINT", 9007199254740993, 9007199254740993, "9007199254740993"),
    ("DECIMAL(10,2)", 3, decimal.Decimal("3.00"), "3.00"),
    ("NUMERIC(10,2)", -4, decimal.Decimal("-4.00"), "-4.00"),
    ("REAL", 3, 3.0, "3.0"),
    ("FLOAT", 7, 7.0, "7.0"),
    ("LONG VARCHAR", 12, "12", "12"),
    # Doubles into each other column type.
    ("DOUBLE", 2.5, 2.5, "2.5"),
    ("FLOAT", -0.75, -0.75, "-0.75"),
    ("SMALLINT", -3.0, -3, "-3"),
    ("BIGINT", 1e15, 10 ** 15, "1000000000000000"),
    ("NUMERIC(10,2)", 0.5, decimal.Decimal("0.50"), "0.50"),
    ("VARCHAR(10)", 1.25, "1.25", "1.25"),
    ("CHAR(6)", 2.5, "2.5   ", "2.5"),
    # None into columns of every kind.
    ("INTEGER", None, None, "NULL"),
    ("DOUBLE", None, None, "NULL"),
    ("VARCHAR(10)", None, None, "NULL"),
    ("CLOB(1K)", None, None, "NULL"),
    ("VARCHAR(8) FOR BIT DATA", None, None, "NULL"),
    ("BLOB(1K)", None, None, "NULL"),
    ("DATE", None, None, "NULL"),
    ("TIME", None, None, "NULL"),
]

# Values that pyodbc binds again before it runs the statement a second time (SQL_RESET_PARAMS, SQLBindParameter, then
# SQLExecute): both runs convert the value by the parameter's description and end alike. Sent in its own type for
# Derby to convert, the second would store 0.5 where the first stored .5, and refuse (XCL12) the text that the first
# stored as its bytes.
ALIKE_AGAIN = [
    ("LONG VARCHAR", 0.5),
    ("VARCHAR(8) FOR BIT DATA", "0a1b"),
]

# Column type, value and the SQLSTATE of both executions; where the first execution is prepared in its chain and
# the value goes as text for Derby to convert, Derby's own SQLSTATE where it differs from ODBC's.
REFUSED = [
    ("SMALLINT", 40000, "22003"),
    ("INTEGER", 2 ** 40 + 5, "22003"),
    ("INTEGER", "abc", "22018"),
    ("DOUBLE", "x1", "22018"),
    ("SMALLINT", "70000", "22003", "22018"),
    ("DECIMAL(10,2)", 1e12, "22003"),
    ("DATE", "2024-02-30", "22018", "22007"),
    ("TIME", "25:00:00", "22018", "22007"),
    ("CHAR(4)", "abcdef", "22001"),
    ("VARCHAR(4)", 123456, "22001"),
    # Derby takes no number into a CLOB, as its own client finds.
    ("CLOB(1K)", 12, "XCL12"),
]


# Column type and a text whose characters the column counts: it lands whole when it has no more characters than the
# column holds, however many bytes they take in UTF-8, and else fails with 22001 and stores nothing. LONG VARCHAR holds
# 32,700 characters.
CJK = "\u65e5"
TEXT_LENGTHS = [
    ("LONG VARCHAR", CJK * 20000, True),
    ("LONG VARCHAR", "a" * 32700, True),
    ("LONG VARCHAR", "a" * 32701, False),
    ("LONG VARCHAR", CJK * 32701, False),
    ("VARCHAR(10)", CJK * 10, True),
    ("VARCHAR(10)", CJK * 11, False),
    ("CHAR(4)", CJK * 4, True),
    ("CHAR(4)", CJK * 5, False),
]


def derby_values(output):
    """The values of each query in what Derby's client printed, query by query."""
    queries, rows = [], None
    for line in output.splitlines():
        line = line.rstrip()
        if line and set(line) == {"-"}:
            rows = []
            queries.append(rows)
        elif not line:
            rows = None
        elif rows is not None:
            rows.append(line)
    return queries


@unittest.skipIf(missing(), f"Derby cannot run here: {missing()}")
class ParameterPairs(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.derby = Derby()
        cls.derby.__enter__()
        attributes = dict(ATTRIBUTES, IpAddress=cls.derby.host, TcpPort=str(cls.derby.port))
        cls.connection, cls.folder = connect_pyodbc(DRIVER, attributes)

    @classmethod
    def tearDownClass(cls):
        cls.connection.close()
        cls.folder.cleanup()
        cls.derby.__exit__(None, None, None)

    def new_table(self, name, column):
        cursor = self.connection.cursor()
        try:
            cursor.execute(f"DROP TABLE {name}")
        except Exception:  # noqa: BLE001 - it may not exist
            pass
        cursor.execute(f"CREATE TABLE {name} (K INTEGER, V {column})")

    def test_values_land_in_columns_of_other_types_on_both_executions(self):
        read_back = []
        for index, (column, value, expected, derby_text) in enumerate(LANDING):
            name = f"PAIR_{index}"
            with self.subTest(column=column, value=value):
                self.new_table(name, column)
                cursor = self.connection.cursor()
                insert = f"INSERT INTO {name} (K, V) VALUES (?, ?)"
                if value is None:
                    # Several rows at once go through SQLExecute once for each, all with the same binding.
                    cursor.executemany(insert, [(1, None), (2, None)])
                else:
                    cursor.execute(insert, 1, value)
                    cursor.execute(insert, 2, value)
                rows = [tuple(row) for row in cursor.execute(f"SELECT K, V FROM {name} ORDER BY K").fetchall()]
                self.assertEqual(rows, [(1, expected), (2, expected)])
                read_back.append((column, value, derby_text, f"SELECT V FROM {name} ORDER BY K;"))
        printed = derby_values(self.derby.execute("\n".join(query for *_, query in read_back)))
        self.assertEqual(len(printed), len(read_back))
        for (column, value, derby_text, _), rows in zip(read_back, printed):
            with self.subTest(column=column, value=value, reader="Derby's client"):
                self.assertEqual(rows, [derby_text, derby_text])

    def test_a_value_bound_again_ends_as_on_the_first_run(self):
        import pyodbc

        for index, (column, value) in enumerate(ALIKE_AGAIN):
            name = f"AGAIN_{index}"
            with self.subTest(column=column, value=value):
                self.new_table(name, column)
                cursor = self.connection.cursor()
                outcomes = []
                for execution in (1, 2):
                    try:
                        cursor.execute(f"INSERT INTO {name} (K, V) VALUES (?, ?)", execution, value)
                        outcomes.append("stored")
                    except pyodbc.Error as error:
                        outcomes.append(error.args[0])
                self.assertEqual(outcomes[0], outcomes[1])
                values = [row[0] for row in cursor.execute(f"SELECT V FROM {name} ORDER BY K").fetchall()]
                self.assertEqual(len(set(values)), min(len(values), 1), values)
                printed = derby_values(self.derby.execute(f"SELECT V FROM {name} ORDER BY K;"))
                self.assertEqual(len(set(printed[0])), min(len(printed[0]), 1), printed[0])

    def test_values_out_of_range_or_of_no_such_number_fail_and_store_nothing(self):
        import pyodbc

        for index, (column, value, state, *in_chain) in enumerate(REFUSED):
            name = f"REFUSED_{index}"
            if IN_CHAIN and in_chain:
                state = in_chain[0]
            with self.subTest(column=column, value=value):
                self.new_table(name, column)
                cursor = self.connection.cursor()
                for execution in (1, 2):
                    with self.assertRaises(pyodbc.Error) as raised:
                        cursor.execute(f"INSERT INTO {name} (K, V) VALUES (?, ?)", execution, value)
                    self.assertEqual(raised.exception.args[0], state, raised.exception)
                self.assertEqual(cursor.execute(f"SELECT COUNT(*) FROM {name}").fetchone()[0], 0)

    def test_a_text_lands_when_its_column_holds_its_characters_and_else_fails(self):
        import pyodbc

        for index, (column, text, lands) in enumerate(TEXT_LENGTHS):
            name = f"LENGTH_{index}"
            with self.subTest(column=column, characters=len(text), first=text[0]):
                self.new_table(name, column)
                cursor = self.connection.cursor()
                for execution in (1, 2):
                    insert = f"INSERT INTO {name} (K, V) VALUES (?, ?)"
                    if lands:
                        cursor.execute(insert, execution, text)
                        continue
                    with self.assertRaises(pyodbc.Error) as raised:
                        cursor.execute(insert, execution, text)
                    self.assertEqual(raised.exception.args[0], "22001", raised.exception)
                # Derby cuts a long text above 32,700 bytes on its way out, as a LOB it sends whole.
                stored = [row[0] for row in cursor.execute(f"SELECT CAST(V AS CLOB) FROM {name} ORDER BY K")]
                expected = [text.ljust(len(text) if column != "CHAR(4)" else 4)] * 2 if lands else []
                self.assertTrue(stored == expected, f"{len(stored)} rows, lengths {[len(v) for v in stored]}")
                printed = derby_values(self.derby.execute(
                    f"SELECT COUNT(*), MIN(LENGTH(V)), MAX(LENGTH(V)) FROM {name};"))
                counted = [cell.strip() for cell in printed[0][0].split("|")]
                self.assertEqual(counted, ["2", str(len(text)), str(len(text))] if lands else ["0", "NULL", "NULL"])

    def test_a_text_key_finds_its_row_on_the_first_execution(self):
        self.new_table("KEYED", "VARCHAR(10)")
        cursor = self.connection.cursor()
        cursor.execute("INSERT INTO KEYED VALUES (3, 'three')")
        for execution in (1, 2):
            with self.subTest(execution=execution):
                rows = cursor.execute("SELECT V FROM KEYED WHERE K = ?", "3").fetchall()
                self.assertEqual([tuple(row) for row in rows], [("three",)])

    def test_a_parameter_given_another_type_on_the_next_execution_lands(self):
        self.new_table("REBOUND", "INTEGER")
        cursor = self.connection.cursor()
        insert = "INSERT INTO REBOUND (K, V) VALUES (?, ?)"
        for key, value in ((1, "41"), (2, 42), (3, 43.0), (4, "44")):
            cursor.execute(insert, key, value)
        rows = [tuple(row) for row in cursor.execute("SELECT K, V FROM REBOUND ORDER BY K").fetchall()]
        self.assertEqual(rows, [(1, 41), (2, 42), (3, 43), (4, 44)])

    def test_a_long_text_lands_whole_in_a_clob_on_every_execution(self):
        # Longer than a varying value can be in any of its encodings; pyodbc binds it as text of its own length.
        text = ("Gr\u00fc\u00dfe \u65e5\u672c " * 50000)[:400000]
        self.new_table("LONG_TEXT", "CLOB")
        cursor = self.connection.cursor()
        cursor.executemany("INSERT INTO LONG_TEXT (K, V) VALUES (?, ?)", [(1, text), (2, text)])
        rows = cursor.execute("SELECT K, V FROM LONG_TEXT ORDER BY K").fetchall()
        self.assertEqual([row[0] for row in rows], [1, 2])
        for row in rows:
            self.assertTrue(row[1] == text, f"row {row[0]}: {len(row[1])} characters")
        printed = derby_values(self.derby.execute(
            "SELECT LENGTH(V), SUBSTR(V, 399990, 11) FROM LONG_TEXT ORDER BY K;"))
        expected = f"400000     |{text[399989:]}"
        self.assertEqual([line.rstrip() for line in printed[0]], [expected, expected])

    def test_a_text_longer_in_bytes_than_its_column_counts_characters_lands_whole(self):
        # 20,000 characters of three UTF-8 bytes each: too long for a varying value's 2-byte length, short enough for
        # Derby's VARCHAR(32672), which counts characters.
        text = "".join(chr(0x4E00 + index % 2000) for index in range(20000))
        self.new_table("CJK_TEXT", "VARCHAR(32672)")
        cursor = self.connection.cursor()
        insert = "INSERT INTO CJK_TEXT (K, V) VALUES (?, ?)"
        cursor.execute(insert, 1, text)
        cursor.execute(insert, 2, text)
        # A short value after them lands as well.
        cursor.execute(insert, 3, "\u65e5\u672c")
        self.assertEqual(cursor.execute("SELECT V FROM CJK_TEXT WHERE K = 3").fetchone()[0], "\u65e5\u672c")
        cursor.execute("DELETE FROM CJK_TEXT WHERE K = 3")
        # Derby cuts a VARCHAR value above 32,700 bytes on its way to a client of the level that the relay announces,
        # so the driver reads the column back as a CLOB.
        rows = cursor.execute("SELECT K, CAST(V AS CLOB) FROM CJK_TEXT ORDER BY K").fetchall()
        self.assertEqual([row[0] for row in rows], [1, 2])
        for row in rows:
            self.assertTrue(row[1] == text, f"row {row[0]}: {len(row[1])} characters")
        printed = derby_values(self.derby.execute("MAXIMUMDISPLAYWIDTH 40000;\nSELECT V FROM CJK_TEXT ORDER BY K;"))
        self.assertEqual(len(printed), 1)
        self.assertEqual([len(line.rstrip()) for line in printed[0]], [20000, 20000])
        self.assertTrue(all(line.rstrip() == text for line in printed[0]))

    def test_a_text_with_more_characters_than_its_column_fails_and_stores_nothing(self):
        import pyodbc

        self.new_table("CJK_TOO_LONG", "VARCHAR(32672)")
        cursor = self.connection.cursor()
        insert = "INSERT INTO CJK_TOO_LONG (K, V) VALUES (?, ?)"
        for execution, text in enumerate(("\u65e5" * 40000, "\u65e5" * 32673), start=1):
            with self.subTest(execution=execution, characters=len(text)):
                with self.assertRaises(pyodbc.Error) as raised:
                    cursor.execute(insert, execution, text)
                self.assertEqual(raised.exception.args[0], "22001", raised.exception)
        self.assertEqual(cursor.execute("SELECT COUNT(*) FROM CJK_TOO_LONG").fetchone()[0], 0)
        self.assertEqual(derby_values(self.derby.execute("SELECT COUNT(*) FROM CJK_TOO_LONG;"))[0], ["0"])

    def test_a_value_that_cannot_be_sent_leaves_the_connection_working(self):
        import pyodbc

        self.new_table("TOO_LONG", "VARCHAR(32672)")
        cursor = self.connection.cursor()
        insert = "INSERT INTO TOO_LONG (K, V) VALUES (?, ?)"
        with self.assertRaises(pyodbc.Error) as raised:
            cursor.execute(insert, 1, "x" * 40000)
        self.assertEqual(raised.exception.args[0], "22001", raised.exception)
        cursor.execute(insert, 2, "fits")
        self.assertEqual([tuple(row) for row in cursor.execute("SELECT K, V FROM TOO_LONG").fetchall()], [(2, "fits")])


if __name__ == "__main__":
    unittest.main()
