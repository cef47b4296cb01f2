"""The listening server, with everything that a test can ask of it. Python tests may run one in their own process."""

import threading

from standin import server

from .connection import Connection
from .recording import Recording
from .settings import Settings


class Server(server.Server):
    """It serves from threads that end with the process; standin/server.py keeps what the tests read back, and
    README.md and tests/harness/oracle_server.h have the contracts."""

    def __init__(self, **settings):
        super().__init__(Settings(), Recording())
        self._shared_lock, self._shared = threading.Lock(), {}
        self.settings.update(settings)
        self.listen(self.settings.host, self.settings.port, Connection)

    def shared(self, name, make):
        """What the server's connections share under `name` (answers, LOBs, tables), made on first use."""
        with self._shared_lock:
            if name not in self._shared:
                self._shared[name] = make()
            return self._shared[name]

    # For the connections.

    def authenticate_token(self, mechanism, token):
        """The service error to answer (0 when the token proves an account) and the client's principal."""
        from . import tokens  # Needs the GSS library, which only these logons do.
        return tokens.authenticate(self.settings, mechanism, token)
