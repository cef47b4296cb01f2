"""The catalog queries that a client runs over the data dictionary, answered from the declared dictionary
(dictionary.py) without an SQL engine.

Each query shape that a catalog function sends is written here once, as its builder: the same pieces of text, with
a marker in place of every literal that an argument fills and of the database link. All shapes are made once for
every combination of their switches and indexed by their tokens; a query is answered only when its tokens equal a
shape's (blanks between tokens and the letter case of words do not count), the fixed literals included, and every
link suffix names the same link. The literals in the marked places are the arguments; each shape's evaluator
computes the rows from them. Anything else is no catalog query of ours."""

import decimal
import itertools
import re
import threading

from . import dictionary
from .columns import NUMBER, ROWID, VARCHAR2, Column

PROBE = "select 1 from sys.dba_catalog"
NO_TABLE, NO_LINK = 942, 2019
_MARK = "\x00"
_LINK = "zzlink"
_TOKEN = re.compile(r"'(?:[^']|'')*'|\"(?:[^\"]|\"\")*\"|@[A-Za-z0-9_$#.@]+|[A-Za-z_][A-Za-z0-9_$#]*|\d+|\|\||<>|=>"
                    r"|\S")
SYS_OWNERS = ("SYS", "SYSTEM")


def tokens(text):
    """The skeleton of a text (words in lower case, every literal and link as a slot) and the slots' contents."""
    skeleton, slots = [], []
    for token in _TOKEN.findall(text):
        if token.startswith("'"):
            skeleton.append("'")
            slots.append(("literal", token[1:-1].replace("''", "'")))
        elif token.startswith("@"):
            skeleton.append("@")
            slots.append(("link", token[1:]))
        elif token.startswith('"'):
            skeleton.append(token)
        else:
            skeleton.append(token.lower())
    return tuple(skeleton), slots


# The builders. `v` holds a shape's switches; `lit(name)` is the literal an argument fills, `like(name)` the same
# as a LIKE pattern with its escape clause when the shape has one.

class Shape:
    def __init__(self, hook, switches):
        self.hook, self.switches = hook, dict(switches)

    def __getattr__(self, name):
        try:
            return self.__dict__["switches"][name]
        except KeyError:
            raise AttributeError(name) from None

    @property
    def link(self):
        return "@" + _LINK if self.switches.get("linked") else ""

    @staticmethod
    def lit(name):
        return "'" + _MARK + name + "'"

    def like(self, name):
        return self.lit(name) + ("escape'\\'" if self.switches.get("escapes") else "")

    def recycle(self, alias=""):
        return f" and {alias}table_name not like 'BIN$%' " if self.switches.get("recycle") else ""

    def view(self, name, alias):
        return self.set + name + self.link + " " + alias


COMMON = {"set": ("dba", "all"), "linked": (False, True)}
LIKES = {"escapes": (False, True)}


def _tables_text(v):
    flags = v.flags | (0x10 if v.flags & 0x20 else 0)
    text = ""
    if flags & 0x07 or not flags & 0x10:
        text = ("select owner,table_name,table_type," + ("comments" if v.options else "NULL") + " from sys." + v.set
                + ("_tab_comments" if v.options else "_catalog") + v.link + " where table_type in('~'"
                + (",'TABLE'" if flags & 0x05 else "") + (",'VIEW'" if flags & 0x02 else "") + ")")
        if v.owner:
            text += "and owner like" + v.like("owner")
        elif flags & 0x04 and not flags & 0x01:
            text += "and owner in('SYS','SYSTEM')"
        elif not flags & 0x04:
            text += "and owner not in('SYS','SYSTEM')"
        if v.table:
            text += "and table_name like" + v.like("table")
        text += v.recycle()
    if flags & 0x10:
        text = text + " union all " if flags & 0x07 else ""
        branches = []
        for middle in (" a, sys." + v.set + "_tables" + v.link + " b where a.table_owner=b.owner and "
                       "a.table_name=b.table_name ",
                       " a, sys." + v.set + "_views" + v.link + " b where a.table_owner=b.owner and "
                       "a.table_name=b.view_name ",
                       " a where exists (select * from sys." + v.set + "_db_links" + v.link + " b where "
                       "a.db_link=b.db_link and (b.owner = 'PUBLIC' or b.owner = USER))"):
            branch = "select a.owner,a.synonym_name,'SYNONYM',NULL from sys." + v.set + "_synonyms" + v.link + middle
            if not flags & 0x20:
                if flags & 0x04 and not flags & 0x01:
                    branch += "and(a.owner in('SYS','SYSTEM')or a.table_owner in('SYS','SYSTEM'))"
                elif not flags & 0x04:
                    branch += "and a.owner not in('SYS','SYSTEM')"
            if v.owner:
                branch += "and a.owner like" + v.like("owner")
            if v.table:
                branch += "and a.synonym_name like" + v.like("table")
            branches.append(branch + v.recycle("a."))
        text += " union all ".join(branches)
    return text


def _columns_text(v):
    text = ("select a.owner,a.table_name,a.column_name,data_type," + ("char_length" if v.chars else "data_length")
            + ",data_precision,data_scale,nullable,")
    if v.options:
        text += ("comments,data_default,column_id,data_length from sys." + v.set + "_tab_columns" + v.link + " a,sys."
                 + v.set + "_col_comments" + v.link + " b where a.owner=b.owner and a.table_name=b.table_name and "
                 "a.column_name=b.column_name ")
    else:
        text += "NULL,NULL,column_id,data_length from sys." + v.set + "_tab_columns" + v.link + " a where 1=1 "
    if v.owner:
        text += "and a.owner like" + v.like("owner")
    if v.table:
        text += "and a.table_name like" + v.like("table")
    text += v.recycle("a.")
    if v.column:
        text += "and a.column_name like" + v.like("column")
    return text + "order by 1,2,column_id"


def _owner_or_user(v, name, user_text="USER "):
    return v.lit(name) if v.switches.get(name) else user_text


