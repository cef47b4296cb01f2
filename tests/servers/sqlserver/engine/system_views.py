"""The catalog views. Each is its layout and a function from a database to its rows."""

import functools

from ..syntax.statements import StatementParser
from ..values.columns import Column
from ..values.types import CLR_TYPES, SYSTEM_TYPE_IDS, declared_type
from .system_functions import OBJECT_TYPES

_TEXT_POINTER_BYTES = 16
_FIRST_CLR_TYPE_ID, _SYSNAME_TYPE_ID, _SYS_SCHEMA_ID = 128, 256, 4
_LONGEST = {"char": 8000, "varchar": 8000, "binary": 8000, "varbinary": 8000, "nchar": 4000, "nvarchar": 4000}


@functools.cache
def columns_of(layout):
    """The columns that are declared by a text such as 'a int NOT NULL, b sysname'."""
    definitions = StatementParser(f"({layout})").table_definition([]).columns
    return [Column(column.name, column.type, column.nullable is not False) for column in definitions]


def max_length(sql_type):
    return _TEXT_POINTER_BYTES if sql_type.is_legacy_long else sql_type.byte_length


def default_text(column):
    return column.default and f"({column.default.text})"


def system_view(name, session):
    """The columns and the function for the rows, or None."""
    database_name, schema, view = ["", "", *(part.lower() for part in name)][-3:]
    database = session.database_named(database_name)
    found = _VIEWS.get(f"{schema}.{view}") or schema in ("", "dbo", "sys") and _VIEWS.get(view)
    if not database or not found:
        return None
    layout, rows = found
    return columns_of(layout), lambda: list(rows(database))


def _objects(*kinds):
    def rows(database):
        for item in database.of_kind(*kinds):
            yield (item.name, item.id, database.schemas.index(item.schema) + 1,
                   item.table.id if item.kind == "trigger" else 0, OBJECT_TYPES[item.kind].ljust(2))

    return rows


def _synonyms(database):
    for row, synonym in zip(_objects("synonym")(database), database.of_kind("synonym")):
        yield *row, ".".join(part and f"[{part.replace(']', ']]')}]" for part in synonym.target)


def _schemas(database):
    return [(name, number) for number, name in enumerate(database.schemas, 1)]


def _user_type_id(name):
    return _FIRST_CLR_TYPE_ID + list(CLR_TYPES).index(name) if name in CLR_TYPES else SYSTEM_TYPE_IDS[name]


def _type_cells(sql_type):
    return (SYSTEM_TYPE_IDS[sql_type.name], _user_type_id(sql_type.name), max_length(sql_type), sql_type.precision,
            sql_type.scale)


def _types(_database):
    for name in SYSTEM_TYPE_IDS.keys() - {"null"}:
        sql_type = declared_type(name, default_length=_LONGEST.get(name))
        yield name, *_type_cells(sql_type), _SYS_SCHEMA_ID, int(name != "timestamp"), 0, int(name in CLR_TYPES)
    yield "sysname", SYSTEM_TYPE_IDS["nvarchar"], _SYSNAME_TYPE_ID, 256, 0, 0, _SYS_SCHEMA_ID, 0, 0, 0


def _parameters(database):
    for procedure in database.of_kind("procedure"):
        for number, parameter in enumerate(procedure.parameters, 1):
            yield procedure.id, parameter.name, number, *_type_cells(parameter.type), int(parameter.output), 1


def _columns(database):
    for table in database.of_kind("table", "view"):
        for number, column in enumerate(table.columns, 1):
            yield (table.id, column.name, number, *_type_cells(column.type), int(column.nullable),
                   int(bool(column.identity)))


def _standard_tables(database):
    for table in database.of_kind("table", "view"):
        yield database.name, table.schema, table.name, "VIEW" if table.kind == "view" else "BASE TABLE"


def _standard_columns(database):
    for table in database.of_kind("table", "view"):
        for number, column in enumerate(table.columns, 1):
            length = column.type.length if column.type.family in ("text", "binary") else None
            yield (database.name, table.schema, table.name, column.name, number, default_text(column),
                   "YES" if column.nullable else "NO", column.type.name, length)


_OBJECT = "name sysname, object_id int, schema_id int, parent_object_id int, type char(2)"
_TYPE = "system_type_id tinyint, user_type_id int, max_length smallint, precision tinyint, scale tinyint"
_PARAMETER = f"object_id int, name sysname, parameter_id int, {_TYPE}, is_output bit, is_nullable bit"
_TABLE = "TABLE_CATALOG sysname, TABLE_SCHEMA sysname, TABLE_NAME sysname"

_VIEWS = {
    **dict.fromkeys(("sys.objects", "sys.all_objects"), (_OBJECT, _objects(*OBJECT_TYPES))),
    "sys.tables": (_OBJECT, _objects("table")),
    "sys.views": (_OBJECT, _objects("view")),
    "sys.procedures": (_OBJECT, _objects("procedure")),
    "sys.synonyms": (f"{_OBJECT}, base_object_name nvarchar(1035)", _synonyms),
    "sys.schemas": ("name sysname, schema_id int", _schemas),
    "sys.types": (f"name sysname, {_TYPE}, schema_id int, is_nullable bit, is_user_defined bit, is_assembly_type bit",
                  _types),
    **dict.fromkeys(("sys.parameters", "sys.all_parameters"), (_PARAMETER, _parameters)),
    "sys.columns": (f"object_id int, name sysname, column_id int, {_TYPE}, is_nullable bit, is_identity bit", _columns),
    "sys.numbered_procedures": ("object_id int, procedure_number smallint", lambda _: ()),
    "sys.numbered_procedure_parameters": (
        f"object_id int, procedure_number smallint, name sysname, parameter_id int, {_TYPE}, is_output bit",
                                          lambda _: ()),
    "sysobjects": ("name sysname, id int, uid smallint, parent_obj int, type char(2)", _objects(*OBJECT_TYPES)),
    "sysusers": ("name sysname, uid smallint", _schemas),
    "information_schema.tables": (f"{_TABLE}, TABLE_TYPE varchar(10)", _standard_tables),
    "information_schema.columns": (
        f"{_TABLE}, COLUMN_NAME sysname, ORDINAL_POSITION int, COLUMN_DEFAULT nvarchar(4000), IS_NULLABLE varchar(3), "
        "DATA_TYPE sysname, CHARACTER_MAXIMUM_LENGTH int", _standard_columns),
}
