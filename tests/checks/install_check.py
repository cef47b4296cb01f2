"""Installs the build into a fresh prefix and uses the installed driver from there, as a user would: registered in
odbcinst.ini, named by a data source, through unixODBC and pyodbc, against the stand-in SQL Server.

    install_check.py <cmake> <build directory>
"""

import os
import pathlib
import subprocess
import sys
import tempfile

import pyodbc

ROOT = pathlib.Path(__file__).resolve().parents[2]
LAYOUT = ["lib/tdswire.so", "locale/en_US/LC_MESSAGES/tdswire.mo", "include/vantorel/bulk.h"]


def install(cmake, build, prefix):
    subprocess.run([cmake, "--install", build, "--prefix", prefix], check=True, stdout=subprocess.DEVNULL)
    missing = [name for name in LAYOUT if not (prefix / name).is_file()]
    if missing:
        sys.exit(f"cmake --install left out {', '.join(missing)}")


def register(prefix, folder, host, port):
    """What odbcinst -i writes, and a data source that names the driver by its section."""
    (folder / "odbcinst.ini").write_text(f"[tdswire]\nDriver={prefix / 'lib/tdswire.so'}\n")
    (folder / "odbc.ini").write_text(f"[sales]\nDriver=tdswire\nHostName={host}\nPortNumber={port}\nDatabase=test\n")
    # The driver manager reads these when it loads the driver; the driver must find nothing of the build tree.
    os.environ.update(ODBCSYSINI=str(folder), ODBCINI=str(folder / "odbc.ini"), HOME=str(folder))
    os.environ.pop("HX_INSTALLDIR", None)


def check_query():
    with pyodbc.connect("DSN=sales;UID=tester;PWD=Stand-in 1") as connection:
        rows = connection.execute("SELECT name FROM planets WHERE moons > ? ORDER BY id", 10).fetchall()
        if [row.name for row in rows] != ["Uranus", "Neptune"]:
            sys.exit(f"the installed driver read {rows}")


def check_catalog():
    """A diagnostic of the driver's own is worded only when the catalog beside the installed library was found."""
    try:
        pyodbc.connect("DSN=sales;UID=tester;PWD=Stand-in 1;AuthenticationMethod=2").close()
    except pyodbc.Error as error:
        if "AuthenticationMethod 2 is not supported" not in str(error):
            sys.exit(f"the installed driver's message lacks its text: {error}")
        return
    sys.exit("AuthenticationMethod=2 was accepted")


# Run in a process of its own, whose driver manager loads the bare copy of the driver afresh.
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


def check_without_catalog(prefix, folder, host, port):
    """The library copied alone, as users do: its SQLSTATEs hold, and each text says where the catalog was sought."""
    bare = folder / "bare"
    (bare / "lib").mkdir(parents=True)
    library = bare / "lib/tdswire.so"
    library.write_bytes((prefix / "lib/tdswire.so").read_bytes())
    with open(folder / "odbcinst.ini", "a") as drivers:
        drivers.write(f"[bare-tdswire]\nDriver={library}\n")
    with open(folder / "odbc.ini", "a") as sources:
        sources.write(f"[bare]\nDriver=bare-tdswire\nHostName={host}\nPortNumber={port}\n")
    searched = bare / "locale/en_US/LC_MESSAGES"
    outcome = subprocess.run([sys.executable, "-c", BARE_CHECK, str(searched)], capture_output=True, text=True)
    if outcome.returncode != 0:
        sys.exit(outcome.stderr or outcome.stdout)


def main(cmake, build):
    with tempfile.TemporaryDirectory() as work:
        work = pathlib.Path(work)
        prefix, folder = work / "prefix", work / "odbc"
        folder.mkdir()
        install(cmake, build, prefix)
        server = subprocess.Popen(
            [sys.executable, "-B", "-m", "sqlserver", "--plain", f"setup={ROOT / 'scripts/demo-data/sample.sql'}"],
            cwd=ROOT / "tests/servers", stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        try:
            host, port = server.stdout.readline().split()
            register(prefix, folder, host, port)
            check_query()
            check_catalog()
            check_without_catalog(prefix, folder, host, port)
        finally:
            server.stdin.close()
            server.wait(timeout=30)
    return 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
