"""The control channel of `python3 -m oracle`; standin/control.py describes it. Each public method of Commands is a
command."""

from standin import control
from standin.server import Commands as StandInCommands

from .scripting import Script

_NUMBERS = ("times", "marker", "packet_data", "delay", "pause_after", "drop_after", "flip_bit")


def serve(server, commands, answers):
    """Announces the server's address and obeys until the input ends."""
    control.serve(Commands(server), [("listening", {"host": server.host, "port": server.port})], commands, answers)


class Commands(StandInCommands):
    def requests(self):
        for request in self._server.take_requests():
            yield "request", {"connection": request.connection, "kind": request.kind, "text": request.text,
                              "payload": request.payload}
            yield "fields", request.fields

    def lob(self, number):
        """A LOB of the server's store: its type, whether it is held as UTF-16, and its bytes."""
        from . import lobs
        held = lobs.store(self._server).get(int(number))
        if held is None:
            raise ValueError(f"no LOB {int(number)}")
        return [("lob", {"type": held.kind, "wide": int(held.wide), "data": bytes(held.data)})]

    def answer(self, sql, answer):
        """Sets the answer to a statement text, in the form of an entry of the `answers` file (JSON)."""
        import json
        from . import statements
        entry = statements.answer_of(json.loads(answer.decode("utf-8")))
        statements.answers(self._server).set(sql.decode("utf-8"), entry)

    def clear_answers(self):
        from . import statements
        statements.answers(self._server).clear()

    def script(self, match=b"", payload=None, wire=None, write_cuts=b"", **numbers):
        self._server.add_script(Script(
            match.decode(), payload=payload, wire=wire, write_cuts=[int(cut) for cut in write_cuts.split()],
            **{name: int(text) for name, text in numbers.items() if name in _NUMBERS}))
