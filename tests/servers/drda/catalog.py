"""The catalog queries of the three families, answered from a small dictionary that a test declares; README.md
shows the dictionary and the shapes taken.

There is no SQL engine: a catalog query is compared, token by token (white space aside, keywords and ordinary
identifiers without regard to case), with each shape that a client writes for that catalog function on this server's
family and version, with and without each optional predicate and the escape clause. The literals of the shape that
matches are the arguments; the rows come from the dictionary. A query over a catalog table whose shape is none of
these is refused with SQLCODE -104 and the reason as its token, never answered by guess.
"""

import itertools
import json
import re

from .answers import Answer, normal

SYSTEM_SCHEMA = "SYSIBM"
DEFAULT_SCHEMAS = {"hostra": "SYSIBM", "midra": "QSYS2", "luw": "SYSCAT"}
ESCAPE = " ESCAPE '\\'"

_TOKEN = re.compile(r"\s*(?:'((?:[^']|'')*)'|\"((?:[^\"]|\"\")*)\"|([A-Za-z_@#$][A-Za-z0-9_@#$]*)|(\d+)"
                    r"|(<>|!=|<=|>=|[(),.=*+\-<>;|?:/%\[\]])|\{(\w+)\})")


def tokens(text, template=True):
    """(kind, value) of each token: lit, qid (delimited identifier), id (upper-cased), num, p, or hole (a
    template's placeholder)."""
    found, at = [], 0
    text = text.rstrip()
    while at < len(text):
        match = _TOKEN.match(text, at)
        if not match or match.end() == at:
            raise ValueError(f"no token at {text[at:at + 20]!r}")
        literal, quoted, word, number, punctuation, hole = match.groups()
        if literal is not None:
            found.append(("lit", literal.replace("''", "'")))
        elif quoted is not None:
            found.append(("qid", quoted.replace('""', '"')))
        elif word is not None:
            found.append(("id", word.upper()))
        elif number is not None:
            found.append(("num", number))
        elif punctuation is not None:
            found.append(("p", punctuation))
        elif template:
            found.append(("hole", hole))
        else:
            raise ValueError("a brace outside a literal")
        at = match.end()
    return found


def like(value, pattern, escaped):
    """SQL LIKE, with the escape character "\\" when the predicate names it."""
    expression, at = [], 0
    while at < len(pattern):
        character = pattern[at]
        if escaped and character == "\\" and at + 1 < len(pattern):
            expression.append(re.escape(pattern[at + 1]))
            at += 2
            continue
        expression.append(".*" if character == "%" else "." if character == "_" else re.escape(character))
        at += 1
    return re.fullmatch("".join(expression), value, re.S) is not None


class Dictionary:
    """What a test declared: tables (with columns, keys, indexes, foreign keys), procedures and locations."""

    def __init__(self, data=None):
        data = data or {}
        unknown = set(data) - {"tables", "procedures", "locations"}
        if unknown:
            raise ValueError(f"no catalog part {sorted(unknown)}")
        self.tables = [dict(table) for table in data.get("tables", [])]
        for table in self.tables:
            for key in ("schema", "name"):
                if not isinstance(table.get(key), str):
                    raise ValueError(f"a table without {key}: {table}")
            table.setdefault("type", "T")
            table.setdefault("remarks", None)
            table.setdefault("columns", [])
            for position, column in enumerate(table["columns"], 1):
                column.setdefault("position", position)
        self.procedures = data.get("procedures", [])
        self.locations = data.get("locations", [])

    def table(self, schema, name):
        return next((table for table in self.tables if table["schema"] == schema and table["name"] == name), None)

    def columns_of(self, table):
        if table.get("base"):
            base = self.table(*table["base"])
            return base["columns"] if base else []
        return table["columns"]


def read_dictionary(text):
    return Dictionary(json.loads(text) if text.strip() else {})


def _column_kind(column):
    kind = column.get("type", "INTEGER").upper()
    if column.get("bit_data") or "FOR BIT DATA" in kind:
        return "bit"
    if kind.split("(")[0] in ("CHAR", "VARCHAR", "LONG VARCHAR", "CLOB", "CHARACTER"):
        return "char"
    if kind.split("(")[0] in ("GRAPHIC", "VARGRAPHIC", "DBCLOB"):
        return "graphic"
    return "other"


def _type_name(column):
    return column.get("type", "INTEGER").upper().split("(")[0].replace(" FOR BIT DATA", "")


class Shape:
    """A candidate text and how to answer it."""

    def __init__(self, template, answer, **dims):
        self.template, self.answer, self.dims = template, answer, dims


