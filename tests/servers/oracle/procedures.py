"""Stored procedures of the declared dictionary (dictionary.py): DBMS_UTILITY.NAME_RESOLVE, the ALL_ARGUMENTS query
with which a client describes a call, the synonym look-up that follows a synonym, and the PL/SQL blocks that call a
declared procedure, answered by its arguments. Each call that reaches a procedure is kept with the values that its
arguments received, so that a test sees which value went where."""

import re
import threading

from . import dictionary
from .columns import LOBS, NUMBER, OBJECT, VARCHAR2, Column, Locator, OUTPUT_TYPES, Xml, json_value

NAME_RESOLVE = "BEGIN DBMS_UTILITY.NAME_RESOLVE (:i1,1,:o1,:o2,:o3,:o4,:05,:o6);END;"
_ARGUMENTS = re.compile(
    r"SELECT OVERLOAD,POSITION,DATA_LEVEL,ARGUMENT_NAME,DATA_TYPE,DEFAULT_LENGTH,IN_OUT,DATA_LENGTH,DATA_PRECISION,"
    r"DATA_SCALE,TYPE_OWNER,TYPE_NAME,LENGTH\(ARGUMENT_NAME\) FROM SYS\.ALL_ARGUMENTS WHERE DATA_LEVEL=0 AND "
    r"OBJECT_ID=(\d+)(?: AND OBJECT_NAME='((?:[^']|'')*)')? ORDER BY OVERLOAD, POSITION\Z")
_SYNONYM = re.compile(r"SELECT TABLE_OWNER, TABLE_NAME FROM SYS\.(DBA|ALL)_SYNONYMS WHERE 1=1"
                      r"(?: AND OWNER = '((?:[^']|'')*)')? AND SYNONYM_NAME = '((?:[^']|'')*)'\Z")
# The look-ups of an object's type and of a synonym's target by which a client finds the table of a name.
_OBJECT_TYPE = re.compile(r"SELECT OBJECT_TYPE FROM SYS\.(DBA|ALL)_OBJECTS WHERE OBJECT_NAME = '((?:[^']|'')*)' AND "
                          r"OWNER = '((?:[^']|'')*)'\Z")
_SYNONYM_TARGET = re.compile(r"SELECT TABLE_OWNER, TABLE_NAME FROM SYS\.(DBA|ALL)_SYNONYMS WHERE SYNONYM_NAME = "
                             r"'((?:[^']|'')*)' AND OWNER = '((?:[^']|'')*)'\Z")
_CALL = re.compile(r"\s*BEGIN\s+(?:(:[A-Za-z0-9_]+)\s*:=\s*)?((?:\"[^\"]+\"|[A-Za-z][A-Za-z0-9_$#]*)"
                   r"(?:\s*\.\s*(?:\"[^\"]+\"|[A-Za-z][A-Za-z0-9_$#]*)){0,2})\s*(?:\((.*)\))?\s*;\s*END\s*;\s*\Z",
                   re.DOTALL | re.IGNORECASE)
_NAMED = re.compile(r"\s*(\"[^\"]+\"|[A-Za-z][A-Za-z0-9_$#]*)\s*=>\s*(.*)\Z", re.DOTALL)
_MARKER = re.compile(r"\s*(:[A-Za-z0-9_]+)\s*\Z")
_MARKERS = re.compile(r"'(?:[^']|'')*'|(:[A-Za-z0-9_]+)")
# NAME_RESOLVE's part-1 types.
SYNONYM, PROCEDURE, FUNCTION, PACKAGE = 5, 7, 8, 9
_TYPES = {"PROCEDURE": PROCEDURE, "FUNCTION": FUNCTION, "PACKAGE": PACKAGE}
NOT_FOUND, PLSQL_ERROR = 6564, 6550
# Bind directions of the I/O vector.
_OUTPUT, _INPUT = 0x10, 0x20


def _failed(error, text):
    from .statements import Failed
    return Failed(error, text)


def _parts(name):
    """The parts of a dotted name: quoted ones as they stand, the others in upper case."""
    parts = re.findall(r"\"([^\"]+)\"|([^.\s\"]+)", name)
    return [quoted if quoted else plain.upper() for quoted, plain in parts]


def _literal(text):
    return text.replace("''", "'")


