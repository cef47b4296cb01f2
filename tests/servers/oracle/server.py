"""The listening server, with everything that a test can ask of it. Python tests may run one in their own process."""

import itertools
import socket
import threading

from .connection import Connection
from .recording import Recording
from .settings import Settings

_PATIENCE_SECONDS = 100


class Server:
    """It serves from threads that end with the process."""

    def __init__(self, **settings):
        self.settings = Settings()
        self.settings.update(settings)
        self.recording = Recording()
        self._changed = threading.Condition()
        self._connections, self._requests, self._violations, self._scripts, self._unresumed = [], [], [], [], []
        listener = socket.create_server((self.settings.host, self.settings.port), backlog=64)
        self.host, self.port = listener.getsockname()[:2]
        self._listener = listener
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        for number in itertools.count(1):
            try:
                sock = self._listener.accept()[0]
            except OSError:
                return
            connection = Connection(self, sock, number)
            with self._changed:
                self._connections.append(connection)
                self._changed.notify_all()
            threading.Thread(target=connection.serve, daemon=True).start()

    def close(self):
        self._listener.close()
        self.drop()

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
            self._changed.notify_all()

    def forget(self, connection):
        with self._changed:
            if connection in self._connections:
                self._connections.remove(connection)
            self._changed.notify_all()

    def authenticate_token(self, mechanism, token):
        """The service error to answer (0 when the token proves an account) and the client's principal."""
        from . import tokens  # Needs the GSS library, which only these logons do.
        return tokens.authenticate(self.settings, mechanism, token)

    # For the test; README.md and tests/harness/oracle_server.h have the contracts.

    def take_requests(self):
        with self._changed:
            taken, self._requests = self._requests, []
        return taken

    def take_violations(self):
        with self._changed:
            taken, self._violations = self._violations, []
        return taken

    def await_request(self, match):
        self._await(lambda: any(request.matches(match) for request in self._requests), f"a request '{match}'")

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
