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
        from . import columns, statements
        entry = statements.answer_of(json.loads(answer.decode("utf-8"), parse_float=columns.JsonNumber))
        statements.answers(self._server).set(sql.decode("utf-8"), entry)

    def table(self, name, table):
        """Defines a table, in the form of an entry of the `tables` file with its rows (JSON)."""
        import json
        from . import columns, directpath
        given = json.loads(table.decode("utf-8"), parse_float=columns.JsonNumber)
        directpath.define_from_json(self._server, name.decode("utf-8"), given)

    def table_rows(self, name):
        """The rows of a table that are there: a `row` line each with its `rowid`, the `count` of its values and
        the values as text by column number, from 1; a NULL has none."""
        from . import columns, directpath
        table = directpath.tables(self._server).get(name.decode("utf-8"))
        if table is None:
            raise ValueError(f"no table {name.decode('utf-8')}")
        with table.lock:
            for rowid, row in table.live():
                fields = {"rowid": ".".join(str(part) for part in (rowid.address, rowid.partition, rowid.extra,
                                                                   rowid.block, rowid.slot)),
                          "count": len(row)}
                for number, value in enumerate(row, 1):
                    if value is not None:
                        fields[str(number)] = columns.text_of(value)
                yield "row", fields

    def table_change(self, name, row, values=None, delete=b"0"):
        """Changes the row at this position (from 0) among the rows that are there, as another session would:
        `values` (JSON, one a column, as the answers write them) replaces it, `delete=1` removes it."""
        import json
        from . import columns, directpath, statements
        table = directpath.tables(self._server).get(name.decode("utf-8"))
        if table is None:
            raise ValueError(f"no table {name.decode('utf-8')}")
        with table.lock:
            live = table.live()
            if not 0 <= int(row) < len(live):
                raise ValueError(f"the table {table.name} has no row {int(row)}")
            rowid = live[int(row)][0]
            if int(delete):
                table.delete(rowid)
                return
            given = json.loads(values.decode("utf-8"), parse_float=columns.JsonNumber)
            if len(given) != len(table.columns):
                raise ValueError(f"{len(given)} values for the {len(table.columns)} columns of {table.name}")
            table.update(rowid, {i: statements._json_value(column, value)
                                 for i, (column, value) in enumerate(zip(table.columns, given))})

    def clear_answers(self):
        from . import statements
        statements.answers(self._server).clear()

    def script(self, match=b"", payload=None, wire=None, write_cuts=b"", **numbers):
        self._server.add_script(Script(
            match.decode(), payload=payload, wire=wire, write_cuts=[int(cut) for cut in write_cuts.split()],
            **{name: int(text) for name, text in numbers.items() if name in _NUMBERS}))
