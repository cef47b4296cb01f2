"""Packages: BGNBND, BNDSQLSTT, ENDBND and DRPPKG, the packages that they leave on the server, the GRANT on them and
the queries by which a client checks that they exist. README.md says what each answers.

`Binds` is a part of `session.Session`; `PackageStore` belongs to the server and outlives the connections. A bind is
kept by its connection until its unit of work is committed, and thrown away when it is rolled back or the connection
ends.
"""

import re
import struct

from . import ddm, replies
from .answers import Answer, normal
from .codepoints import CODE_POINTS as CP

# BGNBND's parameters by code point, with the values that a server takes for the ones that hold a code point or a
# number; the others are text. 0x2167 has no DDM name: one byte.
BIND_PARAMETERS = {
    0x2110: "RDBNAM", 0x2112: "PKGNAMCT", 0x1144: "VRSNAM", 0x212D: "PKGRPLVRS", 0x211B: "BNDCHKEXS",
    0x211D: "BNDCRTCTL", 0x2130: "BNDEXPOPT", 0x2106: "DECPRC", 0x2128: "DFTRDBCOL", 0x212F: "DGRIOPRL",
    0x211E: "PKGATHOPT", 0x2125: "PKGDFTCST", 0x2124: "PKGISOLVL", 0x211C: "PKGRPLOPT", 0x2131: "PKGOWNID",
    0x2132: "QRYBLKCTL", 0x2122: "STTDATFMT", 0x2121: "STTDECDEL", 0x2120: "STTSTRDEL", 0x2123: "STTTIMFMT",
    0x2167: "X2167",
}
CODE_VALUES = {
    "BNDCHKEXS": {0x241C}, "BNDCRTCTL": {0x2422}, "BNDEXPOPT": {0x243A}, "PKGATHOPT": {0x2425},
    "PKGDFTCST": {0x2432}, "PKGISOLVL": {0x2441, 0x2442, 0x2443, 0x2444, 0x2445}, "PKGRPLOPT": {0x241F, 0x2420},
    "QRYBLKCTL": {0x2417}, "STTDATFMT": {0x2429}, "STTDECDEL": {0x243C}, "STTSTRDEL": {0x2426},
    "STTTIMFMT": {0x242E},
}
ISOLATION = {0x2441: "U", 0x2442: "C", 0x2443: "R", 0x2444: "S", 0x2445: "N"}
REPLACE, NO_REPLACE = 0x241F, 0x2420
TEXT_PARAMETERS = ("VRSNAM", "PKGRPLVRS", "PKGOWNID")
STATEMENT_PARAMETERS = {0x2110: "RDBNAM", 0x2113: "PKGNAMCSN", 0x2117: "SQLSTTNBR"}
END_PARAMETERS = {0x2110: "RDBNAM", 0x2112: "PKGNAMCT"}
DROP_PARAMETERS = {0x2110: "RDBNAM", 0x210A: "PKGNAM", 0x1144: "VRSNAM"}
# The commands that run SQL in a package.
PACKAGED = {CP["PRPSQLSTT"], CP["DSCSQLSTT"], CP["EXCSQLIMM"], CP["EXCSQLSTT"], CP["OPNQRY"], CP["EXCSQLSET"]}
# What may come while a bind is active; anything else gets PKGBPARM.
DURING_BIND = {CP["BNDSQLSTT"], CP["ENDBND"], CP["RDBRLLBCK"]}

DECLARATION = re.compile(r"^DECLARE\s+[A-Z][A-Z0-9_]*\s+CURSOR\s+(?:WITH\s+HOLD\s+)?FOR\s+[A-Z][A-Z0-9_]*$", re.I)
CALL = re.compile(r"^CALL\s+:[A-Z][A-Z0-9_]*(?:\s+USING\s+DESCRIPTOR\s+:[A-Z][A-Z0-9_]*)?$", re.I)