class CatalogQueries:
    """The catalog part of a session."""

    def catalog_answer(self, text):
        """The answer to a catalog query; None when the text reads no catalog table."""
        found = tokens_or_none(text)
        if found is None or not self._reads_catalog(found):
            return None
        for at in range(len(found) - 2):
            if found[at] == ("id", "SYSKELVOR") and found[at + 1] == ("p", "."):
                return Answer(sql=normal(text), sqlcode="-204", sqlstate="42704",
                              tokens=f"SYSKELVOR.{found[at + 2][1]}", sqlcode_at="prepare")
        schema = self._catalog_schema()
        for shape in self._shapes():
            captured = _match(tokens(shape.template), found, schema)
            if captured is not None:
                columns, rows = shape.answer(captured, **shape.dims)
                answer = Answer(sql=normal(text), columns=columns)
                answer.listed_rows = [["" if value == "" else None if value is None else str(value)
                                       for value in row] for row in rows]
                return answer
        reason = f"no catalog query of this shape for {self.settings.family} {self.settings.number('version')}"
        return Answer(sql=normal(text), sqlcode="-104", sqlstate="42601", tokens=reason, sqlcode_at="prepare")

    def _catalog_schema(self):
        return self.settings.values["catalog_schema"] or DEFAULT_SCHEMAS[self.settings.family]

    def _reads_catalog(self, found):
        """Whether the text names a table of a catalog schema, or the schema that no server has."""
        schemas = {self._catalog_schema().upper(), SYSTEM_SCHEMA, "QSYS2", "SYSCAT", "SYSKELVOR", "SYSTEM"}
        for at in range(len(found) - 2):
            kind, value = found[at]
            if kind in ("id", "qid") and found[at + 1] == ("p", ".") and (
                    value.upper() in schemas or value == self._catalog_schema()):
                name = found[at + 2][1]
                if value.upper() == SYSTEM_SCHEMA and name in ("SYSDUMMY1", "SQLTABLES", "SQLCOLUMNS"):
                    continue
                return True
        return False

    def dictionary(self):
        return self.server.catalog

    # The shapes, by catalog function, for this server.

    def _shapes(self):
        for make in (self._column_shapes, self._table_shapes, self._key_shapes, self._foreign_key_shapes,
                     self._procedure_shapes, self._procedure_column_shapes, self._lookup_shapes,
                     self._statistics_shapes):
            yield from make()

    def _like(self, expression, key, escape):
        return f"{expression}LIKE{{{key}}}{ESCAPE if escape else ''}"

    def _column_shapes(self):
        family, version = self.settings.family, self.settings.number("version")
        for escape, present in itertools.product((False, True), _subsets("table", "schema", "column")):
            def predicates(table, schema, column):
                text = ""
                if "table" in present:
                    text += " AND " + self._like(table, "table", escape)
                if "schema" in present:
                    text += " AND " + self._like(schema, "schema", escape)
                if "column" in present:
                    text += " AND " + self._like(column, "column", escape)
                return text

            if family == "hostra":
                old = version <= 7
                default = ("CASE WHEN LENGTH(DEFAULTVALUE)<256 THEN CAST(DEFAULTVALUE AS VARCHAR(255)) ELSE "
                           "'TRUNCATED' END" if old else "DEFAULTVALUE")
                default_a = ("CASE WHEN LENGTH(DEFAULTVALUE)<256 THEN CAST(A.DEFAULTVALUE AS VARCHAR(255)) ELSE "
                             "'TRUNCATED' END" if old else "A.DEFAULTVALUE")
                first = ("SELECT RTRIM(TBCREATOR),TBNAME,NAME,COLNO,COLTYPE,CASE WHEN RTRIM(COLTYPE) LIKE 'ROWID' "
                         f"THEN LENGTH2 ELSE LENGTH END,LENGTH2,SCALE,10,NULLS,REMARKS,{default},FOREIGNKEY FROM "
                         "{cs}.SYSCOLUMNS WHERE 1=1" + predicates("RTRIM(TBNAME)", "RTRIM(TBCREATOR)", "RTRIM(NAME) "))
                select = ("SELECT RTRIM(B.CREATOR),B.NAME,A.NAME,COLNO,A.COLTYPE,CASE WHEN RTRIM(A.COLTYPE) LIKE "
                          "'ROWID' THEN A.LENGTH2 ELSE A.LENGTH END,A.LENGTH2,A.SCALE,10,A.NULLS,A.REMARKS,"
                          f"{default_a},A.FOREIGNKEY FROM ")
                second = (" UNION " + select + "{cs}.SYSCOLUMNS A,{cs}.SYSSYNONYMS B WHERE B.TBNAME=A.TBNAME AND "
                          "A.TBCREATOR=B.TBCREATOR " + predicates("RTRIM(B.NAME) ", "RTRIM(B.TBCREATOR)",
                                                                  "RTRIM(A.NAME) "))
                third = (" UNION " + select + "{cs}.SYSCOLUMNS A,{cs}.SYSTABLES B WHERE B.TYPE='A' AND "
                         "B.TBNAME=A.TBNAME AND A.TBCREATOR=B.TBCREATOR" + predicates("RTRIM(B.NAME) ",
                                                                                     "RTRIM(B.CREATOR)",
                                                                                     "RTRIM(A.NAME) "))
                text = first + second + third
            elif family == "midra":
                first = ("SELECT TABLE_SCHEMA,TBNAME,NAME,COLNO,COLTYPE,LENGTH,LENGTH,SCALE,10,NULLS,REMARKS,"
                         "COLUMN_DEFAULT,CCSID FROM {cs}.SYSCOLUMNS WHERE 1=1"
                         + predicates("RTRIM(TBNAME)", "RTRIM(TABLE_SCHEMA)", "RTRIM(NAME) "))
                second = (" UNION SELECT B.TABLE_SCHEMA,B.TABLE_NAME,A.NAME,COLNO,A.COLTYPE,A.LENGTH,A.LENGTH,"
                          "A.SCALE,10,A.NULLS,A.REMARKS,A.COLUMN_DEFAULT,A.CCSID FROM {cs}.SYSCOLUMNS A,"
                          "{cs}.SYSTABLES B WHERE B.TYPE='A' AND B.TBNAME=A.TBNAME AND A.TABLE_SCHEMA=B.TABLE_SCHEMA"
                          + predicates("RTRIM(B.TABLE_NAME)", "RTRIM(A.TABLE_SCHEMA)", "RTRIM(A.NAME) "))
                text = first + second
            else:
                first = ("SELECT TABSCHEMA,TABNAME,COLNAME,COLNO+1,TYPENAME,LENGTH,LENGTH,SCALE,10,NULLS,REMARKS,"
                         "DEFAULT,CODEPAGE FROM {cs}.COLUMNS WHERE 1=1"
                         + predicates("RTRIM(TABNAME) ", "RTRIM(TABSCHEMA) ", "RTRIM(COLNAME)"))
                second = (" UNION SELECT B.TABSCHEMA, B.TABNAME, A.COLNAME, COLNO+1, A.TYPENAME, A.LENGTH, "
                          "A.LENGTH, A.SCALE, 10, A.NULLS, A.REMARKS, A.DEFAULT, A.CODEPAGE FROM {cs}.COLUMNS A, "
                          "{cs}.TABLES B WHERE B.TYPE='A' AND B.BASE_TABNAME=A.TABNAME AND "
                          "A.TABSCHEMA=B.BASE_TABSCHEMA " + predicates("RTRIM(B.TABNAME) ", "RTRIM(B.TABSCHEMA) ",
                                                                        "RTRIM(A.COLNAME)"))
                text = first + second
            yield Shape(text + " ORDER BY 1,2,4", self._columns, escape=escape)

    def _columns(self, captured, escape):
        family = self.settings.family
        dictionary = self.dictionary()
        rows = []
        kinds = ("T", "V", "S", "G", "P", "L", "A", "Y") if family == "hostra" else ("T", "V", "S", "G", "P", "L",
                                                                                    "A")
        for table in dictionary.tables:
            if table["type"] not in kinds or not self._names_match(table, captured, escape):
                continue
            for column in dictionary.columns_of(table):
                if "column" in captured and not like(column["name"], captured["column"], escape):
                    continue
                kind = _column_kind(column)
                length, scale = column.get("length", 4), column.get("scale", 0)
                bit = {"hostra": "B" if kind == "bit" else "S" if kind == "char" else " ",
                       "midra": 65535 if kind == "bit" else 1208 if kind == "char" else 1200 if kind == "graphic"
                       else None,
                       "luw": 0 if kind in ("bit", "other") else 1200 if kind == "graphic" else 1208}[family]
                rows.append([table["schema"], table["name"], column["name"], column["position"], _type_name(column),
                             length, length, scale, 10, "N" if column.get("nullable") is False else "Y",
                             column.get("remarks"), column.get("default"), bit])
        rows.sort(key=lambda row: (row[0], row[1], row[3]))
        position = "INTEGER NOT NULL" if family == "luw" else "SMALLINT NOT NULL"
        last = {"hostra": "CHAR(1) NOT NULL", "midra": "INTEGER", "luw": "SMALLINT NOT NULL"}[family]
        columns = ("VARCHAR(128) NOT NULL; VARCHAR(128) NOT NULL; VARCHAR(128) NOT NULL; " + position
                   + "; VARCHAR(18) NOT NULL; INTEGER NOT NULL; INTEGER NOT NULL; SMALLINT NOT NULL; "
                   "INTEGER NOT NULL; CHAR(1) NOT NULL; VARCHAR(254); VARCHAR(254); " + last)
        return columns, rows

    def _names_match(self, table, captured, escape):
        if "schema" in captured and not like(table["schema"], captured["schema"], escape):
            return False
        if "table" in captured and not like(table["name"], captured["table"], escape):
            return False
        return True

    def _table_shapes(self):
        family = self.settings.family
        source = {"hostra": ("SELECT RTRIM(creator),name,type,remarks FROM {cs}.SYSTABLES", "RTRIM(CREATOR) ",
                             "RTRIM(NAME) "),
                  "midra": ("SELECT TABLE_SCHEMA,name,type,remarks FROM {cs}.SYSTABLES", "RTRIM(TABLE_SCHEMA) ",
                            "RTRIM(NAME) "),
                  "luw": ("SELECT RTRIM(TABSCHEMA),TABNAME,TYPE,REMARKS FROM {cs}.TABLES", "RTRIM(TABSCHEMA) ",
                          "RTRIM(TABNAME) ")}[family]
        head, schema_expression, table_expression = source
        systems = {"hostra": [""], "midra": ["", " AND NAME LIKE 'SYS%'"],
                   "luw": ["", " AND TABSCHEMA={system}"]}[family]
        for escape, present, system, synonyms, listed in itertools.product(
                (False, True), _subsets("schema", "table"), systems, (False, True) if family == "hostra" else (False,),
                (True, False)):
            if system and "schema" in present:
                continue
            if not listed and not synonyms:
                continue
            text = ""
            if listed:
                text = head + " WHERE type IN({types})"
                if "schema" in present:
                    text += " AND " + self._like(schema_expression, "schema", escape)
                text += system
                if "table" in present:
                    text += " AND " + self._like(table_expression, "table", escape)
            if synonyms:
                text += (" UNION " if text else "") + " SELECT '',name,'Y','' FROM {cs}.SYSSYNONYMS WHERE 1=1"
                if "schema" in present:
                    text += " AND " + self._like("RTRIM(CREATOR) ", "schema", escape)
                if "table" in present:
                    text += " AND " + self._like("RTRIM(NAME) ", "table", escape)
            yield Shape(text + " FOR FETCH ONLY ", self._tables, escape=escape, listed=listed, synonyms=synonyms,
                        system=bool(system))
        schema_list = {"hostra": "SELECT DISTINCT RTRIM(CREATOR) FROM {cs}.SYSTABLES UNION SELECT DISTINCT "
                                 "RTRIM(CREATOR) FROM {cs}.SYSSYNONYMS",
                       "midra": "SELECT DISTINCT TABLE_SCHEMA FROM {cs}.SYSTABLES",
                       "luw": "SELECT DISTINCT TABSCHEMA FROM {cs}.TABLES"}[family]
        yield Shape(schema_list + " FOR FETCH ONLY ", self._schemas)
        locations = ("SELECT location,'','','' FROM {cs}.LOCATIONS" if family == "hostra"
                     else "SELECT location,'','','' FROM SYSTEM.{cs}.SYSLOCATIONS")
        yield Shape(locations + " FOR FETCH ONLY ", self._locations)

    def _tables(self, captured, escape, listed, synonyms, system):
        family = self.settings.family
        types = captured.get("types", [])
        if "system" in captured and captured["system"] != SYSTEM_SCHEMA:
            return "VARCHAR(128)", []
        rows = []
        for table in self.dictionary().tables:
            if not self._names_match(table, captured, escape):
                continue
            if system and family == "midra" and not table["name"].startswith("SYS"):
                continue
            if system and family == "luw" and table["schema"] != SYSTEM_SCHEMA:
                continue
            if listed and table["type"] in types and table["type"] != "Y":
                rows.append([table["schema"], table["name"], table["type"], table["remarks"]])
            elif synonyms and table["type"] == "Y":
                rows.append(["", table["name"], "Y", ""])
        return "VARCHAR(128); VARCHAR(128) NOT NULL; CHAR(1) NOT NULL; VARCHAR(254)", rows

    def _schemas(self, captured):
        schemas = sorted({table["schema"] for table in self.dictionary().tables})
        return "VARCHAR(128) NOT NULL", [[schema] for schema in schemas]

    def _locations(self, captured):
        return ("VARCHAR(128) NOT NULL; VARCHAR(1) NOT NULL; VARCHAR(1) NOT NULL; VARCHAR(1) NOT NULL",
                [[location, "", "", ""] for location in self.dictionary().locations])

    def _key_shapes(self):
        text, schema_column, table_column = {
            "hostra": ("SELECT DISTINCT RTRIM(CT.TBCREATOR),CT.TBNAME,KT.COLNAME,KT.COLSEQ,CT.CONSTNAME FROM "
                       "{cs}.SYSKEYCOLUSE KT,{cs}.SYSTABCONST CT WHERE CT.TYPE='P' AND CT.CREATOR=KT.TBCREATOR AND "
                       "KT.CONSTNAME=CT.CONSTNAME", "CT.TBCREATOR", "CT.TBNAME"),
            "midra": ("SELECT DISTINCT T1.TABLE_SCHEMA,T1.TABLE_NAME,T1.COLUMN_NAME,T1.ORDINAL_POSITION, "
                      "T1.CONSTRAINT_NAME FROM {cs}.SYSKEYCST T1,{cs}.SYSCST T2 WHERE "
                      "T1.CONSTRAINT_NAME=T2.CONSTRAINT_NAME AND T1.CONSTRAINT_SCHEMA=T2.CONSTRAINT_SCHEMA AND "
                      "T2.CONSTRAINT_TYPE='PRIMARY KEY'", "T1.TABLE_SCHEMA", "T1.TABLE_NAME"),
            "luw": ("SELECT DISTINCT IT.TABSCHEMA,IT.TABNAME,KT.COLNAME,KT.COLSEQ,IT.INDNAME FROM "
                    "{cs}.INDEXCOLUSE KT, {cs}.INDEXES IT WHERE IT.UNIQUERULE='P'AND KT.COLORDER != 'I' AND "
                    "IT.INDSCHEMA=KT.INDSCHEMA AND KT.INDNAME=IT.INDNAME", "IT.TABSCHEMA", "IT.TABNAME"),
        }[self.settings.family]
        for present in _subsets("schema", "table"):
            shape = text
            if "schema" in present:
                shape += f" AND {schema_column}={{schema}}"
            if "table" in present:
                shape += f" AND {table_column}={{table}}"
            yield Shape(shape, self._primary_keys)

    def _primary_keys(self, captured):
        rows = []
        for table in self.dictionary().tables:
            key = table.get("primary_key")
            if not key or not self._equal(table, captured, "schema", "table"):
                continue
            for sequence, column in enumerate(key["columns"], 1):
                rows.append([table["schema"], table["name"], column, sequence, key.get("name", "PK")])
        return ("VARCHAR(128) NOT NULL; VARCHAR(128) NOT NULL; VARCHAR(128) NOT NULL; SMALLINT NOT NULL; "
                "VARCHAR(128) NOT NULL"), rows

    @staticmethod
    def _equal(table, captured, schema_key, table_key):
        return (captured.get(schema_key, table["schema"]) == table["schema"]
                and captured.get(table_key, table["name"]) == table["name"])

    def _foreign_key_shapes(self):
        text, columns = {
            "hostra": ("SELECT RTRIM(CT.TBCREATOR),CT.TBNAME,PT.COLNAME,RTRIM(FT.CREATOR),FT.TBNAME,FT.COLNAME,"
                       "FT.COLSEQ,' ',RT.DELETERULE,RTRIM(RT.RELNAME),RTRIM(CT.CONSTNAME) FROM {cs}.SYSTABCONST CT,"
                       "{cs}.SYSKEYS PT,{cs}.SYSRELS RT,{cs}.SYSFOREIGNKEYS FT WHERE CT.TYPE='P' AND CT.CREATOR "
                       "=PT.IXCREATOR AND CT.IXNAME=PT.IXNAME AND\tCT.TBNAME=RT.REFTBNAME AND "
                       "CT.TBCREATOR=RT.REFTBCREATOR AND FT.RELNAME=RT.RELNAME AND FT.CREATOR=RT.CREATOR AND\t"
                       "FT.TBNAME=RT.TBNAME AND PT.COLSEQ=FT.COLSEQ ",
                       ("CT.TBCREATOR", "CT.TBNAME", "FT.CREATOR", "FT.TBNAME")),
            "midra": ("SELECT DISTINCT PK.TABLE_SCHEMA,PK.TABLE_NAME,PK.COLUMN_NAME,FK.TABLE_SCHEMA,FK.TABLE_NAME,"
                      "FK.COLUMN_NAME,FK.ORDINAL_POSITION,R.UPDATE_RULE,R.DELETE_RULE,FK.CONSTRAINT_NAME,"
                      "PK.CONSTRAINT_NAME FROM {cs}.SYSCST C,{cs}.SYSKEYCST PK,{cs}.SYSREFCST R,{cs}.SYSKEYCST FK "
                      "WHERE C.CONSTRAINT_NAME=PK.CONSTRAINT_NAME AND C.CONSTRAINT_SCHEMA = PK.CONSTRAINT_SCHEMA "
                      "AND C.CONSTRAINT_NAME=R.UNIQUE_CONSTRAINT_NAME AND C.CONSTRAINT_SCHEMA = "
                      "R.UNIQUE_CONSTRAINT_SCHEMA AND R.CONSTRAINT_NAME=FK.CONSTRAINT_NAME AND R.CONSTRAINT_SCHEMA "
                      "= FK.CONSTRAINT_SCHEMA AND PK.ORDINAL_POSITION=FK.ORDINAL_POSITION",
                      ("PK.TABLE_SCHEMA", "PK.TABLE_NAME", "FK.TABLE_SCHEMA", "FK.TABLE_NAME")),
            "luw": ("SELECT RTRIM(RT.REFTABSCHEMA),RT.REFTABNAME,RTRIM(RT.PK_COLNAMES),RTRIM(RT.TABSCHEMA),"
                    "RT.TABNAME,RTRIM(RT.FK_COLNAMES),'',RT.UPDATERULE,RT.DELETERULE,RT.CONSTNAME,IT.INDNAME FROM "
                    "{cs}.REFERENCES RT,{cs}.INDEXES IT WHERE IT.UNIQUERULE='P' AND IT.TABSCHEMA=RT.REFTABSCHEMA "
                    "AND IT.TABNAME=RT.REFTABNAME",
                    ("RT.REFTABSCHEMA", "RT.REFTABNAME", "RT.TABSCHEMA", "RT.TABNAME")),
        }[self.settings.family]
        keys = ("pkschema", "pktable", "fkschema", "fktable")
        for present in _subsets(*keys):
            shape = text
            for key, column in zip(keys, columns):
                if key in present:
                    shape += f" AND {column}={{{key}}}"
            yield Shape(shape, self._foreign_keys)

    def _foreign_keys(self, captured):
        family = self.settings.family
        dictionary = self.dictionary()
        rows = []
        for table in dictionary.tables:
            if not self._equal(table, captured, "fkschema", "fktable"):
                continue
            for key in table.get("foreign_keys", []):
                parent = dictionary.table(key.get("table_schema", table["schema"]), key["table"])
                if parent is None or not self._equal(parent, captured, "pkschema", "pktable"):
                    continue
                primary = parent.get("primary_key") or {"name": "PK", "columns": []}
                update, delete = key.get("update_rule", "A"), key.get("delete_rule", "A")
                if family == "luw":
                    rows.append([parent["schema"], parent["name"], _listed(primary["columns"]), table["schema"],
                                 table["name"], _listed(key["columns"]), "", update, delete, key["name"],
                                 primary.get("name", "PK")])
                    continue
                for sequence, (pk_column, fk_column) in enumerate(zip(primary["columns"], key["columns"]), 1):
                    rows.append([parent["schema"], parent["name"], pk_column, table["schema"], table["name"],
                                 fk_column, sequence, " " if family == "hostra" else update, delete, key["name"],
                                 primary.get("name", "PK")])
        text = "VARCHAR(128) NOT NULL; VARCHAR(128) NOT NULL; VARCHAR(640) NOT NULL; VARCHAR(128) NOT NULL; " \
               "VARCHAR(128) NOT NULL; VARCHAR(640) NOT NULL; "
        text += "VARCHAR(1) NOT NULL; " if family == "luw" else "SMALLINT NOT NULL; "
        text += "VARCHAR(12) NOT NULL; VARCHAR(12) NOT NULL; VARCHAR(128) NOT NULL; VARCHAR(128) NOT NULL"
        return text, rows

    def _procedure_shapes(self):
        family, version = self.settings.family, self.settings.number("version")
        pieces = {
            ("hostra", False): ("select '',RTRIM(SCHEMA),RTRIM(NAME),'','',RESULT_SETS, '', ROUTINETYPE from ",
                                ".SYSROUTINES S1", " RTRIM(S1.SCHEMA) ", " RTRIM(S1.NAME) "),
            ("midra", True): ("select '',ROUTINE_SCHEMA,ROUTINE_NAME ,'','','','',ROUTINE_TYPE from ",
                              ".SYSROUTINES S1 ", "RTRIM(S1.ROUTINE_SCHEMA) ", " RTRIM(S1.ROUTINE_NAME) "),
            ("midra", False): ("select '',ROUTINE_SCHEMA,ROUTINE_NAME ,'','',RESULT_SETS,'','' from ",
                               ".SYSPROCS S1", "RTRIM(S1.ROUTINE_SCHEMA) ", " RTRIM(S1.ROUTINE_NAME) "),
            ("luw", True): ("select '',ROUTINESCHEMA,ROUTINENAME,'','','','',ROUTINETYPE from ", ".ROUTINES S1",
                            "RTRIM(S1.ROUTINESCHEMA) ", "RTRIM(S1.ROUTINENAME) "),
            ("luw", False): ("select '',PROCSCHEMA,PROCNAME,'','','','','' from ", ".PROCEDURES S1",
                             "RTRIM(S1.PROCSCHEMA) ", "RTRIM(S1.PROCNAME) "),
        }
        pieces[("hostra", True)] = pieces[("hostra", False)]
        active = family == "hostra" and version >= 9
        for functions, escape, present in itertools.product((False, True), (False, True), _subsets("schema", "name")):
            select, source, schema_expression, name_expression = pieces[(family, functions)]
            text = select + "{cs}" + source
            if present or active:
                text += " where "
                if active:
                    text += " s1.ACTIVE <> 'N' "
            if "schema" in present:
                text += (" AND " if active else "") + self._like(schema_expression, "schema", escape)
            if "name" in present:
                text += (" AND " if "schema" in present or active else "") + self._like(name_expression, "name",
                                                                                      escape)
            yield Shape(text + " order by 1,2 ", self._procedures, escape=escape, functions=functions)

    def _procedures(self, captured, escape, functions):
        rows = []
        for procedure in self.dictionary().procedures:
            kind = procedure.get("kind", "P")
            if kind != "P" and not functions:
                continue
            if "schema" in captured and not like(procedure["schema"], captured["schema"], escape):
                continue
            if "name" in captured and not like(procedure["name"], captured["name"], escape):
                continue
            rows.append(["", procedure["schema"], procedure["name"], "", "", procedure.get("result_sets", 0), "",
                         kind])
        rows.sort(key=lambda row: (row[1], row[2]))
        return ("VARCHAR(1) NOT NULL; VARCHAR(128) NOT NULL; VARCHAR(128) NOT NULL; VARCHAR(1) NOT NULL; "
                "VARCHAR(1) NOT NULL; SMALLINT NOT NULL; VARCHAR(1) NOT NULL; CHAR(1) NOT NULL"), rows

    def _procedure_column_shapes(self):
        family, version = self.settings.family, self.settings.number("version")
        for functions, escape, present in itertools.product((False, True), (False, True), _subsets("schema", "name")):
            if family == "hostra":
                head = ("SELECT RTRIM(S2.SCHEMA),RTRIM(S2.NAME),RTRIM(S2.PARMNAME),S2.ROWTYPE,S2.TYPENAME,S2.CCSID,"
                        "S2.LENGTH,S2.LENGTH,S2.SCALE,S1.NULL_CALL,S2.ORDINAL from {cs}.SYSROUTINES S1, "
                        "{cs}.SYSPARMS S2")
                if functions:
                    join = " WHERE S1.SCHEMA=S2.SCHEMA AND S1.NAME=S2.NAME "
                elif version >= 9:
                    join = " WHERE S1.ROUTINEID=S2.ROUTINEID AND S1.ROUTINETYPE='P' AND S1.ACTIVE <> 'N' "
                else:
                    join = " WHERE S1.SCHEMA=S2.SCHEMA AND S1.NAME=S2.NAME AND S1.ROUTINETYPE='P'"
                expressions = ("RTRIM(S2.SCHEMA) ", "RTRIM(S2.NAME) ")
            elif family == "midra":
                if functions:
                    head = ("SELECT S1.ROUTINE_SCHEMA,S1.ROUTINE_NAME,COALESCE(S2.PARAMETER_NAME,''),CASE "
                            "S2.PARAMETER_MODE WHEN 'OUT' THEN CASE S2.ROW_TYPE WHEN 'R' THEN 'R' WHEN 'C' THEN 'C' "
                            "ELSE S2.PARAMETER_MODE END ELSE S2.PARAMETER_MODE END AS PARAMETER_MODE, S2.DATA_TYPE,"
                            "S2.CCSID,S2.CHARACTER_MAXIMUM_LENGTH,S2.NUMERIC_PRECISION,S2.NUMERIC_SCALE,"
                            "S2.IS_NULLABLE,S2.ORDINAL_POSITION from {cs}.SYSROUTINES S1 , ")
                else:
                    head = ("SELECT S1.ROUTINE_SCHEMA,S1.ROUTINE_NAME,S2.PARAMETER_NAME,S2.PARAMETER_MODE,"
                            "S2.DATA_TYPE,S2.CCSID,S2.CHARACTER_MAXIMUM_LENGTH,S2.NUMERIC_PRECISION,"
                            "S2.NUMERIC_SCALE,S2.IS_NULLABLE,S2.ORDINAL_POSITION from {cs}.SYSPROCS S1, ")
                head += "{cs}.SYSPARMS S2"
                join = " WHERE S1.SPECIFIC_SCHEMA=S2.SPECIFIC_SCHEMA AND S1.SPECIFIC_NAME=S2.SPECIFIC_NAME"
                expressions = ("RTRIM(S1.ROUTINE_SCHEMA) ", " RTRIM(S1.ROUTINE_NAME) ")
            else:
                if functions:
                    head = ("select ROUTINESCHEMA,ROUTINENAME,COALESCE(PARMNAME,''),ROWTYPE,TYPENAME,CODEPAGE,LENGTH,"
                            "LENGTH,SCALE,'',ORDINAL from {cs}.ROUTINEPARMS S1 ")
                    join = "WHERE 1=1" if present else " WHERE 1=1"
                    expressions = ("RTRIM(S1.ROUTINESCHEMA) ", "RTRIM(S1.ROUTINENAME) ")
                else:
                    head = ("select PROCSCHEMA,PROCNAME,PARMNAME,PARM_MODE,TYPENAME,CODEPAGE,LENGTH,LENGTH,SCALE,"
                            "NULLS,ORDINAL from {cs}.PROCPARMS S1 ")
                    join = "WHERE 1=1" if present else ""
                    expressions = ("RTRIM(S1.PROCSCHEMA) ", "RTRIM(S1.PROCNAME) ")
            text = head + join
            if "schema" in present:
                text += " AND " + self._like(expressions[0], "schema", escape)
            if "name" in present:
                text += " AND " + self._like(expressions[1], "name", escape)
            yield Shape(text + " order by 1,2,11 ", self._procedure_columns, escape=escape, functions=functions)

    def _parameters(self, captured, escape, functions, exact=False):
        for procedure in self.dictionary().procedures:
            if procedure.get("kind", "P") != "P" and not functions:
                continue
            matched = True
            for key, value in (("schema", procedure["schema"]), ("name", procedure["name"])):
                if key in captured:
                    matched = matched and (value == captured[key] if exact else like(value, captured[key], escape))
            if not matched:
                continue
            for ordinal, parameter in enumerate(procedure.get("parameters", []), 1):
                yield procedure, ordinal, parameter

    def _procedure_columns(self, captured, escape, functions):
        family = self.settings.family
        rows = []
        for procedure, ordinal, parameter in self._parameters(captured, escape, functions):
            mode = parameter.get("mode", "IN").upper()
            rowtype = {"IN": "P", "OUT": "O", "INOUT": "B"}.get(mode, mode)
            kind = _column_kind(parameter)
            ccsid = 65535 if kind == "bit" else 1208 if kind == "char" else 0
            length, scale = parameter.get("length", 4), parameter.get("scale", 0)
            if family == "midra":
                rows.append([procedure["schema"], procedure["name"], parameter.get("name", ""), mode,
                             _type_name(parameter), ccsid or None, length if kind != "other" else None,
                             length if kind == "other" else None, scale, "YES", ordinal])
            else:
                rows.append([procedure["schema"], procedure["name"], parameter.get("name", ""), rowtype,
                             _type_name(parameter), ccsid, length, length, scale,
                             "" if family == "luw" and functions else "Y", ordinal])
        rows.sort(key=lambda row: (row[0], row[1], row[10]))
        middle = ("VARCHAR(128) NOT NULL; INTEGER; INTEGER; INTEGER; SMALLINT; VARCHAR(3); INTEGER NOT NULL"
                  if family == "midra" else
                  "VARCHAR(18) NOT NULL; INTEGER NOT NULL; INTEGER NOT NULL; INTEGER NOT NULL; SMALLINT NOT NULL; "
                  "VARCHAR(1) NOT NULL; SMALLINT NOT NULL")
        return ("VARCHAR(128) NOT NULL; VARCHAR(128) NOT NULL; VARCHAR(128); VARCHAR(5) NOT NULL; " + middle), rows

    def _lookup_shapes(self):
        head = ("SELECT S2.ROWTYPE,S2.TYPENAME,S2.CCSID,S2.ORDINAL from {cs}.SYSROUTINES S1, {cs}.SYSPARMS S2 WHERE "
                "S1.SCHEMA=S2.SCHEMA AND S1.NAME=S2.NAME AND S1.ROUTINETYPE='P'")
        for form in ("like", "escaped", "equal"):
            if form == "equal":
                predicates = " AND RTRIM(S2.SCHEMA) ={schema} AND RTRIM(S2.NAME) ={name}"
            else:
                predicates = (" AND " + self._like("RTRIM(S2.SCHEMA) ", "schema", form == "escaped") + " AND "
                              + self._like("RTRIM(S2.NAME) ", "name", form == "escaped"))
            yield Shape(head + predicates + " ORDER BY 4", self._lookup, form=form)

    def _lookup(self, captured, form):
        rows = []
        for _, ordinal, parameter in self._parameters(captured, form == "escaped", False, exact=form == "equal"):
            mode = parameter.get("mode", "IN").upper()
            kind = _column_kind(parameter)
            ccsid = parameter.get("ccsid", 65535 if kind == "bit" else 1208 if kind == "char" else 0)
            rows.append([{"IN": "P", "OUT": "O", "INOUT": "B"}.get(mode, mode), parameter.get("type", "INTEGER").upper(),
                         ccsid, ordinal])
        return "CHAR(1) NOT NULL; VARCHAR(128) NOT NULL; INTEGER; SMALLINT NOT NULL", rows

    def _statistics_shapes(self):
        family, version = self.settings.family, self.settings.number("version")
        for everything, special, index_cardinality, table_cardinality in itertools.product(
                (False, True), (False, True), (False, True), (False, True)):
            unique = "'D','U','P','C'" if everything else "'U','P','C'"
            schema = "{schema}"
            if family == "hostra":
                keys = (" bigint(FULLKEYCARDF)" if version >= 9 else " integer(FULLKEYCARDF)") \
                    if index_cardinality else " -1 "
                text = ("SELECT '',RTRIM(TBCREATOR),TBNAME,UNIQUERULE,CREATOR,NAME,CASE CLUSTERED WHEN 'Y' THEN 1 "
                        "ELSE 3 END ,COLSEQ,COLNAME,ORDERING, " + keys + " FROM {cs}.SYSINDEXES, {cs}.SYSKEYS WHERE "
                        f"NAME=IXNAME AND CREATOR=IXCREATOR AND TBCREATOR ={schema} AND TBNAME ={{table}} AND "
                        f"UNIQUERULE in({unique}) ")
                if not special:
                    cards = (" bigint(CARDF)" if version >= 9 else " integer(CARDF)") if table_cardinality else " -1 "
                    text += (" UNION ALL SELECT '',RTRIM(CREATOR),NAME,'A',RTRIM(CREATOR),'',0,0,'','', " + cards
                             + f" FROM {{cs}}.SYSTABLES WHERE NAME ={{table}} AND CREATOR ={schema}")
            elif family == "luw":
                keys = (" FULLKEYCARD" if version == 8 else " INDCARD") if index_cardinality else " -1 "
                text = ("SELECT '',RTRIM(TABSCHEMA),TABNAME,UNIQUERULE,INDSCHEMA,INDNAME,CASE INDEXTYPE WHEN 'CLUS' "
                        "THEN 1 ELSE 3 END,COLCOUNT,COLNAMES,'A', " + keys + " FROM {cs}.INDEXES WHERE TABSCHEMA "
                        f"={schema} AND TABNAME ={{table}} AND UNIQUERULE in({unique}) ")
                cards = " CARD" if table_cardinality else " -1 "
                if not special:
                    text += (" UNION ALL SELECT '',RTRIM(TABSCHEMA),TABNAME,'A',TABSCHEMA,'',0,0,'','', " + cards
                             + f" FROM {{cs}}.TABLES WHERE TABNAME ={{table}} AND TABSCHEMA ={schema}")
                text += (" UNION ALL SELECT '',RTRIM(T2.TABSCHEMA),T2.TABNAME,UNIQUERULE,RTRIM(T1.INDSCHEMA),"
                         "T1.INDNAME,3,T1.COLCOUNT,T1.COLNAMES,'A', " + (" T2.CARD" if table_cardinality else " -1 ")
                         + " FROM {cs}.INDEXES T1, {cs}.TABLES T2 WHERE T1.TABNAME=T2.BASE_TABNAME AND T2.TYPE='A' "
                         f"AND T1.TABSCHEMA=T2.TABSCHEMA AND T2.TABNAME ={{table}} AND T2.TABSCHEMA ={schema}")
            else:
                if index_cardinality != table_cardinality or not index_cardinality:
                    continue
                text = ("SELECT TABLE_CAT, TABLE_SCHEM, TABLE_NAME, NON_UNIQUE, INDEX_QUALIFIER, INDEX_NAME,TYPE, "
                        "ORDINAL_POSITION, CAST(COLUMN_NAME as VARCHAR(128)), CASE WHEN ASC_OR_DESC='I' THEN NULL "
                        "ELSE ASC_OR_DESC END AS ASC_OR_DESC, "
                        + ("CARDINALITY, " if version >= 6 else "INTEGER(CARDINALITY) AS CARDINALITY, ")
                        + "CASE WHEN NON_UNIQUE IS NULL THEN 1 ELSE 0 END  FROM SYSIBM.SQLSTATISTICS WHERE "
                        f"TABLE_SCHEM ={schema} AND TABLE_NAME ={{table}}")
                if special:
                    text += (" AND (NON_UNIQUE = 0 OR NON_UNIQUE = 1) " if everything else " AND NON_UNIQUE = 0 ")
                else:
                    if version >= 6:
                        text += "AND (I_INDEXTYPE=2 OR I_INDEXTYPE=0)"
                    if not everything:
                        text += " AND ( NON_UNIQUE = 0 OR NON_UNIQUE IS NULL ) "
                    text += (" UNION ALL SELECT '', TABLE_SCHEMA, NAME, CAST(NULL AS SMALLINT), TABLE_SCHEMA, '', 0, "
                             f"0, '', '', -1, 2 FROM {{cs}}.SYSTABLES WHERE NAME ={{table}} AND TABLE_SCHEMA ={schema}")
                text += " ORDER BY 12, 4, 7, 5, 6, 8 "
            yield Shape(text + " FOR FETCH ONLY ", self._statistics,
                        everything=everything, special=special, index_cardinality=index_cardinality,
                        table_cardinality=table_cardinality)

    def _statistics(self, captured, everything, special, index_cardinality, table_cardinality):
        family = self.settings.family
        schema = captured["schema"]
        table = self.dictionary().table(schema, captured["table"])
        rows = []
        if table is not None:
            wanted = ("D", "U", "P", "C") if everything else ("U", "P", "C")
            for index in table.get("indexes", []):
                rule = index.get("unique", "D")
                if rule not in wanted:
                    continue
                card = index.get("cardinality", -1) if index_cardinality else -1
                listed = "".join(name if name[0] in "+-" else "+" + name for name in index["columns"])
                if family == "midra":
                    for position, name in enumerate(index["columns"], 1):
                        rows.append(["", schema, table["name"], 0 if rule != "D" else 1, index.get("schema", schema),
                                     index["name"], 3, position, name.lstrip("+-"),
                                     "D" if name.startswith("-") else "A", card, 0])
                elif family == "hostra":
                    for position, name in enumerate(index["columns"], 1):
                        rows.append(["", schema, table["name"], rule, index.get("schema", schema), index["name"],
                                     1 if index.get("clustered") else 3, position, name.lstrip("+-"),
                                     "D" if name.startswith("-") else "A", card])
                else:
                    rows.append(["", schema, table["name"], rule, index.get("schema", schema), index["name"],
                                 1 if index.get("clustered") else 3, len(index["columns"]), listed, "A", card])
            if not special:
                cards = table.get("cardinality", -1) if table_cardinality else -1
                if family == "midra":
                    rows.append(["", schema, table["name"], None, schema, "", 0, 0, "", "", -1, 2])
                else:
                    rows.append(["", schema, table["name"], "A", schema, "", 0, 0, "", "", cards])
        if family == "midra":
            rows.sort(key=lambda row: (row[11], -1 if row[3] is None else row[3], row[6], row[4], row[5], row[7]))
            columns = ("VARCHAR(128); VARCHAR(128) NOT NULL; VARCHAR(128) NOT NULL; SMALLINT; VARCHAR(128); "
                       "VARCHAR(128); SMALLINT NOT NULL; SMALLINT NOT NULL; VARCHAR(128); VARCHAR(1); INTEGER; "
                       "INTEGER NOT NULL")
        else:
            columns = ("VARCHAR(1) NOT NULL; VARCHAR(128) NOT NULL; VARCHAR(128) NOT NULL; CHAR(1) NOT NULL; "
                       "VARCHAR(128) NOT NULL; VARCHAR(128) NOT NULL; SMALLINT NOT NULL; SMALLINT NOT NULL; "
                       "VARCHAR(640) NOT NULL; VARCHAR(1) NOT NULL; "
                       + ("BIGINT NOT NULL" if family == "hostra" and self.settings.number("version") >= 9 else
                          "INTEGER NOT NULL"))
        return columns, rows


