"""A session without a client, in which a test sets the server up and looks at its tables."""

import re
import time
from types import SimpleNamespace

from ..values.conversion import show
from ..wire.fields import TDS_74
from ..wire.reply import Reply
from ..wire.tokens import Dialect
from .requests import carry_out
from .session import Session

_SESSION_ID = 1
_LOCK_TIMEOUT_MILLISECONDS = 20000


class _Transcript(Reply):
    """Keeps the rows as text, and the errors."""

    def __init__(self, settings):
        super().__init__(Dialect(TDS_74, settings), SimpleNamespace(send=len, push=tuple, wait=time.sleep))
        self.lines, self.faults = [], []

    def row_writer(self, columns):
        return lambda row: self.lines.append("|".join(show(value, column.type) for value, column in zip(row, columns)))

    def error(self, fault):
        self.faults.append(fault)


class Console:
    def __init__(self, instance):
        self._settings = instance.settings
        self._session = Session(instance, _SESSION_ID, instance.databases[instance.settings.database.lower()], "sa", {})
        self._session.options["LOCK_TIMEOUT"] = _LOCK_TIMEOUT_MILLISECONDS

    def run(self, script):
        """The rows of all results. The first error is raised once its batch has ended."""
        transcript = _Transcript(self._settings)
        for text in re.split(r"(?im)^\s*GO\s*$", script):
            request = SimpleNamespace(kind="batch", text=text, descriptor=None, message=SimpleNamespace(status=0))
            carry_out(self._session, request, transcript)
            if transcript.faults:
                raise transcript.faults[0]
        return transcript.lines