def _primary_keys_text(v):
    return ("select a.owner,a.table_name,b.column_name,b.position,a.constraint_name from sys." + v.set + "_constraints"
            + v.link + " a,sys." + v.set + "_cons_columns" + v.link + " b where a.owner=b.owner and "
            "a.constraint_name=b.constraint_name and a.constraint_type='P'and a.owner=" + _owner_or_user(v, "owner")
            + "and a.table_name=" + v.lit("table"))


def _foreign_keys_text(v):
    select = {"plain": "select ", "rule": "select /*+ RULE */ ", "merge": "select /*+ MERGE */ "}[v.hint]
    text = (select + "a.owner,a.table_name,b.column_name,c.owner,c.table_name,d.column_name,b.position,c.delete_rule,"
            "c.constraint_name,a.constraint_name from sys." + v.set + "_constraints" + v.link + " a,sys." + v.set
            + "_cons_columns" + v.link + " b,sys." + v.set + "_constraints" + v.link + " c,sys." + v.set
            + "_cons_columns" + v.link + " d where a.owner=b.owner and a.constraint_name=b.constraint_name and "
            "c.owner=d.owner and c.constraint_name=d.constraint_name and a.constraint_type='P'and "
            "c.constraint_type='R'and a.constraint_name=c.r_constraint_name and a.owner=c.r_owner and "
            "b.position=d.position ")
    if v.pk:
        text += "and a.owner=" + ("USER " if v.pk == "user" else v.lit("pkOwner")) + "and a.table_name=" + v.lit(
            "pkTable")
    if v.fk:
        text += "and c.owner=" + ("USER " if v.fk == "user" else v.lit("fkOwner")) + "and c.table_name=" + v.lit(
            "fkTable")
    return text


def _statistics_text(v):
    owner = _owner_or_user(v, "owner", " USER ")
    text = ("(select /*+ RULE */ a.table_owner,a.table_name,decode(a.uniqueness,'UNIQUE', 0, 1),a.owner,"
            "a.index_name,3,column_position,column_name,descend,least(distinct_keys,2147483647) from sys."
            + v.view("_indexes", "a, ") + v.view("_ind_columns", "b ") + "where a.owner=index_owner and "
            "a.index_name=b.index_name and a.table_owner=" + owner + " and a.table_name=" + v.lit("table"))
    if v.unique:
        text += " and uniqueness='UNIQUE' "
    if v.synonyms:
        text += (" union all select /*+ RULE */ c.owner,c.synonym_name,decode(a.uniqueness,'UNIQUE', 0, 1),a.owner,"
                 "a.index_name,3,b.column_position,b.column_name,descend,least(distinct_keys,2147483647) from sys."
                 + v.view("_indexes", "a, ") + v.view("_ind_columns", "b, ") + v.view("_synonyms", "c ")
                 + "where c.table_name = a.table_name and c.table_owner= a.table_owner and c.table_name = "
                 "b.table_name and c.table_owner = b.table_owner and a.owner= b.index_owner and a.index_name = "
                 "b.index_name and c.owner=" + owner + " and c.synonym_name=" + v.lit("table"))
        if v.unique:
            text += " and uniqueness='UNIQUE' "
    if v.table_rows:
        text += (" union all select /*+ RULE */ owner,table_name,0,NULL,NULL,0,0,NULL,NULL,"
                 "least(num_rows,2147483647) from sys." + v.view("_tables", "d ") + "where 0=0 and d.owner=" + owner
                 + " and d.table_name=" + v.lit("table"))
        if v.synonyms:
            text += (" union all select /*+ RULE */ c.owner,c.synonym_name,0,NULL,NULL,0,0,NULL,NULL,"
                     "least(num_rows,2147483647) from sys." + v.view("_synonyms", "c, ") + v.view("_tables", "d ")
                     + "where  d.owner = c.table_owner and d.table_name = c.table_name and c.owner=" + owner
                     + " and c.synonym_name=" + v.lit("table"))
    return text + ") ORDER by 3,4,5,7"


_PRIVILEGES = ("SELECT", "DELETE", "INSERT", "SELECT", "UPDATE")


def _privilege_test(i):
    return "EXP_FULL_DATABASE'" if i == 0 else _PRIVILEGES[i] + " ANY TABLE'"


def _column_privileges_text(v):
    conditions = (" and table_name =" + v.lit("table") + " and owner =" + v.lit("owner")
                  + (" and column_name like" + v.like("column") if v.column else ""))
    text = ""
    if v.set == "dba":
        if v.user_branch:
            text += ("select owner,table_name,column_name,'SYS'," + v.lit("user") + ",'ALL','YES' from "
                     "sys.dba_tab_columns" + v.link + " where owner not in('SYS','SYSTEM')" + conditions + " UNION ")
        for i, privilege in enumerate(_PRIVILEGES):
            text += ("select owner,table_name,column_name,'SYS',grantee,'" + privilege + "',admin_option from "
                     "sys.dba_tab_columns" + v.link + " a, sys.dba_sys_privs" + v.link + " b where owner not "
                     "in('SYS','SYSTEM') and owner = grantee and privilege = '" + _privilege_test(i) + conditions
                     + " UNION ")
        if v.dba_role:
            text += ("select owner,table_name,column_name,'SYS',grantee,'ALL','YES' from sys.dba_tab_columns" + v.link
                     + " a, sys.dba_role_privs" + v.link + " b where owner not in('SYS','SYSTEM') and granted_role = "
                     "'DBA'" + conditions + " UNION ")
    text += ("select owner,table_name,column_name,'SYS',owner,'ALL','YES' from sys." + v.set + "_tab_columns" + v.link
             + " where owner not in('SYS','SYSTEM')" + conditions + " UNION ")
    owner = "owner" if v.set == "dba" else "table_schema"
    text += ("select " + owner + ",table_name,column_name,grantor,grantee,privilege,grantable from sys." + v.set
             + "_col_privs" + v.link + " where table_name =" + v.lit("table") + " and " + owner + " ="
             + v.lit("owner") + (" and column_name like" + v.like("column") if v.column else ""))
    return text


