"""Ordinary ODBC applications connect with the Oracle driver and nothing but a connection string, or a data source:
isql, iusql and pyodbc, against the stand-in server.

Run as: applications_test.py DRIVER_LIBRARY
"""

import json
import os
import pathlib
import subprocess
import sys
import tempfile
import time
import unittest

SERVERS = pathlib.Path(__file__).resolve().parents[2] / "servers"

DRIVER = sys.argv.pop(1) if len(sys.argv) > 1 else ""

# The stand-in answers the session's set-up by itself; the applications query a table of its answers, and the
# session's time zone, which the driver sets from the clock of the process unless LocalTimeZoneOffset says otherwise.
ANSWERS = {
    "SELECT ID, NAME FROM T": {"columns": [{"name": "ID", "type": 2}, {"name": "NAME", "type": 1, "size": 20}],
                               "rows": [[1, "Ada"], [2, None]]},
}
# Long text beyond the BMP, which pyodbc reads in pieces of 4 KiB that each end inside a character.
LONG_TEXTS = ["\U0001F600" * 3000, "a" + "\U0001F600" * 2500 + "é" * 3 + "\U0001F601" * 1000]
ANSWERS["SELECT BODY FROM TEXTS"] = {"columns": [{"name": "BODY", "type": 112}], "rows": [[text] for text in LONG_TEXTS]}
SESSION_ZONE = "SELECT TZ_OFFSET (SESSIONTIMEZONE) FROM DUAL"
# Five and a half hours east of UTC, in the form of the TZ variable.
CLOCK_ZONE = "IST-05:30"


