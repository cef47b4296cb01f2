"""The control channel.

A command is one line: its name and any number of name=value, each value in hexadecimal. The answer is any number of
lines of the same form, and then "ok" or "error text=...". Each public method of the commands object is a command.
"""

import sys

# What a command raises when the test asked for something that cannot be; TimeoutError is an OSError.
_REFUSALS = (OSError, AttributeError, ValueError, TypeError, RuntimeError)


def serve(commands, first, lines, answers, refusals=(), describe=str):
    """Announces `first` records and obeys until the input ends. A command that raises one of `refusals`, or of the
    faults that any command may raise, is answered with an error whose text `describe` gives."""
    _answer(answers, [*first, ("ok", {})])
    for line in lines:
        if not line.strip():
            continue
        try:
            name, *words = line.split()
            arguments = {key: bytes.fromhex(value) for key, value in (word.split("=", 1) for word in words)}
            if name.startswith("_"):
                raise AttributeError(name)
            records = [*(getattr(commands, name)(**arguments) or ()), ("ok", {})]
        except (*_REFUSALS, *refusals) as fault:
            records = [("error", {"text": describe(fault)})]
        _answer(answers, records)


def main(make_server, serve, arguments):
    """`python3 -m <stand-in> [--plain] [setting=value]...`: serves until its standard input ends. With --plain there
    is no control channel, and it prints "host port" once; else `serve(server, commands, answers)` obeys the input."""
    server = make_server(**dict(argument.split("=", 1) for argument in arguments if argument != "--plain"))
    if "--plain" in arguments:
        print(server.host, server.port, flush=True)
        sys.stdin.read()
    else:
        serve(server, sys.stdin, sys.stdout)


def texts(name, items):
    """A record for each text."""
    return [(name, {"text": text}) for text in items]


def _answer(answers, records):
    for name, fields in records:
        print(name, *(f"{key}={_as_bytes(value).hex()}" for key, value in fields.items()), file=answers)
    answers.flush()


def _as_bytes(value):
    return value if isinstance(value, bytes) else str(value).encode("utf-8", "surrogatepass")


class Commands:
    """The commands of every stand-in. Its server has `configure`, `take_violations`, `clear_scripts`,
    `open_connections` and a `recording`."""

    def __init__(self, server):
        self._server = server

    def configure(self, **settings):
        self._server.configure(**{name: value.decode() for name, value in settings.items()})

    def violations(self):
        return texts("violation", self._server.take_violations())

    def clear_scripts(self):
        self._server.clear_scripts()

    def connections(self):
        return [("connections", {"open": self._server.open_connections()})]

    def record(self):
        self._server.recording.start()

    def save_recording(self, file):
        with open(file, "wb") as output:
            output.write(self._server.recording.pcap())

    def dissect(self):
        messages, faults = self._server.recording.dissect()
        return texts("message", messages) + texts("fault", faults)
