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
import unittest

SERVERS = pathlib.Path(__file__).resolve().parents[2] / "servers"

DRIVER = sys.argv.pop(1) if len(sys.argv) > 1 else ""

SET_UP = ("alter session set NLS_NUMERIC_CHARACTERS = '.,' NLS_DATE_FORMAT = 'YYYY-MM-DD HH24:MI:SS' "
          "NLS_TIMESTAMP_FORMAT = 'YYYY-MM-DD HH24:MI:SSXFF' ")
ZONES = ("SELECT SYS_CONTEXT('USERENV', 'CURRENT_EDITION_NAME'), TZ_OFFSET (DBTIMEZONE), "
         "TZ_OFFSET (SESSIONTIMEZONE) FROM DUAL")
ANSWERS = {
    SET_UP: {"rowCount": 0},
    ZONES: {"columns": [{"name": "E", "type": 1, "size": 128}, {"name": "D", "type": 1, "size": 6},
                        {"name": "S", "type": 1, "size": 6}],
            "rows": [["ORA$BASE", "+00:00", "+00:00"]]},
}


class Applications(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        answers = pathlib.Path(cls.folder.name, "answers.json")
        answers.write_text(json.dumps(ANSWERS))
        cls.server = subprocess.Popen([sys.executable, "-m", "oracle", "--plain", f"answers={answers}"],
                                      cwd=SERVERS, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        host, port = cls.server.stdout.readline().split()
        cls.attributes = {"Driver": DRIVER, "HostName": host, "PortNumber": port, "ServiceName": "ORCL",
                          "LocalTimeZoneOffset": "99:99"}
        cls.connection = ";".join(f"{key}={value}" for key, value in cls.attributes.items())
        # The driver manager reads files of its own; give it empty ones, so that nothing of the user's counts.
        for name in ("odbc.ini", "odbcinst.ini"):
            pathlib.Path(cls.folder.name, name).write_text("")
        cls.environment = dict(os.environ, ODBCSYSINI=cls.folder.name, ODBCINI=f"{cls.folder.name}/odbc.ini",
                               ODBCINSTINI="odbcinst.ini", LANG="C.UTF-8")

    @classmethod
    def tearDownClass(cls):
        cls.server.stdin.close()
        cls.server.terminate()
        cls.server.wait(timeout=30)
        cls.server.stdout.close()
        cls.folder.cleanup()

    def run_tool(self, arguments):
        done = subprocess.run(arguments, input="", capture_output=True, text=True, env=self.environment, timeout=60)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        return done.stdout

    def test_isql_connects_with_a_connection_string(self):
        output = self.run_tool(["isql", "-k", self.connection + ";LogonID=scott;Password=tiger", "-b", "-v"])
        self.assertNotIn("[ISQL]ERROR", output)

    def test_isql_and_iusql_connect_to_a_data_source(self):
        lines = "\n".join(f"{key}={value}" for key, value in self.attributes.items())
        pathlib.Path(self.folder.name, "odbc.ini").write_text(f"[orcl]\n{lines}\n")
        for tool in ("isql", "iusql"):
            with self.subTest(tool=tool):
                output = self.run_tool([tool, "orcl", "scott", "tiger", "-b", "-v"])
                self.assertNotIn("ERROR", output)

    def test_isql_reports_a_refused_password(self):
        done = subprocess.run(["isql", "-k", self.connection + ";LogonID=scott;Password=lion", "-b", "-v"],
                              input="", capture_output=True, text=True, env=self.environment, timeout=60)
        self.assertNotEqual(done.returncode, 0)
        self.assertIn("28000", done.stdout + done.stderr)

    def test_pyodbc_connects_and_reads_information(self):
        import pyodbc

        os.environ.update(self.environment)
        connection = pyodbc.connect(self.connection + ";LogonID=scott;Password=tiger", autocommit=True)
        try:
            self.assertEqual(connection.getinfo(pyodbc.SQL_DBMS_NAME), "Oracle")
            self.assertEqual(connection.getinfo(pyodbc.SQL_USER_NAME), "SCOTT")
            self.assertTrue(connection.getinfo(pyodbc.SQL_DBMS_VER).endswith("Oracle 11.2.0.1.0"))
            connection.autocommit = False
            connection.commit()
            connection.rollback()
        finally:
            connection.close()


if __name__ == "__main__":
    unittest.main()