class Applications(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        answers = pathlib.Path(cls.folder.name, "answers.json")
        answers.write_text(json.dumps(ANSWERS))
        cls.server = subprocess.Popen([sys.executable, "-m", "oracle", "--plain", f"answers={answers}"],
                                      cwd=SERVERS, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        host, port = cls.server.stdout.readline().split()
        cls.attributes = {"Driver": DRIVER, "HostName": host, "PortNumber": port, "ServiceName": "ORCL"}
        cls.connection = ";".join(f"{key}={value}" for key, value in cls.attributes.items())
        # The driver manager reads files of its own; give it empty ones, so that nothing of the user's counts.
        for name in ("odbc.ini", "odbcinst.ini"):
            pathlib.Path(cls.folder.name, name).write_text("")
        cls.environment = dict(os.environ, ODBCSYSINI=cls.folder.name, ODBCINI=f"{cls.folder.name}/odbc.ini",
                               ODBCINSTINI="odbcinst.ini", LANG="C.UTF-8", TZ=CLOCK_ZONE)

    @classmethod
    def tearDownClass(cls):
        cls.server.stdin.close()
        cls.server.terminate()
        cls.server.wait(timeout=30)
        cls.server.stdout.close()
        cls.folder.cleanup()

    def run_tool(self, arguments, queries=""):
        done = subprocess.run(arguments, input=queries, capture_output=True, text=True, env=self.environment,
                              timeout=60)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        return done.stdout

    def assert_queries_answered(self, output):
        self.assertNotIn("ERROR", output)
        # isql's batch mode writes a row's values joined by "|"; NULL is empty.
        self.assertIn("1|Ada", output)
        self.assertIn("2|", output)
        self.assertIn("+05:30", output)

    def test_isql_connects_with_a_connection_string_and_queries(self):
        output = self.run_tool(["isql", "-k", self.connection + ";LogonID=scott;Password=tiger", "-b", "-v", "-d|"],
                               f"SELECT ID, NAME FROM T\n{SESSION_ZONE}\n")
        self.assert_queries_answered(output)

    def test_isql_and_iusql_query_a_data_source(self):
        lines = "\n".join(f"{key}={value}" for key, value in self.attributes.items())
        pathlib.Path(self.folder.name, "odbc.ini").write_text(f"[orcl]\n{lines}\n")
        for tool in ("isql", "iusql"):
            with self.subTest(tool=tool):
                output = self.run_tool([tool, "orcl", "scott", "tiger", "-b", "-v", "-d|"],
                                       f"SELECT ID, NAME FROM T\n{SESSION_ZONE}\n")
                self.assert_queries_answered(output)

    def test_an_offset_given_replaces_the_clock(self):
        output = self.run_tool(["isql", "-k", self.connection + ";LogonID=scott;Password=tiger;LTZO=-08:00", "-b",
                                "-v", "-d|"], f"{SESSION_ZONE}\n")
        self.assertIn("-08:00", output)

    def test_isql_reports_a_refused_password(self):
        done = subprocess.run(["isql", "-k", self.connection + ";LogonID=scott;Password=lion", "-b", "-v"],
                              input="", capture_output=True, text=True, env=self.environment, timeout=60)
        self.assertNotEqual(done.returncode, 0)
        self.assertIn("28000", done.stdout + done.stderr)

    def test_pyodbc_connects_queries_and_reads_information(self):
        import pyodbc

        os.environ.update(self.environment)
        # The driver reads the clock's zone of this process, which takes TZ anew only when told to.
        time.tzset()
        connection = pyodbc.connect(self.connection + ";LogonID=scott;Password=tiger", autocommit=True)
        try:
            self.assertEqual(connection.getinfo(pyodbc.SQL_DBMS_NAME), "Oracle")
            self.assertEqual(connection.getinfo(pyodbc.SQL_USER_NAME), "SCOTT")
            self.assertTrue(connection.getinfo(pyodbc.SQL_DBMS_VER).endswith("Oracle 11.2.0.1.0"))
            cursor = connection.cursor()
            self.assertEqual([tuple(row) for row in cursor.execute("SELECT ID, NAME FROM T").fetchall()],
                             [(1, "Ada"), (2, None)])
            self.assertEqual(cursor.execute(SESSION_ZONE).fetchone()[0], "+05:30")
            cursor.close()
            connection.autocommit = False
            connection.commit()
            connection.rollback()
        finally:
            connection.close()

    def test_pyodbc_reads_long_text_beyond_the_bmp_whole(self):
        import pyodbc

        os.environ.update(self.environment)
        connection = pyodbc.connect(self.connection + ";LogonID=scott;Password=tiger;IANAAppCodePage=106",
                                    autocommit=True)
        try:
            cursor = connection.cursor()
            for ctype in (pyodbc.SQL_WCHAR, pyodbc.SQL_CHAR):
                with self.subTest(ctype=ctype):
                    encoding = "utf-16le" if ctype == pyodbc.SQL_WCHAR else "utf-8"
                    connection.setdecoding(pyodbc.SQL_WCHAR, encoding=encoding, ctype=ctype)
                    connection.setdecoding(pyodbc.SQL_CHAR, encoding=encoding, ctype=ctype)
                    rows = cursor.execute("SELECT BODY FROM TEXTS").fetchall()
                    self.assertEqual([len(row[0]) for row in rows], [len(text) for text in LONG_TEXTS])
                    self.assertEqual([row[0] for row in rows], LONG_TEXTS)
        finally:
            connection.close()


# A 10.2 server: the DES logon at level 11, one-byte scales, return parameters of numbers alone and message 9 at the
# end of commit, rollback and logoff.
ANSWERS_10_2 = {
    "SELECT P, N, D FROM T": {"columns": [{"name": "P", "type": 2, "precision": 10, "scale": 2},
                                          {"name": "N", "type": 2}, {"name": "D", "type": 12}],
                              "rows": [["12345678.91", "0.000125", "2024-02-29T13:45:07"]]},
    "UPDATE T SET P = :V1, N = :V2, D = :V3 WHERE Q = :V4": {"rowCount": 2},
}


class Server102(unittest.TestCase):
    def test_pyodbc_binds_fetches_and_commits(self):
        import datetime
        import decimal
        import pyodbc

        with tempfile.TemporaryDirectory() as folder:
            answers = pathlib.Path(folder, "answers.json")
            answers.write_text(json.dumps(ANSWERS_10_2))
            server = subprocess.Popen([sys.executable, "-m", "oracle", "--plain", "profile=10g", f"answers={answers}"],
                                      cwd=SERVERS, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
            try:
                host, port = server.stdout.readline().split()
                connection = pyodbc.connect(f"Driver={DRIVER};HostName={host};PortNumber={port};ServiceName=ORCL;"
                                            "LogonID=scott;Password=tiger")
                try:
                    self.assertTrue(connection.getinfo(pyodbc.SQL_DBMS_VER).endswith("Oracle 10.2.0.1.0"))
                    cursor = connection.cursor()
                    cursor.execute("SELECT P, N, D FROM T")
                    self.assertEqual([(column[0], column[1]) for column in cursor.description],
                                     [("P", decimal.Decimal), ("N", float), ("D", datetime.datetime)])
                    self.assertEqual(tuple(cursor.fetchone()), (decimal.Decimal("12345678.91"), 0.000125,
                                                                datetime.datetime(2024, 2, 29, 13, 45, 7)))
                    # pyodbc binds a str as text, an int as BIGINT, a float as DOUBLE and None with size 1.
                    cursor.execute("UPDATE T SET P = ?, N = ?, D = ? WHERE Q = ?", "1.5", 7, 2.5, None)
                    self.assertEqual(cursor.rowcount, 2)
                    connection.commit()
                    cursor.execute("UPDATE T SET P = ?, N = ?, D = ? WHERE Q = ?", "1.5", 7, 2.5, None)
                    connection.rollback()
                finally:
                    connection.close()
            finally:
                server.stdin.close()
                server.terminate()
                server.wait(timeout=30)
                server.stdout.close()


if __name__ == "__main__":
    unittest.main()
