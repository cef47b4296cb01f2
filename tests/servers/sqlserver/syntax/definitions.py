"""Parses CREATE, ALTER and DROP."""

from ..errors import error, unsupported
from .lexer import Node
from .queries import QueryParser

_CONSTRAINT_WORDS = ("CONSTRAINT", "PRIMARY", "UNIQUE", "FOREIGN", "REFERENCES", "CHECK")


class DefinitionParser(QueryParser):
    def statements(self):
        raise NotImplementedError

    def declare_variable(self):
        name = self.expect_kind("variable")
        if self.variables is not None:
            if name.lower() in self.variables:
                raise error(134, name)
            self.variables.add(name.lower())
        return name

    def parameter(self):
        name = self.declare_variable()
        self.accept("AS")
        return Node("parameter", name=name, type=self.data_type(),
                    default=self.expression() if self.accept("=") else None,
                    output=bool(self.accept_any("OUTPUT", "OUT")))

    def _parse_create(self):
        is_first = self.position == 1
        replace = self.accept("OR", "ALTER")
        if self.peek().key in ("UNIQUE", "CLUSTERED", "NONCLUSTERED", "INDEX"):
            return self._index()
        what = self.take().key
        if what in ("PROC", "PROCEDURE", "VIEW", "TRIGGER"):
            if not is_first:
                raise error(111, what)
            rule = {"VIEW": self._view, "TRIGGER": self._trigger}.get(what, self._procedure)
            node = rule(self.dotted_name())
            node.replace = replace
            return node
        if what == "TABLE":
            return self.table_definition(self.dotted_name())
        if what == "DATABASE":
            return Node("create_database", name=self.identifier(),
                        collation=self.collation() if self.accept("COLLATE") else None)
        if what == "SCHEMA":
            return Node("create_schema", name=self.identifier())
        if what == "SYNONYM":
            name = self.dotted_name()
            self.expect("FOR")
            return Node("create_synonym", name=name, target=self.dotted_name())
        if what == "LOGIN":
            name = self.identifier()
            self.expect("WITH", "PASSWORD", "=")
            return Node("create_login", name=name, password=self.expect_kind("string", "national"))
        raise unsupported(f"CREATE {what}")

    def _parse_alter(self):
        self.expect("TABLE")
        node = Node("alter_table", name=self.dotted_name(), columns=[], constraints=[])
        if not self.accept("ADD"):
            raise unsupported("any ALTER TABLE but ADD")
        self.list_of(lambda: self._table_element(node))
        return node

    def _parse_drop(self):
        what = self.expect_any("TABLE", "VIEW", "PROC", "PROCEDURE", "SYNONYM", "TRIGGER")
        return Node("drop", what="procedure" if what == "PROC" else what.lower(),
                    if_exists=self.accept("IF", "EXISTS"), names=self.list_of(self.dotted_name))

    def _procedure(self, name):
        parameters = []
        if self.at("("):
            parameters = self.tuple_of(self.parameter)
        elif not self.at("AS"):
            parameters = self.list_of(self.parameter)
        self.expect("AS")
        return Node("create_procedure", name=name, parameters=parameters, body=self.statements())

    def _view(self, name):
        names = self.tuple_of(self.identifier) if self.at("(") else None
        self.expect("AS")
        return Node("create_view", name=name, names=names, query=self.query())

    def _trigger(self, name):
        self.expect("ON")
        table, instead = self.dotted_name(), self.accept("INSTEAD", "OF")
        if not instead:
            self.expect_any("FOR", "AFTER")
        events = self.list_of(lambda: self.expect_any("INSERT", "UPDATE", "DELETE"))
        self.expect("AS")
        return Node("create_trigger", name=name, table=table, instead=instead, events=events, body=self.statements())

    def _index(self):
        unique, clustered = self.accept("UNIQUE"), self._clustering()
        self.expect("INDEX")
        name = self.identifier()
        self.expect("ON")
        table = self.dotted_name()
        index = Node("index", name=name, constraint=None, unique=unique, clustered=clustered,
                     columns=self._key_columns())
        return Node("create_index", table=table, index=index)

    def _clustering(self):
        return {"CLUSTERED": True, "NONCLUSTERED": False, None: None}[self.accept_any("CLUSTERED", "NONCLUSTERED")]

    def _key_columns(self):
        return self.tuple_of(lambda: (self.identifier(), self.accept_any("ASC", "DESC") == "DESC"))

    def table_definition(self, name):
        node = Node("create_table", name=name, columns=[], constraints=[])
        self.tuple_of(lambda: self._table_element(node))
        return node

    def _table_element(self, table):
        if self.peek().key in _CONSTRAINT_WORDS:
            table.constraints.append(self._constraint(self.identifier() if self.accept("CONSTRAINT") else None, None))
            return
        column = Node("definition", name=self.identifier(), type=self.data_type(), collation=None, nullable=None,
                      identity=None, default=None)
        table.columns.append(column)
        while self._column_option(table, column):
            pass

    def _column_option(self, table, column):
        name = self.identifier() if self.accept("CONSTRAINT") else None
        if self.accept("COLLATE"):
            column.collation = self.collation()
        elif self.accept("NULL"):
            column.nullable = True
        elif self.accept("NOT", "NULL"):
            column.nullable = False
        elif self.accept("IDENTITY"):
            column.identity = self.tuple_of(self.integer) if self.at("(") else (1, 1)
        elif self.accept("DEFAULT"):
            start = self.position
            column.default = self.expression()
            column.default.text = self.text_since(start)
        elif self.peek().key in _CONSTRAINT_WORDS:
            table.constraints.append(self._constraint(name, column.name))
        else:
            return False
        return True

    def _constraint(self, name, column):
        """`column` is the one in whose definition the constraint stands, if any."""
        if self.accept("CHECK"):
            return Node("check", name=name, condition=self.in_parentheses(self.condition))
        is_primary = self.accept("PRIMARY", "KEY")
        if is_primary or self.accept("UNIQUE"):
            return Node("index", name=name, constraint="PRIMARY KEY" if is_primary else "UNIQUE KEY", unique=True,
                        clustered=self._clustering(), columns=self._key_columns() if self.at("(")
                        else [(column, False)])
        self.accept("FOREIGN", "KEY")
        columns = self.tuple_of(self.identifier) if self.at("(") else [column]
        self.expect("REFERENCES")
        node = Node("reference", name=name, columns=columns, table=self.dotted_name(),
                    targets=self.tuple_of(self.identifier) if self.at("(") else None,
                    cascades=self.accept("ON", "DELETE", "CASCADE"))
        if self.at("ON"):
            raise unsupported("any referential action but ON DELETE CASCADE")
        return node
