"""Parses batches. The statement that starts with the word X is parsed by the method _parse_x."""

from ..errors import error
from .definitions import DefinitionParser
from .lexer import Node

_ISOLATION_LEVELS = ("READ UNCOMMITTED", "READ COMMITTED", "REPEATABLE READ", "SERIALIZABLE", "SNAPSHOT")
_VALUED_OPTIONS = ("TEXTSIZE", "LOCK_TIMEOUT", "DATEFIRST", "DATEFORMAT", "LANGUAGE", "DEADLOCK_PRIORITY")
_SWITCHES = ("ANSI_DEFAULTS", "ANSI_NULLS", "ANSI_NULL_DFLT_ON", "ANSI_PADDING", "ANSI_WARNINGS", "ARITHABORT",
             "CONCAT_NULL_YIELDS_NULL", "CURSOR_CLOSE_ON_COMMIT", "FMTONLY", "IMPLICIT_TRANSACTIONS", "NOCOUNT",
             "NO_BROWSETABLE", "NUMERIC_ROUNDABORT", "QUOTED_IDENTIFIER", "XACT_ABORT")


def parse_batch(text, quoted_identifiers=True, variables=()):
    parser = StatementParser(text, quoted_identifiers, variables)
    statements = parser.statements()
    parser.expect_end()
    return statements


def parse_parameters(text):
    """A list of declarations such as '@a int, @b char(2) OUTPUT'."""
    parser = StatementParser(text)
    parameters = parser.list_of(parser.parameter) if text.strip() else []
    parser.expect_end()
    return parameters


