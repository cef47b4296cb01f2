#pragma once

#include <cstdint>

namespace vantorel {

/// The DDM code points of the statement commands and of their replies, beside those of `CodePoint`.
enum class StatementCodePoint : std::uint16_t {
    // Commands and their parameters.
    DSCSQLSTT = 0x2008,
    EXCSQLIMM = 0x200A,
    EXCSQLSTT = 0x200B,
    PRPSQLSTT = 0x200D,
    EXCSQLSET = 0x2014,
    ENDATMCHN = 0x1804,
    RDBCMTOK = 0x2105,
    OUTEXP = 0x2111,
    QRYBLKSZ = 0x2114,
    RTNSQLDA = 0x2116,
    PRCNAM = 0x2138,
    NBRROW = 0x213A,
    MAXRSLCNT = 0x2140,
    RSLSETFLG = 0x2142,
    TYPSQLDA = 0x2146,
    ATMIND = 0x2159,
    SQLSTT = 0x2414,
    SQLATTR = 0x2450,

    // Replies.
    FDODSC = 0x0010,
    FDODTA = 0x147A,
    QRYPRCTYP = 0x2102,
    SQLCSRHLD = 0x211F,
    PKGSNLST = 0x2139,
    QRYATTSCR = 0x2149,
    QRYATTUPD = 0x2150,
    QRYATTSNS = 0x2157,
    QRYATTRIBUTE = 0x215F,
    QRYNOPRM = 0x2202,
    OPNQRYRM = 0x2205,
    QRYPOPRM = 0x220F,
    OPNQFLRM = 0x2212,
    RDBUPDRM = 0x2218,
    SQLCINRD = 0x240B,
    SQLRSLRD = 0x240E,
    SQLDARD = 0x2411,
    QRYDSC = 0x241A,
};

constexpr std::uint16_t code(StatementCodePoint codePoint) {
    return static_cast<std::uint16_t>(codePoint);
}

} // namespace vantorel
