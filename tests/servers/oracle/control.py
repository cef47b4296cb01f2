"""The control channel.

A command is one line: its name and any number of name=value, each value in hexadecimal. The answer is any number of
lines of the same form, and then "ok" or "error text=...". Each public method of Commands is a command.
"""

from .scripting import Script

_NUMBERS = ("times", "marker", "packet_data", "delay", "pause_after", "drop_after", "flip_bit")


def serve(server, commands, answers):
    """Announces the server's address and obeys until the input ends."""
    _answer(answers, [("listening", {"host": server.host, "port": server.port}), ("ok", {})])
    for line in commands:
        name, *words = line.split()
        arguments = {key: bytes.fromhex(value) for key, value in (word.split("=") for word in words)}
        try:
            if name.startswith("_"):
                raise AttributeError(name)
            records = [*(getattr(Commands(server), name)(**arguments) or ()), ("ok", {})]
        except (OSError, AttributeError, ValueError, TypeError, TimeoutError) as fault:
            records = [("error", {"text": fault})]
        _answer(answers, records)


def _answer(answers, records):
    for name, fields in records:
        print(name, *(f"{key}={_as_bytes(value).hex()}" for key, value in fields.items()), file=answers)
    answers.flush()


def _as_bytes(value):
    return value if isinstance(value, bytes) else str(value).encode("utf-8", "surrogatepass")


class Commands:
    def __init__(self, server):
        self._server = server

    def configure(self, **settings):
        self._server.settings.update({name: value.decode() for name, value in settings.items()})

    def requests(self):
        for request in self._server.take_requests():
            yield "request", {"connection": request.connection, "kind": request.kind, "text": request.text,
                              "payload": request.payload}
            yield "fields", request.fields

    def await_request(self, match):
        self._server.await_request(match.decode())

    def violations(self):
        return [("violation", {"text": text}) for text in self._server.take_violations()]

    def script(self, match=b"", payload=None, wire=None, write_cuts=b"", **numbers):
        self._server.add_script(Script(
            match.decode(), payload=payload, wire=wire, write_cuts=[int(cut) for cut in write_cuts.split()],
            **{name: int(text) for name, text in numbers.items() if name in _NUMBERS}))

    def clear_scripts(self):
        self._server.clear_scripts()

    def resume(self):
        self._server.resume()

    def connections(self):
        return [("connections", {"open": self._server.open_connections()})]

    def await_connections(self, count):
        self._server.await_connections(int(count))

    def drop(self, connection):
        self._server.drop(int(connection))

    def record(self):
        self._server.recording.start()

    def save_recording(self, file):
        with open(file, "wb") as output:
            output.write(self._server.recording.pcap())

    def dissect(self):
        messages, faults = self._server.recording.dissect()
        return [("message", {"text": text}) for text in messages] + [("fault", {"text": text}) for text in faults]
