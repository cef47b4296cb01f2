"""The rows of all tables, in SQLite.

A row has versions. Until its transaction ends, a version carries the id of the session that wrote or removed it, and
other sessions go on seeing the committed one, as under READ_COMMITTED_SNAPSHOT. Cells are stored as the values that
they are, because SQLite's own types would not hold them exactly.
"""

import pickle
import sqlite3
from collections import namedtuple

StoredRow = namedtuple("StoredRow", "version id remover cells")

_LAYOUT = """
    CREATE TABLE rows (version INTEGER PRIMARY KEY, owner, id, writer, remover, cells);
    CREATE INDEX rows_of_owner ON rows (owner, id);
    CREATE INDEX rows_written ON rows (writer) WHERE writer NOT NULL;
    CREATE INDEX rows_removed ON rows (remover) WHERE remover NOT NULL;
    CREATE TABLE keys (owner, key, version REFERENCES rows ON DELETE CASCADE);
    CREATE INDEX keys_of_owner ON keys (owner, key);
    CREATE INDEX keys_of_version ON keys (version);
    PRAGMA foreign_keys = ON;
"""


class Storage:
    """Used under the instance's lock. An `owner` is the id of a table or of a unique index."""

    def __init__(self):
        self._database = sqlite3.connect(":memory:", check_same_thread=False, isolation_level=None)
        self._database.executescript(_LAYOUT)
        self._execute = self._database.execute

    def visible_rows(self, owner, session_id, uncommitted=False, row_id=None):
        condition = ("remover IS NULL" if uncommitted
                     else "ifnull(writer, :session) = :session AND remover IS NOT :session")
        found = self._execute(f"SELECT version, id, remover, cells FROM rows WHERE owner = :owner AND {condition} "
                              + ("ORDER BY id" if row_id is None else "AND id = :id"),
                              {"owner": owner, "session": session_id, "id": row_id})
        return [StoredRow(version, number, remover, pickle.loads(cells)) for version, number, remover, cells in found]

    def add(self, owner, row_id, session_id, cells):
        return self._execute("INSERT INTO rows VALUES (NULL, ?, ?, ?, NULL, ?)",
                             (owner, row_id, session_id, pickle.dumps(cells))).lastrowid

    def erase(self, version):
        self._execute("DELETE FROM rows WHERE version = ?", (version,))

    def set_remover(self, version, session_id):
        self._execute("UPDATE rows SET remover = ? WHERE version = ?", (session_id, version))

    def add_key(self, owner, key, version):
        self._execute("INSERT INTO keys VALUES (?, ?, ?)", (owner, ascii(key), version))

    def key_holders(self, owner, key):
        """The writer and the remover of each version that has this key."""
        return self._execute("SELECT writer, remover FROM keys JOIN rows USING (version) "
                             "WHERE keys.owner = ? AND key = ?", (owner, ascii(key))).fetchall()

    def commit(self, session_id):
        self._execute("DELETE FROM rows WHERE remover = ?", (session_id,))
        self._execute("UPDATE rows SET writer = NULL WHERE writer = ?", (session_id,))
