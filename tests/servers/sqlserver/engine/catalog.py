"""The catalog procedures. Each is a function from the database and its arguments to the rows of its result."""

from functools import partial
from types import SimpleNamespace

from ..errors import error
from ..syntax.statements import parse_parameters
from ..values import types
from ..wire.fields import TDS_71, TDS_72, TDS_74
from .invocation import Outcome, bind
from .odbc_types import odbc_type
from .operators import like
from .system_views import columns_of, default_text

_ORDINARY_COLUMN = 1
_TABLE_STATISTIC, _CLUSTERED_INDEX, _OTHER_INDEX = 0, 1, 3
_CASCADE, _NO_ACTION, _NOT_DEFERRABLE = 0, 1, 7
_INPUT, _INPUT_OUTPUT, _RETURN_VALUE = 1, 2, 5
_UNKNOWN_COUNT, _FUNCTION = -1, 2


def run(session, database, name, arguments):
    signature, layout, rows = PROCEDURES[name]
    variables, _ = bind(session, name, parse_parameters(signature), arguments)
    given = SimpleNamespace(session=session, **{key[1:]: variable.value for key, variable in variables.items()})
    if name != "sp_tables":
        for key, value in vars(given).items():
            if key.endswith("_qualifier") and value is not None and value.lower() != database.name.lower():
                raise error(15250)
    found = list(rows(database, given))
    with session.nested(name):
        session.send_result(columns_of(layout), session.limited(found))
    return Outcome(0, {})


def _matching(database, kinds, schema, name, use_pattern=True):
    return [item for item in database.of_kind(*kinds)
            if _matches(database, item.schema, schema, use_pattern)
            and _matches(database, item.name, name, use_pattern)]


def _matches(database, text, pattern, use_pattern=True):
    ignore_case = database.collation.ignores_case
    if pattern is None:
        return True
    if use_pattern:
        return like(text, pattern, ignore_case=ignore_case)
    return text.lower() == pattern.lower() if ignore_case else text == pattern


def _named_table(database, schema, name):
    """As a list of one or none."""
    return _matching(database, ["table"], schema or "dbo", name or "", use_pattern=False)


def _path(item):
    return item.database.name, item.schema, item.name


def _tables(database, given):
    names = given.table_qualifier, given.table_owner, given.table_name
    if names == ("%", "", ""):
        return sorted((each.name, None, None, None, None) for each in given.session.instance.databases.values())
    if names == ("", "%", ""):
        return [(None, schema, None, None, None) for schema in sorted(database.schemas, key=str.lower)]
    if names == ("", "", "") and given.table_type == "%":
        return [(None, None, None, table_type, None) for table_type in ("SYSTEM TABLE", "TABLE", "VIEW")]
    if given.table_qualifier and given.table_qualifier.lower() != database.name.lower():
        raise error(15250)
    kinds = [kind for kind in ("table", "view") if given.table_type is None or f"'{kind}'" in given.table_type.lower()]
    return [(*_path(item), kind.upper(), None) for kind in kinds
            for item in _matching(database, [kind], given.table_owner, given.table_name, given.fusepattern)]


def _type_description(described, nullable, default, ordinal):
    """The columns from DATA_TYPE to IS_NULLABLE."""
    return (*described[:6], int(nullable), None, default, described.sql_type, described.subcode, described.octets,
            ordinal,
            "YES" if nullable else "NO")


def _column_type(column, tds_version, odbc_version):
    described = odbc_type(column.type, column.nullable, tds_version, odbc_version)
    if not column.identity:
        return described
    return described._replace(name=described.name + "()" * (column.type.family == "decimal") + " identity")


def _type_origin(database, sql_type, tds_version):
    """The columns on CLR types and XML schemas."""
    origin = (database.name, "sys", None) if sql_type.family == "clr" else (None,) * 3
    return (*origin, None, None, None) if tds_version >= TDS_72 else ()


