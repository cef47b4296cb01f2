"""Parses SELECT."""

from ..errors import unsupported
from .expressions import ExpressionParser
from .lexer import Node


class QueryParser(ExpressionParser):
    def query(self):
        tables = self.list_of(self._common_table) if self.accept("WITH") else []
        body = self._query_term()
        while operator := self.accept_any("UNION", "EXCEPT", "INTERSECT"):
            body = Node("combination", operator=operator, keep_all=self.accept("ALL"), left=body,
                        right=self._query_term())
        node = Node("query", tables=tables, body=body, order=[], offset=None, limit=None, browse=False)
        if self.accept("ORDER", "BY"):
            node.order = self.list_of(lambda: (self.expression(), self.accept_any("ASC", "DESC") == "DESC"))
            self._paging(node)
        self._trailing_clauses(node)
        return node

    def _common_table(self):
        name = self.identifier()
        names = self.tuple_of(self.identifier) if self.at("(") else None
        self.expect("AS")
        return Node("derived", query=self.in_parentheses(self.query), alias=name, names=names)

    def _paging(self, node):
        if self.accept("OFFSET"):
            node.offset = self.expression()
            self.expect_any("ROW", "ROWS")
            if self.accept("FETCH"):
                self.expect_any("FIRST", "NEXT")
                node.limit = self.expression()
                self.expect_any("ROW", "ROWS")
                self.expect("ONLY")

    def _trailing_clauses(self, node):
        if self.accept("FOR", "UPDATE"):
            if self.accept("OF"):
                self.list_of(self.dotted_name)
        elif self.accept("FOR", "BROWSE"):
            node.browse = True
        elif not self.accept("FOR", "READ", "ONLY") and self.peek().key in ("FOR", "COMPUTE", "OVER"):
            raise unsupported(f"this {self.peek().key} clause")
        if self.accept("OPTION"):
            self.skip_group()

    def _query_term(self):
        if self.at("("):
            inner = self.in_parentheses(self.query)
            return inner if inner.order or inner.tables else inner.body
        self.expect("SELECT")
        return Node("select",
                    distinct=self.accept_any("DISTINCT", "ALL") == "DISTINCT",
                    top=self.top(),
                    items=self.list_of(self.select_item),
                    into=self.dotted_name() if self.accept("INTO") else None,
                    source=self._sources() if self.accept("FROM") else None,
                    where=self.condition() if self.accept("WHERE") else None,
                    groups=self.list_of(self.expression) if self.accept("GROUP", "BY") else [],
                    having=self.condition() if self.accept("HAVING") else None)

    def top(self):
        if not self.accept("TOP"):
            return None
        return self.in_parentheses(self.expression) if self.at("(") else self._literal(self.take())

    def select_item(self):
        if self.accept("*"):
            return Node("star", qualifier=None)
        alias = variable = None
        if self.peek(1).key == "=":
            if self.peek().kind == "variable":
                variable = self.variable()
            else:
                alias = self._column_alias()
            self.expect("=")
        value = self.expression()
        if value.kind == "column" and self.accept(".", "*"):
            return Node("star", qualifier=value.parts[-1])
        if alias is None and (self.accept("AS") or self.at_identifier() or self.peek().kind in ("string", "national")):
            alias = self._column_alias()
        return Node("item", value=value, alias=alias, variable=variable)

    def _column_alias(self):
        return self.take().value if self.peek().kind in ("string", "national") else self.identifier()

    def _sources(self):
        first, *others = self.list_of(self._joined_tables)
        for other in others:
            first = Node("join", style="CROSS", left=first, right=other, on=None)
        return first

    def _joined_tables(self):
        left = self._table()
        while (style := self.accept_any("INNER", "LEFT", "RIGHT", "FULL", "CROSS")) or self.at("JOIN"):
            self.accept("OUTER")
            self.expect("JOIN")
            left = Node("join", style=style, left=left, right=self._table(), on=None)
            if style != "CROSS":
                self.expect("ON")
                left.on = self.condition()
        return left

    def _table(self):
        if self.accept("(", "VALUES"):
            node = Node("derived", query=self.value_rows())
            self.expect(")")
        elif self.at("(", "SELECT") or self.at("(", "("):
            node = Node("derived", query=self.in_parentheses(self.query))
        elif self.at("("):
            return self.in_parentheses(self._joined_tables)
        elif self.accept("GENERATE_SERIES"):
            node = Node("derived", query=Node("series", bounds=self.tuple_of(self.expression)))
        else:
            node = Node("table", name=self.table_name())
        node.alias = self.identifier() if self.accept("AS") or self.at_identifier() else None
        node.names = self.tuple_of(self.identifier) if node.kind == "derived" and self.at("(") else None
        self.table_hints()
        return node

    def table_name(self):
        return [self.variable()] if self.peek().kind == "variable" else self.dotted_name()

    def table_hints(self):
        if self.at("WITH", "(") or self.at("(", "NOLOCK"):
            self.accept("WITH")
            self.skip_group()

    def value_rows(self):
        return Node("values", rows=self.list_of(lambda: self.tuple_of(self.value_or_default)))

    def value_or_default(self):
        return Node("default") if self.accept("DEFAULT") else self.expression()
