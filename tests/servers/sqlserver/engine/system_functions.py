"""The functions that ask about the session or the catalog: result type, argument types, and the function itself."""

from decimal import Decimal

from ..syntax.lexer import split_name
from ..values.types import INT, MAX, NVARCHAR_MAX, SMALLINT, SYSNAME, SYSTEM_TYPE_IDS, VARIANT, SqlType, Variant
from ..wire.tokens import SERVER_NAME
from ..wire.type_codes import type_code

OBJECT_TYPES = {"table": "U", "view": "V", "procedure": "P", "synonym": "SN", "trigger": "TR"}
_IDENTITY = SqlType("numeric", precision=38)
_MESSAGE = SqlType("nvarchar", 4000)
_TYPE_NAMES = {number: name for name, number in reversed(SYSTEM_TYPE_IDS.items()) if name != "null"}
_OPTION_BITS = {"IMPLICIT_TRANSACTIONS": 2, "CURSOR_CLOSE_ON_COMMIT": 4, "ANSI_WARNINGS": 8, "ANSI_PADDING": 16,
                "ANSI_NULLS": 32, "QUOTED_IDENTIFIER": 256, "NOCOUNT": 512, "CONCAT_NULL_YIELDS_NULL": 4096,
                "XACT_ABORT": 16384}


def _variant(value):
    return None if value is None else Variant(SYSNAME if isinstance(value, str) else INT, value)


def _server_property(session, name):
    settings = session.instance.settings
    return _variant({"engineedition": settings.edition, "productversion": settings.version + ".0",
                     "servername": SERVER_NAME, "collation": settings.collation}.get(name.lower()))


def _variant_property(_session, variant, name):
    held = variant.type
    return _variant({"basetype": held.name, "precision": held.precision, "scale": held.scale,
                     "maxlength": held.byte_length}.get(name.lower()))


def _object(session, object_id):
    return next((item for item in session.database.objects.values() if item.id == object_id), None)


def _object_id(session, name, object_type=None):
    found = (parts := split_name(name)) and session.find(parts, follow_synonym=False)
    return found.id if found and (object_type or "").strip().upper() in ("", OBJECT_TYPES[found.kind]) else None


def _object_property(session, object_id, name):
    if not (found := _object(session, object_id)):
        return None
    answers = {"istable": found.kind == "table", "isview": found.kind == "view",
               "isprocedure": found.kind == "procedure"}
    if found.kind == "trigger":
        answers.update(execisinserttrigger="INSERT" in found.events, execisinsteadoftrigger=found.instead,
                       execistriggerdisabled=False)
    return int(answers[name.lower()]) if name.lower() in answers else None


def _column_property(session, object_id, column_name, name):
    found = _object(session, object_id)
    members = getattr(found, "columns", None) or getattr(found, "parameters", ())
    member = next((member for member in members if member.name.lower() == column_name.lower()), None)
    if not member:
        return None
    octets = 2**31 - 1 - member.type.is_unicode if member.type.is_legacy_long else member.type.byte_length
    return {"octetmaxlen": octets if member.type.family in ("text", "binary", "xml") else None,
            "isidentity": int(bool(getattr(member, "identity", None)))}.get(name.lower())


def _catalog_type(type_id, precision=0, scale=0):
    return SqlType(_TYPE_NAMES[type_id], precision=precision, scale=scale)


def _odbc_precision(_session, type_id, length, precision):
    sql_type = _catalog_type(type_id)
    if sql_type.is_number or sql_type.family == "temporal":
        return precision
    return 0 if length == MAX else length // 2 if sql_type.is_unicode else length


def _odbc_scale(_session, type_id, scale):
    return scale if _catalog_type(type_id).family in ("integer", "decimal", "money", "temporal") else None


def _schema_name(session, number=1):
    return dict(enumerate(session.database.schemas, 1)).get(number)


def _schema_id(session, name="dbo"):
    return {schema.lower(): number for number, schema in enumerate(session.database.schemas, 1)}.get(name.lower())


def _caught(result_type, attribute):
    return result_type, (), lambda session: getattr(session.caught, attribute, None)


def _identity(value):
    return None if value is None else Decimal(value)


SYSTEM_FUNCTIONS = {
    "@@ROWCOUNT": (INT, (), lambda session: session.row_count),
    "@@ERROR": (INT, (), lambda session: session.error_number),
    "@@TRANCOUNT": (INT, (), lambda session: session.transaction.depth),
    "@@SPID": (SMALLINT, (), lambda session: session.id),
    "@@OPTIONS": (INT, (), lambda session: sum(bit for name, bit in _OPTION_BITS.items() if session.options[name])),
    "@@IDENTITY": (_IDENTITY, (), lambda session: _identity(session.identity)),
    "SCOPE_IDENTITY": (_IDENTITY, (), lambda session: _identity(session.frame.identity)),
    "@@SERVERNAME": (SYSNAME, (), lambda _: SERVER_NAME),
    "@@VERSION": (_MESSAGE, (), lambda session: f"Stand-in for SQL Server {session.instance.settings.version}"),
    "DB_NAME": (SYSNAME, (), lambda session: session.database.name),
    "APP_NAME": (SYSNAME, (), lambda session: session.login_fields.get("application")),
    "HOST_NAME": (SYSNAME, (), lambda session: session.login_fields.get("host")),
    **dict.fromkeys(("USER", "CURRENT_USER", "SESSION_USER"), (SYSNAME, (), lambda _: "dbo")),
    "USER_NAME": (SYSNAME, (INT,), _schema_name),
    **dict.fromkeys(("SUSER_NAME", "SUSER_SNAME", "SYSTEM_USER"), (SYSNAME, (), lambda session: session.user)),
    "ERROR_NUMBER": _caught(INT, "number"),
    "ERROR_SEVERITY": _caught(INT, "severity"),
    "ERROR_STATE": _caught(INT, "state"),
    "ERROR_MESSAGE": _caught(_MESSAGE, "text"),
    "SERVERPROPERTY": (VARIANT, (SYSNAME,), _server_property),
    "SQL_VARIANT_PROPERTY": (VARIANT, (VARIANT, SYSNAME), _variant_property),
    "SCHEMA_NAME": (SYSNAME, (INT,), _schema_name),
    "SCHEMA_ID": (INT, (SYSNAME,), _schema_id),
    "OBJECT_ID": (INT, (NVARCHAR_MAX, SYSNAME), _object_id),
    "OBJECT_NAME": (SYSNAME, (INT,), lambda session, number: getattr(_object(session, number), "name", None)),
    "OBJECTPROPERTY": (INT, (INT, SYSNAME), _object_property),
    "COLUMNPROPERTY": (INT, (INT, SYSNAME, SYSNAME), _column_property),
    "TYPE_NAME": (SYSNAME, (INT,), lambda _, number: _TYPE_NAMES.get(number)),
    "ODBCPREC": (INT, (INT, INT, INT), _odbc_precision),
    "ODBCSCALE": (INT, (INT, INT), _odbc_scale),
    "XTYPETOTDS": (INT, (INT, INT), lambda _, number, nullable: type_code(_catalog_type(number), nullable)),
}
