"""Compiles expressions and conditions. A node of the kind x is compiled by the function that is listed under x."""

import functools

from ..errors import error
from ..values import types
from ..values.conversion import converter, sort_key
from ..values.types import MAX_PRECISION, SqlType, common_type
from . import functions, operators, queries
from .operators import strict
from .scope import Expression, Scope, constant


def compile_value(node, scope):
    expression = _COMPILERS[node.kind](node, scope)
    if expression.type is None:
        raise error(102, getattr(node, "operator", node.kind))
    return expression


def compile_condition(node, scope):
    """Gives the function of the joined row. Without a node, every row meets it."""
    if node is None:
        return lambda _: True
    expression = _COMPILERS[node.kind](node, scope)
    if expression.type is not None:
        raise error(4145, node.kind)
    return expression.evaluate


def evaluate(node, session, target):
    """The value, in the target type, of an expression that stands outside any query."""
    return compile_value(node, Scope(session)).converted(target).evaluate(())


def unify(expressions):
    """The same expressions in their common type."""
    common = functools.reduce(common_type, (expression.type for expression in expressions))
    return [expression.converted(common) for expression in expressions]


def _string(node, scope):
    collation = scope.session.database.collation
    if node.national:
        return constant(node.value, types.varying("nvarchar", len(types.utf16(node.value)) // 2, collation))
    data = collation.encode(node.value)
    return constant(collation.decode(data), types.varying("varchar", len(data), collation))


def _variable(node, scope):
    variable = scope.session.frame.variables.get(node.name.lower())
    if variable is None:  # Only a statement that is merely being described gets this far.
        return constant(None, types.NULL)
    return Expression(variable.type, lambda _: variable.value)


def _default(_node, _scope):
    raise error(156, "DEFAULT")


def _cast(node, scope):
    operand = compile_value(node.operand, scope)
    target = node.type.collated(operand.type.collation or scope.session.database.collation)
    return operand.converted(target, explicit=True, style=node.style)._replace(nullable=True)


def _collate(node, scope):
    operand = compile_value(node.operand, scope)
    return operand.converted(operand.type.collated(node.collation))


def _negation(node, scope):
    operand = compile_value(node.operand, scope)
    if not operand.type.is_number and operand.type is not types.NULL:
        raise error(8117, operand.type.name, "minus")
    result = types.SMALLINT if operand.type.name == "tinyint" else operand.type
    narrow = converter(SqlType("decimal"), result) if result.is_number else None
    return strict(result, lambda value: narrow(-value), operand)._replace(nullable=operand.nullable)


def _arithmetic(node, scope):
    return operators.arithmetic(node.operator, compile_value(node.left, scope), compile_value(node.right, scope),
                                scope.session.options["CONCAT_NULL_YIELDS_NULL"])


def _comparison(node, scope):
    ansi_nulls = scope.session.options["ANSI_NULLS"] or not {node.left.kind, node.right.kind} & {"literal", "variable"}
    return operators.comparison(node.operator, compile_value(node.left, scope), compile_value(node.right, scope),
                                ansi_nulls)


def _decide(outcomes, decisive):
    """OR of three-valued outcomes when `decisive` is True, AND when it is False."""
    result = not decisive
    for outcome in outcomes:
        if outcome is decisive:
            return decisive
        if outcome is None:
            result = None
    return result


def _logical(node, scope):
    sides = compile_condition(node.left, scope), compile_condition(node.right, scope)
    return Expression(None, lambda row: _decide((side(row) for side in sides), node.operator == "OR"))


def _not(node, scope):
    return strict(None, lambda outcome: not outcome, Expression(None, compile_condition(node.operand, scope)))


def _is_null(node, scope):
    operand = compile_value(node.operand, scope)
    return Expression(None, lambda row: operand.evaluate(row) is None)


def _like(node, scope):
    operands = [functions.as_text(compile_value(part, scope))
                for part in (node.operand, node.pattern, node.escape) if part]
    ignore_case = operands[0].type.collation.ignores_case
    return strict(None, functools.partial(operators.like, ignore_case=ignore_case), *operands)


def _in_list(node, scope):
    operand = compile_value(node.operand, scope)
    tests = [operators.comparison("=", operand, compile_value(item, scope)).evaluate for item in node.items]
    return Expression(None, lambda row: _decide((test(row) for test in tests), True))


def _subquery_rows(node, scope, single_column=True):
    """The type of the first column, and a function from the outer row to the rows."""
    query = queries.compile_query(node.query, scope)
    if single_column and len(query.columns) != 1:
        raise error(116)

    def rows(row):
        scope.row = row
        return list(query.rows())

    return query.columns[0].type, rows


def _in_query(node, scope):
    operand = compile_value(node.operand, scope)
    found_type, rows = _subquery_rows(node, scope)
    left_key, right_key = operators.comparison_keys(operand.type, found_type)

    def test(row):
        key = left_key(operand.evaluate(row))
        return _decide((key == right_key(value) if key and value is not None else None for value, in rows(row)), True)

    return Expression(None, test)


def _exists(node, scope):
    _, rows = _subquery_rows(node, scope, single_column=False)
    return Expression(None, lambda row: bool(rows(row)))


def _subquery(node, scope):
    found_type, rows = _subquery_rows(node, scope)

    def only_value(row):
        found = rows(row)
        if len(found) > 1:
            raise error(512)
        return found[0][0] if found else None

    return Expression(found_type, only_value)


def _case(node, scope):
    tests = [compile_condition(test, scope) for test, _ in node.branches] + [lambda _: True]
    results = unify([compile_value(value, scope) for value in (*(value for _, value in node.branches), node.otherwise)])
    return Expression(results[0].type,
                      lambda row: next(result for test, result in zip(tests, results) if test(row)).evaluate(row),
                      any(result.nullable for result in results))


def _call(node, scope):
    if node.name in ("COUNT", "COUNT_BIG", "SUM", "AVG", "MIN", "MAX"):
        return _aggregate(node, scope)
    arguments = [compile_value(argument, scope) for argument in node.arguments]
    if node.name == "COALESCE" and arguments:
        return functions.first_present(*unify(arguments))
    return functions.compile_call(node.name, arguments, scope.session)


def _aggregate(node, scope):
    if scope.aggregates is None:
        raise error(147)
    if len(node.arguments) != 1:
        raise error(174, node.name.lower())
    operand = compile_value(node.arguments[0], scope)
    result_type, combine = _combination(node.name, operand.type)

    def of_group(rows):
        values = [value for value in map(operand.evaluate, rows) if value is not None]
        if node.distinct:
            values = list({sort_key(value, operand.type): value for value in values}.values())
        return combine(values) if values or "COUNT" in node.name else None

    position = scope.width + len(scope.aggregates)
    scope.aggregates.append(of_group)
    return Expression(result_type, lambda row: row[position])


def _combination(name, operand_type):
    if "COUNT" in name:
        return types.INT if name == "COUNT" else types.BIGINT, len
    if name in ("MIN", "MAX"):
        return operand_type, functools.partial(min if name == "MIN" else max, key=lambda v: sort_key(v, operand_type))
    if not operand_type.is_number:
        raise error(8117, operand_type.name, name.lower())
    scale = max(operand_type.scale, 6 * (name == "AVG"))
    result = {"decimal": SqlType(operand_type.name, precision=MAX_PRECISION, scale=scale), "float": types.FLOAT,
              "money": SqlType("money")}.get(operand_type.family) or common_type(operand_type, types.INT)
    narrow = converter(SqlType("decimal"), result)
    return result, lambda values: narrow(sum(values) if name == "SUM" else functions.exact(sum(values)) / len(values))


_COMPILERS = {
    "literal": lambda node, _: constant(node.value, node.type), "column": lambda node, scope: scope.resolve(node.parts),
    "string": _string, "variable": _variable, "default": _default, "cast": _cast, "collate": _collate,
    "negation": _negation, "arithmetic": _arithmetic, "comparison": _comparison, "logical": _logical, "not": _not,
    "is_null": _is_null, "like": _like, "in_list": _in_list, "in_query": _in_query, "exists": _exists,
    "subquery": _subquery, "case": _case, "call": _call,
}