def _columns(tds_version, database, given):
    use_pattern = getattr(given, "fusepattern", True)
    for table in _matching(database, ["table", "view"], given.table_owner, given.table_name, use_pattern):
        for ordinal, column in enumerate(table.columns, 1):
            if _matches(database, column.name, given.column_name, use_pattern):
                described = _column_type(column, tds_version, given.odbcver)
                properties = (0, 0, 0, int(bool(column.identity))) if tds_version == TDS_74 else ()
                yield (*_path(table), column.name,
                       *_type_description(described, column.nullable, default_text(column), ordinal), *properties,
                       *_type_origin(database, column.type, tds_version), described.legacy_code)


def _primary_keys(database, given):
    for table in _named_table(database, given.table_owner, given.table_name):
        for sequence, position in enumerate(table.primary_key.columns if table.primary_key else (), 1):
            yield *_path(table), table.columns[position].name, sequence, table.primary_key.name


def _foreign_keys(database, given):
    if given.pktable_name is None and given.fktable_name is None:
        raise error(15252)
    rows = []
    parents = _matching(database, ["table"], given.pktable_owner, given.pktable_name, use_pattern=False)
    for child in _matching(database, ["table"], given.fktable_owner, given.fktable_name, use_pattern=False):
        for key in (reference for reference in child.references if reference.table in parents):
            for sequence, (target, source) in enumerate(zip(key.index.columns, key.columns), 1):
                rows.append((*_path(key.table), key.table.columns[target].name, *_path(child),
                             child.columns[source].name,
                             sequence, _NO_ACTION, _CASCADE if key.cascades else _NO_ACTION, key.name, key.index.name,
                             _NOT_DEFERRABLE))
    return sorted(rows, key=lambda row: (row[:3] if given.pktable_name is None else row[4:7], row[8]))


def _special_columns(database, given):
    for table in _named_table(database, given.table_owner, given.table_name):
        if given.col_type == "V":
            scope, columns = None, [column for column in table.columns if column.type.name == "timestamp"]
        else:
            scope, columns = int(given.scope != "C"), [table.columns[table.position(name)]
                                                       for name in table.key_names()]
        if given.nullable == "U" or not any(column.nullable for column in columns):
            for column in columns:
                yield scope, column.name, *_column_type(column, TDS_71, given.odbcver)[:5], _ORDINARY_COLUMN


def _statistics(database, given):
    for table in _named_table(database, given.table_owner, given.table_name):
        count = len(table.stored_rows(given.session))
        yield *_path(table), None, None, None, _TABLE_STATISTIC, None, None, None, count, 1, None
        for index in sorted(table.indexes,
                            key=lambda index: (not index.unique, not index.clustered, index.name.lower())):
            if _matches(database, index.name, given.index_name) and (index.unique or given.is_unique != "Y"):
                kind, size = (_CLUSTERED_INDEX, (count, 1)) if index.clustered else (_OTHER_INDEX, (None, None))
                for sequence, (position, descending) in enumerate(zip(index.columns, index.descending), 1):
                    yield (*_path(table), int(not index.unique), table.name, index.name, kind, sequence,
                           table.columns[position].name, "D" if descending else "A", *size, None)


def _table_privileges(database, given):
    for table in _matching(database, ["table", "view"], given.table_owner, given.table_name, given.fusepattern):
        for privilege in "DELETE", "INSERT", "REFERENCES", "SELECT", "UPDATE":
            yield *_path(table), "dbo", "dbo", privilege, "YES"


def _column_privileges(database, given):
    for table in _named_table(database, given.table_owner, given.table_name):
        for name in sorted((column.name for column in table.columns), key=str.lower):
            for privilege in ("INSERT", "REFERENCES", "SELECT", "UPDATE") * _matches(database, name, given.column_name):
                yield *_path(table), name, "dbo", "dbo", privilege, "YES"


def _procedures(database, schema, name, use_pattern):
    name, _, group = (None, "", "") if name is None else name.partition(";")
    return _matching(database, ["procedure"], schema, name, use_pattern) if like("1", group or "%") else []