class StatementParser(DefinitionParser):
    def statements(self):
        """Up to the end of the text or of the block."""
        statements = []
        while self.peek().kind != "end" and not self.at("END"):
            if not self.accept(";"):
                statements.append(self._statement())
        return statements

    def _statement(self):
        start, first = self.position, self.peek()
        if first.key in ("SELECT", "WITH", "("):
            node = self.query()
        elif rule := getattr(self, f"_parse_{first.key}".lower(), None):
            self.take()
            node = rule()
        elif start == 0 and (self.at_identifier() or first.kind == "variable"):
            node = self._parse_execute()
        else:
            raise self.syntax_error()
        node.line, node.text = first.line, self.text_since(start)
        self.accept(";")
        return node

    # Changing rows.

    def _parse_insert(self):
        if self.accept("BULK"):
            return self._insert_bulk()
        self.accept("INTO")
        node = Node("insert", table=self.table_name())
        self.table_hints()
        node.columns = self.tuple_of(self.identifier) if self.at("(") and not self.at("(", "SELECT") else None
        node.output = self._output()
        if self.accept("DEFAULT", "VALUES"):
            node.columns, node.source = [], Node("values", rows=[[]])
        else:
            node.source = self.value_rows() if self.accept("VALUES") else self.query()
        return node

    def _insert_bulk(self):
        return Node("insert_bulk", table=self.dotted_name(), columns=self.tuple_of(self._bulk_column),
                    options=self.skip_group() if self.accept("WITH") else [])

    def _bulk_column(self):
        name = self.identifier()
        self.data_type()
        if self.accept("COLLATE"):
            self.identifier()
        if not self.accept("NULL"):
            self.accept("NOT", "NULL")
        return name

    def _parse_update(self):
        node = Node("update", top=self.top(), table=self.table_name())
        self.table_hints()
        self.expect("SET")
        node.assignments = self.list_of(self._column_assignment)
        return self._selection(node)

    def _column_assignment(self):
        parts = self.dotted_name()
        return parts[-1], self._assigned_value(Node("column", parts=parts))

    def _assigned_value(self, target):
        operator = self.expect_any("=", "+=", "-=", "*=", "/=")
        value = self.value_or_default()
        return value if operator == "=" else Node("arithmetic", operator=operator[0], left=target, right=value)

    def _parse_delete(self):
        top = self.top()
        self.accept("FROM")
        node = Node("delete", top=top, table=self.table_name())
        self.table_hints()
        return self._selection(node)

    def _output(self):
        return self.list_of(self.select_item) if self.accept("OUTPUT") else None

    def _selection(self, node):
        node.output = self._output()
        node.cursor = self.identifier() if self.accept("WHERE", "CURRENT", "OF") else None
        node.where = self.condition() if self.accept("WHERE") else None
        return node

    def _parse_truncate(self):
        self.expect("TABLE")
        return Node("truncate", table=self.dotted_name())

    # Variables and options.

    def _parse_declare(self):
        if self.peek(1).key == "TABLE":
            name = self.declare_variable()
            self.expect("TABLE")
            return self.table_definition([name])
        return Node("declare", variables=self.list_of(self.parameter))

    def _parse_set(self):
        if self.peek().kind == "variable":
            name = self.variable()
            return Node("assign", name=name, value=self._assigned_value(Node("variable", name=name)))
        if self.accept("ROWCOUNT"):
            return Node("set_rowcount", count=self.expression())
        if self.accept("IDENTITY_INSERT"):
            return Node("set_identity_insert", table=self.dotted_name(), on=self.expect_any("ON", "OFF") == "ON")
        if self.accept("TRANSACTION", "ISOLATION", "LEVEL"):
            for number, level in enumerate(_ISOLATION_LEVELS, 1):
                if self.accept(*level.split()):
                    return Node("set", names=["ISOLATION"], value=number)
            raise self.syntax_error()
        if name := self.accept_any(*_VALUED_OPTIONS):
            is_number = self.peek().kind in ("number", "operator")
            return Node("set", names=[name], value=self.integer() if is_number else self.take().value)
        return Node("set", names=self.list_of(self._switch), value=self.expect_any("ON", "OFF") == "ON")

    def _switch(self):
        if self.peek().key not in _SWITCHES:
            raise error(195, self.peek().value, "SET option")
        return self.take().key

    def _parse_use(self):
        return Node("use", name=self.identifier())

    # Transactions.

    def _parse_begin(self):
        if self.accept_any("TRAN", "TRANSACTION"):
            return Node("begin", name=self._transaction_name())
        if self.accept("TRY"):
            return self._try()
        node = Node("block", body=self.statements())
        self.expect("END")
        return node

    def _transaction_name(self):
        return self.identifier() if self.at_identifier() else ""

    def _transaction_end(self, kind):
        has_name = self.accept_any("TRAN", "TRANSACTION", "WORK") in ("TRAN", "TRANSACTION")
        return Node(kind, name=self._transaction_name() if has_name else "")

    def _parse_commit(self):
        return self._transaction_end("commit")

    def _parse_rollback(self):
        return self._transaction_end("rollback")

    def _parse_save(self):
        return self._transaction_end("save")

    # Control flow and messages.

    def _try(self):
        body = self.statements()
        self.expect("END", "TRY", "BEGIN", "CATCH")
        handler = self.statements()
        self.expect("END", "CATCH")
        return Node("try", body=body, handler=handler)

    def _parse_if(self):
        return Node("if", condition=self.condition(), then=[self._statement()],
                    otherwise=[self._statement()] if self.accept("ELSE") else [])

    def _parse_while(self):
        return Node("while", condition=self.condition(), body=[self._statement()])

    def _parse_break(self):
        return Node("break")

    def _parse_continue(self):
        return Node("continue")

    def _parse_return(self):
        has_value = self._at_value() or self.at("(")
        return Node("return", value=self.expression() if has_value else None)

    def _at_value(self):
        lexeme = self.peek()
        return (lexeme.kind in ("number", "string", "national", "binary", "variable") or self.at_identifier()
                or lexeme.key in ("-", "+", "{", "NULL", "DEFAULT"))

    def _parse_print(self):
        return Node("print", value=self.expression())

    def _parse_raiserror(self):
        arguments = self.tuple_of(self.expression)
        if len(arguments) < 3:
            raise error(102, ")")
        options = self.list_of(lambda: self.expect_any("NOWAIT", "LOG", "SETERROR")) if self.accept("WITH") else []
        return Node("raiserror", arguments=arguments, options=options)

    def _parse_throw(self):
        arguments = self.list_of(self.expression) if self._at_value() else []
        if len(arguments) not in (0, 3):
            raise self.syntax_error()
        return Node("throw", arguments=arguments)

    def _parse_waitfor(self):
        self.expect("DELAY")
        return Node("waitfor", delay=self.expression())

    def _parse_execute(self):
        if self.at("("):
            return Node("execute_text", source=self.in_parentheses(self.expression))
        status = None
        if self.peek().kind == "variable":
            status = self.variable()
            self.expect("=")
        name = self.dotted_name()
        if self.at(";") and self.peek(1).value == "1":
            self.position += 2
        arguments = self.list_of(self._argument) if self._at_value() else []
        return Node("execute", status=status, name=name, arguments=arguments)

    _parse_exec = _parse_execute

    def _argument(self):
        name = ""
        if self.peek().kind == "variable" and self.peek(1).key == "=":
            name = self.take().value
            self.take()
        if not self._at_value():
            raise self.syntax_error()
        if self.at_identifier():
            value = Node("string", value=self.identifier(), national=True)
        else:
            value = Node("default") if self.accept("DEFAULT") else self._factor()
        output = bool(self.accept_any("OUTPUT", "OUT"))
        if output and value.kind != "variable":
            raise error(179)
        return Node("argument", name=name, value=value, output=output)