def _table_privileges_conditions(v):
    return (v.recycle() + (" and table_name like" + v.like("table") if v.table else "")
            + (" and owner like" + v.like("owner") if v.owner else ""))


def _table_privileges_text(v):
    conditions = _table_privileges_conditions(v)
    text = ""
    if v.set == "dba":
        if v.user_branch:
            text += ("select owner,table_name,'SYS'," + v.lit("user") + ",'ALL','YES' from sys.dba_catalog" + v.link
                     + " where owner not in('SYS','SYSTEM')" + conditions + " UNION ")
        for i, privilege in enumerate(_PRIVILEGES):
            text += ("select owner,table_name,'SYS',grantee,'" + privilege + "',admin_option from sys.dba_catalog"
                     + v.link + " a, sys.dba_sys_privs" + v.link + " b where owner not in('SYS','SYSTEM') and owner "
                     "= grantee and privilege = '" + _privilege_test(i) + conditions + " UNION ")
        if v.dba_role:
            text += ("select owner,table_name,'SYS',grantee,'ALL','YES' from sys.dba_catalog" + v.link + " a, "
                     "sys.dba_role_privs" + v.link + " b where owner not in('SYS','SYSTEM') and granted_role = 'DBA'"
                     + conditions + " UNION ")
    text += ("select owner,table_name,'SYS',owner,'ALL','YES' from sys." + v.set + "_catalog" + v.link
             + " where owner not in('SYS','SYSTEM')" + conditions + " UNION ")
    owner = "owner" if v.set == "dba" else "table_schema"
    text += ("select " + owner + ",table_name,grantor,grantee,privilege,grantable from sys." + v.set + "_tab_privs"
             + v.link)
    if v.recycle_on:
        text += " where table_name not like 'BIN$%' " + (" and " if v.owner or v.table else "")
    elif v.owner or v.table:
        text += " where "
    if v.table:
        text += "table_name like " + v.like("table")
    if v.owner:
        text += (" and " + owner + " like" if v.table else " " + owner + " like ") + v.like("owner")
    return text


def _procedure_conditions(v, a, b):
    text = ""
    if v.owner == "user":
        text += a + " USER " + ("escape'\\'" if v.escapes else "")
    elif v.owner:
        text += a + v.like("owner")
    if v.name:
        text += b + v.like("name")
    return text


def _procedures_text(v):
    t = ", INSTR(a.object_type, 'PROC'), NULL" if v.overloads else ", INSTR(a.object_type, 'PROC'), '1'"
    text = ("select a.owner, a.object_name" + t + " from sys." + v.set + "_objects" + v.link + " a where "
            "a.object_type IN ('FUNCTION','PROCEDURE') and a.status = 'VALID'"
            + _procedure_conditions(v, " and a.owner like", " and a.object_name like"))
    if v.synonyms:
        text += (" union all select c.owner, c.synonym_name" + t + " from sys." + v.set + "_objects" + v.link + " a, "
                 "sys." + v.set + "_synonyms" + v.link + " c where c.table_owner = a.owner and c.table_name = "
                 "a.object_name and a.object_type IN ('FUNCTION','PROCEDURE') and a.status = 'VALID'"
                 + _procedure_conditions(v, " and c.owner like", " and c.synonym_name like"))
    text += (" union all select distinct b.owner, CONCAT(b.package_name, '.' || b.object_name)"
             + (", min(b.position), b.overload" if v.overloads else ", min(b.position), max(b.overload)")
             + " from sys.all_arguments" + v.link + " b where b.package_name IS NOT NULL"
             + _procedure_conditions(v, " and b.owner like", " and b.package_name like") + " group by "
             + ("b.owner, CONCAT(b.package_name, '.' || b.object_name), b.overload" if v.overloads
                else "b.owner, CONCAT(b.package_name, '.' || b.object_name)"))
    if v.synonyms:
        conditions = _procedure_conditions(v, " and c.owner like", " and c.synonym_name like")
        text += (" union all select distinct c.owner, CONCAT(c.synonym_name, '.' || b.object_name), min(b.position), "
                 "max(b.overload) from sys.all_arguments" + v.link + " b, sys." + v.set + "_synonyms" + v.link + " c "
                 "where c.table_owner = b.owner and c.table_name = b.package_name and b.package_name IS NOT NULL"
                 + conditions + " group by c.owner, CONCAT(c.synonym_name, '.' || b.object_name)")
        text += (" union all select distinct c.owner, c.synonym_name, min(b.position), max(b.overload) from "
                 "sys.all_arguments" + v.link + " b, sys." + v.set + "_synonyms" + v.link + " c where c.owner = "
                 "b.owner and c.table_owner=b.package_name and c.table_name=b.object_name" + conditions
                 + " group by c.owner, c.synonym_name")
    return text


_S = ("decode(a.position,0,'RETURN_VALUE',decode(a.argument_name,NULL,'UNKNOWN',a.argument_name)),"
      "decode(a.position,0,5,decode(a.in_out,'IN',1,'IN/OUT',2,'OUT',4)),"
      "decode(a.data_type,'UNDEFINED',a.type_name,a.data_type),a.data_precision,a.data_length,"
      "a.data_scale,a.radix,a.position,a.overload ")


