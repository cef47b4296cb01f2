"""What each session's transaction holds: the changes that it made since its last commit or rollback, the server's
autocommit (the session calls 12 and 13), and the changes that were committed, for a test to read back. A change
is a statement that changes data (INSERT, UPDATE, DELETE, MERGE, or an answer that changes a table by ROWID); a
change to a table of the server is undone when its transaction rolls back."""

import re
import threading

_CHANGES = re.compile(r"\s*(INSERT|UPDATE|DELETE|MERGE)\b", re.IGNORECASE)


class Change:
    def __init__(self, connection, sql, undo=None):
        self.connection, self.sql, self.undo = connection, sql, undo


class Log:
    """The changes committed on the server, in order, and each session's open transaction."""

    def __init__(self):
        self.lock = threading.Lock()
        self.committed = []
        self.sessions = {}

    def session(self, number):
        with self.lock:
            return self.sessions.setdefault(number, Transaction(number))


def log(server):
    return server.shared("transactions", Log)


class Transaction:
    def __init__(self, number):
        self.number = number
        self.autocommit = False
        self.pending = []
        # An XA branch that this session works for (xa.py), whose changes its end takes over.
        self.branch = None


def changes_data(sql, answer):
    return bool(_CHANGES.match(sql or "")) or answer is not None and answer.access in ("update", "delete")


def record(connection, sql, undo=None):
    """A change made by one of the session's statements."""
    held = log(connection.server)
    transaction = held.session(connection.number)
    with held.lock:
        transaction.pending.append(Change(connection.number, sql, undo))


def end_of_call(connection, committing):
    """After an execute: the commit bit of its options, or the server's autocommit, commits what is pending."""
    transaction = log(connection.server).session(connection.number)
    if committing or transaction.autocommit and transaction.branch is None:
        commit(connection)


def commit(connection):
    held = log(connection.server)
    transaction = held.session(connection.number)
    with held.lock:
        held.committed.extend(transaction.pending)
        transaction.pending = []


def rollback(connection):
    held = log(connection.server)
    transaction = held.session(connection.number)
    with held.lock:
        undone, transaction.pending = transaction.pending, []
    for change in reversed(undone):
        if change.undo:
            change.undo()


def set_autocommit(connection, on):
    log(connection.server).session(connection.number).autocommit = on


def report(server):
    """(committed changes, pending changes, autocommit by session) as plain values. Pending are the changes of the
    sessions' open transactions and those that XA branches hold until they are committed or rolled back."""
    from . import xa
    held = log(server)
    with held.lock:
        committed = [(change.connection, change.sql) for change in held.committed]
        pending = [(change.connection, change.sql) for transaction in held.sessions.values()
                   for change in transaction.pending]
        autocommit = {number: transaction.autocommit for number, transaction in held.sessions.items()}
    branches = xa.branches(server)
    with branches.lock:
        pending += [(change.connection, change.sql) for branch in branches.branches.values()
                    for change in branch.changes]
    return committed, pending, autocommit
