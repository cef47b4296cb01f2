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
        finally:
            server.stdin.close()
            server.wait(timeout=30)
    return 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