class Resolution:
    def __init__(self, schema, part1, part2, kind, number):
        self.schema, self.part1, self.part2, self.kind, self.number = schema, part1, part2, kind, number


def resolve(held, user, name):
    """What NAME_RESOLVE gives for a name in a PL/SQL context: a procedure, function or package of the user's
    schema or the named one, a package member (part 2), or a synonym (type 5, left for the caller to follow).
    None when nothing of that name exists."""
    parts = _parts(name)
    if len(parts) == 1:
        candidates = [(user, parts[0], None)]
    elif len(parts) == 2:
        candidates = [(parts[0], parts[1], None), (user, parts[0], parts[1])]
    elif len(parts) == 3:
        candidates = [(parts[0], parts[1], parts[2])]
    else:
        return None
    for owner, object_name, member in candidates:
        procedure = held.procedure(owner, object_name)
        if procedure is None or (member is not None and procedure["kind"] != "PACKAGE"):
            continue
        return Resolution(owner, object_name, member, _TYPES[procedure["kind"]], procedure["id"])
    if len(parts) <= 2:
        owner, object_name = (user, parts[0]) if len(parts) == 1 else (parts[0], parts[1])
        for synonym_owner in ([owner, "PUBLIC"] if len(parts) == 1 else [owner]):
            if held.synonym(synonym_owner, object_name) is not None:
                return Resolution(synonym_owner, object_name, None, SYNONYM, 0)
    return None


def _text_column(name, size=30):
    return Column(name, VARCHAR2, size)


class Calls:
    """The procedure calls that reached a declared procedure, in order."""

    def __init__(self):
        self._lock = threading.Lock()
        self._calls = []

    def add(self, call):
        with self._lock:
            self._calls.append(call)

    def take(self):
        with self._lock:
            taken, self._calls = self._calls, []
            return taken


def calls(server):
    return server.shared("procedure calls", Calls)


def answer(connection, sql):
    """The server's own answer to NAME_RESOLVE, the argument query, the synonym look-up and calls of declared
    procedures; None for any other text."""
    from .statements import Answer
    held = dictionary.current(connection)
    user = connection_user(connection)
    if sql == NAME_RESOLVE:
        def respond(statements, binds, values):
            found = resolve(held, user, values[0] or "")
            if found is None:
                raise _failed(NOT_FOUND, f"ORA-06564: object {values[0]} does not exist\n"
                                         "ORA-06512: at \"SYS.DBMS_UTILITY\", line 114\nORA-06512: at line 1")
            return {2: found.schema, 3: found.part1, 4: found.part2, 5: None, 6: found.kind, 7: found.number}
        return Answer(directions=[_INPUT] + [_OUTPUT] * 6, respond=respond, row_count=1)
    match = _ARGUMENTS.match(sql)
    if match:
        return _arguments(held, int(match[1]), None if match[2] is None else _literal(match[2]), Answer)
    match = _SYNONYM.match(sql)
    if match:
        return _synonym(held, match, Answer)
    match = _SYNONYM_TARGET.match(sql)
    if match:
        name, owner = _literal(match[2]), _literal(match[3])
        found = [s for s in held.synonyms if s["name"] == name and s["owner"] == owner]
        return Answer([_text_column("TABLE_OWNER"), _text_column("TABLE_NAME")],
                      [(s.get("tableOwner"), s.get("tableName")) for s in found])
    match = _OBJECT_TYPE.match(sql)
    if match:
        return _object_type(connection, held, user, _literal(match[2]), _literal(match[3]), Answer)
    match = _CALL.match(sql)
    if match:
        return _call(connection, held, user, match, Answer)
    return None


def connection_user(connection):
    from . import session
    return session.session(connection)._user()


