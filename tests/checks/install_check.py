"""Installs the build, stripped, into a fresh prefix and uses one installed driver from there, as a user would:
registered with odbcinst in a private odbcinst.ini, named by a data source, through unixODBC and pyodbc, against its
stand-in server (Apache Derby's network server for drdawire).

    install_check.py <cmake> <build directory> tdswire|orawire|drdawire
"""

import os
import pathlib
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

import pyodbc

ROOT = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tests/servers"))

LIBRARIES = ["tdswire", "orawire", "drdawire", "orawirer", "drdawirer"]
LAYOUT = ([f"lib/{name}.so" for name in LIBRARIES] + [f"locale/en_US/LC_MESSAGES/{name}.mo" for name in LIBRARIES] +
          ["include/vantorel/bulk.h"])
# The drivers whose own file is also their data sources' setup entry, which loads the notebook's library.
WITH_SETUP = {"orawire", "drdawire"}

CMAKE = BUILD = MODULE = None


def section_names(path):
    """The names of a 64-bit little-endian ELF file's sections."""
    data = path.read_bytes()
    if data[:4] != b"\x7fELF" or data[4] != 2 or data[5] != 1:
        raise AssertionError(f"{path} is not a 64-bit little-endian ELF file")
    offset, = struct.unpack_from("<Q", data, 0x28)
    size, count, names_index = struct.unpack_from("<HHH", data, 0x3A)
    header = lambda index: struct.unpack_from("<IIQQQQ", data, offset + index * size)
    names_at = header(names_index)[4]
    names = []
    for index in range(count):
        start = names_at + header(index)[0]
        names.append(data[start:data.index(b"\0", start)].decode())
    return names


def odbcinst(folder, *arguments):
    """odbcinst with the private files, as a user registers drivers and data sources."""
    outcome = subprocess.run(["odbcinst", *arguments], capture_output=True, text=True, env=dict(
        os.environ, ODBCSYSINI=str(folder), ODBCINI=str(folder / "odbc.ini"), HOME=str(folder)))
    if outcome.returncode != 0:
        raise AssertionError(f"odbcinst {' '.join(arguments)}: {outcome.stdout}{outcome.stderr}")


def register(prefix, folder, module, source, keys):
    """Registers the installed driver as the README does, and one data source that names it by its section."""
    driver = f"[{module}]\nDescription={module}\nDriver={prefix / 'lib' / (module + '.so')}\n"
    if module in WITH_SETUP:
        driver += f"Setup={prefix / 'lib' / (module + '.so')}\n"
    (folder / "driver.ini").write_text(driver)
    odbcinst(folder, "-i", "-d", "-f", str(folder / "driver.ini"))
    lines = "".join(f"{key}={value}\n" for key, value in keys.items())
    (folder / "source.ini").write_text(f"[{source}]\nDriver={module}\n{lines}")
    odbcinst(folder, "-i", "-s", "-h", "-f", str(folder / "source.ini"))
    # The driver manager reads these when it loads the driver; the driver must find nothing of the build tree.
    os.environ.update(ODBCSYSINI=str(folder), ODBCINI=str(folder / "odbc.ini"), HOME=str(folder))
    os.environ.pop("HX_INSTALLDIR", None)


def error_of(text, query=None):
    """The (SQLSTATE, message) with which a connect, or a query on it, fails."""
    try:
        with pyodbc.connect(text) as connection:
            if query:
                connection.execute(query)
    except pyodbc.Error as error:
        return error.args
    raise AssertionError(f"{text} {query or ''} succeeded")


