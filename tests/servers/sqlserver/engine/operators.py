"""Arithmetic, comparison and LIKE on compiled expressions."""

import functools
import operator
import re
from decimal import ROUND_DOWN, Decimal

from ..errors import error
from ..values import temporal, types
from ..values.conversion import converter, sort_key
from ..values.types import MAX, MAX_PRECISION, SqlType, common_type
from .scope import Expression

_COMPARISONS = {"=": operator.eq, "<>": operator.ne, "!=": operator.ne, "<": operator.lt, ">": operator.gt,
                "<=": operator.le, ">=": operator.ge}
_ARITHMETIC = {"+": operator.add, "-": operator.sub, "*": operator.mul, "/": operator.truediv, "%": operator.mod,
               "&": operator.and_, "|": operator.or_, "^": operator.xor}
_MIN_REDUCED_SCALE = 6


def strict(result_type, function, *operands):
    """Is NULL when any operand is."""
    evaluators = [operand.evaluate for operand in operands]

    def evaluate(row):
        values = [evaluator(row) for evaluator in evaluators]
        return None if None in values else function(*values)

    return Expression(result_type, evaluate)


def comparison_keys(left_type, right_type, collation=None):
    """For each of the two types, a function that brings its values into a form in which they compare."""
    if any(side.is_legacy_long or side.family == "xml" for side in (left_type, right_type)):
        raise error(402, left_type.name, right_type.name, "equal to")
    common = common_type(left_type, right_type)
    if collation:
        common = common.collated(collation)

    def key_function(side):
        if side.family == common.family != "temporal" or side.is_number and common.family == "decimal":
            return lambda value: sort_key(value, common)
        convert = converter(side, common)
        return lambda value: sort_key(convert(value), common)

    return key_function(left_type), key_function(right_type)


def comparison(symbol, left, right, ansi_nulls=True):
    collation = next((side.type.collation for side in (left, right) if side.column), None)
    left_key, right_key = comparison_keys(left.type, right.type, collation)
    test = _COMPARISONS[symbol]
    if not ansi_nulls and symbol in ("=", "<>", "!="):
        return Expression(None, lambda row: test(left_key(left.evaluate(row)), right_key(right.evaluate(row))))
    return strict(None, lambda a, b: test(left_key(a), right_key(b)), left, right)


def arithmetic(symbol, left, right, null_absorbs=True):
    common = common_type(left.type, right.type)
    if common.family in ("text", "binary") and symbol == "+" and not common.is_legacy_long:
        return concatenation([left, right], null_absorbs)
    if common.name in ("datetime", "smalldatetime") and symbol in "+-":
        return strict(common, lambda a,
                      b: temporal.fit(_ARITHMETIC[symbol](a, b - temporal.EPOCH_1900), 0, common, "int"),
                      left.converted(common), right.converted(common))
    if common.family == "null":
        common = types.INT
    if not common.is_number or symbol in "&|^" and common.family not in ("integer", "bit"):
        raise error(8117, common.name, symbol)
    if common.family == "decimal":
        left, right = (side if side.type.is_number else side.converted(common) for side in (left, right))
        common = _decimal_result(symbol, common.name, left.type, right.type)
    else:
        left, right = left.converted(common), right.converted(common)
    narrow = converter(SqlType("decimal"), common)
    return strict(common, lambda a, b: narrow(_calculate(symbol, a, b, common)), left, right)


def _calculate(symbol, left, right, result_type):
    if symbol not in "/%":
        return _ARITHMETIC[symbol](left, right)
    if right == 0:
        raise error(8134)
    if result_type.family == "float":
        return _ARITHMETIC[symbol](left, right)
    exact = _ARITHMETIC[symbol](Decimal(left), Decimal(right))
    return exact.quantize(Decimal(1).scaleb(-result_type.scale), ROUND_DOWN)


def _decimal_result(symbol, name, left, right):
    if symbol == "*":
        precision, scale = left.precision + right.precision + 1, left.scale + right.scale
    elif symbol == "/":
        scale = max(_MIN_REDUCED_SCALE, left.scale + right.precision + 1)
        precision = left.precision - left.scale + right.scale + scale
    else:
        scale, whole = max(left.scale, right.scale), max(left.precision - left.scale, right.precision - right.scale)
        return SqlType(name, precision=min(whole + scale + 1, MAX_PRECISION), scale=min(scale, MAX_PRECISION - whole))
    if precision > MAX_PRECISION:
        scale = max(scale - (precision - MAX_PRECISION), min(scale, _MIN_REDUCED_SCALE))
    return SqlType(name, precision=min(precision, MAX_PRECISION), scale=scale)


def concatenation(operands, null_absorbs):
    common = functools.reduce(common_type, (operand.type for operand in operands))
    name = "varbinary" if common.family == "binary" else "nvarchar" if common.is_unicode else "varchar"
    lengths = [operand.type.length for operand in operands]
    result = types.varying(name, MAX if MAX in lengths else min(sum(lengths), 4000 if common.is_unicode else 8000),
                           common.collation)
    empty, fit = b"" if name == "varbinary" else "", converter(SqlType(name), result)
    if null_absorbs:
        return strict(result, lambda *values: fit(empty.join(values)), *operands)
    return Expression(result, lambda row: fit(empty.join(operand.evaluate(row) or empty for operand in operands)))


@functools.lru_cache(maxsize=256)
def _like_pattern(pattern, escape, ignore_case):
    pieces = []
    escaped = re.escape(escape) + ".|" if escape else ""
    for piece in re.findall(escaped + r"\[[^]]*]|.", pattern, re.DOTALL):
        if escape and len(piece) == 2 and piece[0] == escape:
            pieces.append(re.escape(piece[1]))
        elif piece in ("[", "[]"):
            pieces.append("(?!)")
        elif len(piece) > 1:
            is_negated = piece[1] == "^" and len(piece) > 3
            pieces.append("[" + "^" * is_negated + re.escape(piece[1 + is_negated:-1]).replace(r"\-", "-") + "]")
        else:
            pieces.append({"%": ".*", "_": "."}.get(piece) or re.escape(piece))
    return re.compile("".join(pieces) + " *", re.DOTALL | re.IGNORECASE * ignore_case)


def like(text, pattern, escape="", ignore_case=True):
    return bool(_like_pattern(pattern, escape, ignore_case).fullmatch(text))