# The queries that check the packages; the schema is the servers' own, SYSIBM, and QSYS2 on the Midra edition.
_LITERAL = r"'((?:[^']|'')*)'"
_NAMES = r"\(((?:NAME|PACKAGE_NAME) = '(?:[^']|'')*'(?: OR (?:NAME|PACKAGE_NAME) = '(?:[^']|'')*')*)\)"
CHECKS = {
    "midra": re.compile(r"^SELECT (\d{9}),COUNT\(\*\) FROM QSYS2\.SYSPACKAGE WHERE PACKAGE_SCHEMA = " + _LITERAL
                        + r" AND " + _NAMES + r"$"),
    "hostra": re.compile(r"^SELECT MAX\(SECTNO\), COUNT\(DISTINCT\(NAME\)\) FROM SYSIBM\.SYSPACKSTMT WHERE COLLID = "
                         + _LITERAL + r" AND LOCATION = " + _LITERAL + r" AND " + _NAMES + r"$"),
    "luw": re.compile(r"^SELECT MIN\(TOTALSECT\), COUNT\(\*\) FROM SYSIBM\.SYSPLAN WHERE CREATOR = " + _LITERAL
                      + r" AND " + _NAMES + r"$"),
}
_TERM = re.compile(r"(NAME|PACKAGE_NAME) = " + _LITERAL)
CHECK_COLUMNS = {"midra": "INTEGER NOT NULL; INTEGER NOT NULL", "hostra": "SMALLINT; INTEGER NOT NULL",
                 "luw": "SMALLINT; INTEGER NOT NULL"}

GRANT = re.compile(r"^GRANT\s+EXECUTE\s+ON\s+PACKAGE\s+(.*?)\s+TO\s+(.*)$", re.I | re.S)
_IDENTIFIER = r'(?:[A-Za-z@#$][A-Za-z0-9_@#$]*|"(?:[^"]|"")+")'
_GRANTEE = rf"(?:(?:USER|GROUP|ROLE)\s+)?{_IDENTIFIER}"
GRANTEES = re.compile(rf"^{_GRANTEE}(?:\s*,\s*{_GRANTEE})*$", re.I)
PACKAGE_NAME = re.compile(rf"^({_IDENTIFIER})\.({_IDENTIFIER})$")


def identifier(text):
    """An SQL identifier as the catalog holds it: an ordinary one upper-cased, a delimited one as written."""
    if text.startswith('"'):
        return text[1:-1].replace('""', '"')
    return text.upper()


def unquote(literal):
    return literal.replace("''", "'")


class Package:
    def __init__(self, collection, name, token, sections=None, version="", options=None, declared=False):
        self.collection, self.name, self.token, self.version = collection, name, token, version
        # Section number -> (statement text, host variables as text).
        self.sections = sections if sections is not None else {}
        self.options = options or {}
        self.declared = declared
        self.grants = []

    @property
    def key(self):
        return self.collection, self.name

    def describe(self):
        numbers = sorted(self.sections)
        return {"collection": self.collection, "name": self.name, "token": self.token, "version": self.version,
                "sections": len(numbers), "last_section": numbers[-1] if numbers else 0,
                "first_statement": self.sections[numbers[0]][0] if numbers else "",
                "options": " ".join(f"{name}={value}" for name, value in self.options.items()),
                "grants": "; ".join(self.grants), "declared": "1" if self.declared else "0"}


class PackageStore:
    """The packages on the server, by collection and name (the variant letter is part of the name)."""

    def __init__(self):
        self.packages = {}

    def declare(self, collection, names, sections, token="ODBC4NRQ"):
        for name in names:
            statements = {number: (f"DECLARE C0{number} CURSOR FOR S0{number}", "") for number in
                          range(1, sections + 1)}
            package = Package(collection, name, token, statements, declared=True)
            self.packages[package.key] = package

    def listing(self):
        return [package.describe() for _, package in sorted(self.packages.items())]


