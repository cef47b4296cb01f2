"""The scripted DRDA server: a listener, one thread per connection, and what the tests read back."""

import socket
import threading
import time

from standin import listener

from . import ddm
from .answers import Answer, normal
from .catalog import Dictionary, read_dictionary
from .packages import PackageStore
from .recording import Recording
from .session import Session
from .settings import Settings


class Request:
    """One command as it arrived, with what the session parsed of it."""

    def __init__(self, connection, chain, command, fields, objects, dss, payload):
        self.connection, self.chain, self.command = connection, chain, command
        self.fields, self.objects, self.dss, self.payload = fields, objects, dss, payload


class Script:
    FIELDS = ("match", "times", "message", "objects", "append", "wire", "cuts", "chunk", "drop_after", "delay",
              "secchkcd", "sqlcode", "sqlstate", "rows", "tokens", "dss_type", "svrcod", "codpnt", "synerrcd", "prccnvcd", "srvdgn", "rscnam",
              "ignore_interrupt")

    def __init__(self, **fields):
        unknown = set(fields) - set(self.FIELDS)
        if unknown:
            raise ValueError(f"no script field {sorted(unknown)}")
        self.match = fields.get("match", "")
        self.times = int(fields.get("times", 1))
        self.message = fields.get("message")
        self.message_fields = {key: fields[key] for key in ("codpnt", "synerrcd", "prccnvcd", "srvdgn", "rscnam",
                                                            "svrcod") if key in fields}
        # The payload of one reply DSS, of this type, in place of the true reply or after it.
        self.objects = _bytes(fields.get("objects"))
        self.append = _bytes(fields.get("append"))
        self.dss_type = int(fields.get("dss_type", ddm.REPLY))
        self.wire = _bytes(fields.get("wire"))
        self.cuts = [int(word) for word in str(fields.get("cuts", "")).split()]
        self.chunk = int(fields.get("chunk", 0))
        self.drop_after = None if fields.get("drop_after") in (None, "") else int(fields["drop_after"])
        self.delay = int(fields.get("delay", 0)) / 1000
        self.ignore_interrupt = str(fields.get("ignore_interrupt", "0")) == "1"
        self.secchkcd = None if fields.get("secchkcd") in (None, "") else int(fields["secchkcd"])
        # An SQLCARD in place of the true reply: its SQLCODE, SQLSTATE, SQLERRD3 and message tokens ("|" between).
        self.sqlcode = None if fields.get("sqlcode") in (None, "") else int(fields["sqlcode"])
        self.sqlstate = fields.get("sqlstate", "00000")
        self.errd = (0, 0, int(fields.get("rows", 0)), 0, 0, 0)
        tokens = fields.get("tokens", "")
        self.tokens = tokens.split("|") if tokens else []


def _bytes(data):
    if data is None or isinstance(data, bytes):
        return data
    return data.encode("latin-1")


class Server:
    def __init__(self, **settings):
        self.settings = Settings(settings)
        self.catalog = Dictionary()
        self._read_catalog_file(self.settings.values["catalog"])
        self.lock = threading.Condition()
        self.requests, self.violations, self.scripts = [], [], []
        self.answers = []
        self.package_store = PackageStore()
        self.recording = Recording()
        self.sessions = {}
        self.tokens = {}
        self.connections = 0
        self._listener = listener.listen(backlog=16)
        self._interrupts = listener.listen(backlog=16)
        self.host = "127.0.0.1"
        self.port = self._listener.getsockname()[1]
        self.interrupt_port = self._interrupts.getsockname()[1]
        self._running = True
        listener.accept(self._listener, lambda connection: self._connect(connection, False))
        listener.accept(self._interrupts, lambda connection: self._connect(connection, True))

    # What the tests call.

    def configure(self, **settings):
        with self.lock:
            self.settings.update(settings)
        if "catalog" in settings:
            self._read_catalog_file(settings["catalog"])

    def declare_catalog(self, data):
        """The dictionary of the catalog queries, as JSON text or as its dictionary; it replaces the one before."""
        self.catalog = read_dictionary(data) if isinstance(data, str) else Dictionary(data)

    def _read_catalog_file(self, path):
        if path:
            with open(path, encoding="utf-8") as source:
                self.declare_catalog(source.read())

    def script(self, **fields):
        with self.lock:
            self.scripts.append(Script(**fields))

    def answer(self, **fields):
        """Adds an answer to the table; a later answer for the same text replaces an earlier one."""
        answer = Answer(**fields)
        with self.lock:
            self.answers = [known for known in self.answers if known.sql != answer.sql] + [answer]

    def clear_answers(self):
        with self.lock:
            self.answers.clear()

    def has_answer(self, text):
        wanted = normal(text)
        with self.lock:
            return any(answer.sql == wanted for answer in self.answers)

    def answer_for(self, text):
        """The answer for a statement text, compared with runs of white space as one blank; else success."""
        wanted = normal(text)
        with self.lock:
            for answer in self.answers:
                if answer.sql == wanted:
                    return answer
        return Answer(sql=wanted)

    def clear_scripts(self):
        with self.lock:
            self.scripts.clear()

    def declare_packages(self, names, collection="NULLID", sections=1000, token="ODBC4NRQ"):
        """Packages that are on the server before any bind: each name with its variant letter, of `sections`
        cursor declarations."""
        if isinstance(names, str):
            names = names.split()
        with self.lock:
            self.package_store.declare(collection, names, int(sections), token)

    def packages(self):
        """The packages on the server, committed ones only, each as a dictionary of text."""
        with self.lock:
            return self.package_store.listing()

    def take_requests(self):
        with self.lock:
            taken, self.requests = self.requests, []
            return taken

    def await_request(self, command, limit=60):
        deadline = time.monotonic() + limit
        with self.lock:
            while not any(request.command == command for request in self.requests):
                if not self.lock.wait(deadline - time.monotonic()) and time.monotonic() > deadline:
                    raise TimeoutError(f"no {command} came")

    def take_violations(self):
        with self.lock:
            taken, self.violations = self.violations, []
            return taken

    def open_connections(self):
        with self.lock:
            return sum(1 for session in self.sessions.values() if session.open)

    def drop_connections(self):
        with self.lock:
            sessions = list(self.sessions.values())
        for session in sessions:
            session.close()

    def stop(self):
        self._running = False
        for listening in (self._listener, self._interrupts):
            try:
                listening.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            listening.close()
        self.drop_connections()

    # What the sessions call.

    def note(self, request):
        with self.lock:
            self.requests.append(request)
            self.lock.notify_all()

    def violation(self, text):
        with self.lock:
            self.violations.append(text)
            self.lock.notify_all()

    def take_script(self, command):
        with self.lock:
            for script in self.scripts:
                if script.match in ("", command):
                    script.times -= 1
                    if script.times == 0:
                        self.scripts.remove(script)
                    return script
            return None

    def _connect(self, connection, interrupt):
        if not self._running:
            connection.close()
            return None
        connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        with self.lock:
            self.connections += 1
            session = Session(self, connection, self.connections, self.settings.copy(), interrupt)
            self.sessions[self.connections] = session
        return session.run


__all__ = ["Server", "Request", "ddm"]