def _procedure_columns_text(v):
    def conditions(a, b):
        return (a + v.like("owner") if v.owner else "") + (b + v.like("name") if v.name else "")
    f = "FROM ALL_ARGUMENTS" + v.link + " a,"
    text = ("(select a.owner,decode (b.object_type,'PACKAGE',concat(concat(b.object_name, '.'),a.object_name),"
            "b.object_name)," + _S + f + v.view("_OBJECTS", "b ") + "WHERE (b.object_type IN "
            "('PROCEDURE','FUNCTION','PACKAGE')) AND a.data_type IS NOT NULL AND b.object_id=a.object_id AND "
            "a.data_level=0 " + conditions("AND a.owner like ", "AND b.OBJECT_NAME like "))
    if v.synonyms:
        text += (" union all select c.owner,decode(b.object_type,'PACKAGE',CONCAT(CONCAT(c.synonym_name,'.'),"
                 "a.object_name),c.synonym_name)," + _S + f + v.view("_OBJECTS", "b, ") + v.view("_synonyms", "c ")
                 + "WHERE (c.table_owner=b.owner AND c.table_name=b.object_name) AND b.object_type IN "
                 "('PROCEDURE','FUNCTION','PACKAGE') AND a.data_type IS NOT NULL AND b.object_id=a.object_id AND "
                 "a.data_level=0 " + conditions("AND c.owner like ", "AND c.synonym_NAME like "))
        text += (" union all select c.owner,c.synonym_name," + _S + f + v.view("_synonyms", "c ")
                 + "WHERE (c.table_owner=a.package_name AND c.table_name=a.object_name) AND a.data_level=0 "
                 + conditions("AND c.owner like ", "AND c.synonym_NAME like "))
    return text + ") order by 1,2,11,10"


BOOL = (False, True)
# Every type list of SQLTables: TABLE 1, VIEW 2, SYSTEM TABLE 4, SYNONYM 16 and any type 32.
_TYPE_FLAGS = tuple(sum(bits) for n in range(6) for bits in itertools.combinations((1, 2, 4, 16, 32), n))
_HOOKS = {
    "tables": (_tables_text, {**COMMON, **LIKES, "flags": _TYPE_FLAGS, "options": BOOL, "owner": BOOL,
                              "table": BOOL, "recycle": BOOL}),
    "columns": (_columns_text, {**COMMON, **LIKES, "chars": BOOL, "options": BOOL, "owner": BOOL, "table": BOOL,
                                "recycle": BOOL, "column": BOOL}),
    "primaryKeys": (_primary_keys_text, {**COMMON, "owner": BOOL}),
    "foreignKeys": (_foreign_keys_text, {**COMMON, "hint": ("plain", "rule", "merge"), "pk": (None, "user", "owner"),
                                         "fk": (None, "user", "owner")}),
    "statistics": (_statistics_text, {**COMMON, "owner": BOOL, "unique": BOOL, "synonyms": BOOL,
                                      "table_rows": BOOL}),
    "columnPrivileges": (_column_privileges_text, {**COMMON, **LIKES, "user_branch": BOOL, "dba_role": BOOL,
                                                   "column": BOOL}),
    "tablePrivileges": (_table_privileges_text, {**COMMON, **LIKES, "user_branch": BOOL, "dba_role": BOOL,
                                                 "recycle": BOOL, "owner": BOOL, "table": BOOL}),
    "procedures": (_procedures_text, {**COMMON, **LIKES, "owner": (None, "user", "literal"), "name": BOOL,
                                      "overloads": BOOL, "synonyms": BOOL}),
    "procedureColumns": (_procedure_columns_text, {**COMMON, **LIKES, "owner": BOOL, "name": BOOL,
                                                   "synonyms": BOOL}),
}


def _variants(switches):
    names = list(switches)
    for values in itertools.product(*(switches[name] for name in names)):
        yield dict(zip(names, values))


class Index:
    """Every shape by its skeleton, made on first use."""

    _lock = threading.Lock()
    _shapes = None

    @classmethod
    def shapes(cls):
        with cls._lock:
            if cls._shapes is None:
                made = {}
                for hook, (build, switches) in _HOOKS.items():
                    for variant in _variants(switches):
                        if hook == "tablePrivileges":
                            variant["recycle_on"] = variant["recycle"]
                        if variant.get("user_branch") and variant["set"] == "all" or \
                                variant.get("dba_role") and variant["set"] == "all":
                            continue
                        shape = Shape(hook, variant)
                        skeleton, slots = tokens(build(shape))
                        made.setdefault(skeleton, (shape, slots))
                cls._shapes = made
            return cls._shapes


def match(sql):
    """(shape, arguments by name, link) of a catalog query; None when the text is no shape of ours."""
    skeleton, slots = tokens(sql)
    found = Index.shapes().get(skeleton)
    if found is None:
        return None
    shape, wanted = found
    arguments, links = {}, set()
    for (kind, given), (_, pattern) in zip(slots, wanted):
        if kind == "link":
            links.add(given)
        elif pattern.startswith(_MARK):
            name = pattern[1:]
            if name in arguments and arguments[name] != given:
                return None
            arguments[name] = given
        elif pattern != given:
            return None
    if len(links) > 1:
        return None
    return shape, arguments, links.pop() if links else None


# Evaluation.

def like(value, pattern, escapes):
    """SQL LIKE: % any run, _ one character, and with `escapes` a backslash that makes the next character plain."""
    if value is None or pattern is None:
        return False
    out, at = "", 0
    while at < len(pattern):
        c = pattern[at]
        if escapes and c == "\\" and at + 1 < len(pattern):
            out += re.escape(pattern[at + 1])
            at += 2
            continue
        out += ".*" if c == "%" else "." if c == "_" else re.escape(c)
        at += 1
    return re.fullmatch(out, value, re.DOTALL) is not None


def _text(name, size=30):
    return Column(name, VARCHAR2, size)


def _number(name):
    return Column(name, NUMBER)


def _n(value):
    return None if value is None else decimal.Decimal(value)


