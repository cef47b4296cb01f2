"""The listening server, with everything that a test can ask of it. Python tests may run one in their own process."""

import itertools
import socket
import threading

from . import browser
from .connection import Connection
from .engine.console import Console
from .engine.schema import Instance
from .recording import Recording
from .settings import Settings

_PATIENCE_SECONDS = 100


class Server:
    """It serves from threads that end with the process."""

    def __init__(self, **settings):
        self.settings = Settings()
        self.settings.update(settings)
        self.instance = Instance(self.settings)
        self.recording = Recording()
        self._console = Console(self.instance)
        self._changed = threading.Condition()
        self._connections, self._requests, self._violations = [], [], []
        self._scripts, self._unresumed = [], []
        if self.settings.setup:
            with open(self.settings.setup, encoding="utf-8") as file:
                self.sql(file.read())
        self._listen()

    def _listen(self):
        udp = browser.open_socket() if self.settings.instance else None
        self.host = udp.getsockname()[0] if udp else self.settings.host
        family = socket.AF_INET6 if ":" in self.host else socket.AF_INET
        listener = socket.create_server((self.host, self.settings.port), family=family, backlog=256)
        self.port = listener.getsockname()[1]
        _start_thread(self._accept, listener)
        if udp:
            _start_thread(browser.serve, udp, self.settings, self.port)

    def _accept(self, listener):
        for number in itertools.count(1):
            connection = Connection(self, listener.accept()[0], number)
            with self._changed:
                self._connections.append(connection)
                self._changed.notify_all()
            _start_thread(connection.serve)

    # For the connections.

    def note(self, request):
        """Logs a request and gives the script that applies to it, if any."""
        with self._changed:
            if self.settings.log:
                self._requests.append(request)
                self._changed.notify_all()
            script = next((script for script in self._scripts if request.matches(script.match)), None)
            if script:
                script.times -= 1
                if script.times == 0:
                    self._scripts.remove(script)
            return script

    def note_violation(self, complaint):
        with self._changed:
            self._violations.append(complaint)

    def forget(self, connection):
        with self._changed:
            self._connections.remove(connection)
            self._changed.notify_all()

    # For the test; tests/harness/sql_server.h has the contracts.

    def sql(self, text):
        return self._console.run(text)

    def take_requests(self):
        with self._changed:
            taken, self._requests = self._requests, []
        return taken

    def take_violations(self):
        with self._changed:
            taken, self._violations = self._violations, []
        return taken

    def await_request(self, match):
        self._await(lambda: any(request.matches(match) for request in self._requests), f"a request with '{match}'")

    def add_script(self, script):
        with self._changed:
            self._scripts.append(script)
            self._unresumed.append(script)

    def clear_scripts(self):
        with self._changed:
            self._scripts.clear()

    def resume(self):
        while self._unresumed:
            self._unresumed.pop().resumed.set()

    def open_connections(self):
        return len(self._connections)

    def await_connections(self, count):
        self._await(lambda: len(self._connections) == count, f"{count} open connections")

    def drop(self, number=0):
        with self._changed:
            dropped = {connection for connection in self._connections if number in (0, connection.number)}
        for connection in dropped:
            connection.drop()
        self._await(lambda: dropped.isdisjoint(self._connections), "the end of the dropped connections")

    def _await(self, condition, what):
        with self._changed:
            if not self._changed.wait_for(condition, _PATIENCE_SECONDS):
                raise TimeoutError(f"waited in vain for {what}")


def _start_thread(function, *arguments):
    threading.Thread(target=function, args=arguments, daemon=True).start()
