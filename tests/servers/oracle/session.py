"""The server's own answers to the statements with which a client sets up its session: its user name, ALTER
SESSION, the application-information procedures, the time-zone offsets and region, and the time-zone transitions.
A test's table of answers goes first; these answer only the texts that it leaves out."""

import re
from .columns import VARCHAR2, Column

USER = "SELECT USER  FROM DUAL"
EDITION_AND_OFFSETS = ("SELECT SYS_CONTEXT('USERENV', 'CURRENT_EDITION_NAME'), TZ_OFFSET (DBTIMEZONE), "
                       "TZ_OFFSET (SESSIONTIMEZONE) FROM DUAL")
OFFSETS = "SELECT TZ_OFFSET (DBTIMEZONE), TZ_OFFSET (SESSIONTIMEZONE) FROM DUAL"
EDITION_AND_SESSION_OFFSET = ("SELECT SYS_CONTEXT('USERENV', 'CURRENT_EDITION_NAME'), TZ_OFFSET (SESSIONTIMEZONE) "
                              "FROM DUAL")
SESSION_OFFSET = "SELECT TZ_OFFSET (SESSIONTIMEZONE) FROM DUAL"
DUMP = "SELECT DUMP(TO_TIMESTAMP_TZ('1999-12-0111:00:00','YYYY-MM-DDHH:MI:SSTZR')) FROM DUAL"
TRANSITIONS = "BEGIN DBMS_UTILITY.GET_TZ_TRANSITIONS (:i1,:o1);END;"

# Return-parameter keywords by which a reply reports a change of the session.
TIME_ZONE_KEYWORD, EDITION_KEYWORD = 163, 172

ERRORS = {
    904: "ORA-00904: invalid identifier",
    922: "ORA-00922: missing or invalid option",
    1882: "ORA-01882: timezone region not found",
    2003: "ORA-02003: invalid USERENV parameter",
    2248: "ORA-02248: invalid option for ALTER SESSION",
    6550: "ORA-06550: line 1, column 7:\nPLS-00306: wrong number or types of arguments in call",
    38802: "ORA-38802: edition does not exist",
}

# The sign may be left out for an offset east of UTC.
_OFFSET = re.compile(r"([+-]?)(\d\d?):(\d\d)\Z")
# A token of ALTER SESSION or of a procedure's arguments: a string literal (apostrophes doubled inside), a quoted
# identifier, a word, or one of the marks.
_TOKEN = re.compile(r"\s*(?:('(?:[^']|'')*')|(\"[^\"]*\")|([A-Za-z][A-Za-z0-9_$#]*|[0-9]+)|([=,();]))")
_PROCEDURES = {"DBMS_APPLICATION_INFO.SET_MODULE": ("module", "action"),
               "DBMS_APPLICATION_INFO.SET_ACTION": ("action",),
               "DBMS_APPLICATION_INFO.SET_CLIENT_INFO": ("client_info",),
               "DBMS_SESSION.SET_IDENTIFIER": ("client_id",)}
_NLS = ("NLS_NUMERIC_CHARACTERS", "NLS_DATE_FORMAT", "NLS_TIMESTAMP_FORMAT", "NLS_TIMESTAMP_TZ_FORMAT")


class Refused(Exception):
    def __init__(self, error, detail=""):
        super().__init__(error)
        self.error, self.text = error, ERRORS[error] + detail if detail else None


def offset_minutes(text):
    """Minutes east of UTC of an offset "+hh:mm" or "hh:mm"; None for anything else."""
    match = _OFFSET.match(text)
    if not match or int(match[2]) > 14 or int(match[3]) > 59:
        return None
    minutes = int(match[2]) * 60 + int(match[3])
    return -minutes if match[1] == "-" else minutes


def offset_text(minutes):
    sign = "-" if minutes < 0 else "+"
    return f"{sign}{abs(minutes) // 60:02d}:{abs(minutes) % 60:02d}"


