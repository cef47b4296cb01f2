"""A column of a table or of a result."""


class Column:
    """In a result, `table` and `base_name` say where the values come from, unless they are computed."""

    def __init__(self, name, sql_type, nullable=True, table=None, base_name=None, identity=None):
        self.name = name
        self.type = sql_type
        self.nullable = nullable
        self.table = table
        self.base_name = base_name or name
        self.identity = identity  # seed and step
        self.default = None  # a node, with its source text as `text`
        self.hidden = False

    def changed(self, **attributes):
        copy = Column(self.name, self.type)
        vars(copy).update(vars(self), **attributes)
        return copy