def _listed(names):
    return "".join(name.ljust(20) for name in names)


def _subsets(*keys):
    return [set(chosen) for size in range(len(keys) + 1) for chosen in itertools.combinations(keys, size)]


def tokens_or_none(text):
    try:
        return tokens(text, template=False)
    except ValueError:
        return None


def _match(template, found, schema):
    """The literals of `found` by the names of the template's holes, or None when the texts differ."""
    captured, at = {}, 0
    ordinary = re.fullmatch(r"[A-Z][A-Z0-9_@#$]*", schema) is not None
    for kind, value in template:
        if at >= len(found):
            return None
        if kind == "hole" and value == "cs":
            got = found[at]
            if not (got == ("qid", schema) or (ordinary and got == ("id", schema))):
                return None
            at += 1
        elif kind == "hole" and value == "types":
            types = []
            while at < len(found) and found[at][0] == "lit":
                types.append(found[at][1])
                at += 1
                if at < len(found) and found[at] == ("p", ","):
                    at += 1
            if not types:
                return None
            captured["types"] = types
        elif kind == "hole":
            if found[at][0] != "lit":
                return None
            captured[value] = found[at][1]
            at += 1
        elif kind == "id":
            if found[at] != ("id", value):
                return None
            at += 1
        elif found[at] != (kind, value):
            return None
        else:
            at += 1
    return captured if at == len(found) else None