def _stored_procedures(database, given):
    for procedure in _procedures(database, given.sp_owner, given.sp_name, given.fusepattern):
        yield database.name, procedure.schema, procedure.name + ";1", *(_UNKNOWN_COUNT,) * 3, None, _FUNCTION


def _procedure_columns(tds_version, database, given):
    for procedure in _procedures(database, given.procedure_owner, given.procedure_name, given.fusepattern):
        members = [("@RETURN_VALUE", types.INT, _RETURN_VALUE)] + [
            (each.name, each.type, _INPUT_OUTPUT if each.output else _INPUT) for each in procedure.parameters]
        for ordinal, (name, sql_type, role) in enumerate(members):
            if _matches(database, name, given.column_name, given.fusepattern):
                nullable = role != _RETURN_VALUE
                described = odbc_type(sql_type, nullable, tds_version, given.odbcver)
                yield (database.name, procedure.schema, procedure.name + ";1", name, role,
                       *_type_description(described, nullable, None, ordinal),
                       *_type_origin(database, sql_type, tds_version), described.legacy_code)


_PATTERN = "nvarchar(384) = NULL"
_ODBC_VERSION, _USE_PATTERN = "@ODBCVer int = 2", "@fUsePattern bit = 1"
_TABLE_NAME = "@table_name sysname, @table_owner sysname = NULL, @table_qualifier sysname = NULL"
_TABLE_PATTERN = f"@table_name nvarchar(384), @table_owner {_PATTERN}, @table_qualifier sysname = NULL"
_COLUMN_PATTERN = f"{_TABLE_PATTERN}, @column_name {_PATTERN}"
_PARAMETER_PATTERN = (f"@procedure_name nvarchar(390) = '%', @procedure_owner {_PATTERN}, "
                      f"@procedure_qualifier sysname = NULL, @column_name {_PATTERN}, {_ODBC_VERSION}, {_USE_PATTERN}")

_TABLE = "TABLE_QUALIFIER sysname, TABLE_OWNER sysname, TABLE_NAME sysname"
_PROCEDURE = "PROCEDURE_QUALIFIER sysname, PROCEDURE_OWNER sysname, PROCEDURE_NAME nvarchar(134)"
_SIZE = "DATA_TYPE smallint, TYPE_NAME sysname, PRECISION int, LENGTH int, SCALE smallint"
_TYPE = (f"{_SIZE}, RADIX smallint, NULLABLE smallint, REMARKS varchar(254), COLUMN_DEF nvarchar(4000), SQL_DATA_TYPE "
         "smallint, SQL_DATETIME_SUB smallint, CHAR_OCTET_LENGTH int, ORDINAL_POSITION int, IS_NULLABLE varchar(254)")
_COLUMN = f"{_TABLE}, COLUMN_NAME sysname, {_TYPE}"
_PARAMETER = f"{_PROCEDURE}, COLUMN_NAME sysname, COLUMN_TYPE smallint, {_TYPE}"
_PROPERTIES = "SS_IS_SPARSE smallint, SS_IS_COLUMN_SET smallint, SS_IS_COMPUTED smallint, SS_IS_IDENTITY smallint"
_ORIGIN = ("SS_UDT_CATALOG_NAME sysname, SS_UDT_SCHEMA_NAME sysname, SS_UDT_ASSEMBLY_TYPE_NAME nvarchar(4000), "
           "SS_XML_SCHEMACOLLECTION_CATALOG_NAME sysname, SS_XML_SCHEMACOLLECTION_SCHEMA_NAME sysname, "
           "SS_XML_SCHEMACOLLECTION_NAME sysname")
_LEGACY = "SS_DATA_TYPE tinyint"
_GRANT = "GRANTOR sysname, GRANTEE sysname, PRIVILEGE varchar(32), IS_GRANTABLE varchar(3)"