def time_zone_value(minutes):
    """The 11-byte value of the time-zone keyword: the offset's hours and minutes (with its sign) plus 60 at bytes 4
    and 5."""
    hours, rest = divmod(abs(minutes), 60)
    sign = -1 if minutes < 0 else 1
    value = bytearray(11)
    value[4], value[5] = 60 + sign * hours, 60 + sign * rest
    return bytes(value)


class Session:
    """What one connection's session has been set to."""

    def __init__(self, connection):
        settings = connection.settings
        self.connection = connection
        self.db_offset = self._setting_offset(settings.db_time_zone, "db_time_zone")
        self.offset = self._setting_offset(settings.session_time_zone, "session_time_zone")
        self.editions = {name.strip().upper() for name in settings.editions.split(",") if name.strip()}
        self.edition = "ORA$BASE"
        self.nls, self.isolation = {}, "READ COMMITTED"
        self.module = self.action = self.client_info = self.client_id = None
        self.result_cache = None

    @staticmethod
    def _setting_offset(text, name):
        minutes = offset_minutes(text)
        if minutes is None:
            raise ValueError(f"the setting {name} is not an offset such as +01:30: {text!r}")
        return minutes

    @property
    def version(self):
        return self.connection.peer.version_number

    def answer(self, sql):
        """The server's own answer to a text, or None when it has none."""
        from .statements import Answer
        try:
            return self._answer(sql, Answer)
        except Refused as refusal:
            return Answer(error=refusal.error, text=refusal.text)

    def _answer(self, sql, Answer):
        text = lambda name, size=30: Column(name, VARCHAR2, size)  # noqa: E731
        if sql == USER:
            return Answer([text("USER", 128)], [(self._user(),)])
        if sql in (EDITION_AND_OFFSETS, OFFSETS, EDITION_AND_SESSION_OFFSET, SESSION_OFFSET, DUMP):
            if self.version < 90000:
                raise Refused(904)
            if "SYS_CONTEXT" in sql and self.version < 112000:
                raise Refused(2003)
        if sql in (EDITION_AND_OFFSETS, OFFSETS, EDITION_AND_SESSION_OFFSET, SESSION_OFFSET):
            row = [offset_text(self.offset)]
            names = ["TZ_OFFSET(SESSIONTIMEZONE)"]
            if "DBTIMEZONE" in sql:
                row.insert(0, offset_text(self.db_offset))
                names.insert(0, "TZ_OFFSET(DBTIMEZONE)")
            if "SYS_CONTEXT" in sql:
                row.insert(0, self.edition)
                names.insert(0, "SYS_CONTEXT('USERENV','CURRENT_EDITION_NAME')")
            return Answer([text(name, 30 if "SYS" in name else 6) for name in names], [tuple(row)])
        if sql == DUMP:
            return Answer([text("DUMP", 512)], [(self._dump(),)])
        if sql == TRANSITIONS:
            data = bytes.fromhex(self.connection.settings.tz_transitions)
            return Answer(outputs={2: data}, row_count=1)
        clauses = re.sub(r"(?i)\Aalter\s+session\s+set\s", "", sql, count=1)
        if clauses != sql:
            return Answer(pairs=self._alter_session(clauses))
        call = re.match(r"\s*BEGIN\s+([A-Za-z_.]+)\s*\((.*)\)\s*;\s*END\s*;\s*\Z", sql, re.DOTALL | re.IGNORECASE)
        if call and call[1].upper() in _PROCEDURES:
            self._procedure(call[1].upper(), call[2])
            return Answer(row_count=1)
        return None

    def _user(self):
        logon = self.connection.logon
        name = logon.user if logon is not None and logon.user else ""
        if not name:
            return self.connection.settings.external_user
        return name.upper()

    def _dump(self):
        """The dump of a TIMESTAMP WITH TIME ZONE in the session's zone: the region id's low byte is the number after
        the 16th comma, its high byte the one after the 17th."""
        hours, minutes = divmod(abs(self.offset), 60)
        sign = -1 if self.offset < 0 else 1
        region = self.connection.settings.time_zone_region
        numbers = [120, 99, 12, 1, 12, 1, 1, 0, 0, 0, 0, 20 + sign * hours, 60 + sign * minutes, 0, 0, 0,
                   region & 0xFF, region >> 8 & 0xFF, 0, 0]
        return f"Typ=181 Len={len(numbers)}: " + ",".join(str(number) for number in numbers)

    # ALTER SESSION.

    @staticmethod
    def _tokens(text, error=922):
        tokens, at = [], 0
        while text[at:].strip():
            match = _TOKEN.match(text, at)
            if not match:
                raise Refused(error)
            tokens.append(next(group for group in match.groups() if group is not None))
            at = match.end()
        return tokens

    def _alter_session(self, clauses):
        tokens = self._tokens(clauses)
        if not tokens:
            raise Refused(922)
        changes, at = [], 0
        while at < len(tokens):
            name = tokens[at].upper()
            if at + 2 >= len(tokens) or tokens[at + 1] != "=":
                raise Refused(922)
            value, at = tokens[at + 2], at + 3
            if name == "ISOLATION_LEVEL" and value.upper() == "READ":
                if at >= len(tokens) or tokens[at].upper() != "COMMITTED":
                    raise Refused(922)
                value, at = "READ COMMITTED", at + 1
            changes.append((name, value))
        pairs = []
        # The statement is checked whole before any of it takes effect, as the server parses it first.
        for name, value in changes:
            self._check_clause(name, value)
        for name, value in changes:
            pairs += self._apply_clause(name, value)
        return pairs

    def _check_clause(self, name, value):
        if name in _NLS or name == "TIME_ZONE":
            if not value.startswith("'"):
                raise Refused(922)
            if name == "TIME_ZONE" and self._zone(_literal(value)) is None:
                raise Refused(1882)
        elif name == "RESULT_CACHE_MODE":
            if self.version < 110000:
                raise Refused(2248)
            if value.upper() not in ("FORCE", "MANUAL"):
                raise Refused(922)
        elif name == "EDITION":
            if self.version < 112000:
                raise Refused(2248)
            if _identifier(value) not in self.editions:
                raise Refused(38802)
        elif name == "ISOLATION_LEVEL":
            if value.upper() not in ("SERIALIZABLE", "READ COMMITTED"):
                raise Refused(922)
        else:
            raise Refused(2248)

    def _zone(self, value):
        if value.upper() == "DBTIMEZONE":
            return self.db_offset
        return offset_minutes(value)

    def _apply_clause(self, name, value):
        if name in _NLS:
            self.nls[name] = _literal(value)
        elif name == "TIME_ZONE":
            self.offset = self._zone(_literal(value))
            return [(b"", time_zone_value(self.offset), TIME_ZONE_KEYWORD)]
        elif name == "RESULT_CACHE_MODE":
            self.result_cache = value.upper()
        elif name == "EDITION":
            self.edition = _identifier(value)
            return [(self.edition.encode(self.connection._charset_codec()), b"", EDITION_KEYWORD)]
        else:
            self.isolation = value.upper()
        return []

    # The application-information procedures.

    def _procedure(self, name, arguments):
        tokens = self._tokens(arguments, 6550)
        values = []
        for index, token in enumerate(tokens):
            if index % 2:
                if token != ",":
                    raise Refused(6550)
            elif token.startswith("'"):
                values.append(_literal(token))
            elif token.upper() == "NULL":
                values.append(None)
            else:
                raise Refused(6550)
        if len(tokens) % 2 == 0 or len(values) != len(_PROCEDURES[name]):
            raise Refused(6550)
        for field, value in zip(_PROCEDURES[name], values):
            setattr(self, field, value)


def _literal(token):
    return token[1:-1].replace("''", "'")


def _identifier(token):
    """An identifier as the server keeps it: a quoted one as written, any other in upper case."""
    return token[1:-1] if token.startswith('"') else token.upper()


def session(connection):
    """The connection's session, made on first use."""
    state = getattr(connection, "session_state", None)
    if state is None:
        state = connection.session_state = Session(connection)
    return state