class Installed(unittest.TestCase):
    """One prefix for the tests of one driver."""

    @classmethod
    def setUpClass(cls):
        cls.work = pathlib.Path(tempfile.mkdtemp())
        cls.prefix, cls.folder = cls.work / "prefix", cls.work / "odbc"
        cls.folder.mkdir()
        subprocess.run([CMAKE, "--install", BUILD, "--prefix", cls.prefix, "--strip"], check=True,
                       stdout=subprocess.DEVNULL)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def test_layout_is_whole_and_stripped(self):
        missing = [name for name in LAYOUT if not (self.prefix / name).is_file()]
        self.assertEqual(missing, [], "cmake --install left these out")
        for name in LIBRARIES:
            sections = section_names(self.prefix / "lib" / (name + ".so"))
            self.assertNotIn(".symtab", sections, f"{name}.so is not stripped")
            self.assertFalse([section for section in sections if section.startswith(".debug")], name)


class InstalledTdswire(Installed):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.server = subprocess.Popen(
            [sys.executable, "-B", "-m", "sqlserver", "--plain", f"setup={ROOT / 'scripts/demo-data/sample.sql'}"],
            cwd=ROOT / "tests/servers", stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        cls.host, cls.port = cls.server.stdout.readline().split()
        register(cls.prefix, cls.folder, "tdswire", "sales",
                 {"HostName": cls.host, "PortNumber": cls.port, "Database": "test"})

    @classmethod
    def tearDownClass(cls):
        cls.server.stdin.close()
        cls.server.wait(timeout=30)
        super().tearDownClass()

    def test_query(self):
        with pyodbc.connect("DSN=sales;UID=tester;PWD=Stand-in 1") as connection:
            rows = connection.execute("SELECT name FROM planets WHERE moons > ? ORDER BY id", 10).fetchall()
            self.assertEqual([row.name for row in rows], ["Uranus", "Neptune"])

    def test_own_message_is_worded(self):
        """A message of the driver's own reads as words only when the catalog beside the installed library was found."""
        state, text = error_of("DSN=sales;UID=tester;PWD=Stand-in 1;AuthenticationMethod=2")
        self.assertIn("AuthenticationMethod 2 is not supported", text)

    def test_without_catalog(self):
        """The library copied alone, as users do: its SQLSTATEs hold, and each text says where the catalog was sought."""
        bare = self.folder / "bare"
        (bare / "lib").mkdir(parents=True)
        library = bare / "lib/tdswire.so"
        library.write_bytes((self.prefix / "lib/tdswire.so").read_bytes())
        with open(self.folder / "odbcinst.ini", "a") as drivers:
            drivers.write(f"[bare-tdswire]\nDriver={library}\n")
        with open(self.folder / "odbc.ini", "a") as sources:
            sources.write(f"[bare]\nDriver=bare-tdswire\nHostName={self.host}\nPortNumber={self.port}\n")
        searched = bare / "locale/en_US/LC_MESSAGES"
        # In a process of its own, whose driver manager loads the bare copy of the driver afresh.
        outcome = subprocess.run([sys.executable, "-c", BARE_CHECK, str(searched)], capture_output=True, text=True)
        self.assertEqual(outcome.returncode, 0, outcome.stderr or outcome.stdout)


BARE_CHECK = """
import pyodbc, sys
def error_of(text, query=None):
    try:
        with pyodbc.connect(text) as connection:
            if query:
                connection.execute(query)
    except pyodbc.Error as error:
        return error.args
    sys.exit(f"{text} {query} succeeded")
logon = "DSN=bare;UID=tester;PWD=Stand-in 1"
state, text = error_of(logon + ";AuthenticationMethod=2")
expected = "[KELVOR Tamsel Vantorel][ODBC tdswire driver]message 1244 (no message catalog found in "
if state != "HY000" or expected + sys.argv[1] + ")" not in text:
    sys.exit(f"without its catalog the driver reported {state} {text}")
state, text = error_of(logon, "SELECT name FROM no_such_table")
if state != "42S02" or "Invalid object name" not in text:
    sys.exit(f"without its catalog the driver reported {state} {text} for a missing table")
# A syntax error, and a condition that the driver finds itself, with a text that names where its catalog was sought.
for query, wanted, worded in (("SELECT * FROM", "42000", "Incorrect syntax"),
                              ("SELECT ?", "07002", "(no message catalog found in " + sys.argv[1] + ")")):
    state, text = error_of(logon, query)
    if state != wanted or worded not in text:
        sys.exit(f"without its catalog the driver reported {state} {text} for {query}")
"""


class InstalledOrawire(Installed):
    """Through a tnsnames.ora entry, as the README shows."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.server = subprocess.Popen(
            [sys.executable, "-B", "-m", "oracle", "--plain",
             f"answers={ROOT / 'scripts/demo-data/oracle-answers.json'}"],
            cwd=ROOT / "tests/servers", stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        host, port = cls.server.stdout.readline().split()
        names = cls.folder / "tnsnames.ora"
        names.write_text(f"DEMO =\n  (DESCRIPTION =\n    (ADDRESS = (PROTOCOL = TCP)(HOST = {host})(PORT = {port}))\n"
                         f"    (CONNECT_DATA = (SERVICE_NAME = ORCL)))\n")
        # The stand-in's session runs at UTC, the time zone of the set-up that it answers.
        register(cls.prefix, cls.folder, "orawire", "planets",
                 {"ServerName": "DEMO", "TNSNamesFile": names, "LocalTimeZoneOffset": "+00:00"})

    @classmethod
    def tearDownClass(cls):
        cls.server.stdin.close()
        cls.server.wait(timeout=30)
        super().tearDownClass()

    def test_query(self):
        with pyodbc.connect("DSN=planets;UID=scott;PWD=tiger") as connection:
            rows = connection.execute("SELECT ID, NAME, MOONS, RADIUS_KM FROM PLANETS ORDER BY ID").fetchall()
            self.assertEqual([row.NAME for row in rows][:3], ["Mercury", "Venus", "Earth"])
            self.assertEqual(rows[2].MOONS, 1)

    def test_own_message_is_worded(self):
        state, text = error_of("DSN=planets;UID=scott;PWD=tiger;AuthenticationMethod=2")
        self.assertIn("The AuthenticationMethod value 2 is not supported.", text)


class InstalledDrdawire(Installed):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        from drda import derby
        cls.reason = derby.missing()
        if cls.reason:
            return
        cls.derby = derby.Derby().__enter__()
        cls.derby.execute("CREATE TABLE PLANETS (ID INT PRIMARY KEY, NAME VARCHAR(20) NOT NULL, MOONS INT);"
                          "INSERT INTO PLANETS VALUES (1, 'Mercury', 0), (3, 'Earth', 1), (7, 'Uranus', 27);")
        register(cls.prefix, cls.folder, "drdawire", "derby",
                 {"IpAddress": cls.derby.host, "TcpPort": cls.derby.port, "Database": cls.derby.database,
                  "ValidatePackage": 0})

    @classmethod
    def tearDownClass(cls):
        if not cls.reason:
            cls.derby.__exit__(None, None, None)
        super().tearDownClass()

    def setUp(self):
        if self.reason and self._testMethodName != "test_layout_is_whole_and_stripped":
            self.skipTest(self.reason)

    def test_query(self):
        with pyodbc.connect(f"DSN=derby;UID={self.derby.user};PWD={self.derby.password}") as connection:
            rows = connection.execute("SELECT NAME FROM PLANETS WHERE MOONS > ? ORDER BY ID", 0).fetchall()
            self.assertEqual([row.NAME for row in rows], ["Earth", "Uranus"])

    def test_own_message_is_worded(self):
        state, text = error_of(f"DSN=derby;UID={self.derby.user};PWD={self.derby.password};PackageNamePrefix=ABC")
        self.assertIn("PackageNamePrefix must have exactly two characters, not ABC.", text)


if __name__ == "__main__":
    CMAKE, BUILD, MODULE = sys.argv[1:4]
    chosen = {"tdswire": InstalledTdswire, "orawire": InstalledOrawire, "drdawire": InstalledDrdawire}[MODULE]
    suite = unittest.defaultTestLoader.loadTestsFromTestCase(chosen)
    sys.exit(0 if unittest.TextTestRunner(verbosity=2).run(suite).wasSuccessful() else 1)