class Evaluation:
    def __init__(self, shape, arguments, held, user):
        self.v, self.args, self.d, self.user = shape, arguments, held, user

    def like(self, value, name):
        return like(value, self.args.get(name), self.v.switches.get("escapes", False))

    def recycled(self, name):
        return self.v.switches.get("recycle") and name.startswith("BIN$")

    # SQLTables

    def tables(self):
        v, d = self.v, self.d
        flags = v.flags | (0x10 if v.flags & 0x20 else 0)
        rows = []
        if flags & 0x07 or not flags & 0x10:
            types = {kind for kind, bits in (("TABLE", 0x05), ("VIEW", 0x02)) if flags & bits}
            for t in d.tables:
                if t["type"] not in types or not self._main_owner(flags, t["owner"]) or \
                        v.table and not self.like(t["name"], "table") or self.recycled(t["name"]):
                    continue
                rows.append((t["owner"], t["name"], t["type"], t.get("comments") if v.options else None))
        if flags & 0x10:
            for kind in ("TABLE", "VIEW", "remote"):
                for s in d.synonyms:
                    if kind == "remote":
                        if not s.get("dbLink") or not any(
                                link["name"] == s["dbLink"] and link["owner"] in ("PUBLIC", self.user)
                                for link in d.db_links):
                            continue
                    else:
                        target = d.table(s.get("tableOwner"), s.get("tableName"))
                        if s.get("dbLink") or target is None or target["type"] != kind:
                            continue
                    if not flags & 0x20 and not self._system_owner(flags, s["owner"], s.get("tableOwner")):
                        continue
                    if v.owner and not self.like(s["owner"], "owner"):
                        continue
                    if v.table and not self.like(s["name"], "table") or self.recycled(s.get("tableName") or ""):
                        continue
                    rows.append((s["owner"], s["name"], "SYNONYM", None))
        return [_text("OWNER"), _text("TABLE_NAME"), _text("TABLE_TYPE", 11), _text("REMARKS", 4000)], rows

    def _main_owner(self, flags, owner):
        if self.v.owner:
            return self.like(owner, "owner")
        return self._system_owner(flags, owner, None)

    @staticmethod
    def _system_owner(flags, owner, table_owner):
        if flags & 0x04 and not flags & 0x01:
            return owner in SYS_OWNERS or table_owner in SYS_OWNERS
        if flags & 0x04:
            return True
        return owner not in SYS_OWNERS

    # SQLColumns

    def columns(self):
        v, rows = self.v, []
        for t in self.d.tables:
            if v.owner and not self.like(t["owner"], "owner") or v.table and not self.like(t["name"], "table"):
                continue
            if self.recycled(t["name"]):
                continue
            for number, c in enumerate(t["columns"], 1):
                if v.column and not self.like(c["name"], "column"):
                    continue
                length = c.get("charLength") if v.chars else c.get("length")
                rows.append((t["owner"], t["name"], c["name"], c["dataType"], _n(length), _n(c.get("precision")),
                             _n(c.get("scale")), "Y" if c["nullable"] else "N",
                             c.get("comments") if v.options else None, c.get("default") if v.options else None,
                             _n(number), _n(c.get("length"))))
        rows.sort(key=lambda row: (row[0], row[1], row[10]))
        described = [_text("OWNER"), _text("TABLE_NAME"), _text("COLUMN_NAME"), _text("DATA_TYPE", 106),
                     _number("DATA_LENGTH"), _number("DATA_PRECISION"), _number("DATA_SCALE"),
                     _text("NULLABLE", 1), _text("COMMENTS", 4000), Column("DATA_DEFAULT", VARCHAR2, 4000),
                     _number("COLUMN_ID"), _number("DATA_LENGTH")]
        return described, rows

    # SQLPrimaryKeys, SQLForeignKeys

    def _owner(self, name="owner"):
        return self.args[name] if name in self.args else self.user

    def primaryKeys(self):
        t = self.d.table(self._owner(), self.args["table"])
        rows = []
        if t is not None and t.get("primaryKey"):
            key = t["primaryKey"]
            rows = [(t["owner"], t["name"], column, _n(position), key["name"])
                    for position, column in enumerate(key["columns"], 1)]
        return [_text("OWNER"), _text("TABLE_NAME"), _text("COLUMN_NAME"), _number("POSITION"),
                _text("CONSTRAINT_NAME")], rows

    def foreignKeys(self):
        v, rows = self.v, []
        for t in self.d.tables:
            for key in t["foreignKeys"]:
                target = self.d.table(key["references"]["owner"], key["references"]["table"])
                if target is None or not target.get("primaryKey"):
                    continue
                if v.pk and (target["owner"] != self._owner("pkOwner") or target["name"] != self.args["pkTable"]):
                    continue
                if v.fk and (t["owner"] != self._owner("fkOwner") or t["name"] != self.args["fkTable"]):
                    continue
                primary = target["primaryKey"]
                for position, (pk_column, fk_column) in enumerate(zip(primary["columns"], key["columns"]), 1):
                    rows.append((target["owner"], target["name"], pk_column, t["owner"], t["name"], fk_column,
                                 _n(position), key.get("deleteRule", "NO ACTION"), key["name"], primary["name"]))
        described = [_text(name) for name in ("OWNER", "TABLE_NAME", "COLUMN_NAME", "OWNER", "TABLE_NAME",
                                              "COLUMN_NAME")]
        return described + [_number("POSITION"), _text("DELETE_RULE", 9), _text("CONSTRAINT_NAME"),
                            _text("CONSTRAINT_NAME")], rows

    # SQLStatistics

    def statistics(self):
        v, d = self.v, self.d
        owner = self._owner()
        table = self.args["table"]
        rows = []

        def index_rows(t, shown_owner, shown_name):
            for index in t["indexes"]:
                if v.unique and not index.get("unique"):
                    continue
                for position, column in enumerate(index["columns"], 1):
                    keys = index.get("distinctKeys")
                    rows.append((shown_owner, shown_name, _n(0 if index.get("unique") else 1), index["owner"],
                                 index["name"], _n(3), _n(position), column["name"], column.get("descend", "ASC"),
                                 _n(None if keys is None else min(keys, 2147483647))))

        def table_row(t, shown_owner, shown_name):
            count = t.get("numRows")
            rows.append((shown_owner, shown_name, _n(0), None, None, _n(0), _n(0), None, None,
                         _n(None if count is None else min(count, 2147483647))))
        base = [t for t in d.tables if t["type"] == "TABLE"]
        for t in base:
            if t["owner"] == owner and t["name"] == table:
                index_rows(t, t["owner"], t["name"])
        synonyms = [(s, d.table(s.get("tableOwner"), s.get("tableName"))) for s in d.synonyms
                    if s["owner"] == owner and s["name"] == table and not s.get("dbLink")]
        if v.synonyms:
            for s, t in synonyms:
                if t is not None and t["type"] == "TABLE":
                    index_rows(t, s["owner"], s["name"])
        if v.table_rows:
            for t in base:
                if t["owner"] == owner and t["name"] == table:
                    table_row(t, t["owner"], t["name"])
            if v.synonyms:
                for s, t in synonyms:
                    if t is not None and t["type"] == "TABLE":
                        table_row(t, s["owner"], s["name"])
        order = lambda value: (value is None, value if value is not None else 0)  # noqa: E731
        rows.sort(key=lambda row: (order(row[2]), order(row[3]), order(row[4]), order(row[6])))
        described = [_text("TABLE_OWNER"), _text("TABLE_NAME"), _number("NON_UNIQUE"), _text("OWNER"),
                     _text("INDEX_NAME"), _number("TYPE"), _number("COLUMN_POSITION"), _text("COLUMN_NAME"),
                     _text("DESCEND", 4), _number("DISTINCT_KEYS")]
        return described, rows

    # SQLColumnPrivileges, SQLTablePrivileges

    def _holders(self, privilege_index):
        test = _privilege_test(privilege_index)[:-1]
        return [(g["grantee"], g.get("adminOption", "NO")) for g in self.d.system_privileges if g["privilege"] == test]

    def _dba_holders(self):
        return [g["grantee"] for g in self.d.role_privileges if g["role"] == "DBA"]

    def columnPrivileges(self):
        v, d, rows = self.v, self.d, []
        t = d.table(self.args["owner"], self.args["table"])
        columns = [] if t is None or t["owner"] in SYS_OWNERS else \
            [c["name"] for c in t["columns"] if not v.column or self.like(c["name"], "column")]
        for column in columns:
            if v.set == "dba":
                if v.user_branch:
                    rows.append((t["owner"], t["name"], column, "SYS", self.args["user"], "ALL", "YES"))
                for i, privilege in enumerate(_PRIVILEGES):
                    rows += [(t["owner"], t["name"], column, "SYS", grantee, privilege, admin)
                             for grantee, admin in self._holders(i) if grantee == t["owner"]]
                if v.dba_role:
                    rows += [(t["owner"], t["name"], column, "SYS", grantee, "ALL", "YES")
                             for grantee in self._dba_holders()]
            rows.append((t["owner"], t["name"], column, "SYS", t["owner"], "ALL", "YES"))
        for g in d.column_privileges:
            if g["table"] == self.args["table"] and g["owner"] == self.args["owner"] and (
                    not v.column or self.like(g["column"], "column")):
                rows.append((g["owner"], g["table"], g["column"], g["grantor"], g["grantee"], g["privilege"],
                             g.get("grantable", "NO")))
        described = [_text("OWNER"), _text("TABLE_NAME"), _text("COLUMN_NAME"), _text("GRANTOR"),
                     _text("GRANTEE", 40), _text("PRIVILEGE", 40), _text("GRANTABLE", 3)]
        return described, _distinct(rows)

    def tablePrivileges(self):
        v, d, rows = self.v, self.d, []

        def chosen(owner, name):
            return owner not in SYS_OWNERS and not self.recycled(name) and (
                not v.table or self.like(name, "table")) and (not v.owner or self.like(owner, "owner"))
        catalog = [(t["owner"], t["name"]) for t in d.tables] + [(s["owner"], s["name"]) for s in d.synonyms]
        for owner, name in catalog:
            if not chosen(owner, name):
                continue
            if v.set == "dba":
                if v.user_branch:
                    rows.append((owner, name, "SYS", self.args["user"], "ALL", "YES"))
                for i, privilege in enumerate(_PRIVILEGES):
                    rows += [(owner, name, "SYS", grantee, privilege, admin) for grantee, admin in self._holders(i)
                             if grantee == owner]
                if v.dba_role:
                    rows += [(owner, name, "SYS", grantee, "ALL", "YES") for grantee in self._dba_holders()]
            rows.append((owner, name, "SYS", owner, "ALL", "YES"))
        for g in d.table_privileges:
            if (not v.recycle_on or not g["table"].startswith("BIN$")) and (
                    not v.table or self.like(g["table"], "table")) and (not v.owner or self.like(g["owner"], "owner")):
                rows.append((g["owner"], g["table"], g["grantor"], g["grantee"], g["privilege"],
                             g.get("grantable", "NO")))
        described = [_text("OWNER"), _text("TABLE_NAME"), _text("GRANTOR"), _text("GRANTEE"),
                     _text("PRIVILEGE", 40), _text("GRANTABLE", 3)]
        return described, _distinct(rows)

    # SQLProcedures, SQLProcedureColumns

    def _procedure_owner(self, owner):
        v = self.v
        if v.owner == "user":
            return like(owner, self.user, v.escapes)
        return not v.owner or self.like(owner, "owner")

    def procedures(self):
        v, d, rows = self.v, self.d, []
        name_ok = lambda name: not v.name or self.like(name, "name")  # noqa: E731
        third = None if v.overloads else "1"
        standalone = [p for p in d.procedures if p["kind"] in ("FUNCTION", "PROCEDURE") and p["status"] == "VALID"]
        for p in standalone:
            if self._procedure_owner(p["owner"]) and name_ok(p["name"]):
                rows.append((p["owner"], p["name"], _n(1 if p["kind"] == "PROCEDURE" else 0), third))
        if v.synonyms:
            for s in d.synonyms:
                for p in standalone:
                    if (s.get("tableOwner"), s.get("tableName")) == (p["owner"], p["name"]) and \
                            self._procedure_owner(s["owner"]) and name_ok(s["name"]):
                        rows.append((s["owner"], s["name"], _n(1 if p["kind"] == "PROCEDURE" else 0), third))
        packages = [p for p in d.procedures if p["kind"] == "PACKAGE"]
        for p in packages:
            if self._procedure_owner(p["owner"]) and name_ok(p["name"]):
                rows += self._members(p["owner"], p["name"], p, v.overloads)
        if v.synonyms:
            for s in d.synonyms:
                for p in packages:
                    if (s.get("tableOwner"), s.get("tableName")) == (p["owner"], p["name"]) and \
                            self._procedure_owner(s["owner"]) and name_ok(s["name"]):
                        rows += self._members(s["owner"], s["name"], p, False)
            for s in d.synonyms:
                for p in packages:
                    for member in {a.get("member") for a in p["arguments"]}:
                        if s["owner"] == p["owner"] and (s.get("tableOwner"), s.get("tableName")) == (
                                p["name"], member) and self._procedure_owner(s["owner"]) and name_ok(s["name"]):
                            found = [a for a in p["arguments"] if a.get("member") == member]
                            rows.append((s["owner"], s["name"], _n(min(a["position"] for a in found)),
                                         _max_overload(found)))
        return [_text("OWNER"), _text("OBJECT_NAME", 65), _number("KIND"), _text("OVERLOAD", 40)], rows

    @staticmethod
    def _members(owner, shown, package, by_overload):
        groups = {}
        for a in package["arguments"]:
            key = (a.get("member"), a.get("overload") if by_overload else None)
            groups.setdefault(key, []).append(a)
        return [(owner, f"{shown}.{member}", _n(min(a["position"] for a in found)),
                 (None if overload is None else str(overload)) if by_overload else _max_overload(found))
                for (member, overload), found in groups.items()]

    def procedureColumns(self):
        v, d, rows = self.v, self.d, []
        owner_ok = lambda owner: not v.owner or self.like(owner, "owner")  # noqa: E731
        name_ok = lambda name: not v.name or self.like(name, "name")  # noqa: E731

        def argument_rows(shown_owner, shown_name, p, member_filter=None):
            for a in p["arguments"]:
                if a["level"] != 0 or a.get("dataType") is None:
                    continue
                if member_filter is not None and a.get("member") != member_filter:
                    continue
                name = shown_name if p["kind"] != "PACKAGE" or member_filter is not None else \
                    f"{shown_name}.{a.get('member')}"
                rows.append(_argument_row(shown_owner, name, a))
        for p in d.procedures:
            if owner_ok(p["owner"]) and name_ok(p["name"]):
                argument_rows(p["owner"], p["name"], p)
        if v.synonyms:
            for s in d.synonyms:
                for p in d.procedures:
                    if (s.get("tableOwner"), s.get("tableName")) == (p["owner"], p["name"]) and \
                            owner_ok(s["owner"]) and name_ok(s["name"]):
                        argument_rows(s["owner"], s["name"], p)
            for s in d.synonyms:
                for p in d.procedures:
                    if p["kind"] == "PACKAGE" and s.get("tableOwner") == p["name"] and owner_ok(s["owner"]) and \
                            name_ok(s["name"]):
                        argument_rows(s["owner"], s["name"], p, s.get("tableName"))
        order = lambda value: (value is None, value if value is not None else 0)  # noqa: E731
        rows.sort(key=lambda row: (row[0], row[1], order(row[10]), order(row[9])))
        described = [_text("OWNER"), _text("OBJECT_NAME", 62), _text("ARGUMENT_NAME"), _number("COLUMN_TYPE"),
                     _text("DATA_TYPE", 40), _number("DATA_PRECISION"), _number("DATA_LENGTH"),
                     _number("DATA_SCALE"), _number("RADIX"), _number("POSITION"), _text("OVERLOAD", 16)]
        return described, rows


