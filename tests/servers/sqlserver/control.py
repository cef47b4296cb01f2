"""The control channel of `python3 -m sqlserver`; standin/control.py describes it. Each public method of Commands is a
command."""

from standin import control
from standin.server import Commands as StandInCommands

from .errors import SqlError
from .scripting import Script
from .values.conversion import show


def serve(server, commands, answers):
    """Announces the server's address and obeys until the input ends."""
    control.serve(Commands(server), [("listening", {"host": server.host, "port": server.port})], commands, answers,
                  refusals=(SqlError,))


class Commands(StandInCommands):
    def sql(self, text):
        return control.texts("row", self._server.sql(text.decode()))

    def requests(self):
        for request in self._server.take_requests():
            yield "request", {"connection": request.connection, "kind": request.kind, "text": request.text,
                              "payload": request.message.payload}
            yield "fields", request.fields
            for call in request.calls:
                yield "call", {"procedure": call.procedure}
                for argument in call.arguments:
                    yield "argument", {"name": argument.name, "type": argument.type, "output": int(argument.output),
                                       "value": show(argument.value, argument.type)}

    def script(self, match=b"", tokens=None, wire=None, packet_cuts=b"", write_cuts=b"", **numbers):
        self._server.add_script(Script(
            match.decode(), tokens=tokens, wire=wire, packet_cuts=[int(cut) for cut in packet_cuts.split()],
            write_cuts=[int(cut) for cut in write_cuts.split()], **{name: int(text) for name, text in numbers.items()}))