# Name: parameters, columns of the result, rows.
PROCEDURES = {
    "sp_tables": (f"@table_name {_PATTERN}, @table_owner {_PATTERN}, @table_qualifier sysname = NULL, "
                  f"@table_type varchar(100) = NULL, {_USE_PATTERN}",
                  f"{_TABLE}, TABLE_TYPE varchar(32), REMARKS varchar(254)", _tables),
    "sp_columns": (f"{_COLUMN_PATTERN}, {_ODBC_VERSION}", f"{_COLUMN}, {_LEGACY}", partial(_columns, TDS_71)),
    "sp_columns_90": (f"{_COLUMN_PATTERN}, {_ODBC_VERSION}, {_USE_PATTERN}", f"{_COLUMN}, {_ORIGIN}, {_LEGACY}",
                      partial(_columns, TDS_72)),
    "sp_columns_100": (f"{_COLUMN_PATTERN}, @NameScope int = 0, {_ODBC_VERSION}, {_USE_PATTERN}",
                       f"{_COLUMN}, {_PROPERTIES}, {_ORIGIN}, {_LEGACY}", partial(_columns, TDS_74)),
    "sp_pkeys": (_TABLE_NAME, f"{_TABLE}, COLUMN_NAME sysname, KEY_SEQ smallint, PK_NAME sysname", _primary_keys),
    "sp_fkeys": (", ".join(f"@{side}table_{part} sysname = NULL" for side in ("pk", "fk")
                           for part in ("name", "owner", "qualifier")),
                 ", ".join(f"{side}{name} sysname" for side in ("PK", "FK")
                           for name in ("TABLE_QUALIFIER", "TABLE_OWNER", "TABLE_NAME", "COLUMN_NAME"))
                 + ", KEY_SEQ smallint, UPDATE_RULE smallint, DELETE_RULE smallint, FK_NAME sysname, PK_NAME sysname, "
                   "DEFERRABILITY smallint", _foreign_keys),
    "sp_special_columns": (f"{_TABLE_NAME}, @col_type char(1) = 'R', @scope char(1) = 'T', @nullable char(1) = 'U', "
                           f"{_ODBC_VERSION}", f"SCOPE smallint, COLUMN_NAME sysname, {_SIZE}, PSEUDO_COLUMN smallint",
                           _special_columns),
    "sp_statistics": (f"{_TABLE_NAME}, @index_name sysname = '%', @is_unique char(1) = 'N', @accuracy char(1) = 'Q'",
                      f"{_TABLE}, NON_UNIQUE smallint, INDEX_QUALIFIER sysname, INDEX_NAME sysname, TYPE smallint, "
                      "SEQ_IN_INDEX smallint, COLUMN_NAME sysname, COLLATION char(1), CARDINALITY int, PAGES int, "
                      "FILTER_CONDITION varchar(128)", _statistics),
    "sp_table_privileges": (f"{_TABLE_PATTERN}, {_USE_PATTERN}", f"{_TABLE}, {_GRANT}", _table_privileges),
    "sp_column_privileges": (f"{_TABLE_NAME}, @column_name {_PATTERN}", f"{_TABLE}, COLUMN_NAME sysname, {_GRANT}",
                             _column_privileges),
    "sp_stored_procedures": (f"@sp_name nvarchar(390) = NULL, @sp_owner {_PATTERN}, @sp_qualifier sysname = NULL, "
                             f"{_USE_PATTERN}",
                             f"{_PROCEDURE}, NUM_INPUT_PARAMS int, NUM_OUTPUT_PARAMS int, NUM_RESULT_SETS int, "
                             "REMARKS varchar(254), PROCEDURE_TYPE smallint", _stored_procedures),
    "sp_sproc_columns": (_PARAMETER_PATTERN, f"{_PARAMETER}, {_LEGACY}", partial(_procedure_columns, TDS_71)),
    "sp_sproc_columns_90": (_PARAMETER_PATTERN, f"{_PARAMETER}, {_ORIGIN}, {_LEGACY}",
                            partial(_procedure_columns, TDS_72)),
    "sp_sproc_columns_100": (_PARAMETER_PATTERN, f"{_PARAMETER}, {_ORIGIN}, {_LEGACY}",
                             partial(_procedure_columns, TDS_74)),
}
