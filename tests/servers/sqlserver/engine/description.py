"""sp_describe_first_result_set."""

from ..errors import SqlError, error
from ..syntax.statements import parse_batch, parse_parameters
from ..values.types import SYSTEM_TYPE_IDS
from ..wire.fields import TDS_74
from ..wire.type_codes import type_code
from ..wire.value_writer import declared_length, type_for_version
from .invocation import unbound_variables
from .queries import compile_query
from .scope import Scope
from .statements import declare_variables, first_select, flattened, gives_result
from .system_views import columns_of, max_length

_LAYOUT = """is_hidden bit, column_ordinal int, name sysname, is_nullable bit, system_type_id int,
    system_type_name nvarchar(256), max_length smallint, precision tinyint, scale tinyint, collation_name sysname,
    user_type_id int, user_type_database sysname, user_type_schema sysname, user_type_name sysname,
    assembly_qualified_type_name nvarchar(4000), xml_collection_id int, xml_collection_database sysname,
    xml_collection_schema sysname, xml_collection_name sysname, is_xml_document bit, is_case_sensitive bit,
    is_fixed_length_clr_type bit, source_server sysname, source_database sysname, source_schema sysname,
    source_table sysname, source_column sysname, is_identity_column bit, is_part_of_unique_key bit, is_updateable bit,
    is_computed_column bit, is_sparse_column_set bit, ordinal_in_order_by_list smallint, order_by_is_descending bit,
    order_by_list_length smallint, tds_type_id int, tds_length int, tds_collation_id int,
    tds_collation_sort_id tinyint"""
_XML_TDS_LENGTH = 8100


def _first_columns(session, statements):
    declare_variables(session, statements)
    for node in flattened(statements):
        if gives_result(node):
            columns = compile_query(node, Scope(session)).columns
            items = [item.value for item in first_select(node).items if item.kind == "item"]
            if any(item.kind == "variable" and item.name.lower() not in session.frame.variables for item in items):
                raise error(11521, node.text)
            return columns
        if node.kind == "execute":
            procedure = session.find(node.name)
            if not procedure or procedure.kind != "procedure":
                raise error(2812, ".".join(node.name))
            with session.nested(procedure.name, unbound_variables(procedure.parameters)):
                if columns := _first_columns(session, procedure.body):
                    return columns
    return []


def _row(ordinal, column):
    sql_type = type_for_version(column.type, TDS_74)
    collation = sql_type.collation
    return {"is_hidden": 0, "column_ordinal": ordinal, "name": column.name or None, "is_nullable": int(column.nullable),
            "system_type_id": SYSTEM_TYPE_IDS[sql_type.name], "system_type_name": str(sql_type),
            "max_length": max_length(sql_type), "precision": sql_type.precision, "scale": sql_type.scale,
            "collation_name": collation and collation.name, "is_xml_document": 0,
            "is_case_sensitive": int(bool(collation) and not collation.ignores_case), "is_fixed_length_clr_type": 0,
            "is_identity_column": int(bool(column.identity)), "is_computed_column": int(not column.table),
            "is_updateable": int(bool(column.table) and not column.identity and sql_type.name != "timestamp"),
            "is_sparse_column_set": 0, "tds_type_id": type_code(sql_type, column.nullable),
            "tds_length": _XML_TDS_LENGTH if sql_type.family == "xml" else declared_length(sql_type),
            "tds_collation_id": collation and collation.info, "tds_collation_sort_id": collation and collation.sort_id}


def _describe_first_result_set(session, arguments):
    text = arguments.text("@tsql")
    declarations = arguments.text("@params") if arguments.has_more else ""
    try:
        parameters = parse_parameters(declarations)
        # As for sp_executesql, every variable of the text must be declared, by @params or in the text itself.
        names = [parameter.name.lower() for parameter in parameters]
        with session.nested(variables=unbound_variables(parameters)):
            session.options["FMTONLY"] = True
            described = _first_columns(session, parse_batch(text, session.options["QUOTED_IDENTIFIER"], names))
    except SqlError as fault:
        if fault.number == 11521:
            raise
        session.report(fault)
        raise error(11501) from None
    layout, rows = columns_of(_LAYOUT), (_row(*numbered) for numbered in enumerate(described, 1))
    with session.nested():
        session.send_result(layout, (tuple(row.get(column.name) for column in layout) for row in rows))
    return arguments.outcome()


PROCEDURES = {"sp_describe_first_result_set": _describe_first_result_set}
