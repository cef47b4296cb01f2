"""The data dictionary that a test declares: users, tables with their columns, keys, indexes and comments, synonyms,
database links, privileges and stored procedures with their arguments. The catalog queries, NAME_RESOLVE, the
ALL_ARGUMENTS query and procedure calls are answered from it (catalog.py, procedures.py). Each database link has a
dictionary of its own. README.md gives the JSON form."""

import json
import threading

_TOP = {"dba", "users", "tables", "synonyms", "dbLinks", "tablePrivileges", "columnPrivileges", "systemPrivileges",
        "rolePrivileges", "procedures", "links"}
_TABLE = {"owner", "name", "type", "comments", "numRows", "columns", "primaryKey", "foreignKeys", "indexes"}
_COLUMN = {"name", "dataType", "length", "charLength", "precision", "scale", "nullable", "comments", "default",
           "typeId"}
_KEY = {"name", "columns"}
_FOREIGN = {"name", "columns", "references", "deleteRule"}
_INDEX = {"owner", "name", "unique", "columns", "distinctKeys"}
_SYNONYM = {"owner", "name", "tableOwner", "tableName", "dbLink"}
_PROCEDURE = {"owner", "name", "kind", "id", "status", "arguments"}
_ARGUMENT = {"name", "position", "overload", "member", "dataType", "inOut", "length", "precision", "scale", "radix",
             "typeOwner", "typeName", "defaultLength", "level", "output", "answer"}
_KINDS = ("PROCEDURE", "FUNCTION", "PACKAGE")
# Object numbers of procedures that do not give their own.
_FIRST_OBJECT = 51000


def _check(entry, known, what):
    if not isinstance(entry, dict):
        raise ValueError(f"{what} is not an object")
    unknown = set(entry) - known
    if unknown:
        raise ValueError(f"{what} has the unknown fields {sorted(unknown)}; known are {sorted(known)}")
    return entry