def parse_names(payload, code_point, token=True, section=False):
    """PKGNAMCT, PKGNAMCSN or PKGNAM: (database, collection, package, token, section). The standard form holds three
    names of 18 bytes; the long form each name behind a 2-byte length of at least 18."""
    tail = (8 if token else 0) + (2 if section else 0)
    payload = bytes(payload)
    if len(payload) == 54 + tail:
        names = [ddm.from_ebcdic(payload[at:at + 18]).rstrip(" ") for at in (0, 18, 36)]
        at = 54
    else:
        names, at = [], 0
        for _ in range(3):
            if at + 2 > len(payload):
                raise ddm.Malformed(f"{_name(code_point)} cut short", ddm.BAD_VALUE, code_point)
            size = int.from_bytes(payload[at:at + 2], "big")
            if size < 18 or at + 2 + size > len(payload):
                raise ddm.Malformed(f"{_name(code_point)} name of {size} bytes", ddm.BAD_VALUE, code_point)
            names.append(ddm.from_ebcdic(payload[at + 2:at + 2 + size]).rstrip(" "))
            at += 2 + size
        if len(payload) != at + tail:
            raise ddm.Malformed(f"{_name(code_point)} of {len(payload)} bytes", ddm.BAD_VALUE, code_point)
    if any(not name for name in names):
        raise ddm.Malformed(f"{_name(code_point)} with an empty name", ddm.BAD_VALUE, code_point)
    consistency = payload[at:at + 8].decode("latin-1") if token else ""
    number = int.from_bytes(payload[at + 8:at + 10], "big") if section else 0
    return names[0], names[1], names[2], consistency, number


def _name(code_point):
    return {0x2112: "PKGNAMCT", 0x2113: "PKGNAMCSN", 0x210A: "PKGNAM"}.get(code_point, f"{code_point:04X}")


class Bind:
    """A bind between BGNBND and ENDBND."""

    def __init__(self, package, replace):
        self.package, self.replace = package, replace


