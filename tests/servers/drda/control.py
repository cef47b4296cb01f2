"""The control channel of `python3 -m drda` and `python3 -m drda.derby`.

A command is one line: its name and any number of name=value, each value in hexadecimal. The answer is any number of
lines of the same form, and then "ok" or "error text=...". Each public method of the commands object is a command.
"""


def serve(commands, first, lines, answers):
    """Announces `first` records and obeys until the input ends."""
    _answer(answers, [*first, ("ok", {})])
    for line in lines:
        if not line.strip():
            continue
        name, *words = line.split()
        arguments = {key: bytes.fromhex(value) for key, value in (word.split("=", 1) for word in words)}
        try:
            if name.startswith("_"):
                raise AttributeError(name)
            records = [*(getattr(commands, name)(**arguments) or ()), ("ok", {})]
        except (OSError, AttributeError, ValueError, TypeError, TimeoutError, RuntimeError) as fault:
            records = [("error", {"text": f"{type(fault).__name__}: {fault}"})]
        _answer(answers, records)


def _answer(answers, records):
    for name, fields in records:
        print(name, *(f"{key}={_as_bytes(value).hex()}" for key, value in fields.items()), file=answers)
    answers.flush()


def _as_bytes(value):
    return value if isinstance(value, bytes) else str(value).encode("utf-8", "surrogatepass")


def texts(name, items):
    return [(name, {"text": text}) for text in items]


class ServerCommands:
    def __init__(self, server):
        self._server = server

    def configure(self, **settings):
        self._server.configure(**{name: value.decode() for name, value in settings.items()})

    def requests(self):
        for request in self._server.take_requests():
            yield "request", {"connection": request.connection, "chain": request.chain, "command": request.command,
                              "objects": " ".join(request.objects), "dss": "|".join(request.dss),
                              "payload": request.payload}
            yield "fields", request.fields

    def await_request(self, command):
        self._server.await_request(command.decode())

    def violations(self):
        return texts("violation", self._server.take_violations())

    def script(self, **fields):
        binary = ("objects", "append", "wire")
        self._server.script(**{name: value if name in binary else value.decode() for name, value in fields.items()})

    def clear_scripts(self):
        self._server.clear_scripts()

    def connections(self):
        return [("connections", {"open": self._server.open_connections()})]

    def drop(self):
        self._server.drop_connections()

    def stop(self):
        self._server.stop()

    def record(self):
        self._server.start_recording()

    def save_recording(self, file):
        self._server.save_recording(file.decode())

    def dissect(self):
        messages, faults = self._server.dissect_recording()
        return texts("message", messages) + texts("fault", faults)

    def capture(self, file):
        from .capture import exchanges

        return [("exchange", {"request": request, "reply": reply}) for request, reply in exchanges(file.decode())]