def _argument_row(owner, name, a):
    if a["position"] == 0:
        argument, kind = "RETURN_VALUE", 5
    else:
        argument, kind = a.get("name") or "UNKNOWN", {"IN": 1, "IN/OUT": 2, "OUT": 4}[a["inOut"]]
    data_type = a.get("typeName") if a.get("dataType") == "UNDEFINED" else a.get("dataType")
    overload = a.get("overload")
    return (owner, name, argument, _n(kind), data_type, _n(a.get("precision")), _n(a.get("length")),
            _n(a.get("scale")), _n(a.get("radix")), _n(a["position"]), None if overload is None else str(overload))


def _max_overload(arguments):
    overloads = [str(a["overload"]) for a in arguments if a.get("overload") is not None]
    return max(overloads) if overloads else None


def _distinct(rows):
    seen, out = set(), []
    for row in rows:
        if row not in seen:
            seen.add(row)
            out.append(row)
    return out


def _whole(text):
    skeleton, slots = tokens(text)
    return skeleton, tuple(slots)


_SCHEMAS = {_whole("select distinct owner from sys.dba_catalog"): "dba",
            _whole("select distinct owner from sys.all_catalog"): "all",
            _whole("select username from sys.all_users where username<>'_NEXT_USER'"): "users"}
_CATALOGS = _whole("select distinct db_link from sys.all_db_links where owner in('PUBLIC',user) union select '' from "
                   "dual")


