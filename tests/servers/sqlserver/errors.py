"""What can go wrong, and SQL Server's number, severity and text for it."""

import enum


class ProtocolViolation(Exception):
    """The client sent something that TDS does not allow."""


class Disconnected(Exception):
    """The connection is gone, or is to be closed now."""


class Cancelled(Exception):
    """An attention arrived while a request was running."""


class Ends(enum.Enum):
    """How much an error cuts short."""

    STATEMENT = enum.auto()
    SCOPE = enum.auto()  # the procedure or batch that holds the statement
    BATCH = enum.auto()  # the whole call, and the transaction is rolled back


_STATEMENT_ERRORS = {
    201: (16, "Procedure or function '{}' expects parameter '{}', which was not supplied."),
    214: (16, "Procedure expects parameter '{}' of type '{}'."),
    220: (16, "Arithmetic overflow error for data type {}, value = {}."),
    242: (16, "The conversion of a {} data type to a {} data type resulted in an out-of-range value."),
    515: (16, "Cannot insert the value NULL into column '{}', table '{}'; column does not allow nulls. {} fails."),
    512: (16, "Subquery returned more than 1 value. This is not permitted when the subquery follows =, !=, <, <= , "
              ">, >= or when the subquery is used as an expression."),
    544: (16, "Cannot insert explicit value for identity column in table '{}' when IDENTITY_INSERT is set to OFF."),
    547: (16, 'The {} statement conflicted with the {} constraint "{}". The conflict occurred in database "{}", '
              'table "{}".'),
    628: (16, "Cannot issue SAVE TRANSACTION when there is no active transaction."),
    1222: (16, "Lock request time out period exceeded."),
    1505: (16, "The CREATE UNIQUE INDEX statement terminated because a duplicate key was found for the object name "
               "'{}' and the index name '{}'."),
    1801: (16, "Database '{}' already exists. Choose a different database name."),
    2601: (14, "Cannot insert duplicate key row in object '{1}' with unique index '{0}'. The duplicate key value is "
               "({2})."),
    2627: (14, "Violation of {3} constraint '{0}'. Cannot insert duplicate key in object '{1}'. The duplicate key "
               "value is ({2})."),
    2714: (16, "There is already an object named '{}' in the database."),
    2812: (16, "Could not find stored procedure '{}'."),
    3623: (16, "An invalid floating point operation occurred."),
    3701: (11, "Cannot drop the {} '{}', because it does not exist or you do not have permission."),
    3726: (16, "Could not drop object '{}' because it is referenced by a FOREIGN KEY constraint."),
    3902: (16, "The COMMIT TRANSACTION request has no corresponding BEGIN TRANSACTION."),
    3903: (16, "The ROLLBACK TRANSACTION request has no corresponding BEGIN TRANSACTION."),
    3971: (16, "The server failed to resume the transaction. Desc:{:x}."),
    3989: (16, "New request is not allowed to start because it should come with valid transaction descriptor."),
    4002: (16, "The incoming tabular data stream (TDS) protocol stream is incorrect. {}"),
    4022: (16, "Bulk load data was expected but not sent. The batch will be terminated."),
    4060: (11, 'Cannot open database "{}" requested by the login. The login failed.'),
    4804: (16, "While reading current row from host, a premature end-of-message was encountered."),
    4816: (16, "Invalid column type from bcp client for colid {}."),
    6401: (16, "Cannot roll back {}. No transaction or savepoint of that name was found."),
    8115: (16, "Arithmetic overflow error converting {} to data type {}."),
    8134: (16, "Divide by zero error encountered."),
    8143: (16, "Parameter '{}' was supplied multiple times."),
    8144: (16, "Procedure or function {} has too many arguments specified."),
    8145: (16, "{} is not a parameter for procedure {}."),
    8152: (16, "String or binary data would be truncated."),
    8162: (16, 'The formal parameter "{}" was not declared as an OUTPUT parameter, but the actual parameter passed in '
               'requested output.'),
    8178: (16, "The parameterized query '{}' expects the parameter '{}', which was not supplied."),
    8179: (16, "Could not find prepared statement with handle {}."),
    11501: (16, "The batch could not be analyzed because of compile errors."),
    11521: (16, "The metadata could not be determined because statement '{}' uses an undeclared parameter in a "
                "context that affects its metadata."),
    15250: (16, "The database name component of the object qualifier must be the name of the current database."),
    15252: (16, "The primary or foreign key table name must be given."),
    16902: (16, "{}: The value of the parameter '{}' is invalid."),
    16909: (16, "{}: The cursor identifier value provided ({:x}) is not valid."),
    16911: (16, "{}: The fetch type {} cannot be used with forward only cursors."),
    16916: (16, "A cursor with the name '{}' does not exist."),
    16925: (16, "The fetch type Absolute cannot be used with dynamic cursors."),
    16929: (16, "The cursor is READ ONLY."),
    16931: (16, "There are no rows in the current fetch buffer."),
    16933: (16, "The cursor does not include the table being modified or the table is not updatable through the "
                "cursor."),
    16937: (16, "A server cursor cannot be opened on the given statement or statements. Use a default result set or "
                "client cursor."),
    18452: (14, "Login failed. The login is from an untrusted domain and cannot be used with Integrated "
                "authentication."),
    18456: (14, "Login failed for user '{}'."),
}

