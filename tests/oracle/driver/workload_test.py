"""orawire runs, through the driver manager and pyodbc, the workload that node-oracledb's Thin mode runs against the
stand-in's 12c profile (tests/servers/oracle/oracledb), from the same answers: both clients are held to the same
replies.

Run as: workload_test.py DRIVER_LIBRARY
"""

import ctypes
import ctypes.util
import datetime
import decimal
import json
import os
import pathlib
import subprocess
import sys
import tempfile
import threading
import time
import unittest

SERVERS = pathlib.Path(__file__).resolve().parents[2] / "servers"
WORKLOAD = SERVERS / "oracle" / "oracledb" / "workload.json"
DICTIONARY = SERVERS / "oracle" / "oracledb" / "dictionary.json"
# National columns and zoned timestamps are read only with these options; REF CURSOR arguments become results.
OPTIONS = "EnableNcharSupport=1;EnableTimestampWithTimeZone=1;ProcedureRetResults=1"

DRIVER = sys.argv.pop(1) if len(sys.argv) > 1 else ""


class Workload(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        import pyodbc

        cls.folder = tempfile.TemporaryDirectory()
        cls.server = subprocess.Popen([sys.executable, "-B", "-m", "oracle", "profile=12c", f"answers={WORKLOAD}",
                                       f"dictionary={DICTIONARY}"],
                                      cwd=SERVERS, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        (_, listening), = cls.read_answer()
        host, port = listening["host"], listening["port"]
        # The driver manager reads files of its own; give it empty ones, so that nothing of the user's counts.
        for name in ("odbc.ini", "odbcinst.ini"):
            pathlib.Path(cls.folder.name, name).write_text("")
        os.environ.update(ODBCSYSINI=cls.folder.name, ODBCINI=f"{cls.folder.name}/odbc.ini",
                          ODBCINSTINI="odbcinst.ini", LANG="C.UTF-8", TZ="UTC")
        time.tzset()
        cls.pyodbc = pyodbc
        cls.connection_string = (f"Driver={DRIVER};HostName={host};PortNumber={port};ServiceName=ORCL;"
                                 f"LogonID=scott;Password=tiger;{OPTIONS}")
        cls.connection = pyodbc.connect(cls.connection_string, autocommit=False)

    @classmethod
    def tearDownClass(cls):
        cls.connection.close()
        violations = [fields for _, fields in cls.command("violations")]
        cls.server.stdin.close()
        cls.server.wait(timeout=30)
        cls.server.stdout.close()
        cls.folder.cleanup()
        if violations:
            raise AssertionError(f"malformed requests: {violations}")

    @classmethod
    def read_answer(cls):
        """The records of a control answer, each (its kind, its fields), up to its "ok"."""
        records = []
        for line in cls.server.stdout:
            record, *words = line.split()
            fields = {key: bytes.fromhex(value).decode("latin-1") for key, value in (word.split("=") for word in words)}
            if record == "ok":
                return records
            if record == "error":
                raise AssertionError(fields.get("text"))
            records.append((record, fields))
        raise AssertionError("the stand-in ended")

    @classmethod
    def command(cls, name, **fields):
        words = [name] + [f"{key}={str(value).encode().hex()}" for key, value in fields.items()]
        cls.server.stdin.write(" ".join(words) + "\n")
        cls.server.stdin.flush()
        return cls.read_answer()

    def requests(self):
        """The requests since the last look: each its kind and text, with its fields."""
        requests = []
        for record, fields in self.command("requests"):
            if record == "request":
                requests.append({**fields, "fields": {}})
            else:
                requests[-1]["fields"] = fields
        return requests

    def test_describes_and_fetches_every_type(self):
        cursor = self.connection.cursor()
        rows = cursor.execute("SELECT * FROM TYPES").fetchall()
        self.assertEqual([column[0] for column in cursor.description],
                         ["PRICE", "ANY_NUMBER", "F", "D", "CODE", "NAME", "BORN", "SEEN", "SEEN_TZ", "SEEN_LTZ",
                          "BYTES", "ROW_ID"])
        # NUMBER(10,2) with its own precision and scale.
        self.assertEqual(cursor.description[0][4:6], (10, 2))
        price, number, single, double, code, name, born, seen, zoned, local, raw, rowid = rows[0]
        self.assertEqual(decimal.Decimal(str(price)), decimal.Decimal("12345678.91"))
        # A bare NUMBER (precision 0, scale -127) is a FLOAT to ODBC.
        self.assertEqual(cursor.description[1][1], float)
        self.assertEqual(number, float("-0.000123456789012345678901234567890123"))
        self.assertEqual((single, double), (1.5, 0.1))
        self.assertEqual((code, name), ("AB  ", "Ada"))
        self.assertEqual(born, datetime.datetime(1999, 12, 31, 23, 59, 58))
        self.assertEqual(seen, datetime.datetime(2024, 2, 29, 12, 34, 56, 123456))
        # 12:34:56.5 at +05:30, as text in the value's own zone.
        self.assertEqual(zoned, "2024-02-29 12:34:56.500000 +05:30")
        self.assertEqual(local, datetime.datetime(2024, 2, 29, 12, 34, 56))
        self.assertEqual(bytes(raw), bytes.fromhex("00ff10"))
        # Object 75, file 4, block 300, slot 9 in the base-64 digits of a ROWID.
        self.assertEqual(rowid, "AAAABLAAEAAAAEsAAJ")
        self.assertEqual(tuple(rows[1]), (None,) * 12)

    def test_describes_national_text_and_lobs_and_reads_the_lobs(self):
        cursor = self.connection.cursor()
        rows = cursor.execute("SELECT * FROM DOCS").fetchall()
        self.assertEqual([column[1] for column in cursor.description], [str, str, str, bytearray])
        self.assertEqual(tuple(rows[0]), ("Grüße, €100", "A CLOB of plain text", "Ein NCLOB: Grüße €",
                                          bytes.fromhex("00ff10ab")))
        self.assertEqual(tuple(rows[1]), (None,) * 4)
        # Each LOB came by its locator and was read with calls of its own.
        reads = [request["fields"]["lob"] for request in self.requests()
                 if request.get("text") == "lob" and request["fields"]["operation"] == "read"]
        self.assertEqual(len(set(reads)), 3)

    def test_a_column_that_only_an_option_reads_names_the_column_and_the_option(self):
        plain = self.pyodbc.connect(self.connection_string.replace(OPTIONS, ""))
        self.addCleanup(plain.close)
        for sql, column, option in (("SELECT * FROM DOCS", 1, "EnableNcharSupport=1"),
                                    ("SELECT * FROM TYPES", 9, "EnableTimestampWithTimeZone=1")):
            with self.subTest(sql=sql), self.assertRaises(self.pyodbc.Error) as raised:
                plain.cursor().execute(sql)
            self.assertEqual(raised.exception.args[0], "HYC00")
            self.assertIn(f"Result column {column} ", raised.exception.args[1])
            self.assertIn(option, raised.exception.args[1])

    def test_calls_a_procedure_with_out_parameters_and_one_that_opens_a_ref_cursor(self):
        raised, note = call_with_outputs(self.connection_string, "{CALL RAISE_SALARIES(?, ?, ?, ?)}", 10, 10)
        self.assertEqual((raised, note), (3, "raised by 10%"))
        (call,) = [fields for _, fields in self.command("procedure_calls")]
        self.assertEqual((call["argument.DEPTNO"], call["argument.PERCENT"]), ("10", "10"))
        cursor = self.connection.cursor()
        rows = cursor.execute("{CALL EMPLOYEES}").fetchall()
        self.assertEqual([column[0] for column in cursor.description], ["EMPNO", "ENAME"])
        self.assertEqual([tuple(row) for row in rows], [(7369, "SMITH"), (7499, "ALLEN"), (7521, "WARD")])

    def test_binds_a_value_of_each_type(self):
        self.requests()
        cursor = self.connection.cursor()
        cursor.execute("INSERT INTO BINDS VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                       decimal.Decimal("-12.75"), 1.5, 0.1, "Ada", "AB", datetime.datetime(1999, 12, 31, 23, 59, 58),
                       datetime.datetime(2024, 2, 29, 12, 34, 56, 123000),
                       datetime.datetime(2024, 2, 29, 12, 34, 56, 123000), bytes.fromhex("00ff10"), None)
        self.assertEqual(cursor.rowcount, 1)
        insert = [request for request in self.requests() if request.get("text") == "execute"]
        values = json.loads(insert[-1]["fields"]["values"])[0]
        self.assertEqual(decimal.Decimal(values[0]), decimal.Decimal("-12.75"))
        self.assertEqual([float(value) for value in values[1:3]], [1.5, 0.1])
        self.assertEqual(values[3:5], ["Ada", "AB"])
        self.assertTrue(values[5].startswith("1999-12-31T23:59:58"), values[5])
        self.assertTrue(values[6].startswith("2024-02-29T12:34:56.123"), values[6])
        self.assertEqual(values[8:], ["00ff10", None])

    def test_runs_dml_with_row_counts_commits_and_rolls_back(self):
        cursor = self.connection.cursor()
        self.requests()
        self.assertEqual(cursor.execute("UPDATE EMP SET SAL = SAL * 1.1 WHERE DEPTNO = ?", 10).rowcount, 3)
        self.connection.commit()
        self.assertEqual(cursor.execute("DELETE FROM EMP WHERE 1 = 0").rowcount, 0)
        self.connection.rollback()
        calls = [request["text"] for request in self.requests() if request["kind"] == "call"]
        self.assertEqual(calls, ["execute", "commit", "execute", "rollback"])

    def test_delivers_the_rows_before_a_fetch_that_fails_and_goes_on(self):
        # Two rows a fetch, as Thin's run asks for them: the third row's fetch fails, after the first two arrived.
        connection = self.pyodbc.connect(self.connection_string + ";ArraySize=60")
        self.addCleanup(connection.close)
        self.requests()
        cursor = connection.cursor()
        cursor.execute("SELECT * FROM BROKEN")
        rows = []
        with self.assertRaises(self.pyodbc.Error) as raised:
            for _ in range(10):
                row = cursor.fetchone()
                if row is None:
                    break
                rows.append(int(row[0]))
        self.assertIn("ORA-01722", str(raised.exception))
        self.assertEqual(rows, [1, 2])
        self.assertEqual(cursor.execute("SELECT 'next' AS X FROM DUAL").fetchone()[0], "next")
        fetches = [request["fields"]["rows"] for request in self.requests() if request.get("text") == "fetch"]
        self.assertEqual(fetches[:2], ["2", "2"])

    def test_stops_a_long_call_with_a_break_and_runs_the_next_one(self):
        cursor = self.connection.cursor()
        canceller = threading.Timer(0.5, cursor.cancel)
        canceller.start()
        started = time.monotonic()
        try:
            with self.assertRaises(self.pyodbc.Error) as raised:
                cursor.execute("SELECT * FROM SLOW")
        finally:
            canceller.join()
        self.assertLess(time.monotonic() - started, 10)
        self.assertIn("HY008", str(raised.exception))
        self.assertEqual(self.connection.cursor().execute("SELECT 'next' AS X FROM DUAL").fetchone()[0], "next")


def call_with_outputs(connection_string, sql, *inputs):
    """Runs a call whose integer inputs are followed by an integer and a text output, as an application that binds
    output parameters does (which pyodbc cannot); gives the two outputs."""
    odbc = ctypes.CDLL(ctypes.util.find_library("odbc"))
    handle = ctypes.c_void_p
    for name in ("SQLAllocHandle", "SQLDriverConnect", "SQLBindParameter", "SQLExecDirect", "SQLDisconnect",
                 "SQLFreeHandle", "SQLSetEnvAttr"):
        getattr(odbc, name).restype = ctypes.c_short
    environment, connection, statement = handle(), handle(), handle()

    def check(result, what):
        if result not in (0, 1):
            raise AssertionError(f"{what} gave {result}")

    check(odbc.SQLAllocHandle(1, None, ctypes.byref(environment)), "SQLAllocHandle")
    check(odbc.SQLSetEnvAttr(environment, 200, ctypes.c_void_p(3), 0), "SQLSetEnvAttr")
    check(odbc.SQLAllocHandle(2, environment, ctypes.byref(connection)), "SQLAllocHandle")
    try:
        text = connection_string.encode()
        check(odbc.SQLDriverConnect(connection, None, text, len(text), None, 0, None, 0), "SQLDriverConnect")
        check(odbc.SQLAllocHandle(3, connection, ctypes.byref(statement)), "SQLAllocHandle")
        values = [ctypes.c_int32(value) for value in inputs] + [ctypes.c_int32(0)]
        text_out = ctypes.create_string_buffer(64)
        lengths = [ctypes.c_long(0) for _ in range(len(values) + 1)]
        input_output, output, c_long, c_char, sql_integer, sql_varchar = 1, 4, 4, 1, 4, 12
        for position, value in enumerate(values, 1):
            direction = output if position > len(inputs) else input_output
            check(odbc.SQLBindParameter(statement, position, direction, c_long, sql_integer, 0, 0,
                                        ctypes.byref(value), 4, ctypes.byref(lengths[position - 1])),
                  "SQLBindParameter")
        check(odbc.SQLBindParameter(statement, len(values) + 1, output, c_char, sql_varchar, 40, 0, text_out,
                                    len(text_out), ctypes.byref(lengths[-1])), "SQLBindParameter")
        check(odbc.SQLExecDirect(statement, sql.encode(), len(sql)), "SQLExecDirect")
        return values[-1].value, text_out.value.decode()
    finally:
        if statement:
            odbc.SQLFreeHandle(3, statement)
        odbc.SQLDisconnect(connection)
        odbc.SQLFreeHandle(2, connection)
        odbc.SQLFreeHandle(1, environment)


if __name__ == "__main__":
    unittest.main()
