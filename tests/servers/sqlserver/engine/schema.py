"""The server's databases and the objects in them."""

import itertools
import threading
from collections import namedtuple
from types import SimpleNamespace

from ..errors import error
from ..values.collations import collation_named
from ..values.conversion import sort_key
from .storage import Storage

# `constraint` is "PRIMARY KEY", "UNIQUE KEY" or None; `columns` are positions in the table.
Index = namedtuple("Index", "id name constraint unique clustered columns descending")
# `columns` are in the order of the index of the table that is referred to.
Reference = namedtuple("Reference", "name columns table index cascades")
Check = namedtuple("Check", "name condition")


class Instance:
    """All sessions share it, and work on it one at a time under `lock`."""

    def __init__(self, settings):
        self.settings = settings
        self.lock = threading.Lock()
        self.storage = Storage()
        self.collation = collation_named(settings.collation)
        self.databases = {name.lower(): Database(name, self.collation)
                          for name in ("master", "tempdb", "test", settings.database)}
        self.logins = {}
        self.new_id = itertools.count(1001).__next__
        self.new_row_version = itertools.count(2001).__next__


class Database:
    def __init__(self, name, collation):
        self.name, self.collation = name, collation
        self.schemas = ["dbo", "guest", "INFORMATION_SCHEMA", "sys"]
        self.objects = {}  # by schema and name in lower case

    def of_kind(self, *kinds):
        found = (item for item in self.objects.values() if item.kind in kinds)
        return sorted(found, key=lambda item: (item.schema.lower(), item.name.lower()))

    def references_to(self, table):
        return [(other, reference) for other in self.of_kind("table") for reference in other.references
                if reference.table is table]


class SchemaObject(SimpleNamespace):
    """Has an id, a database, a schema, a name, and a kind: "table", "view", "procedure", "synonym" or "trigger"."""

    __hash__, __eq__ = object.__hash__, object.__eq__

    @property
    def qualified_name(self):
        return f"{self.schema}.{self.name}"


class Table(SchemaObject):
    def __init__(self, **identity):
        super().__init__(kind="table", columns=[], indexes=[], references=[], checks=[], **identity)
        self.next_identity = None
        self.initial_cells = ()  # what rows hold in the columns that were added after them

    def position(self, name):
        for position, column in enumerate(self.columns):
            if column.name.lower() == name.lower():
                return position
        raise error(207, name)

    @property
    def primary_key(self):
        return next((index for index in self.indexes if index.constraint == "PRIMARY KEY"), None)

    @property
    def row_identifier(self):
        return self.primary_key or next((index for index in self.indexes if index.unique), None)

    def key_names(self):
        return [self.columns[position].name for position in self.row_identifier.columns] if self.row_identifier else []

    def key(self, positions, cells):
        return tuple(sort_key(cells[position], self.columns[position].type) for position in positions)

    def triggers(self, event):
        return [trigger for trigger in self.database.of_kind("trigger") if trigger.table is self
                and event in trigger.events]

    def stored_rows(self, session, row_id=None, for_update=False):
        """In the order of the clustered index, or else of their insertion."""
        uncommitted = session.options["ISOLATION"] == 1 and not for_update
        rows = session.instance.storage.visible_rows(self.id, session.id, uncommitted, row_id)
        rows = [row if len(row.cells) == len(self.columns)
                else row._replace(cells=row.cells + self.initial_cells[len(row.cells):]) for row in rows]
        if clustered := next((index for index in self.indexes if index.clustered), None):
            rows.sort(key=lambda row: self.key(clustered.columns, row.cells))
        return rows
