"""Ordinary ODBC applications use the driver with nothing but a connection string: isql, iusql and pyodbc.

Run as: applications_test.py DRIVER_LIBRARY
"""

import os
import pathlib
import subprocess
import sys
import tempfile
import unittest
from decimal import Decimal

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "servers"))

from sqlserver.server import Server  # noqa: E402

DRIVER = sys.argv.pop(1) if len(sys.argv) > 1 else ""

SCHEMA = """
    CREATE TABLE towns (id int PRIMARY KEY, name nvarchar(30) NOT NULL, founded date NULL, area decimal(9,2))
    INSERT towns VALUES (1, N'Aarhus', '1441-01-01', 91.00), (2, N'Zürich', NULL, 87.88), (3, N'Łódź', NULL, 293.25)
"""


class Applications(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = Server()
        cls.server.sql(SCHEMA)
        cls.connection = (f"Driver={DRIVER};HostName={cls.server.host};PortNumber={cls.server.port};"
                          "LogonID=tester;Password=Stand-in 1;Database=test")
        # The driver manager reads files of its own; give it empty ones, so that nothing of the user's counts.
        cls.folder = tempfile.TemporaryDirectory()
        for name in ("odbc.ini", "odbcinst.ini"):
            pathlib.Path(cls.folder.name, name).write_text("")
        cls.environment = dict(os.environ, ODBCSYSINI=cls.folder.name, ODBCINI=f"{cls.folder.name}/odbc.ini",
                               ODBCINSTINI="odbcinst.ini", LANG="C.UTF-8")

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def run_tool(self, tool, sql):
        if tool == "iusql":
            # iusql connects to data sources only; this one holds nothing but the connection string's attributes.
            attributes = "\n".join(self.connection.split(";"))
            pathlib.Path(self.folder.name, "odbc.ini").write_text(f"[towns]\n{attributes}\n")
            arguments = [tool, "towns", "tester", "Stand-in 1", "-b", "-d|"]
        else:
            # isql reads and writes text in the application's code page, which is Latin-1 unless the string names one.
            arguments = [tool, "-k", self.connection + ";IANAAppCodePage=106", "-b", "-d|"]
        # iusql writes each character of a wide value as one byte, so its output reads as Latin-1.
        encoding = "latin-1" if tool == "iusql" else "utf-8"
        done = subprocess.run(arguments, input=sql, capture_output=True, encoding=encoding, env=self.environment,
                              timeout=60)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        return [line for line in done.stdout.splitlines() if line and not line.startswith("SQLRowCount")]

    def test_isql_and_iusql_query(self):
        expected = ["1|Aarhus|1441-01-01|91.00", "2|Zürich||87.88", "3|Łódź||293.25"]
        for tool in ("isql", "iusql"):
            with self.subTest(tool=tool):
                # Only isql can show a name beyond Latin-1.
                rows = self.run_tool(tool, "SELECT id, name, founded, area FROM towns WHERE id <= %d ORDER BY id\n"
                                     % (3 if tool == "isql" else 2))
                self.assertEqual(rows, expected if tool == "isql" else expected[:2])

    def test_pyodbc_queries_with_parameters(self):
        import pyodbc

        os.environ.update(self.environment)
        with pyodbc.connect(self.connection, autocommit=True) as connection:
            cursor = connection.cursor()
            cursor.execute("SELECT name, area FROM towns WHERE id > ? ORDER BY id", 1)
            self.assertEqual([tuple(row) for row in cursor.fetchall()],
                             [("Zürich", Decimal("87.88")), ("Łódź", Decimal("293.25"))])
            cursor.execute("INSERT towns (id, name) VALUES (?, ?)", 4, "Ærø 😀")
            self.assertEqual(cursor.rowcount, 1)
            cursor.execute("SELECT name, founded FROM towns WHERE id = ?", 4)
            self.assertEqual(tuple(cursor.fetchone()), ("Ærø 😀", None))
            cursor.execute("DELETE towns WHERE id = 4")
            self.assertEqual(cursor.rowcount, 1)

    def test_pyodbc_reads_long_text_beyond_the_bmp_whole(self):
        import pyodbc

        # pyodbc reads long text in pieces of 4 KiB, and takes each cut piece for a buffer full up to its terminator.
        # Every piece of these ends inside a character: a surrogate pair in UTF-16, four bytes in UTF-8.
        values = ["\U0001F600" * 3000, "a" + "\U0001F600" * 2500 + "é" * 3 + "\U0001F601" * 1000]
        os.environ.update(self.environment)
        with pyodbc.connect(self.connection + ";IANAAppCodePage=106", autocommit=True) as connection:
            cursor = connection.cursor()
            cursor.execute("CREATE TABLE #texts (id int, body nvarchar(max))")
            for number, value in enumerate(values):
                cursor.execute("INSERT #texts VALUES (?, ?)", number, value)
            for ctype in (pyodbc.SQL_WCHAR, pyodbc.SQL_CHAR):
                with self.subTest(ctype=ctype):
                    encoding = "utf-16le" if ctype == pyodbc.SQL_WCHAR else "utf-8"
                    connection.setdecoding(pyodbc.SQL_WCHAR, encoding=encoding, ctype=ctype)
                    rows = cursor.execute("SELECT body FROM #texts ORDER BY id").fetchall()
                    self.assertEqual([len(row[0]) for row in rows], [len(value) for value in values])
                    self.assertEqual([row[0] for row in rows], values)


if __name__ == "__main__":
    unittest.main()
