"""Apache Derby's network server for a test: a database of its own in a temporary directory, BUILTIN authentication,
a free loopback port, and the relay in front of it.

    with Derby() as derby:
        derby.port        # the relay's port, for the driver
        derby.derby_port  # Derby itself
        derby.execute("CREATE TABLE t (a INT)")

`python3 -m drda.derby` does the same for a test in another language and obeys the control channel until its input
ends.
"""

import ctypes
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading

from .relay import Relay

JARS = "/usr/share/java"
USER, PASSWORD, DATABASE = "tester", "Stand-in 1", "TESTDB"
_READY = "ready to accept connections"
_PR_SET_PDEATHSIG = 1


def _classpath(*names):
    return ":".join(os.path.join(JARS, name + ".jar") for name in names)


def _die_with_parent():
    # Derby must not outlive the process that started it, even when that one is killed.
    ctypes.CDLL(None, use_errno=True).prctl(_PR_SET_PDEATHSIG, signal.SIGKILL)


def java():
    """The Java that Derby runs on; OSError when there is none."""
    found = shutil.which("java")
    if not found:
        raise OSError("no Java runtime: install default-jre-headless")
    return found


def missing():
    """Why Derby cannot run here, or None."""
    try:
        java()
    except OSError as error:
        return str(error)
    for name in ("derby", "derbynet", "derbytools", "derbyclient"):
        if not os.path.exists(os.path.join(JARS, name + ".jar")):
            return f"no {name}.jar: install libderby-java, derby-tools and libderbyclient-java"
    return None


class Derby:
    def __init__(self, directory=None):
        self._own_directory = directory is None
        self.directory = directory or tempfile.mkdtemp(prefix="derby-")
        self.host, self.user, self.password, self.database = "127.0.0.1", USER, PASSWORD, DATABASE
        self.process = None
        self.relay = None
        self.derby_port = self.port = None

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *_):
        self.stop()

    def start(self):
        reason = missing()
        if reason:
            raise OSError(reason)
        with open(os.path.join(self.directory, "derby.properties"), "w", encoding="utf-8") as properties:
            properties.write("derby.connection.requireAuthentication=true\n"
                             "derby.authentication.provider=BUILTIN\n"
                             # The driver sends user ids in upper case, Derby's own client as they are given, and
                             # Derby compares them as they are.
                             f"derby.user.{USER}={PASSWORD}\n"
                             f"derby.user.{USER.upper()}={PASSWORD}\n")
        # The network server opens the database only when a client first asks for it, so ij may make it meanwhile.
        port = _free_port()
        process = self._launch(port)
        try:
            self._ij(f"connect 'jdbc:derby:{DATABASE};create=true;user={USER};password={PASSWORD}';", embedded=True)
        except BaseException:
            process.kill()
            process.wait()
            raise
        for _ in range(5):
            if self._await_ready(process, port):
                break
            port = _free_port()
            process = self._launch(port)
        else:
            raise OSError("Derby's network server did not start")
        self.relay = Relay(self.derby_port)
        self.port = self.relay.port

    def _launch(self, port):
        command = [java(), f"-Dderby.system.home={self.directory}", "-cp", _classpath("derby", "derbynet", "derbytools"),
                   "org.apache.derby.drda.NetworkServerControl", "start", "-h", "127.0.0.1", "-p", str(port),
                   "-noSecurityManager"]
        return subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                cwd=self.directory, preexec_fn=_die_with_parent, text=True)

    def _await_ready(self, process, port):
        lines = []
        timer = threading.Timer(120, process.kill)
        timer.start()
        try:
            for line in process.stdout:
                lines.append(line)
                if _READY in line:
                    break
        finally:
            timer.cancel()
        if process.poll() is not None or not lines or _READY not in lines[-1]:
            process.kill()
            process.wait()
            if not any("already in use" in line or "Address" in line for line in lines):
                raise OSError("Derby's network server failed: " + "".join(lines))
            return False
        # Its later output must not fill the pipe and stop it.
        threading.Thread(target=process.stdout.read, daemon=True).start()
        self.process, self.derby_port = process, port
        return True

    def _ij(self, script, embedded=False):
        classpath = _classpath("derby", "derbytools") if embedded else _classpath("derbyclient", "derbytools")
        run = subprocess.run([java(), f"-Dderby.system.home={self.directory}", "-Dij.exceptionTrace=false", "-cp",
                              classpath, "org.apache.derby.tools.ij"], input=script + "\nexit;\n", text=True,
                             capture_output=True, cwd=self.directory, timeout=240, check=False)
        output = run.stdout + run.stderr
        if run.returncode or "ERROR" in output:
            raise RuntimeError("ij: " + output.strip())
        return output

    def url(self, port=None):
        return f"jdbc:derby://127.0.0.1:{port or self.derby_port}/{DATABASE}"

    def execute(self, sql):
        """Runs statements, each ending with ";", through Derby's own client; an error is raised."""
        return self._ij(f"connect '{self.url()};user={USER};password={PASSWORD}';\n{sql}")

    def stop(self):
        if self.relay:
            self.relay.stop()
            self.relay = None
        if self.process:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(30)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
            self.process = None
        if self._own_directory:
            shutil.rmtree(self.directory, ignore_errors=True)


def connect_pyodbc(driver, attributes):
    """A pyodbc connection to the driver library with these attributes, through a unixODBC whose configuration files
    are empty ones in a folder of its own; answers the connection and the folder, which the caller cleans up."""
    import pathlib
    import pyodbc

    folder = tempfile.TemporaryDirectory()
    for name in ("odbc.ini", "odbcinst.ini"):
        pathlib.Path(folder.name, name).write_text("")
    os.environ.update(ODBCSYSINI=folder.name, ODBCINI=f"{folder.name}/odbc.ini", ODBCINSTINI="odbcinst.ini",
                      LANG="C.UTF-8")
    text = f"Driver={driver};" + ";".join(f"{key}={value}" for key, value in attributes.items())
    return pyodbc.connect(text, autocommit=True), folder


def _free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class DerbyCommands:
    def __init__(self, derby):
        self._derby = derby

    def sql(self, text):
        self._derby.execute(text.decode())

    def query(self, text):
        return [("output", {"text": self._derby.execute(text.decode())})]

    def rewrites(self):
        return [("rewrite", {"text": text}) for text in self._derby.relay.take_rewrites()]


def main():
    from . import control

    with Derby() as derby:
        first = [("listening", {"host": derby.host, "port": derby.port, "derby": derby.derby_port,
                                "pid": derby.process.pid})]
        control.serve(DerbyCommands(derby), first, sys.stdin, sys.stdout)


if __name__ == "__main__":
    main()
