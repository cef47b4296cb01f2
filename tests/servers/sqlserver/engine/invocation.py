"""What all procedures share: how arguments meet parameters, and what comes back."""

from collections import namedtuple

from ..errors import Ends, SqlError, error
from ..values import types
from ..values.conversion import convert, converter
from ..wire.requests import Argument
from ..wire.tokens import Token
from .expressions import compile_value, evaluate
from .scope import Scope
from .session import Variable

# `outputs` has a Variable for the position of each argument that gets a value back. A procedure that an error cut
# short has no status.
Outcome = namedtuple("Outcome", "status outputs")
ABORTED = Outcome(None, {})


def written_argument(session, node):
    """An argument of an EXECUTE statement in the form of one that came over the wire."""
    if node.value.kind == "default":
        return Argument(node.name, types.NULL, None, False, True)
    value = compile_value(node.value, Scope(session))
    return Argument(node.name, value.type, value.evaluate(()), node.output, False)


def bind(session, procedure, parameters, arguments, first=0, query=None):
    """The variables of the new frame, and those among them that are outputs. The arguments start at `first`."""
    names = [parameter.name.lower() for parameter in parameters]
    variables, outputs, given, by_name = {}, {}, set(), False
    for position, argument in list(enumerate(arguments))[first:]:
        if by_name and not argument.name:
            raise error(119, position + 1)
        by_name = bool(argument.name)
        if by_name and argument.name.lower() not in names:
            raise error(8145, argument.name, procedure)
        if position - first >= len(parameters):
            raise error(8144, procedure)
        parameter = parameters[names.index(argument.name.lower()) if by_name else position - first]
        if parameter.name in given:
            raise error(8143, parameter.name)
        given.add(parameter.name)
        if argument.output and not parameter.output:
            raise error(8162, parameter.name)
        if not argument.default:
            variables[parameter.name.lower()] = _passed(session, parameter, argument)
        if argument.output:
            outputs[position] = parameter.name.lower()
    for parameter in parameters:
        if parameter.name.lower() not in variables:
            if not parameter.default:
                raise error(8178, query, parameter.name) if query else error(201, procedure, parameter.name)
            variables[parameter.name.lower()] = Variable(parameter.type,
                                                         evaluate(parameter.default, session, parameter.type))
    return variables, {position: variables[name] for position, name in outputs.items()}


def _passed(session, parameter, argument):
    target = parameter.type.collated(session.database.collation)
    pass_on = converter(argument.type, target)
    try:
        return Variable(target, pass_on(argument.value))
    except SqlError:
        fault = error(8114, argument.type.name, target.name)
        fault.ends = Ends.STATEMENT
        raise fault from None


def unbound_variables(parameters):
    """For a statement that is only described."""
    return {parameter.name.lower(): Variable(parameter.type) for parameter in parameters}


class FixedArguments:
    """Takes the leading arguments of a system procedure, which go by position."""

    def __init__(self, procedure, arguments, no_metadata=False):
        self.procedure, self.all, self.no_metadata = procedure, arguments, no_metadata
        self.taken = 0
        self._outputs = {}

    @property
    def has_more(self):
        return self.taken < len(self.all)

    def _take(self, name):
        if not self.has_more:
            raise error(201, self.procedure, name)
        self.taken += 1
        return self.all[self.taken - 1]

    def text(self, name):
        argument = self._take(name)
        if argument.type is not types.NULL and not argument.type.is_unicode:
            raise error(214, name, "ntext/nchar/nvarchar")
        return argument.value or ""

    def integer(self, name, default=None):
        if default is not None and not self.has_more:
            return default
        argument = self._take(name)
        if argument.type.family not in ("integer", "null"):
            raise error(214, name, "int")
        return argument.value

    def output(self, name, default=None):
        """An integer that is handed back if the caller has asked for it."""
        position = self.taken
        variable = Variable(types.INT, self.integer(name, default))
        if position < self.taken and self.all[position].output:
            self._outputs[position] = variable
        return variable

    def expect_end(self):
        if self.has_more:
            raise error(8144, self.procedure)

    def outcome(self, inner=Outcome(0, {})):
        return Outcome(inner.status, {**self._outputs, **inner.outputs})


def returned_value(argument, variable):
    """An output goes back in the type in which the caller passed it."""
    target = variable.type if argument.type is types.NULL else argument.type
    return target, convert(variable.value, variable.type, target)


def end_token(session):
    return Token.DONEINPROC if session.frame.depth else Token.DONEPROC
