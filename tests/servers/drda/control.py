"""The control channel of `python3 -m drda` and `python3 -m drda.derby`; standin/control.py describes it. Each public
method of the commands object is a command."""

from standin import control
from standin.control import texts

__all__ = ["serve", "texts", "ServerCommands"]


def serve(commands, first, lines, answers):
    """Announces `first` records and obeys until the input ends."""
    control.serve(commands, first, lines, answers, describe=lambda fault: f"{type(fault).__name__}: {fault}")


class ServerCommands(control.Commands):
    def requests(self):
        for request in self._server.take_requests():
            yield "request", {"connection": request.connection, "chain": request.chain, "command": request.command,
                              "objects": " ".join(request.objects), "dss": "|".join(request.dss),
                              "payload": request.payload}
            yield "fields", request.fields

    def await_request(self, command):
        self._server.await_request(command.decode())

    def script(self, **fields):
        binary = ("objects", "append", "wire")
        self._server.script(**{name: value if name in binary else value.decode() for name, value in fields.items()})

    def answer(self, **fields):
        self._server.answer(**{name: value.decode() for name, value in fields.items()})

    def declare_packages(self, names, collection=b"NULLID", sections=b"1000", token=b"ODBC4NRQ"):
        self._server.declare_packages(names.decode(), collection.decode(), int(sections), token.decode())

    def declare_catalog(self, json):
        self._server.declare_catalog(json.decode())

    def packages(self):
        return [("package", package) for package in self._server.packages()]

    def clear_answers(self):
        self._server.clear_answers()

    def drop(self):
        self._server.drop_connections()

    def stop(self):
        self._server.stop()

    def capture(self, file):
        from .capture import exchanges

        return [("exchange", {"request": request, "reply": reply}) for request, reply in exchanges(file.decode())]
