"""The listening server, with everything that a test can ask of it. Python tests may run one in their own process."""

from standin import listener, server

from . import browser
from .connection import Connection
from .engine.console import Console
from .engine.schema import Instance
from .recording import Recording
from .settings import Settings


class Server(server.Server):
    """It serves from threads that end with the process; standin/server.py keeps what the tests read back."""

    def __init__(self, **settings):
        super().__init__(Settings(), Recording())
        self.settings.update(settings)
        self.instance = Instance(self.settings)
        self._console = Console(self.instance)
        if self.settings.setup:
            with open(self.settings.setup, encoding="utf-8") as file:
                self.sql(file.read())
        self._listen()

    def _listen(self):
        udp = browser.open_socket() if self.settings.instance else None
        self.listen(udp.getsockname()[0] if udp else self.settings.host, self.settings.port, Connection, backlog=256)
        if udp:
            listener.start_thread(browser.serve, udp, self.settings, self.port)

    # For the test; tests/harness/sql_server.h has the contracts.

    def sql(self, text):
        return self._console.run(text)