def _arguments(held, number, member, Answer):
    described = [Column("OVERLOAD", VARCHAR2, 40), Column("POSITION", NUMBER), Column("DATA_LEVEL", NUMBER),
                 _text_column("ARGUMENT_NAME"), _text_column("DATA_TYPE"), Column("DEFAULT_LENGTH", NUMBER),
                 Column("IN_OUT", VARCHAR2, 9), Column("DATA_LENGTH", NUMBER), Column("DATA_PRECISION", NUMBER),
                 Column("DATA_SCALE", NUMBER), _text_column("TYPE_OWNER"), _text_column("TYPE_NAME"),
                 Column("LENGTH(ARGUMENT_NAME)", NUMBER)]
    procedure = held.procedure_by_id(number)
    rows = []
    if procedure is not None:
        chosen = [a for a in procedure["arguments"] if member is None or a.get("member") == member]
        if procedure["kind"] == "PACKAGE" and member is None:
            chosen = procedure["arguments"]
        if not chosen and procedure["kind"] != "PACKAGE":
            # A procedure without arguments has one row, with no data type.
            chosen = [{"position": 1, "level": 0, "inOut": "IN"}]
        for argument in chosen:
            name = argument.get("name")
            overload = argument.get("overload")
            rows.append((None if overload is None else str(overload), argument["position"], argument["level"],
                         name, argument.get("dataType"), argument.get("defaultLength"), argument["inOut"],
                         argument.get("length"), argument.get("precision"), argument.get("scale"),
                         argument.get("typeOwner"), argument.get("typeName"),
                         None if name is None else len(name)))
    # ORDER BY OVERLOAD, POSITION: an Oracle NULL sorts after every value.
    rows.sort(key=lambda row: (row[0] is None, row[0] or "", row[1]))
    return Answer(described, [_numbers(described, row) for row in rows])


def _numbers(described, row):
    import decimal
    return tuple(decimal.Decimal(value) if column.type == NUMBER and value is not None else value
                 for column, value in zip(described, row))


def _synonym(held, match, Answer):
    owner = None if match[2] is None else _literal(match[2])
    name = _literal(match[3])
    found = [s for s in held.synonyms if s["name"] == name and (owner is None or s["owner"] == owner)]
    return Answer([_text_column("TABLE_OWNER"), _text_column("TABLE_NAME")],
                  [(s.get("tableOwner"), s.get("tableName")) for s in found])


def _object_type(connection, held, user, name, owner, Answer):
    """The types of the objects of that name and owner: the dictionary's tables, views, synonyms and procedures,
    and the tables that a test defined for the direct path and the keyset answers, which the logon user owns."""
    from . import directpath
    types = [t["type"] for t in held.tables if t["owner"] == owner and t["name"] == name]
    types += ["SYNONYM" for s in held.synonyms if s["owner"] == owner and s["name"] == name]
    types += [p["kind"] for p in held.procedures if p["owner"] == owner and p["name"] == name]
    if not types and owner == user and directpath.tables(connection.server).get(name) is not None:
        types = ["TABLE"]
    return Answer([Column("OBJECT_TYPE", VARCHAR2, 23)], [(kind,) for kind in types])


def _split_arguments(text):
    """The arguments of a call, split at the commas outside parentheses and literals."""
    out, depth, start, quoted = [], 0, 0, False
    for at, c in enumerate(text):
        if c == "'":
            quoted = not quoted
        elif quoted:
            continue
        elif c == "(":
            depth += 1
        elif c == ")":
            depth -= 1
        elif c == "," and depth == 0:
            out.append(text[start:at])
            start = at + 1
    out.append(text[start:])
    return [] if len(out) == 1 and not out[0].strip() else out


def _target(held, user, name, seen=()):
    """The procedure (and member) that a called name reaches, following synonyms as the server does."""
    found = resolve(held, user, name)
    if found is None:
        return None, None
    if found.kind == SYNONYM:
        synonym = held.synonym(found.schema, found.part1)
        if (found.schema, found.part1) in seen or synonym.get("dbLink"):
            return None, None
        return _target(held, user, f"\"{synonym['tableOwner']}\".\"{synonym['tableName']}\"",
                       seen + ((found.schema, found.part1),))
    return held.procedure(found.schema, found.part1), found.part2