_SCOPE_ERRORS = {
    102: (15, "Incorrect syntax near '{}'."),
    105: (15, "Unclosed quotation mark after the character string '{}'."),
    109: (15, "There are more columns in the INSERT statement than values specified in the VALUES clause."),
    110: (15, "There are fewer columns in the INSERT statement than values specified in the VALUES clause."),
    111: (15, "'CREATE {}' must be the first statement in a query batch."),
    113: (15, "Missing end comment mark '*/'."),
    116: (16, "Only one expression can be specified in the select list when the subquery is not introduced with "
              "EXISTS."),
    119: (15, "Must pass parameter number {} and subsequent parameters as '@name = value'. After the form "
              "'@name = value' has been used, all subsequent parameters must be passed in the form '@name = value'."),
    131: (15, "The size ({}) given to the type '{}' exceeds the maximum allowed for any data type ({})."),
    134: (15, "The variable name '{}' has already been declared. Variable names must be unique within a query batch "
              "or stored procedure."),
    137: (15, 'Must declare the scalar variable "{}".'),
    147: (15, "An aggregate may not appear here."),
    156: (15, "Incorrect syntax near the keyword '{}'."),
    174: (15, "The {} function was given the wrong number of arguments."),
    179: (15, "Cannot use the OUTPUT option when passing a constant to a stored procedure."),
    195: (15, "'{}' is not a recognized {}."),
    205: (16, "All queries combined using a UNION, INTERSECT or EXCEPT operator must have an equal number of "
              "expressions in their target lists."),
    206: (16, "Operand type clash: {} is incompatible with {}"),
    207: (16, "Invalid column name '{}'."),
    208: (16, "Invalid object name '{}'."),
    209: (16, "Ambiguous column name '{}'."),
    213: (16, "Column name or number of supplied values does not match table definition."),
    257: (16, "Implicit conversion from data type {} to {} is not allowed. Use the CONVERT function to run this "
              "query."),
    402: (16, "The data types {} and {} are incompatible in the {} operator."),
    448: (16, "Invalid collation '{}'."),
    529: (16, "Explicit conversion from data type {} to {} is not allowed."),
    911: (16, "Database '{}' does not exist. Make sure that the name is entered correctly."),
    1001: (15, "Line 1: Length or precision specification {} is invalid."),
    1002: (15, "Line 1: Specified scale {} is invalid."),
    1007: (15, "The number '{}' is out of the range for numeric representation (maximum precision 38)."),
    2715: (16, "Column, parameter, or variable #1: Cannot find data type {}."),
    2760: (16, 'The specified schema name "{}" either does not exist or you do not have permission to use it.'),
    4104: (16, 'The multi-part identifier "{}" could not be bound.'),
    4145: (15, "An expression of non-boolean type specified in a context where a condition is expected, near '{}'."),
    8102: (16, "Cannot update identity column '{}'."),
    8117: (16, "Operand data type {} is invalid for {} operator."),
}

_BATCH_ERRORS = {
    217: (16, "Maximum stored procedure, function, trigger, or view nesting level exceeded (limit 32)."),
    241: (16, "Conversion failed when converting date and/or time from character string."),
    245: (16, "Conversion failed when converting the {} value '{}' to data type {}."),
    8114: (16, "Error converting data type {} to {}."),
    8169: (16, "Conversion failed when converting from a character string to uniqueidentifier."),
}


class SqlError(Exception):
    """Becomes an ERROR token."""

    def __init__(self, number, text, severity=16, state=1, ends=Ends.STATEMENT):
        super().__init__(f"{number}: {text}")
        self.number, self.text, self.severity, self.state, self.ends = number, text, severity, state, ends
        self.line = 1
        self.procedure = ""
        self.reported = False


def error(number, *arguments):
    for table, ends in (_STATEMENT_ERRORS, Ends.STATEMENT), (_SCOPE_ERRORS, Ends.SCOPE), (_BATCH_ERRORS, Ends.BATCH):
        if number in table:
            severity, text = table[number]
            return SqlError(number, text.format(*arguments)[:2047], severity, ends=ends)
    raise KeyError(number)


def unsupported(what):
    """For valid T-SQL that the stand-in does not know."""
    return SqlError(40517, f"The stand-in server does not support {what}.", ends=Ends.SCOPE)