def _listing(held, user, sql):
    """The schemas and the catalogs (database links) that SQLTables lists."""
    from .statements import Answer
    found = _whole(sql)
    kind = next((kind for known, kind in _SCHEMAS.items() if known == found), None)
    if kind == "users":
        return Answer([_text("USERNAME")], [(user,) for user in held.users])
    if kind is not None:
        if kind == "dba" and not held.dba:
            return Answer(error=NO_TABLE)
        owners = sorted({t["owner"] for t in held.tables} | {s["owner"] for s in held.synonyms})
        return Answer([_text("OWNER")], [(owner,) for owner in owners])
    if found == _CATALOGS:
        # '' is NULL in Oracle; UNION keeps each link once.
        links = sorted({link["name"] for link in held.db_links if link["owner"] in ("PUBLIC", user)})
        return Answer([_text("DB_LINK", 128)], [(link,) for link in links] + [(None,)])
    return None


_SELECT_ALL = re.compile(r'SELECT \* FROM ((?:"[^"]+"|[A-Za-z][A-Za-z0-9_$#]*)(?:\.(?:"[^"]+"|[A-Za-z][A-Za-z0-9_$#]*))?)\Z')
def _defined_table(connection, user, name):
    """The columns of a table that a test defined for the direct path and the keyset answers (the logon user's)."""
    from . import directpath
    from .statements import Answer
    parts = [quoted if quoted else plain.upper() for quoted, plain in re.findall(r'"([^"]+)"|([^."]+)', name)]
    if len(parts) == 2 and parts[0] != user or len(parts) > 2:
        return None
    table = directpath.tables(connection.server).get(parts[-1])
    return None if table is None else Answer(list(table.columns))


