"""The control channel of `python3 -m oracle`; standin/control.py describes it. Each public method of Commands is a
command."""

from standin import control
from standin.server import Commands as StandInCommands

from .scripting import Script

_NUMBERS = ("times", "marker", "packet_data", "delay", "pause_after", "drop_after", "flip_bit", "pause_again_after",
            "pause_again_for")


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

    def dictionary(self, dictionary):
        """Declares the data dictionary (JSON, README.md: The data dictionary), replacing the one before."""
        import json
        from . import dictionary as held
        held.declared(self._server).declare(json.loads(dictionary.decode("utf-8")))

    def procedure_calls(self):
        """The calls that reached a declared procedure since the last command: a `call` line each with `owner`,
        `procedure`, `sql` and the value that each argument received as `argument.NAME` (text, numbers in decimal,
        bytes in hexadecimal; JSON for a LOB), or `null.NAME=1`."""
        import json
        from . import procedures
        for call in procedures.calls(self._server).take():
            fields = {"owner": call["owner"], "procedure": call["procedure"], "sql": call["sql"]}
            for name, value in call["arguments"].items():
                if value is None:
                    fields[f"null.{name}"] = 1
                else:
                    fields[f"argument.{name}"] = value if isinstance(value, str) else json.dumps(value)
            yield "call", fields

    def xa_script(self, verb, result, times=b"1"):
        """The result of the next `times` calls of an XA verb (start, end, prepare, commit, rollback, forget): an
        Oracle error number, or `drop`."""
        from . import xa
        xa.branches(self._server).script(verb.decode(), result.decode(), int(times))

    def xa_pending(self, branches):
        """Declares the pending branches that recovery lists besides the prepared ones: JSON [[format id, global id
        hex, branch qualifier hex], ...]."""
        import json
        from . import xa
        xa.branches(self._server).declare_pending(json.loads(branches.decode("utf-8")))

    def xa_calls(self):
        """The JAVA_XA calls so far: an `xa` line each with `verb`, `format`, `gtrid`, `bqual` (hexadecimal),
        `flags` and `result`."""
        from . import xa
        held = xa.branches(self._server)
        with held.lock:
            calls = list(held.calls)
        for verb, format_id, gtrid, bqual, flags, result in calls:
            yield "xa", {"verb": verb, "format": format_id, "gtrid": gtrid, "bqual": bqual, "flags": flags,
                         "result": result}

    def transactions(self):
        """The changes committed (`committed` lines) and still pending (`pending` lines), each with its
        `connection` and `sql`, and a `session` line for each session with its server `autocommit` (0, 1)."""
        from . import transactions
        committed, pending, autocommit = transactions.report(self._server)
        for connection, sql in committed:
            yield "committed", {"connection": connection, "sql": sql}
        for connection, sql in pending:
            yield "pending", {"connection": connection, "sql": sql}
        for connection, on in sorted(autocommit.items()):
            yield "session", {"connection": connection, "autocommit": int(on)}

    def clear_answers(self):
        from . import statements
        statements.answers(self._server).clear()

    def script(self, match=b"", payload=None, wire=None, write_cuts=b"", **numbers):
        self._server.add_script(Script(
            match.decode(), payload=payload, wire=wire, write_cuts=[int(cut) for cut in write_cuts.split()],
            **{name: int(text) for name, text in numbers.items() if name in _NUMBERS}))
