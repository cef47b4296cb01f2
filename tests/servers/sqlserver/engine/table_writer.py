"""Writes rows into a table and holds them to its constraints."""

from ..errors import error
from ..values.conversion import convert, show
from ..values.types import BIGINT
from .expressions import compile_condition, evaluate
from .scope import Scope
from .transaction import Blocked

# Stands for the value of a column that the statement leaves to its default.
OMITTED = object()


class TableWriter:
    """For one statement, whose `verb` is INSERT, UPDATE or DELETE."""

    def __init__(self, session, table, verb):
        self._session, self._table, self._verb = session, table, verb
        self._storage = session.instance.storage

    def complete(self, cells):
        """A row with its defaults, identity and row version filled in."""
        return tuple(self._complete_cell(column, cell) for column, cell in zip(self._table.columns, cells))

    def _complete_cell(self, column, cell):
        session, table = self._session, self._table
        if column.type.name == "timestamp":
            return session.instance.new_row_version().to_bytes(8, "big")
        if column.identity and self._verb == "INSERT":
            if cell is OMITTED or cell is None:
                cell = convert(table.next_identity, BIGINT, column.type)
            step = column.identity[1]
            table.next_identity = (max if step > 0 else min)(table.next_identity, int(cell) + step)
            session.identity = session.frame.identity = cell
        if cell is OMITTED:
            return evaluate(column.default, session, column.type) if column.default else None
        return cell

    def apply(self, removed, added, check_constraints=True):
        """Removes stored rows and adds rows of cells. With both, each new row is the new version of an old one."""
        session = self._session
        for row in removed:
            if row.remover is not None:
                raise Blocked
            self._storage.set_remover(row.version, session.id)
            session.transaction.on_rollback(lambda version=row.version: self._storage.set_remover(version, None))
        for number, cells in enumerate(added):
            self._add(removed[number].id if removed else session.instance.new_id(), cells)
        if check_constraints:
            self.check(added)
        if removed:
            self._check_referrers()

    def _add(self, row_id, cells):
        table = self._table
        for column, cell in zip(table.columns, cells):
            if cell is None and not column.nullable:
                raise error(515, column.name, f"{table.database.name}.{table.qualified_name}", self._verb)
        version = self._storage.add(table.id, row_id, self._session.id, cells)
        self._session.transaction.on_rollback(lambda: self._storage.erase(version))
        for index in table.indexes:
            if index.unique:
                self.add_key(index, cells, version)

    def add_key(self, index, cells, version):
        table = self._table
        key = table.key(index.columns, cells)
        if self._key_exists(index, key):
            values = ", ".join(show(cells[position], table.columns[position].type) for position in index.columns)
            raise error(2627 if index.constraint else 2601, index.name, table.qualified_name, values, index.constraint)
        self._storage.add_key(index.id, key, version)

    def _key_exists(self, index, key):
        holders = self._storage.key_holders(index.id, key)
        if any(session_id not in (None, self._session.id) for holder in holders for session_id in holder):
            raise Blocked
        return any(remover is None for _, remover in holders)

    def check(self, rows):
        table, scope = self._table, Scope(self._session)
        scope.add(table.name, table.columns)
        for check in table.checks:
            if False in map(compile_condition(check.condition, scope), rows):
                raise self._conflict("CHECK", check.name, table)
        for reference in table.references:
            if any(self._is_orphan(table, reference, cells) for cells in rows):
                raise self._conflict("FOREIGN KEY", reference.name, reference.table)

    def _is_orphan(self, table, reference, cells):
        key = table.key(reference.columns, cells)
        return all(key) and not self._key_exists(reference.index, key)

    def _check_referrers(self):
        for child, reference in self._table.database.references_to(self._table):
            orphans = [row for row in child.stored_rows(self._session, for_update=True)
                       if self._is_orphan(child, reference, row.cells)]
            if orphans and not (reference.cascades and self._verb == "DELETE"):
                raise self._conflict("REFERENCE", reference.name, child)
            TableWriter(self._session, child, "DELETE").apply(orphans, [])

    def _conflict(self, kind, name, table):
        return error(547, self._verb, kind, name, table.database.name, table.qualified_name)
