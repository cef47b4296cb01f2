"""The server's side of XA for servers of version 8.1.7 and later: the JAVA_XA functions that a client calls as
PL/SQL blocks ("begin :1:=JAVA_XA.xa_start_new(:2,:3,:4,:5,:6); END;" and the end, prepare, commit, rollback and
forget forms), whose result in :1 is an Oracle error number, and the recovery query over DBA_PENDING_TRANSACTIONS.

Branches are the server's (shared by its connections), keyed by format id, global id and branch qualifier. A start
makes the session work for its branch; its end hands the session's pending changes (transactions.py) to the branch;
a prepare of a branch with changes makes it pending (listed by the recovery query), of one without answers 24767
(read-only) and forgets it; commit and rollback end it. A test may script the result of the next calls of a verb
(a number, or "drop": the connection closes without a reply) and declare pending branches of its own."""

import collections
import decimal
import re
import threading

from . import transactions
from .columns import NUMBER, RAW, Column

CALLS = {"xa_start_new": ("start", 5), "xa_end_new": ("end", 4), "xa_prepare_new": ("prepare", 3),
         "xa_commit_new": ("commit", 4), "xa_rollback_new": ("rollback", 3), "xa_forget_new": ("forget", 3)}
_CALL = re.compile(r"begin :1:=JAVA_XA\.(xa_[a-z_]+)\(((?::\d+)(?:,:\d+)*)\); END;\Z")
RECOVER = "select FORMATID, GLOBALID, BRANCHID from DBA_PENDING_TRANSACTIONS"
FIRST_VERSION = 81700
READ_ONLY, NO_BRANCH = 24767, 24756
# A client binds the integers as 32-bit integers (type 3), but its execute call describes such a bind as a
# NUMBER of at most 22 bytes (VARNUM, type 6) and sends the value so: that is what the server sees.
_INTEGER, _INTEGER_SIZE, _RAW = 6, 22, 23
_OUTPUT, _INPUT = 0x10, 0x20
TMJOIN, TMRESUME = 0x00200000, 0x08000000


class Branch:
    def __init__(self, key):
        self.key = key
        self.state = "active"
        self.changes = []


class Branches:
    def __init__(self):
        self.lock = threading.Lock()
        self.branches = {}
        self.declared = []  # pending branches that a test declares: (format id, global id, branch qualifier)
        self.scripts = collections.defaultdict(collections.deque)
        self.calls = []  # (verb, format id, global id hex, branch qualifier hex, flags, result) for the test

    def script(self, verb, result, times=1):
        if verb not in {name for name, _ in CALLS.values()}:
            raise ValueError(f"no XA verb {verb!r}")
        if result != "drop":
            result = int(result)
        with self.lock:
            self.scripts[verb].extend([result] * times)

    def declare_pending(self, entries):
        with self.lock:
            self.declared = [(int(f), bytes.fromhex(g), bytes.fromhex(b)) for f, g, b in entries]

    def pending(self):
        with self.lock:
            prepared = [key for key, branch in self.branches.items() if branch.state == "prepared"]
            return self.declared + [key for key in prepared if key not in self.declared]

    def scripted(self, verb):
        with self.lock:
            queue = self.scripts[verb]
            return queue.popleft() if queue else None


def branches(server):
    return server.shared("xa branches", Branches)


def _failed(error, text=None):
    from .statements import Failed
    return Failed(error, text)


