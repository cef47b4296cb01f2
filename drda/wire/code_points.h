/*
 * Ties the protocol's 16-bit code points to names and converts them back to numbers. The
 * enumeration is scoped, so a comparison with a raw number goes through `codePointValue`.
 * `drdaCodePointName` takes the raw number instead, so it can also name a value that has no
 * enumerator here.
 */
#pragma once

#include <cstdint>
#include <string>

namespace vantorel {

/// The DDM code points that the engine writes or recognises in a reply.
enum class CodePoint : std::uint16_t {
    // Commands.
    EXCSAT = 0x1041,
    ACCSEC = 0x106D,
    SECCHK = 0x106E,
    ACCRDB = 0x2001,
    INTRDBRQS = 0x2003,
    RDBCMM = 0x200E,
    RDBRLLBCK = 0x200F,
    BGNATMCHN = 0x1803,

    // Command and reply parameters.
    CODPNT = 0x000C,
    TYPDEFNAM = 0x002F,
    TYPDEFOVR = 0x0035,
    PRDID = 0x112E,
    PRCCNVCD = 0x113F,
    SRVCLSNM = 0x1147,
    SVRCOD = 0x1149,
    SYNERRCD = 0x114A,
    SRVDGN = 0x1153,
    SRVRLSLV = 0x115A,
    EXTNAM = 0x115E,
    SRVNAM = 0x116D,
    RSCNAM = 0x112D,
    CCSIDSBC = 0x119C,
    CCSIDDBC = 0x119D,
    CCSIDMBC = 0x119E,
    USRID = 0x11A0,
    PASSWORD = 0x11A1,
    SECMEC = 0x11A2,
    SECCHKCD = 0x11A4,
    SECTKN = 0x11DC,
    INTERRUPT_ADDRESS = 0x11E8,
    INTERRUPT_UNAVAILABLE = 0x11E9,
    AGENT = 0x1403,
    MGRLVLLS = 0x1404,
    SECMGR = 0x1440,
    CMNTCPIP = 0x1474,
    SYNCPTMGR = 0x14C0,
    RSYNCMGR = 0x14C1,
    CCSIDXML = 0x1913,
    // The enumerators are not in numeric order (this one is below its predecessor), so nothing may
    // rely on their sequence.
    ENCALG = 0x1909,
    INTERRUPT_HOST = 0x1922,
    KERSECPPL = 0x1C02,
    MGRLVLOVR = 0x1C03,
    RDBINTTKN = 0x2103,
    PKGNAM = 0x210A,
    RDBACCCL = 0x210F,
    RDBNAM = 0x2110,
    PKGNAMCT = 0x2112,
    PKGNAMCSN = 0x2113,
    UOWDSP = 0x2115,
    RDBALWUPD = 0x211A,
    PKGDFTCST = 0x2125,
    CRRTKN = 0x2135,
    RDBNAM_ALIAS = 0x2150,
    QRYINSID = 0x215B,
    SQLAM = 0x2407,
    RDB = 0x240F,

    // Reply messages and reply objects.
    MGRLVLRM = 0x1210,
    MGRDEPRM = 0x1218,
    SECCHKRM = 0x1219,
    CMDATHRM = 0x121C,
    // The one code point that `drdaCodePointName` spells out; SYNTAXRM, for example, comes out as
    // "124C".
    AGNPRMRM = 0x1232,
    RSCLMTRM = 0x1233,
    PRCCNVRM = 0x1245,
    CMDCMPRM = 0x124B,
    SYNTAXRM = 0x124C,
    CMDNSPRM = 0x1250,
    PRMNSPRM = 0x1251,
    VALNSPRM = 0x1252,
    OBJNSPRM = 0x1253,
    CMDCHKRM = 0x1254,
    TRGNSPRM = 0x125F,
    EXCSATRD = 0x1443,
    ACCSECRD = 0x14AC,
    // Grouping follows the role, not the number: CMNTCPIP (0x1474), a parameter, lies between this
    // and ACCSECRD (0x14AC), so a range test cannot tell the groups apart.
    EXTDTA = 0x146C,
    ACCRDBRM = 0x2201,
    RDBNACRM = 0x2204,
    RDBACCRM = 0x2207,
    DSCINVRM = 0x220A,
    ENDQRYRM = 0x220B,
    ENDUOWRM = 0x220C,
    ABNUOWRM = 0x220D,
    DTAMCHRM = 0x220E,
    INTRRDBRM = 0x2210,
    RDBNFNRM = 0x2211,
    SQLERRRM = 0x2213,
    RSLSETRM = 0x2219,
    RDBAFLRM = 0x221A,
    CMDVLTRM = 0x221D,
    CMMRQSRM = 0x2225,
    SQLCARD = 0x2408,
    SQLDTARD = 0x2413,
    QRYDTA = 0x241B,
    SRVLST = 0x244E,
};

// Being `constexpr`, it can also serve in case labels and other constant expressions.
constexpr std::uint16_t codePointValue(CodePoint codePoint) {
    return static_cast<std::uint16_t>(codePoint);
}

/// How a diagnostic names a code point: the name of an agent's refusal, else the number in upper-case hexadecimal.
std::string drdaCodePointName(std::uint16_t codePoint);

} // namespace vantorel
