"""pyodbc's fast_executemany sends a whole array of rows in one SQLExecute, after asking SQLDescribeParam for each
parameter's type. Against Derby every row lands, NULLs and long text included, as the driver and Derby's own client
read it back.

Run as: fast_executemany_test.py DRIVER_LIBRARY
"""

import os
import pathlib
import subprocess
import sys
import unittest

SERVERS = pathlib.Path(__file__).resolve().parents[2] / "servers"
sys.path.insert(0, str(SERVERS))

from drda.derby import Derby, connect_pyodbc, missing  # noqa: E402

DRIVER = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else ""

ATTRIBUTES = {"LogonID": "TESTER", "Password": "Stand-in 1", "Database": "TESTDB", "ValidatePackage": "0",
              "FloatingPointParameters": "0", "QueryTimeout": "30"}

# pyodbc keeps Python's lock while SQLDescribeParam waits for the server, so a relay on a thread of this process
# would never pass the request on: it runs in a process of its own.
RELAY = ("import sys, time; sys.path.insert(0, sys.argv[1]); from drda.relay import Relay; "
         "relay = Relay(int(sys.argv[2])); print(relay.port, flush=True); sys.stdin.read(); relay.stop()")

LONG_TEXT = ("Gr\u00fc\u00dfe \u65e5\u672c " * 1000)[:6000]


def row(index):
    return (index, None if index % 7 == 0 else index * 1000003, None if index % 5 == 0 else index / 4,
            None if index % 3 == 0 else f"r{index} \u00e9", LONG_TEXT if index % 50 == 1 else f"t{index}")


ROWS = [row(index) for index in range(300)]


@unittest.skipIf(missing(), f"Derby cannot run here: {missing()}")
class FastExecuteMany(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.derby = Derby()
        cls.derby.__enter__()
        cls.relay = subprocess.Popen([sys.executable, "-c", RELAY, str(SERVERS), str(cls.derby.derby_port)],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        port = int(cls.relay.stdout.readline())
        attributes = dict(ATTRIBUTES, IpAddress=cls.derby.host, TcpPort=str(port))
        cls.connection, cls.folder = connect_pyodbc(DRIVER, attributes)

    @classmethod
    def tearDownClass(cls):
        cls.connection.close()
        cls.relay.stdin.close()
        cls.relay.wait(30)
        cls.folder.cleanup()
        cls.derby.__exit__(None, None, None)

    def test_every_row_of_an_array_lands_on_the_first_execution(self):
        cursor = self.connection.cursor()
        cursor.execute("CREATE TABLE FAST (K INTEGER, N BIGINT, D DOUBLE, S VARCHAR(40), L VARCHAR(8000))")
        cursor.fast_executemany = True
        cursor.executemany("INSERT INTO FAST VALUES (?, ?, ?, ?, ?)", ROWS)
        read = [tuple(values) for values in cursor.execute("SELECT K, N, D, S, L FROM FAST ORDER BY K").fetchall()]
        self.assertEqual(len(read), len(ROWS))
        for expected, got in zip(ROWS, read):
            self.assertEqual(got, expected)
        lines = self.derby.execute(
            "SELECT COUNT(*), COUNT(N), COUNT(D), COUNT(S), SUM(LENGTH(L)), SUM(N) FROM FAST;").splitlines()
        values = lines[next(at for at, line in enumerate(lines) if line and set(line) == {"-"}) + 1]
        present = [sum(1 for values in ROWS if values[column] is not None) for column in (1, 2, 3)]
        expected = [len(ROWS), *present, sum(len(values[4]) for values in ROWS),
                    sum(values[1] for values in ROWS if values[1] is not None)]
        self.assertEqual([int(value) for value in values.split("|")], expected)

if __name__ == "__main__":
    unittest.main()
