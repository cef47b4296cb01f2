"""Long values go in through pyodbc with the driver's default settings and come back equal, against the stand-in.

pyodbc sends every value beyond its own limit at execution time, in pieces by SQLPutData. From TDS 7.2 on such a
value is streamed to the server whatever its length; before, it is held to DefaultLongDataBuffLen, which the error
names.

Run as: long_values_test.py DRIVER_LIBRARY
"""

import os
import pathlib
import sys
import tempfile
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "servers"))

from sqlserver.server import Server  # noqa: E402

DRIVER = sys.argv.pop(1) if len(sys.argv) > 1 else ""

MEGABYTE = 1024 * 1024
# Bytes that repeat with a period that no piece size divides, so that a piece out of place shows.
BINARY = bytes(range(251)) * (20 * MEGABYTE // 251 + 1)
BINARY = BINARY[:20 * MEGABYTE]
# Characters beyond Latin-1 and beyond the basic plane, 10 MB of UTF-16.
TEXT = ("Grüße 日本 \U0001F600 " * (5 * MEGABYTE // 12 + 1))[:5 * MEGABYTE]


class Folder:
    """Empty files of the driver manager's own, so that nothing of the user's counts."""

    def __enter__(self):
        self.folder = tempfile.TemporaryDirectory()
        for name in ("odbc.ini", "odbcinst.ini"):
            pathlib.Path(self.folder.name, name).write_text("")
        os.environ.update(ODBCSYSINI=self.folder.name, ODBCINI=f"{self.folder.name}/odbc.ini",
                          ODBCINSTINI="odbcinst.ini")
        return self

    def __exit__(self, *exception):
        self.folder.cleanup()


def connect(server):
    import pyodbc

    return pyodbc.connect(f"Driver={DRIVER};HostName={server.host};PortNumber={server.port};"
                          "LogonID=tester;Password=Stand-in 1;Database=test", autocommit=True)


class LongValues(unittest.TestCase):
    def round_trip(self, version):
        server = Server(tds=version)
        server.sql("CREATE TABLE blobs (id int PRIMARY KEY, b varbinary(max), t nvarchar(max))")
        with connect(server) as connection:
            cursor = connection.cursor()
            cursor.execute("INSERT blobs (id, b, t) VALUES (?, ?, ?)", 1, BINARY, TEXT)
            self.assertEqual(cursor.rowcount, 1)
            binary, text = cursor.execute("SELECT b, t FROM blobs WHERE id = 1").fetchone()
        self.assertEqual(len(binary), len(BINARY))
        self.assertTrue(binary == BINARY, "the binary value came back changed")
        self.assertEqual(len(text), len(TEXT))
        self.assertTrue(text == TEXT, "the text came back changed")

    def test_tds_7_4(self):
        with Folder():
            self.round_trip("7.4")

    def test_tds_7_2(self):
        with Folder():
            self.round_trip("7.2")

    def test_tds_7_1_names_the_option_that_limits_the_value(self):
        import pyodbc

        with Folder():
            server = Server(tds="7.1")
            server.sql("CREATE TABLE blobs (id int PRIMARY KEY, b image)")
            with connect(server) as connection:
                cursor = connection.cursor()
                with self.assertRaises(pyodbc.Error) as raised:
                    cursor.execute("INSERT blobs (id, b) VALUES (?, ?)", 1, BINARY[:2 * MEGABYTE])
                self.assertEqual(raised.exception.args[0], "22001")
                self.assertIn("DefaultLongDataBuffLen", raised.exception.args[1])
                self.assertIn(str(MEGABYTE), raised.exception.args[1])
                self.assertEqual(cursor.execute("SELECT count(*) FROM blobs").fetchval(), 0)
                # A value within the limit goes in.
                cursor.execute("INSERT blobs (id, b) VALUES (?, ?)", 2, BINARY[:MEGABYTE])
                self.assertTrue(cursor.execute("SELECT b FROM blobs WHERE id = 2").fetchval() == BINARY[:MEGABYTE])


if __name__ == "__main__":
    unittest.main()
