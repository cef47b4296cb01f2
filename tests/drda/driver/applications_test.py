"""Ordinary ODBC applications connect to Derby through the NRQ driver: isql, iusql and pyodbc, with nothing but a
connection string and with a data source.

Run as: applications_test.py DRIVER_LIBRARY
"""

import itertools
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "servers"))

from drda.derby import Derby, missing  # noqa: E402

DRIVER = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else ""

# Derby checks no packages of ours.
ATTRIBUTES = {"LogonID": "TESTER", "Password": "Stand-in 1", "Database": "TESTDB", "ValidatePackage": "0"}


@unittest.skipIf(missing(), f"Derby cannot run here: {missing()}")
class Applications(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.derby = Derby()
        cls.derby.__enter__()
        cls.attributes = dict(ATTRIBUTES, IpAddress=cls.derby.host, TcpPort=str(cls.derby.port))
        cls.connection = f"Driver={DRIVER};" + ";".join(f"{key}={value}" for key, value in cls.attributes.items())
        # The driver manager reads files of its own; give it empty ones, so that nothing of the user's counts.
        cls.folder = tempfile.TemporaryDirectory()
        for name in ("odbc.ini", "odbcinst.ini"):
            pathlib.Path(cls.folder.name, name).write_text("")
        cls.environment = dict(os.environ, ODBCSYSINI=cls.folder.name, ODBCINI=f"{cls.folder.name}/odbc.ini",
                               ODBCINSTINI="odbcinst.ini", LANG="C.UTF-8")

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()
        cls.derby.__exit__(None, None, None)

    def write_data_source(self, name, attributes):
        lines = "\n".join(f"{key}={value}" for key, value in attributes.items())
        pathlib.Path(self.folder.name, "odbc.ini").write_text(f"[{name}]\nDriver={DRIVER}\n{lines}\n")

    def run_tool(self, arguments):
        done = subprocess.run(arguments, input="", capture_output=True, encoding="utf-8", env=self.environment,
                              timeout=60)
        return done.returncode, done.stdout + done.stderr

    def test_isql_connects_with_a_connection_string(self):
        code, output = self.run_tool(["isql", "-k", self.connection, "-b", "-v"])
        self.assertEqual(code, 0, output)

    def test_isql_and_iusql_connect_to_a_data_source(self):
        source = {key: value for key, value in self.attributes.items() if key not in ("LogonID", "Password")}
        self.write_data_source("nrq", source)
        for tool in ("isql", "iusql"):
            with self.subTest(tool=tool):
                code, output = self.run_tool([tool, "nrq", "TESTER", "Stand-in 1", "-b", "-v"])
                self.assertEqual(code, 0, output)

    def test_a_wrong_password_is_refused(self):
        code, output = self.run_tool(["isql", "-k", self.connection.replace("Stand-in 1", "wrong"), "-b", "-v"])
        self.assertNotEqual(code, 0, output)
        self.assertIn("28000", output)
        # Derby's security check code says that the user id or its password was refused.
        self.assertIn("password", output)

    def test_pyodbc_connects_reads_information_and_disconnects(self):
        import pyodbc

        os.environ.update(self.environment)
        for how, text in (("string", self.connection), ("data source", "DSN=nrq;UID=TESTER;PWD=Stand-in 1")):
            with self.subTest(how=how):
                self.write_data_source("nrq", self.attributes)
                connection = pyodbc.connect(text, autocommit=True)
                self.assertEqual(connection.getinfo(pyodbc.SQL_DBMS_NAME), "HLB NRQ for Windows, UNIX, and Linux")
                self.assertEqual(connection.getinfo(pyodbc.SQL_DATABASE_NAME), "TESTDB")
                self.assertEqual(connection.getinfo(pyodbc.SQL_SERVER_NAME), self.derby.host)
                self.assertEqual(connection.getinfo(pyodbc.SQL_IDENTIFIER_QUOTE_CHAR), '"')
                connection.close()

    def test_isql_and_iusql_run_queries_changes_and_batches(self):
        for tool, table in (("isql", "ISQL_T"), ("iusql", "IUSQL_T")):
            with self.subTest(tool=tool):
                self.derby.execute(f"CREATE TABLE {table} (A INT, B VARCHAR(10)); INSERT INTO {table} VALUES (1, 'one');")
                script = (f"INSERT INTO {table} VALUES (2, 'two')\n"
                          f"UPDATE {table} SET B = 'zwei' WHERE A = 2; INSERT INTO {table} VALUES (3, 'three')\n"
                          f"SELECT A, B FROM {table} ORDER BY A LIMIT 10\n")
                self.write_data_source("nrq", self.attributes)
                arguments = [tool, "-k", self.connection] if tool == "isql" else [tool, "nrq"]
                done = subprocess.run(arguments + ["-b", "-v"], input=script, capture_output=True, encoding="utf-8",
                                      env=self.environment, timeout=60)
                self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
                self.assertNotIn("ERROR", done.stdout + done.stderr)
                rows = [line.split("|")[1:3] for line in done.stdout.splitlines() if line.startswith("| ")]
                values = [(a.strip(), b.strip()) for a, b in rows if a.strip().isdigit()]
                self.assertEqual(values, [("1", "one"), ("2", "zwei"), ("3", "three")])
                # Each statement of the batch reports its own count.
                self.assertEqual(done.stdout.count("SQLRowCount returns 1"), 3, done.stdout)

    def test_pyodbc_runs_queries_changes_transactions_and_calls(self):
        import pyodbc

        os.environ.update(self.environment)
        connection = pyodbc.connect(self.connection, autocommit=False)
        cursor = connection.cursor()
        cursor.execute("CREATE TABLE PY_T (A INT, B VARCHAR(20))")
        connection.commit()
        cursor.execute("INSERT INTO PY_T VALUES (1, 'rolled back')")
        connection.rollback()
        self.assertEqual(cursor.execute("SELECT COUNT(*) FROM PY_T").fetchone()[0], 0)
        cursor.execute("INSERT INTO PY_T VALUES (?, ?)", 2, "kept")
        self.assertEqual(cursor.rowcount, 1)
        connection.commit()
        self.assertEqual([tuple(row) for row in cursor.execute("SELECT A, B FROM PY_T").fetchall()], [(2, "kept")])
        self.assertEqual(cursor.execute("UPDATE PY_T SET B = 'changed' WHERE A = 2").rowcount, 1)
        connection.commit()
        cursor.execute("{call SYSIBM.SQLTABLES(NULL, 'SYS', 'SYSTABLES', NULL, NULL)}")
        self.assertEqual(cursor.description[2][0], "TABLE_NAME")
        self.assertEqual([(row[1], row[2]) for row in cursor.fetchall()], [("SYS", "SYSTABLES")])
        connection.close()

    def test_pyodbc_reads_long_text_beyond_the_bmp_whole(self):
        import pyodbc

        # pyodbc reads long text in pieces of 4 KiB, and takes each cut piece for a buffer full up to its terminator.
        # Pieces of these end inside a character: a surrogate pair in UTF-16, four bytes in UTF-8.
        # The long one, of 3,072,000 characters, doubles in the server from 3,000.
        values = ["\U0001F600" * 3000, "ab\U0001F600" * 1_024_000]
        os.environ.update(self.environment)
        connection = pyodbc.connect(self.connection + ";IANAAppCodePage=106", autocommit=True)
        try:
            cursor = connection.cursor()
            cursor.execute("CREATE TABLE PY_LONG (ID INT, BODY CLOB(20M))")
            cursor.execute("INSERT INTO PY_LONG VALUES (0, ?), (1, ?)", values[0], "ab\U0001F600" * 1000)
            for _ in range(10):
                cursor.execute("UPDATE PY_LONG SET BODY = BODY || BODY WHERE ID = 1")
            for ctype in (pyodbc.SQL_WCHAR, pyodbc.SQL_CHAR):
                with self.subTest(ctype=ctype):
                    encoding = "utf-16le" if ctype == pyodbc.SQL_WCHAR else "utf-8"
                    connection.setdecoding(pyodbc.SQL_WCHAR, encoding=encoding, ctype=ctype)
                    connection.setdecoding(pyodbc.SQL_CHAR, encoding=encoding, ctype=ctype)
                    rows = cursor.execute("SELECT BODY FROM PY_LONG ORDER BY ID").fetchall()
                    self.assertEqual([len(row[0]) for row in rows], [len(value) for value in values])
                    self.assertTrue([row[0] for row in rows] == values)
            cursor.execute("DROP TABLE PY_LONG")
        finally:
            connection.close()
    @unittest.skipIf(not shutil.which("javac") or not shutil.which("jar"), "no Java compiler to build the procedure")
    def test_pyodbc_reads_each_result_set_of_a_procedure(self):
        import pyodbc

        # Derby's procedures are Java methods: one that returns two result sets, of other columns each.
        with tempfile.TemporaryDirectory() as folder:
            pathlib.Path(folder, "TwoResults.java").write_text(TWO_RESULTS_PROCEDURE)
            subprocess.run(["javac", "TwoResults.java"], cwd=folder, check=True, timeout=120)
            subprocess.run(["jar", "cf", "two_results.jar", "TwoResults.class"], cwd=folder, check=True, timeout=60)
            self.derby.execute(
                "CREATE TABLE RS_ONE (A INT, B VARCHAR(10)); INSERT INTO RS_ONE VALUES (1, 'one'), (2, 'two');"
                "CREATE TABLE RS_TWO (C INT, D CHAR(3), E DOUBLE); INSERT INTO RS_TWO VALUES (0, 'ten', 1.5);"
                # Rows enough that the second set needs blocks of its own after the call's reply.
                + "".join(f"INSERT INTO RS_TWO SELECT C + {1 << bit}, D, E FROM RS_TWO;" for bit in range(12)) +
                f"CALL SQLJ.INSTALL_JAR('file:{folder}/two_results.jar', 'APP.TWO_RESULTS', 0);"
                "CALL SYSCS_UTIL.SYSCS_SET_DATABASE_PROPERTY('derby.database.classpath', 'APP.TWO_RESULTS');"
                "CREATE PROCEDURE TWO_RESULTS() PARAMETER STYLE JAVA READS SQL DATA LANGUAGE JAVA "
                "DYNAMIC RESULT SETS 2 EXTERNAL NAME 'TwoResults.run';"
                "CREATE TABLE RS_LOB (A INT, L BLOB(1M));"
                "INSERT INTO RS_LOB VALUES (1, CAST(X'0102' AS BLOB)), (2, CAST(X'FF00FF' AS BLOB)), (3, NULL);"
                "CREATE PROCEDURE LOB_RESULTS() PARAMETER STYLE JAVA READS SQL DATA LANGUAGE JAVA "
                "DYNAMIC RESULT SETS 2 EXTERNAL NAME 'TwoResults.lobs';"
                "CREATE TABLE RS_HELD (A INT); INSERT INTO RS_HELD VALUES (1), (2);"
                "CREATE PROCEDURE HELD_RESULTS() PARAMETER STYLE JAVA READS SQL DATA LANGUAGE JAVA "
                "DYNAMIC RESULT SETS 2 EXTERNAL NAME 'TwoResults.held';")
        os.environ.update(self.environment)
        connection = pyodbc.connect(self.connection, autocommit=True)
        cursor = connection.cursor()
        # The first set is read to its end, whole, in part, or not at all before the application moves on. The
        # procedure's cursors are not held, so a commit before the second set is read whole would close it on the
        # server, and its later blocks would be lost: under autocommit the call commits only once its last set closes.
        second = [(number, "ten", 1.5) for number in range(4096)]
        for how, read in itertools.product(("{call TESTER.TWO_RESULTS()}", "CALL TESTER.TWO_RESULTS()"),
                                           ("end", 2, 1, 0)):
            with self.subTest(how=how, read=read):
                cursor.execute(how)
                self.assertEqual([column[0] for column in cursor.description], ["A", "B"])
                if read == "end":
                    self.assertEqual([tuple(row) for row in cursor.fetchall()], [(1, "one"), (2, "two")])
                else:
                    self.assertEqual([tuple(cursor.fetchone()) for _ in range(read)], [(1, "one"), (2, "two")][:read])
                self.assertTrue(cursor.nextset())
                self.assertEqual([column[0] for column in cursor.description], ["C", "D", "E"])
                self.assertEqual([tuple(row) for row in cursor.fetchall()], second)
                self.assertFalse(cursor.nextset())
        # Sets whose rows hold large values, each read to its end while the next follows in the same reply.
        rows = [(1, b"\x01\x02"), (2, b"\xff\x00\xff"), (3, None)]
        cursor.execute("{call TESTER.LOB_RESULTS()}")
        self.assertEqual([(row[0], None if row[1] is None else bytes(row[1])) for row in cursor.fetchall()], rows)
        self.assertTrue(cursor.nextset())
        self.assertEqual([(row[0], None if row[1] is None else bytes(row[1])) for row in cursor.fetchall()],
                         rows[::-1])
        self.assertFalse(cursor.nextset())
        # A set that the application moved past is closed on the server: its table can be dropped while the next
        # set, held across the drop's commit, is read on through its later blocks.
        cursor.execute("{call TESTER.HELD_RESULTS()}")
        self.assertEqual(tuple(cursor.fetchone()), (1,))
        self.assertTrue(cursor.nextset())
        connection.cursor().execute("DROP TABLE RS_HELD")
        self.assertEqual([tuple(row) for row in cursor.fetchall()], second)
        self.assertFalse(cursor.nextset())
        connection.close()

    def test_pyodbc_sends_arrays_of_large_objects_and_batches_with_parameters(self):
        # In a process of its own: pyodbc keeps the interpreter's lock through some calls (SQLDescribeParam), which
        # would stop the relay that runs in this one.
        script = """
import sys
import pyodbc

connection = pyodbc.connect(sys.argv[1], autocommit=True)
cursor = connection.cursor()
cursor.execute("CREATE TABLE PY_L (ID INT, B BLOB(1M))")
# Parameter arrays: bytes bound as binary for a BLOB, each set sent whole.
cursor.fast_executemany = True
cursor.executemany("INSERT INTO PY_L VALUES (?, ?)", [(1, b"\\x01\\x02\\x03"), (2, bytes(range(256)) * 40)])
print([tuple(row) for row in cursor.execute("SELECT ID, LENGTH(B) FROM PY_L ORDER BY ID")])
# A batch whose statements take different parameters: an integer statement before a text one.
cursor.fast_executemany = False
cursor.execute("CREATE TABLE PY_B1 (A INT)")
cursor.execute("CREATE TABLE PY_B2 (V VARCHAR(10), W INT)")
cursor.execute("INSERT INTO PY_B1 VALUES (?); INSERT INTO PY_B2 VALUES (?, ?)", 7, "abc", 9)
while cursor.nextset():
    pass
print([tuple(row) for row in cursor.execute("SELECT A FROM PY_B1")])
print([tuple(row) for row in cursor.execute("SELECT V, W FROM PY_B2")])
connection.close()
"""
        code, output = self.run_tool([sys.executable, "-c", script, self.connection])
        self.assertEqual(code, 0, output)
        self.assertEqual(output.splitlines(), ["[(1, 3), (2, 10240)]", "[(7,)]", "[('abc', 9)]"], output)


TWO_RESULTS_PROCEDURE = """
import java.sql.*;

public class TwoResults {
    public static void run(ResultSet[] first, ResultSet[] second) throws SQLException {
        Connection connection = DriverManager.getConnection("jdbc:default:connection");
        first[0] = notHeld(connection, "SELECT A, B FROM RS_ONE ORDER BY A").executeQuery();
        second[0] = notHeld(connection, "SELECT C, D, E FROM RS_TWO ORDER BY C").executeQuery();
    }

    private static PreparedStatement notHeld(Connection connection, String sql) throws SQLException {
        return connection.prepareStatement(sql, ResultSet.TYPE_FORWARD_ONLY, ResultSet.CONCUR_READ_ONLY,
                                           ResultSet.CLOSE_CURSORS_AT_COMMIT);
    }

    public static void lobs(ResultSet[] first, ResultSet[] second) throws SQLException {
        Connection connection = DriverManager.getConnection("jdbc:default:connection");
        first[0] = connection.prepareStatement("SELECT A, L FROM RS_LOB ORDER BY A").executeQuery();
        second[0] = connection.prepareStatement("SELECT A, L FROM RS_LOB ORDER BY A DESC").executeQuery();
    }

    public static void held(ResultSet[] first, ResultSet[] second) throws SQLException {
        Connection connection = DriverManager.getConnection("jdbc:default:connection");
        first[0] = connection.prepareStatement("SELECT A FROM RS_HELD ORDER BY A").executeQuery();
        second[0] = connection.prepareStatement("SELECT C, D, E FROM RS_TWO ORDER BY C").executeQuery();
    }
}
"""


if __name__ == "__main__":
    unittest.main()
