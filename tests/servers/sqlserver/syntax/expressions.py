"""Parses expressions, conditions and type names."""

from decimal import Decimal

from ..errors import error
from ..values import types
from ..values.collations import collation_named
from ..values.types import MAX, MAX_PRECISION, SqlType
from .lexer import Node, Scanner

_COMPARISONS = ("=", "<>", "!=", "<", ">", "<=", ">=")
_NILADIC = ("CURRENT_TIMESTAMP", "CURRENT_USER", "SESSION_USER", "SYSTEM_USER", "USER")
_ESCAPE_TYPES = {"D": "datetime", "T": "datetime", "TS": "datetime", "GUID": "uniqueidentifier"}
_CAST_LENGTH = 30


def literal(value, sql_type):
    return Node("literal", value=value, type=sql_type)


def _number(text):
    if text.startswith("$"):
        return literal(Decimal(text[1:]).quantize(Decimal("0.0001")), SqlType("money"))
    if "e" in text.lower():
        return literal(float(text), types.FLOAT)
    if text.isdigit() and int(text) < 2**31:
        return literal(int(text), types.INT)
    whole, _, fraction = text.partition(".")
    precision = max(len(whole.lstrip("0")) + len(fraction), 1)
    if precision > MAX_PRECISION:
        raise error(1007, text)
    return literal(Decimal(text), SqlType("numeric", precision=precision, scale=len(fraction)))