def answer(connection, sql):
    from .statements import Answer
    if sql == RECOVER:
        if connection.peer.version_number < FIRST_VERSION:
            return None
        rows = [(decimal.Decimal(f), g, b) for f, g, b in branches(connection.server).pending()]
        return Answer([Column("FORMATID", NUMBER), Column("GLOBALID", RAW, 64), Column("BRANCHID", RAW, 64)], rows)
    found = _CALL.match(sql)
    if not found or found[1] not in CALLS:
        return None
    verb, count = CALLS[found[1]]
    if found[2] != ",".join(f":{n}" for n in range(2, count + 2)):
        return None
    if connection.peer.version_number < FIRST_VERSION:
        return Answer(error=6550, text=f"ORA-06550: line 1, column 11:\nPLS-00201: identifier "
                                       f"'JAVA_XA.{found[1].upper()}' must be declared\nORA-06550: line 1, column 7:"
                                       "\nPL/SQL: Statement ignored")

    def respond(statements, binds, values):
        _check_binds(binds, count)
        if any(value is None for value in values[1:2] + values[4:]):
            raise _failed(6502, "ORA-06502: PL/SQL: numeric or value error: NULL where a number is needed")
        format_id = int(values[1])
        gtrid = bytes.fromhex(values[2] or "")
        bqual = bytes.fromhex(values[3] or "")
        flags = int(values[5] if verb == "start" else values[4]) if verb in ("start", "end", "commit") else 0
        held = branches(connection.server)
        result = held.scripted(verb)
        if result == "drop":
            from .wire import Disconnected
            raise Disconnected
        if result is None:
            result = _carry_out(connection, held, verb, (format_id, gtrid, bqual), flags)
        else:
            _carry_scripted(connection, held, verb, (format_id, gtrid, bqual), flags, result)
        with held.lock:
            held.calls.append((verb, format_id, gtrid.hex(), bqual.hex(), flags, result))
        return {1: decimal.Decimal(result)}
    return Answer(directions=[_OUTPUT] + [_INPUT] * count, respond=respond, row_count=1)


def _check_binds(binds, count):
    """:1 an integer, :2 the format id, :3 and :4 the ids as RAW of 1 to 64 bytes (the qualifier may be empty),
    then the integers of the verb; every integer described as a VARNUM of 22 bytes."""
    if len(binds) != count + 1:
        raise _failed(1008)
    integer = f"{_INTEGER}:{_INTEGER_SIZE}"
    sent = [f"{bind.type}:{bind.size}" if bind.type != _RAW else str(_RAW) for bind in binds]
    wanted = [integer, integer, str(_RAW), str(_RAW)] + [integer] * (count - 3)
    if sent != wanted:
        raise _failed(6550, f"ORA-06550: line 1, column 7:\nPLS-00306: wrong number or types of arguments in call: "
                            f"binds of the types {sent}, not {wanted}")
    if binds[2].size > 64 or binds[3].size > 64:
        raise _failed(6502, "ORA-06502: PL/SQL: numeric or value error: raw variable length too long")


def _carry_scripted(connection, held, verb, key, flags, result):
    """A scripted result moves the branch only as that result says: 0 as the verb's success, 24767 at a prepare
    as a read-only branch (forgotten); any other number is a failure that leaves branches and session as they
    were (a start that fails makes no branch)."""
    if result == 0:
        _carry_out(connection, held, verb, key, flags, prepare_empty=True)
    elif verb == "prepare" and result == READ_ONLY:
        with held.lock:
            held.branches.pop(key, None)


def _carry_out(connection, held, verb, key, flags, prepare_empty=False):
    """The verb's effect on the branch and the session; the result a real server would give. A prepare of a
    branch without changes makes it read-only, unless `prepare_empty` makes it pending all the same."""
    session = transactions.log(connection.server).session(connection.number)
    with held.lock:
        branch = held.branches.get(key)
        if verb == "start":
            if branch is None:
                if flags & (TMJOIN | TMRESUME):
                    return NO_BRANCH
                branch = held.branches[key] = Branch(key)
            branch.state = "active"
            session.branch = branch
            return 0
        if branch is None and key in held.declared and verb in ("commit", "rollback", "forget"):
            held.declared.remove(key)
            return 0
        if branch is None:
            return NO_BRANCH
        if verb == "end":
            branch.changes.extend(session.pending)
            session.pending = []
            if session.branch is branch:
                session.branch = None
            branch.state = "idle"
            return 0
        if verb == "prepare":
            if not branch.changes and not prepare_empty:
                del held.branches[key]
                return READ_ONLY
            branch.state = "prepared"
            return 0
        del held.branches[key]
        if verb == "commit":
            transactions.log(connection.server).committed.extend(branch.changes)
        elif verb == "rollback":
            for change in reversed(branch.changes):
                if change.undo:
                    change.undo()
        return 0