_SIMPLE_TYPES = {"VARCHAR2": 1, "NVARCHAR2": 1, "CHAR": 96, "NCHAR": 96, "DATE": 12, "CLOB": 112, "NCLOB": 112,
                 "BLOB": 113, "BFILE": 114, "LONG RAW": 24, "LONG": 8, "RAW": 23, "BINARY_FLOAT": 100,
                 "BINARY_DOUBLE": 101, "ROWID": 11, "UROWID": 208, "XMLTYPE": 109}


def column_of(column):
    """A dictionary column as the describe information gives it: its type code, size, precision and scale from
    the dictionary's type name (NUMBER(10,2), TIMESTAMP(6) WITH TIME ZONE, NVARCHAR2, ...)."""
    name = column["dataType"].upper()
    found = re.fullmatch(r"([A-Z_0-9 ]*?)\s*(?:\((\d+)(?:\s*,\s*(-?\d+))?\))?\s*(WITH (LOCAL )?TIME ZONE)?", name)
    base, first, second, zone, local = found.groups() if found else (name, None, None, None, None)
    size = column.get("length") or 0
    form = 2 if base.startswith("N") and base in _SIMPLE_TYPES else 1
    nullable = bool(column.get("nullable", True))
    if base in ("NUMBER", "FLOAT"):
        precision = column.get("precision") if column.get("precision") is not None else int(first or 0)
        scale = column.get("scale") if column.get("scale") is not None else int(second or 0)
        if base == "FLOAT" or first is None and column.get("precision") is None and column.get("scale") is None:
            scale = -127
        return Column(column["name"], NUMBER, precision=precision or 0, scale=scale, nullable=nullable)
    if base == "TIMESTAMP":
        kind = 231 if local else 181 if zone else 180
        digits = column.get("scale") if column.get("scale") is not None else int(first if first is not None else 6)
        return Column(column["name"], kind, scale=digits, nullable=nullable)
    if base.startswith("INTERVAL"):
        return Column(column["name"], 182 if "YEAR" in base else 183, nullable=nullable)
    kind = _SIMPLE_TYPES.get(base)
    if kind is None:
        raise ValueError(f"the column {column['name']} of the type {column['dataType']}, which the stand-in does not "
                         "describe")
    if kind in (1, 96, 23):
        size = size or int(first or 0) or (4000 if kind == 1 else 1)
        return Column(column["name"], kind, size, form=form, nullable=nullable)
    type_id = bytes.fromhex(column.get("typeId") or "") if kind == 109 else b""
    return Column(column["name"], kind, form=form, nullable=nullable, type_id=type_id)


_SPECIAL = re.compile(r'SELECT ROWID FROM (?:"((?:[^"]|"")*)"\.)?"((?:[^"]|"")*)"(?:@"((?:[^"]|"")*)")?\Z')


def answer(connection, sql):
    """The answer to the DBA probe, the ROWID probe of SQLSpecialColumns or a catalog query; None for any other
    text."""
    from . import procedures
    from .statements import Answer
    held = dictionary.current(connection)
    probe = re.fullmatch(r"SELECT 1 from sys\.dba_catalog(?:@([A-Za-z0-9_$#.@]+))?", sql)
    if probe:
        linked = held.linked(probe[1])
        if linked is None:
            return Answer(error=NO_LINK)
        return Answer([_number("1")], [(decimal.Decimal(1),)]) if linked.dba else Answer(error=NO_TABLE)
    special = _SPECIAL.match(sql)
    if special:
        owner = (special[1] or procedures.connection_user(connection)).replace('""', '"')
        linked = held.linked(special[3] and special[3].replace('""', '"'))
        if linked is None:
            return Answer(error=NO_LINK)
        if linked.table(owner, special[2].replace('""', '"')) is None:
            return Answer(error=NO_TABLE)
        return Answer([Column("ROWID", ROWID)], [])
    listing = _listing(held, procedures.connection_user(connection), sql)
    if listing is not None:
        return listing
    selected = _SELECT_ALL.match(sql)
    if selected:
        user = procedures.connection_user(connection)
        table = held.named_table(user, selected[1])
        if table is not None:
            return Answer([column_of(column) for column in table["columns"]])
        return _defined_table(connection, user, selected[1])
    lowered = sql.lower()
    if "sys." not in lowered and "all_arguments" not in lowered:
        return None
    found = match(sql)
    if found is None:
        return None
    shape, arguments, link = found
    linked = held.linked(link)
    if linked is None:
        return Answer(error=NO_LINK)
    if shape.set == "dba" and not linked.dba:
        return Answer(error=NO_TABLE)
    described, rows = getattr(Evaluation(shape, arguments, linked, procedures.connection_user(connection)),
                              shape.hook)()
    return Answer(described, [tuple(row) for row in rows])