class Binds:
    """The bind commands of a session."""

    def _binds_init(self):
        self.bind = None
        # What this unit of work changed in the store: ("store", package) or ("drop", key), in order.
        self.package_changes = []
        self.updated = False

    def bind_refusal(self, command):
        """PKGBPARM for a command that may not come while a bind is active; else None."""
        if self.bind is None or command.code_point in DURING_BIND:
            return None
        return [(ddm.REPLY, self._bind_message("PKGBPARM"))]

    def missing_package(self, command):
        """With `require_packages` 1: SQLCODE -805 for SQL in a package that this connection does not see, with
        another token, or in a section beyond its last; else None."""
        if self.settings.values["require_packages"] != "1" or command.code_point not in PACKAGED:
            return None
        payload = command.one("PKGNAMCSN")
        if payload is None or command.one("PRCNAM") is not None:
            return None
        _, collection, name, token, section = parse_names(payload, CP["PKGNAMCSN"], section=True)
        package = self._current_package((collection, name))
        if package is not None and package.token == token and (not package.sections or section <= max(
                package.sections)):
            return None
        card = self._sqlcard(-805, "51002", [f"{collection}.{name}.{token}", str(section)])
        if command.code_point == CP["OPNQRY"]:
            return [(ddm.REPLY, ddm.obj(CP["OPNQFLRM"], ddm.u16(CP["SVRCOD"], 8)
                                        + ddm.obj(CP["RDBNAM"], ddm.padded(self._database_name())))), card]
        return [card]

    def _bind_message(self, name, pkgnamct=None):
        body = ddm.u16(CP["SVRCOD"], 8) + ddm.obj(CP["RDBNAM"], ddm.padded(self._database_name()))
        if pkgnamct is not None:
            body += ddm.obj(CP["PKGNAMCT"], pkgnamct)
        return ddm.obj(CP[name], body)

    def _first_update(self):
        """RDBUPDRM, with the first reply of a unit of work that changes the database."""
        if self.updated:
            return []
        self.updated = True
        return [(ddm.REPLY, ddm.obj(CP["RDBUPDRM"], ddm.u16(CP["SVRCOD"], 0)
                                    + ddm.obj(CP["RDBNAM"], ddm.padded(self._database_name()))))]

    def _bind_sqlcard(self, sqlcode=0, sqlstate="00000", tokens=()):
        return self._sqlcard(sqlcode, sqlstate, tokens, empty=sqlcode == 0)

    def _parameters_of(self, command, allowed):
        """The command's parameters by name, each once, none that the command does not have."""
        found = {}
        names = []
        for code_point, payload in command.parameters:
            name = allowed.get(code_point)
            if name is None:
                raise ddm.Malformed(f"{command.name} carries {code_point:04X}", ddm.NOT_ALLOWED, code_point)
            if name in found:
                raise ddm.Malformed(f"{command.name} carries {name} twice", ddm.DUPLICATE, code_point)
            found[name] = payload
            names.append(name)
        command.object_names = names + [self._data_name(code_point) for code_point, _ in command.data]
        return found

    @staticmethod
    def _data_name(code_point):
        return {CP["SQLSTT"]: "SQLSTT", CP["SQLSTTVRB"]: "SQLSTTVRB"}.get(code_point, f"{code_point:04X}")

    def _database_named(self, command, found):
        """Whether RDBNAM, when given, names this database; it is at least 18 bytes, blank-padded."""
        name = found.get("RDBNAM")
        if name is None:
            return True
        if len(name) < 18:
            raise ddm.Malformed(f"RDBNAM of {len(name)} bytes, fewer than 18", ddm.BAD_VALUE, CP["RDBNAM"])
        text = ddm.from_ebcdic(name).rstrip(" ")
        command.fields["rdbnam"] = text
        return text.upper() == self._database_name().upper()

    def _package_of(self, command, found, name, code_point, token=True, section=False):
        payload = found.get(name)
        if payload is None:
            raise ddm.Malformed(f"{command.name} without {name}", ddm.REQUIRED_MISSING, code_point)
        database, collection, package, consistency, number = parse_names(payload, code_point, token, section)
        form = "standard" if len(payload) in (54, 62, 64) else "long"
        command.fields[name.lower()] = " ".join(
            [database, collection, package] + ([consistency] if token else []) + ([str(number)] if section else []))
        command.fields[name.lower() + "_form"] = form
        return database, collection, package, consistency, number

    def _do_BGNBND(self, command, script):
        found = self._parameters_of(command, BIND_PARAMETERS)
        fields = command.fields
        if not self._database_named(command, found):
            return self._no_database()
        database, collection, name, token, _ = self._package_of(command, found, "PKGNAMCT", CP["PKGNAMCT"])
        if database.upper() != self._database_name().upper():
            return self._no_database()
        options = {}
        for parameter, payload in found.items():
            if parameter in CODE_VALUES or parameter in ("DECPRC", "DGRIOPRL"):
                if len(payload) != 2:
                    raise ddm.Malformed(f"{parameter} of {len(payload)} bytes", ddm.BAD_VALUE, _code(parameter))
                value = int.from_bytes(payload, "big")
                options[parameter] = f"{value:04X}" if parameter in CODE_VALUES else str(value)
                if not _takes(parameter, value):
                    fields[parameter.lower()] = options[parameter]
                    return [(ddm.REPLY, replies.message("VALNSPRM", 8, self._database_name(),
                                                        codpnt=_code(parameter)))]
            elif parameter in TEXT_PARAMETERS:
                if not 1 <= len(payload) <= 255:
                    raise ddm.Malformed(f"{parameter} of {len(payload)} bytes", ddm.BAD_VALUE, _code(parameter))
                options[parameter] = ddm.from_ebcdic(payload)
            elif parameter == "DFTRDBCOL":
                if len(payload) < 18:
                    raise ddm.Malformed(f"DFTRDBCOL of {len(payload)} bytes, fewer than 18", ddm.BAD_VALUE,
                                        _code(parameter))
                options[parameter] = ddm.from_ebcdic(payload).rstrip(" ")
                fields["dftrdbcol_length"] = str(len(payload))
            elif parameter == "X2167":
                if self.sqlam <= 6:
                    raise ddm.Malformed(f"parameter 2167 at SQLAM {self.sqlam}", ddm.NOT_ALLOWED, 0x2167)
                if len(payload) != 1 or payload[0] not in (0xF1, 0xF3):
                    raise ddm.Malformed(f"parameter 2167 {payload.hex()}", ddm.BAD_VALUE, 0x2167)
                options[parameter] = f"{payload[0]:02X}"
        for parameter, value in options.items():
            fields[parameter.lower()] = value
        fields["options"] = " ".join(f"{parameter}={value}" for parameter, value in options.items())
        pkgnamct = found["PKGNAMCT"]
        refused = self.settings.values["bind_sqlcode"]
        replace = options.get("PKGRPLOPT", f"{REPLACE:04X}") == f"{REPLACE:04X}"
        if not refused and not replace and self._package_exists((collection, name)):
            refused = "-719"
        if refused:
            code = int(refused)
            state = self.settings.values["bind_sqlstate"] or {-719: "42710", -551: "42501"}.get(code, "42000")
            fields["bind"] = f"refused {code}"
            return [(ddm.REPLY, self._bind_message("BGNBNDRM", pkgnamct)),
                    self._bind_sqlcard(code, state, [self.settings.values["user"].upper(), f"{collection}.{name}"])]
        package = Package(collection, name, token, version=options.get("VRSNAM", ""), options=options)
        self.bind = Bind(package, replace)
        return self._first_update() + [self._bind_sqlcard()]

    def _package_exists(self, key):
        with self.server.lock:
            present = key in self.server.package_store.packages
        for change, subject in self.package_changes:
            if change == "store" and subject.key == key:
                present = True
            elif change == "drop" and subject == key:
                present = False
        return present

    def _active_bind(self, collection, name, token):
        bind = self.bind
        return bind is not None and (bind.package.collection, bind.package.name, bind.package.token) == (
            collection, name, token)

    def _do_BNDSQLSTT(self, command, script):
        found = self._parameters_of(command, STATEMENT_PARAMETERS)
        if not self._database_named(command, found):
            return self._no_database()
        payload = found.get("PKGNAMCSN")
        _, collection, name, token, section = self._package_of(command, found, "PKGNAMCSN", CP["PKGNAMCSN"],
                                                               section=True)
        if "SQLSTTNBR" in found:
            if len(found["SQLSTTNBR"]) != 4:
                raise ddm.Malformed(f"SQLSTTNBR of {len(found['SQLSTTNBR'])} bytes", ddm.BAD_VALUE, 0x2117)
            command.fields["sqlsttnbr"] = str(int.from_bytes(found["SQLSTTNBR"], "big"))
        kinds = [code_point for code_point, _ in command.data]
        if kinds not in ([CP["SQLSTT"]], [CP["SQLSTT"], CP["SQLSTTVRB"]]):
            raise ddm.Malformed("BNDSQLSTT followed by " + " ".join(self._data_name(kind) for kind in kinds),
                                ddm.REQUIRED_MISSING if CP["SQLSTT"] not in kinds else ddm.NOT_ALLOWED, CP["SQLSTT"])
        text = self._statement_text(command.data[0][1])
        command.fields["sqlstt"] = text
        variables = self._statement_variables(command.data[1][1]) if len(command.data) > 1 else []
        command.fields["sqlsttvrb"] = "; ".join(variables)
        command.fields["section"] = str(section)
        if not self._active_bind(collection, name, token):
            return [(ddm.REPLY, self._bind_message("PKGBNARM", payload[:-2]))]
        if section == 0:
            return [self._bind_sqlcard(-518, "07003", [str(section)])]
        if not (DECLARATION.match(normal(text)) or CALL.match(normal(text))):
            return [self._bind_sqlcard(-104, "42601", [normal(text)[:30], "DECLARE CALL"])]
        markers = normal(text).count(":")
        if markers != len(variables):
            return [self._bind_sqlcard(-313, "07001", [str(markers), str(len(variables))])]
        self.bind.package.sections[section] = (text, "; ".join(variables))
        return [self._bind_sqlcard()]

    def _statement_variables(self, payload):
        """SQLSTTVRB: a count, then for each variable precision, scale, length (4 bytes at SQLAM 5 and below and on
        the Linux/UNIX/Windows editions 6 and 7, else 8), type and CCSID, 8 bytes of zero from SQLAM 9, the name
        behind a 4-byte length, 4 bytes of zero, and from SQLAM 7 the null indicator of SQLUDTGRP. The numbers (the
        CCSID among them) are in this server's own numeric byte order, the one its ACCRDBRM TYPDEFNAM names, not the
        client's; only the name's byte count is big-endian."""
        order = self.numbers.order
        settings = self.settings
        narrow = self.sqlam <= 5 or (settings.family == "luw" and settings.number("version") in (6, 7))
        reader = _Reader(payload, CP["SQLSTTVRB"])
        (count,) = struct.unpack(order + "H", reader.take(2))
        variables = []
        for _ in range(count):
            precision, scale = struct.unpack(order + "hh", reader.take(4))
            (length,) = struct.unpack(order + ("i" if narrow else "q"), reader.take(4 if narrow else 8))
            (sql_type,) = struct.unpack(order + "H", reader.take(2))
            (ccsid,) = struct.unpack(order + "H", reader.take(2))
            if self.sqlam >= 9:
                reader.zeros(8)
            size = int.from_bytes(reader.take(4), "big")
            name = reader.take(size).decode(replies._CODECS.get(self.client_ccsids.get("sbc", 1252), "latin-1"))
            reader.zeros(4)
            if self.sqlam >= 7 and reader.take(1) != b"\xff":
                raise ddm.Malformed("SQLSTTVRB variable without its null SQLUDTGRP", ddm.BAD_VALUE, CP["SQLSTTVRB"])
            if precision or scale:
                raise ddm.Malformed(f"SQLSTTVRB variable {name} with precision {precision} scale {scale}",
                                    ddm.BAD_VALUE, CP["SQLSTTVRB"])
            variables.append(f"{name} {sql_type}({length}) {ccsid}")
        if not reader.done():
            raise ddm.Malformed(f"{len(payload) - reader.at} bytes behind SQLSTTVRB's variables", ddm.BAD_VALUE,
                                CP["SQLSTTVRB"])
        return variables

    def _do_ENDBND(self, command, script):
        found = self._parameters_of(command, END_PARAMETERS)
        if not self._database_named(command, found):
            return self._no_database()
        _, collection, name, token, _ = self._package_of(command, found, "PKGNAMCT", CP["PKGNAMCT"])
        if not self._active_bind(collection, name, token):
            return [(ddm.REPLY, self._bind_message("PKGBNARM", found["PKGNAMCT"]))]
        package, self.bind = self.bind.package, None
        command.fields["sections"] = str(len(package.sections))
        self.package_changes.append(("store", package))
        return [self._bind_sqlcard()]

    def _do_DRPPKG(self, command, script):
        found = self._parameters_of(command, DROP_PARAMETERS)
        if not self._database_named(command, found):
            return self._no_database()
        _, collection, name, _, _ = self._package_of(command, found, "PKGNAM", CP["PKGNAM"], token=False)
        version = None
        if "VRSNAM" in found:
            if not 1 <= len(found["VRSNAM"]) <= 255:
                raise ddm.Malformed(f"VRSNAM of {len(found['VRSNAM'])} bytes", ddm.BAD_VALUE, 0x1144)
            version = ddm.from_ebcdic(found["VRSNAM"])
            command.fields["vrsnam"] = version
        package = self._current_package((collection, name))
        # A package bound without a version is dropped whatever version the request names.
        if package is None or (version is not None and package.version not in ("", version)):
            return self._first_update() + [self._bind_sqlcard(-722, "42704", [
                "DROP", self.settings.values["user"].upper(), f"{collection}.{name}"])]
        self.package_changes.append(("drop", (collection, name)))
        return self._first_update() + [self._bind_sqlcard()]

    def _current_package(self, key):
        """The package as this connection sees it: the store's with this unit of work's changes."""
        with self.server.lock:
            package = self.server.package_store.packages.get(key)
        for change, subject in self.package_changes:
            if change == "store" and subject.key == key:
                package = subject
            elif change == "drop" and subject == key:
                package = None
        return package

    def visible_packages(self):
        """Every package as this connection sees it."""
        with self.server.lock:
            packages = dict(self.server.package_store.packages)
        for change, subject in self.package_changes:
            if change == "store":
                packages[subject.key] = subject
            else:
                packages.pop(subject, None)
        return packages

    def end_binds(self, commit):
        """At the end of a unit of work: a commit keeps what it bound and dropped, a rollback forgets it."""
        if commit:
            with self.server.lock:
                store = self.server.package_store.packages
                for change, subject in self.package_changes:
                    if change == "store":
                        store[subject.key] = subject
                    else:
                        store.pop(subject, None)
        self.bind = None
        self.package_changes = []
        self.updated = False

    # Statements about packages.

    def package_answer(self, text, execute):
        """The answer to a check of the packages or to a GRANT on one (noted when `execute`); None for any other
        statement."""
        text = normal(text)
        family = self.settings.family
        match = CHECKS[family].match(text)
        if match:
            return self._check_answer(text, match)
        for other, pattern in CHECKS.items():
            if other != family and pattern.match(text):
                table = pattern.pattern.split(" FROM ")[1].split(" ")[0].replace("\\", "")
                return Answer(sql=text, sqlcode="-204", sqlstate="42704", tokens=table, sqlcode_at="prepare")
        grant = GRANT.match(text)
        if grant:
            return self._grant_answer(text, grant, execute)
        return None

    def _check_answer(self, text, match):
        family = self.settings.family
        collection = unquote(match.group(2 if family == "midra" else 1))
        # The packages of this server have a blank location; another location names none of them.
        location = unquote(match.group(2)) if family == "hostra" else ""
        names = [unquote(literal) for _, literal in _TERM.findall(match.groups()[-1])]
        packages = self.visible_packages()
        found = [packages[(collection, name)] for name in dict.fromkeys(names) if (collection, name) in packages]
        if location:
            found = []
        if family == "midra":
            first = str(int(match.group(1)))
        elif not found or not any(package.sections for package in found):
            first = None
        elif family == "hostra":
            first = str(max(max(package.sections) for package in found if package.sections))
        else:
            first = str(min(len(package.sections) for package in found))
        answer = Answer(sql=text, columns=CHECK_COLUMNS[family])
        answer.listed_rows = [[first, str(len(found))]]
        return answer

    def _grant_answer(self, text, match, execute):
        target, grantees = match.group(1).strip(), match.group(2).strip()
        named = PACKAGE_NAME.match(target)
        if not named or not GRANTEES.match(grantees):
            return Answer(sql=text, sqlcode="-104", sqlstate="42601", tokens=f"{target} TO {grantees}"[:70])
        key = (identifier(named.group(1)), identifier(named.group(2)))
        package = self._current_package(key)
        if package is None:
            return Answer(sql=text, sqlcode="-204", sqlstate="42704", tokens=f"{key[0]}.{key[1]}")
        if execute:
            with self.server.lock:
                package.grants.append(" ".join(grantees.split()))
        return Answer(sql=text)


def _code(parameter):
    return next(code_point for code_point, name in BIND_PARAMETERS.items() if name == parameter)


def _takes(parameter, value):
    if parameter == "DECPRC":
        return value in (15, 31)
    if parameter == "DGRIOPRL":
        return value == 0xFFFF or 1 <= value <= 0x7FFF
    return value in CODE_VALUES[parameter]


class _Reader:
    def __init__(self, data, code_point):
        self.data, self.at, self.code_point = bytes(data), 0, code_point

    def take(self, count):
        if self.at + count > len(self.data):
            raise ddm.Malformed(f"SQLSTTVRB cut short at byte {self.at}", ddm.BAD_VALUE, self.code_point)
        self.at += count
        return self.data[self.at - count:self.at]

    def zeros(self, count):
        if self.take(count) != bytes(count):
            raise ddm.Malformed(f"SQLSTTVRB: {count} bytes that are not zero at byte {self.at - count}",
                                ddm.BAD_VALUE, self.code_point)

    def done(self):
        return self.at == len(self.data)
