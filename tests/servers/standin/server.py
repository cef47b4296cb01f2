"""What a stand-in server keeps for its test: its connections, the requests and the faults found in them, and the
scripts that change its replies; and the commands that reach them."""

import itertools
import threading

from . import control, listener

_PATIENCE_SECONDS = 100


class Server:
    """A connection has a `number`, `serve` and `drop`, and calls `note`, `note_violation` and `forget`. A request has
    `matches(match)`, a script `match`, `times` and the event `resumed`. Requests are kept while `settings.log` is
    set."""

    def __init__(self, settings, recording):
        self.settings = settings
        self.recording = recording
        self._changed = threading.Condition()
        self._connections, self._requests, self._violations, self._scripts, self._unresumed = [], [], [], [], []
        self._numbers = itertools.count(1)
        self._listener = None

    def listen(self, host, port, connection, backlog=64):
        """Serves on this address; `connection(server, socket, number)` makes a connection."""
        self._listener = listener.listen(host, port, backlog)
        self.host, self.port = host, self._listener.getsockname()[1]
        listener.accept(self._listener, lambda sock: self._connect(connection(self, sock, next(self._numbers))))

    def _connect(self, connection):
        with self._changed:
            self._connections.append(connection)
            self._changed.notify_all()
        return connection.serve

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

    def log(self, request):
        """Logs what a connection observed without a request to answer: no script applies to it."""
        with self._changed:
            if self.settings.log:
                self._requests.append(request)
                self._changed.notify_all()

    def note_violation(self, complaint):
        with self._changed:
            self._violations.append(complaint)
            self._changed.notify_all()

    def forget(self, connection):
        with self._changed:
            if connection in self._connections:
                self._connections.remove(connection)
            self._changed.notify_all()

    # For the test.

    def configure(self, **settings):
        with self._changed:
            self.settings.update(settings)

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


class Commands(control.Commands):
    """The commands of a `Server`."""

    def await_request(self, match):
        self._server.await_request(match.decode())

    def resume(self):
        self._server.resume()

    def await_connections(self, count):
        self._server.await_connections(int(count))

    def drop(self, connection):
        self._server.drop(int(connection))