class ExpressionParser(Scanner):
    """`variables` are the names in lower case that are declared so far; None admits any."""

    def __init__(self, text, quoted_identifiers=True, variables=()):
        super().__init__(text, quoted_identifiers)
        self.variables = None if variables is None else set(variables)

    def query(self):
        raise NotImplementedError

    def variable(self):
        name = self.expect_kind("variable")
        if self.variables is not None and name.lower() not in self.variables:
            raise error(137, name)
        return name

    def data_type(self, default_length=1):
        name = "float" if self.accept("DOUBLE", "PRECISION") else self.dotted_name()[-1].lower()
        sizes = self.tuple_of(lambda: MAX if self.accept("MAX") else self.integer()) if self.at("(") else ()
        return types.declared_type(name, sizes, default_length)

    def collation(self):
        return collation_named(self.identifier())

    def condition(self):
        return self._chain(self._conjunction, "logical", "OR")

    def expression(self):
        return self._chain(self._term, "arithmetic", "+", "-", "&", "|", "^")

    def _chain(self, operand, kind, *operators):
        left = operand()
        while operator := self.accept_any(*operators):
            left = Node(kind, operator=operator, left=left, right=operand())
        return left

    def _conjunction(self):
        return self._chain(self._predicate, "logical", "AND")

    def _predicate(self):
        if self.accept("NOT"):
            return Node("not", operand=self._predicate())
        if self.accept("EXISTS"):
            return Node("exists", query=self.in_parentheses(self.query))
        left = self.expression()
        if operator := self.accept_any(*_COMPARISONS):
            return Node("comparison", operator=operator, left=left, right=self.expression())
        if self.accept("IS"):
            negated, test = self.accept("NOT"), Node("is_null", operand=left)
            self.expect("NULL")
        else:
            negated = self.accept("NOT")
            if not negated and self.peek().key not in ("BETWEEN", "IN", "LIKE"):
                return left
            test = self._membership(left)
        return Node("not", operand=test) if negated else test

    def _membership(self, left):
        word = self.expect_any("BETWEEN", "IN", "LIKE")
        if word == "LIKE":
            pattern = self.expression()
            return Node("like", operand=left, pattern=pattern, escape=self._like_escape())
        if word == "BETWEEN":
            low = Node("comparison", operator=">=", left=left, right=self.expression())
            self.expect("AND")
            high = Node("comparison", operator="<=", left=left, right=self.expression())
            return Node("logical", operator="AND", left=low, right=high)
        if self.at("(", "SELECT"):
            return Node("in_query", operand=left, query=self.in_parentheses(self.query))
        return Node("in_list", operand=left, items=self.tuple_of(self.expression))

    def _like_escape(self):
        is_braced = self.accept("{", "ESCAPE")
        escape = self.expression() if is_braced or self.accept("ESCAPE") else None
        if is_braced:
            self.expect("}")
        return escape

    def _term(self):
        return self._chain(self._factor, "arithmetic", "*", "/", "%")

    def _factor(self):
        if sign := self.accept_any("-", "+"):
            operand = self._factor()
            return Node("negation", operand=operand) if sign == "-" else operand
        operand = self._primary()
        return Node("collate", operand=operand, collation=self.collation()) if self.accept("COLLATE") else operand

    def _primary(self):
        lexeme = self.peek()
        if lexeme.kind in ("number", "string", "national", "binary") or lexeme.key == "NULL":
            return self._literal(self.take())
        if lexeme.kind == "variable" and not lexeme.value.startswith("@@"):
            return Node("variable", name=self.variable())
        if lexeme.kind == "variable" or lexeme.key in _NILADIC:
            return Node("call", name=self.take().value.upper(), arguments=[], distinct=False)
        if self.at("(", "SELECT"):
            return Node("subquery", query=self.in_parentheses(self.query))
        if self.at("("):
            return self.in_parentheses(self.condition)
        if self.accept("{"):
            return self._escape()
        if self.accept("CASE"):
            return self._case()
        if self.peek(1).key == "(" and (self.at_identifier() or lexeme.key in ("LEFT", "RIGHT")):
            name = self.take().value.upper()
            return self.in_parentheses(lambda: self._call(name))
        return Node("column", parts=self.dotted_name())

    @staticmethod
    def _literal(lexeme):
        kind, text = lexeme.kind, lexeme.value
        if kind == "number":
            return _number(text)
        if kind == "binary":
            data = bytes.fromhex("0" * (len(text) % 2) + text[2:])
            return literal(data, types.varying("varbinary", len(data)))
        return literal(None, types.NULL) if kind == "word" else Node("string", value=text, national=kind == "national")

    def _escape(self):
        """The server itself understands ODBC's escapes for constants and functions."""
        word = self.expect_any("FN", *_ESCAPE_TYPES)
        node = self._primary()
        self.expect("}")
        return node if word == "FN" else Node("cast", operand=node, type=SqlType(_ESCAPE_TYPES[word]), style=None)

    def _case(self):
        subject = None if self.at("WHEN") else self.expression()
        branches = []
        while self.accept("WHEN"):
            test = Node("comparison", operator="=", left=subject,
                        right=self.expression()) if subject else self.condition()
            self.expect("THEN")
            branches.append((test, self.expression()))
        otherwise = self.expression() if self.accept("ELSE") else literal(None, types.NULL)
        self.expect("END")
        return Node("case", branches=branches, otherwise=otherwise)

    def _call(self, name):
        if name == "CAST":
            operand = self.expression()
            self.expect("AS")
            return Node("cast", operand=operand, type=self.data_type(_CAST_LENGTH), style=None)
        if name == "CONVERT":
            target = self.data_type(_CAST_LENGTH)
            self.expect(",")
            return Node("cast", operand=self.expression(), type=target, style=self.integer() if self.accept(",")
                        else None)
        if name in ("COUNT", "COUNT_BIG") and self.accept("*"):
            return Node("call", name=name, arguments=[literal(1, types.INT)], distinct=False)
        distinct = self.accept_any("DISTINCT", "ALL") == "DISTINCT"
        arguments = [] if self.at(")") else self.list_of(self.condition)
        if name in ("DATEPART", "DATENAME", "DATEADD", "DATEDIFF") and arguments and arguments[0].kind == "column":
            arguments[0] = Node("string", value=arguments[0].parts[-1], national=False)
        return Node("call", name=name, arguments=arguments, distinct=distinct)