class Dictionary:
    """One database's dictionary (the local one, or one behind a link). Names are kept as given: Oracle keeps
    unquoted names in upper case, and so should a test."""

    def __init__(self, entry=None, number=0):
        entry = _check(entry or {}, _TOP, "the dictionary")
        self.dba = bool(entry.get("dba", True))
        self.users = [str(user) for user in entry.get("users", [])]
        self.tables = [self._table(table) for table in entry.get("tables", [])]
        self.synonyms = [self._synonym(synonym) for synonym in entry.get("synonyms", [])]
        self.db_links = [_check(link, {"owner", "name"}, "a database link") for link in entry.get("dbLinks", [])]
        self.table_privileges = [_check(grant, {"grantor", "grantee", "owner", "table", "privilege", "grantable"},
                                        "a table privilege") for grant in entry.get("tablePrivileges", [])]
        self.column_privileges = [_check(grant, {"grantor", "grantee", "owner", "table", "column", "privilege",
                                                 "grantable"}, "a column privilege")
                                  for grant in entry.get("columnPrivileges", [])]
        self.system_privileges = [_check(grant, {"grantee", "privilege", "adminOption"}, "a system privilege")
                                  for grant in entry.get("systemPrivileges", [])]
        self.role_privileges = [_check(grant, {"grantee", "role"}, "a role privilege")
                                for grant in entry.get("rolePrivileges", [])]
        self.procedures = []
        for index, procedure in enumerate(entry.get("procedures", [])):
            self.procedures.append(self._procedure(procedure, _FIRST_OBJECT + 1000 * number + index))
        self.links = {}
        for offset, (name, linked) in enumerate(sorted(entry.get("links", {}).items()), 1):
            self.links[name.upper()] = Dictionary(linked, number * 10 + offset)

    @staticmethod
    def _table(entry):
        table = dict(_check(entry, _TABLE, "a table"))
        table.setdefault("type", "TABLE")
        if table["type"] not in ("TABLE", "VIEW"):
            raise ValueError(f"the table type {table['type']!r}: TABLE or VIEW")
        table["columns"] = [dict(_check(column, _COLUMN, "a column")) for column in table.get("columns", [])]
        for column in table["columns"]:
            column.setdefault("nullable", True)
            column.setdefault("dataType", "VARCHAR2")
        if table.get("primaryKey") is not None:
            _check(table["primaryKey"], _KEY, "a primary key")
        for key in table.setdefault("foreignKeys", []):
            _check(key, _FOREIGN, "a foreign key")
            _check(key.get("references", {}), {"owner", "table"}, "a foreign key's reference")
        for index in table.setdefault("indexes", []):
            _check(index, _INDEX, "an index")
            index.setdefault("owner", table["owner"])
            index["columns"] = [column if isinstance(column, dict) else {"name": column}
                                for column in index.get("columns", [])]
        return table

    @staticmethod
    def _synonym(entry):
        return dict(_check(entry, _SYNONYM, "a synonym"))

    @staticmethod
    def _procedure(entry, number):
        procedure = dict(_check(entry, _PROCEDURE, "a procedure"))
        procedure.setdefault("kind", "PROCEDURE")
        if procedure["kind"] not in _KINDS:
            raise ValueError(f"the procedure kind {procedure['kind']!r}: one of {_KINDS}")
        procedure.setdefault("id", number)
        procedure.setdefault("status", "VALID")
        arguments, following = [], {}
        for argument in procedure.get("arguments", []):
            argument = dict(_check(argument, _ARGUMENT, "an argument"))
            # Positions count from 1 in each member's overload; the return value at 0 takes none.
            group = (argument.get("member"), argument.get("overload"))
            if "position" not in argument:
                argument["position"] = following.get(group, 1)
            following[group] = max(following.get(group, 1), argument["position"] + 1)
            argument.setdefault("level", 0)
            argument.setdefault("inOut", "IN")
            if argument["inOut"] not in ("IN", "OUT", "IN/OUT"):
                raise ValueError(f"the direction {argument['inOut']!r}: IN, OUT or IN/OUT")
            arguments.append(argument)
        procedure["arguments"] = arguments
        return procedure

    # Look-ups.

    def table(self, owner, name):
        return next((t for t in self.tables if t["owner"] == owner and t["name"] == name), None)

    def named_table(self, user, name):
        """The table that a name in a statement reaches: NAME in the user's schema, or SCHEMA.NAME; quoted parts
        as they stand, the others in upper case."""
        import re
        parts = [quoted if quoted else plain.upper() for quoted, plain in re.findall(r'"([^"]+)"|([^."]+)', name)]
        if len(parts) == 1:
            return self.table(user, parts[0])
        return self.table(*parts) if len(parts) == 2 else None

    def procedure(self, owner, name):
        return next((p for p in self.procedures if p["owner"] == owner and p["name"] == name), None)

    def procedure_by_id(self, number):
        return next((p for p in self.procedures if p["id"] == number), None)

    def synonym(self, owner, name):
        return next((s for s in self.synonyms if s["owner"] == owner and s["name"] == name), None)

    def linked(self, link):
        """The dictionary behind a database link; None when there is no such link."""
        if link is None:
            return self
        return self.links.get(link.upper())


class Declared:
    """The server's dictionary, replaced as a whole by each declaration."""

    def __init__(self):
        self._lock = threading.Lock()
        self._dictionary = None

    def declare(self, entry):
        made = Dictionary(entry)
        with self._lock:
            self._dictionary = made
        # The catalog's query shapes take a second to make: make them while the client connects.
        from . import catalog
        threading.Thread(target=catalog.Index.shapes, daemon=True).start()
        return made

    def get(self):
        with self._lock:
            return self._dictionary


def declared(server):
    return server.shared("dictionary", Declared)


def current(connection):
    """The dictionary that this connection sees: the declared one, or the `dictionary` setting's file, or an empty
    one."""
    held = declared(connection.server).get()
    if held is None and connection.settings.dictionary:
        with open(connection.settings.dictionary, encoding="utf-8") as file:
            held = declared(connection.server).declare(json.load(file))
    return held or Dictionary()