def _call(connection, held, user, match, Answer):
    return_marker, name, argument_text = match[1], match[2], match[3] or ""
    procedure, member = _target(held, user, name)
    if procedure is None:
        return None
    shown = name.strip()
    arguments = [a for a in procedure["arguments"] if a.get("member") == member]
    overloads = sorted({a.get("overload") for a in arguments}, key=lambda o: (o is None, str(o)))
    given = _split_arguments(argument_text)
    raise_text = (f"ORA-06550: line 1, column 7:\nPLS-00306: wrong number or types of arguments in call to "
                  f"'{shown}'\nORA-06550: line 1, column 7:\nPL/SQL: Statement ignored")
    for overload in overloads or [None]:
        chosen = [a for a in arguments if a.get("overload") == overload]
        mapped = _map(chosen, given, return_marker)
        if mapped is not None:
            break
    else:
        return Answer(error=PLSQL_ERROR, text=raise_text)
    markers = []
    for found in _MARKERS.finditer(match[0]):
        if found[1] and found[1].upper() not in markers:
            markers.append(found[1].upper())
    by_marker = {marker.upper(): argument for marker, argument in mapped}
    directions = []
    for marker in markers:
        argument = by_marker.get(marker)
        direction = {"IN": _INPUT, "OUT": _OUTPUT, "IN/OUT": _INPUT | _OUTPUT}[argument["inOut"]] if argument else \
            _INPUT
        directions.append(direction)
    held_calls = calls(connection.server)

    def respond(statements, binds, values):
        if len(binds) != len(markers):
            raise _failed(1008, None)
        for index, marker in enumerate(markers):
            argument = by_marker.get(marker)
            if argument is not None and _is_xmltype(argument) != (binds[index].type == OBJECT):
                # PL/SQL converts no host variable to or from an XMLType.
                raise _failed(PLSQL_ERROR, raise_text)
        received, outputs = {}, {}
        for index, marker in enumerate(markers):
            argument = by_marker.get(marker)
            key = "RETURN_VALUE" if argument is not None and argument["position"] == 0 else \
                argument.get("name") if argument else marker
            if directions[index] & _INPUT:
                received[key] = values[index]
            if directions[index] & _OUTPUT:
                outputs[index + 1] = _output(argument, binds[index], values[index])
        held_calls.add({"procedure": procedure["name"] if member is None else f"{procedure['name']}.{member}",
                        "owner": procedure["owner"], "arguments": received, "sql": match[0]})
        return outputs
    return Answer(directions=directions, respond=respond, row_count=1)


def _is_xmltype(argument):
    """Whether an argument is an XMLType, as the dictionary names one."""
    data_type = (argument.get("dataType") or "").upper()
    return data_type == "XMLTYPE" or data_type in ("OPAQUE/XMLTYPE", "UNDEFINED") and \
        (argument.get("typeName") or "").upper() == "XMLTYPE"


def _output(argument, bind, sent):
    """An argument's output: its declared `output` (or `answer` for a REF CURSOR), else what came in. A LOB's
    output goes as a locator of a new LOB holding it; a LOB that came in goes back as its own locator."""
    from .statements import _answer_of, typed_value
    if argument is None:
        return sent
    if argument.get("answer") is not None:
        return _answer_of(argument["answer"])
    kind = OUTPUT_TYPES.get(bind.type, bind.type)
    if "output" in argument:
        return typed_value(kind, argument["output"])
    if argument["inOut"] == "OUT" or sent is None:
        return None
    if kind in LOBS and isinstance(sent, dict) and "locator" in sent:
        return Locator(bytes.fromhex(sent["locator"]))
    if kind == OBJECT and isinstance(sent, dict) and "object" in sent:
        # An XMLType goes back with the text that came in.
        text = sent["text"] if sent["text"] is not None else bytes.fromhex(sent["object"]).decode("latin-1")
        return Xml(text)
    return json_value(kind, sent)


def _map(chosen, given, return_marker):
    """(marker, argument) for each marker of the call in this overload, or None when the call does not fit it:
    positional arguments first, then named ones; every argument without a default must be given."""
    returns = [a for a in chosen if a["position"] == 0]
    rest = sorted((a for a in chosen if a["position"] > 0 and a.get("dataType") is not None),
                  key=lambda a: a["position"])
    if bool(return_marker) != bool(returns):
        return None
    mapped = [(return_marker, returns[0])] if return_marker else []
    filled, named = set(), False
    for index, text in enumerate(given):
        named_match = _NAMED.match(text)
        if named_match:
            named = True
            wanted = named_match[1]
            wanted = wanted[1:-1] if wanted.startswith('"') else wanted.upper()
            argument = next((a for a in rest if a.get("name") == wanted), None)
            value = named_match[2]
        elif named or index >= len(rest):
            return None
        else:
            argument, value = rest[index], text
        if argument is None or argument["position"] in filled:
            return None
        filled.add(argument["position"])
        marker = _MARKER.match(value)
        if marker:
            mapped.append((marker[1], argument))
    if any(a["position"] not in filled and a.get("defaultLength") is None for a in rest):
        return None
    return mapped
