/*
 * Translates code-page numbers into names, names into numbers, and two other numberings into this
 * one, entirely by searching constant tables. Searches by number are binary and need sorted
 * tables; searches by name run from the top, so the order of rows and of tables decides which code
 * page gets a shared name. A number is written under its export name or else its converter name,
 * and a name is read through the export names, two alias lists and the converter names. The two
 * directions are not exact inverses: 1015 is written as "UTF-16LE", which reads back as 1014.
 */
#include "support/codepage/code_pages.h"

#include "support/text/compare.h"

#include <algorithm>
#include <span>

namespace vantorel {
namespace {

// One name of one code page. A number may recur under several names, as 2000000939 does in
// documentAliases, and a name may recur under several numbers, as "IBM862" does for 2013 and
// 2000000862 in IANAtoICUTable.
struct NamedCodePage {
    std::int32_t number;
    // Points to a string literal, so it can be handed to callers without a copy and stays valid
    // for the whole run.
    const char* name;
};

// `number` is the key in the foreign numbering, `codePage` the number used in the name tables. The
// two ranges overlap, so a bare value does not show which one it belongs to: 1006 is a key in
// RizeriToIANATable that gives 2053, and is also a code page of its own in IANAtoICUTable.
struct RenumberedCodePage {
    std::int32_t number;
    std::int32_t codePage;
};

// The names go into files, so they stay as they are even where ICU knows the converter by another name or not at all.
// clang-format off
constexpr NamedCodePage IANAtoICUTable[] = {
    {3, "ANSI_X3.4-1968"}, {4, "ISO_8859-1:1987"}, {5, "ISO_8859-2:1987"}, {6, "ISO_8859-3:1988"},
    {7, "ISO_8859-4:1988"}, {8, "ISO_8859-5:1988"}, {9, "ISO_8859-6:1987"}, {10, "ISO_8859-7:1987"},
    {11, "ISO_8859-8:1988"}, {12, "ISO_8859-9"}, {13, "ISO-8859-10"}, {14, "ISO_6937-2-add"}, {15, "JIS_X0201"},
    {16, "JIS_Encoding"}, {17, "ibm-942_P120-2000"}, {18, "Extended_UNIX_Code_Packed_Format_for_Japanese"},
    {19, "Extended_UNIX_Code_Fixed_Width_for_Japanese"}, {20, "BS_4730"}, {21, "SEN_850200_C"}, {22, "IT"}, {23, "ES"},
    {24, "DIN_66003"}, {25, "NS_4551-1"}, {26, "NF_Z_62-010"}, {27, "ISO-10646-UTF-1"}, {28, "ISO_646.basic:1983"},
    {29, "INVARIANT"}, {30, "ISO_646.irv:1983"}, {31, "NATS-SEFI"}, {32, "NATS-SEFI-ADD"}, {33, "NATS-DANO"},
    {34, "NATS-DANO-ADD"}, {35, "SEN_850200_B"}, {36, "ibm-1363_P11B-2000"}, {37, "ISO-2022-KR"}, {38, "EUC-KR"},
    {39, "ISO-2022-JP"}, {40, "ISO-2022-JP-2"}, {41, "JIS_C6220-1969-jp"}, {42, "JIS_C6220-1969-ro"}, {43, "PT"},
    {44, "greek7-old"}, {45, "latin-greek"}, {46, "NF_Z_62-010_(1973)"}, {47, "Latin-greek-1"}, {48, "ISO_5427"},
    {49, "JIS_C6226-1978"}, {50, "BS_viewdata"}, {51, "INIS"}, {52, "INIS-8"}, {53, "INIS-cyrillic"},
    {54, "ISO_5427:1981"}, {55, "ISO_5428:1980"}, {56, "GB_1988-80"}, {57, "GB_2312-80"}, {58, "NS_4551-2"},
    {59, "videotex-suppl"}, {60, "PT2"}, {61, "ES2"}, {62, "MSZ_7795.3"}, {63, "JIS_C6226-1983"}, {64, "greek7"},
    {65, "ASMO_449"}, {66, "iso-ir-90"}, {67, "JIS_C6229-1984-a"}, {68, "JIS_C6229-1984-b"},
    {69, "JIS_C6229-1984-b-add"}, {70, "JIS_C6229-1984-hand"}, {71, "JIS_C6229-1984-hand-add"},
    {72, "JIS_C6229-1984-kana"}, {73, "ISO_2033-1983"}, {74, "ANSI_X3.110-1983"}, {75, "T.61-7bit"}, {76, "T.61-8bit"},
    {77, "ECMA-cyrillic"}, {78, "CSA_Z243.4-1985-1"}, {79, "CSA_Z243.4-1985-2"}, {80, "CSA_Z243.4-1985-gr"},
    {81, "ISO_8859-6-E"}, {82, "ISO_8859-6-I"}, {83, "T.101-G2"}, {84, "ISO_8859-8-E"}, {85, "ISO_8859-8-I"},
    {86, "CSN_369103"}, {87, "JUS_I.B1.002"}, {88, "IEC_P27-1"}, {89, "JUS_I.B1.003-serb"}, {90, "JUS_I.B1.003-mac"},
    {91, "greek-ccitt"}, {92, "NC_NC00-10:81"}, {93, "ISO_6937-2-25"}, {94, "GOST_19768-74"}, {95, "ISO_8859-supp"},
    {96, "ISO_10367-box"}, {97, "latin-lap"}, {98, "JIS_X0212-1990"}, {99, "DS_2089"}, {100, "us-dk"}, {101, "dk-us"},
    {102, "KSC5636"}, {103, "UNICODE-1-1-UTF-7"}, {104, "ISO-2022-CN"}, {105, "ISO-2022-CN-EXT"}, {106, "UTF-8"},
    {109, "ISO-8859-13"}, {110, "ISO-8859-14"}, {111, "ISO-8859-15"}, {112, "ISO-8859-16"}, {113, "GBK"},
    {114, "GB18030"}, {1000, "ISO-10646-UCS-2"}, {1001, "ISO-10646-UCS-4"}, {1002, "ISO-10646-UCS-Basic"},
    {1003, "ISO-10646-Unicode-Latin1"}, {1004, "ISO-10646-J-1"}, {1005, "ISO-Unicode-IBM-1261"},
    {1006, "ISO-Unicode-IBM-1268"}, {1007, "ISO-Unicode-IBM-1276"}, {1008, "ISO-Unicode-IBM-1264"},
    {1009, "ISO-Unicode-IBM-1265"}, {1010, "UNICODE-1-1"}, {1011, "SCSU"}, {1012, "UTF-7"}, {1013, "UTF-16BE"},
    {1014, "UTF-16LE"}, {1015, "UTF-16LE"}, {1016, "CESU-8"}, {1017, "UTF-32"}, {1018, "UTF-32BE"}, {1019, "UTF-32LE"},
    {1020, "BOCU-1"}, {2000, "ISO-8859-1-Windows-3.0-Latin-1"}, {2001, "ISO-8859-1-Windows-3.1-Latin-1"},
    {2002, "ISO-8859-2-Windows-Latin-2"}, {2003, "ISO-8859-9-Windows-Latin-5"}, {2004, "hp-roman8"},
    {2005, "Adobe-Standard-Encoding"}, {2006, "Ventura-US"}, {2007, "Ventura-International"}, {2008, "DEC-MCS"},
    {2009, "IBM850"}, {2010, "IBM852"}, {2011, "IBM437"}, {2012, "PC8-Danish-Norwegian"}, {2013, "IBM862"},
    {2014, "PC8-Turkish"}, {2015, "IBM-Symbols"}, {2016, "cp838"}, {2017, "HP-Legal"}, {2018, "HP-Pi-font"},
    {2019, "HP-Math8"}, {2020, "Adobe-Symbol-Encoding"}, {2021, "HP-DeskTop"}, {2022, "Ventura-Math"},
    {2023, "Microsoft-Publishing"}, {2024, "ibm-943_P15A-2003"}, {2025, "GB2312"}, {2026, "Big5"}, {2027, "macintosh"},
    {2028, "IBM037"}, {2029, "IBM038"}, {2030, "IBM273"}, {2031, "IBM274"}, {2032, "IBM275"}, {2033, "IBM277"},
    {2034, "IBM278"}, {2035, "IBM280"}, {2036, "IBM281"}, {2037, "IBM284"}, {2038, "IBM285"}, {2039, "IBM290"},
    {2040, "IBM297"}, {2041, "IBM420"}, {2042, "IBM423"}, {2043, "IBM424"}, {2044, "IBM500"}, {2045, "IBM851"},
    {2046, "IBM855"}, {2047, "IBM857"}, {2048, "IBM860"}, {2049, "IBM861"}, {2050, "IBM863"}, {2051, "IBM864"},
    {2052, "IBM865"}, {2053, "IBM868"}, {2054, "IBM869"}, {2055, "IBM870"}, {2056, "IBM871"}, {2057, "IBM880"},
    {2058, "IBM891"}, {2059, "IBM903"}, {2060, "IBM904"}, {2061, "IBM905"}, {2062, "IBM918"}, {2063, "IBM1026"},
    {2064, "EBCDIC-AT-DE"}, {2065, "EBCDIC-AT-DE-A"}, {2066, "EBCDIC-CA-FR"}, {2067, "EBCDIC-DK-NO"},
    {2068, "EBCDIC-DK-NO-A"}, {2069, "EBCDIC-FI-SE"}, {2070, "EBCDIC-FI-SE-A"}, {2071, "EBCDIC-FR"},
    {2072, "EBCDIC-IT"}, {2073, "EBCDIC-PT"}, {2074, "EBCDIC-ES"}, {2075, "EBCDIC-ES-A"}, {2076, "EBCDIC-ES-S"},
    {2077, "EBCDIC-UK"}, {2078, "EBCDIC-US"}, {2079, "UNKNOWN-8BIT"}, {2080, "MNEMONIC"}, {2081, "MNEM"},
    {2082, "VISCII"}, {2083, "VIQR"}, {2084, "KOI8-R"}, {2085, "HZ-GB-2312"}, {2086, "IBM866"}, {2087, "IBM775"},
    {2088, "KOI8-U"}, {2089, "IBM00858"}, {2090, "IBM00924"}, {2091, "IBM01140"}, {2092, "IBM01141"},
    {2093, "IBM01142"}, {2094, "IBM01143"}, {2095, "IBM01144"}, {2096, "IBM01145"}, {2097, "IBM01146"},
    {2098, "IBM01147"}, {2099, "IBM01148"}, {2100, "IBM01149"}, {2101, "ibm-1375_P100-2007"}, {2102, "IBM1047"},
    {2103, "PTCP154"}, {2250, "windows-1250"}, {2251, "windows-1251"}, {2252, "windows-1252"}, {2253, "windows-1253"},
    {2254, "windows-1254"}, {2255, "windows-1255"}, {2256, "windows-1256"}, {2257, "windows-1257"},
    {2258, "windows-1258"}, {2259, "TIS620"}, {4971, "ibm-4971"}, {2000000001, "UNICONV_CID_DECKANJI"},
    {2000000002, "UNICONV_CID_EUCGB"}, {2000000003, "UNICONV_CID_MACCYR"}, {2000000004, "UNICONV_CID_MACEE"},
    {2000000005, "UNICONV_CID_MACGRK"}, {2000000006, "UNICONV_CID_MACTURK"}, {2000000007, "UNICONV_CID_GREEK8"},
    {2000000008, "UNICONV_CID_TURKISH8"}, {2000000009, "UNICONV_CID_EUCKSC"}, {2000000010, "UNICONV_CID_MACTHAI"},
    {2000000011, "UNICONV_CID_ROMAN9"}, {2000000012, "UNICONV_CID_MACEURO"}, {2000000036, "windows-949"},
    {2000000038, "windows-874-2000"}, {2000000300, "ibm-16684"}, {2000000737, "UNICONV_CID_CP737"},
    {2000000775, "UNICONV_CID_CP775"}, {2000000833, "ibm-933_P110-1995"}, {2000000834, "ibm-834"},
    {2000000835, "ibm-835"}, {2000000837, "UNICONV_CID_CP837"}, {2000000856, "ibm-856"}, {2000000858, "IBM00858"},
    {2000000862, "IBM862"}, {2000000874, "ibm-1161_P100-1999"}, {2000000875, "ibm-875"}, {2000000930, "ibm-930"},
    {2000000933, "ibm-933"}, {2000000935, "ibm-935"}, {2000000937, "ibm-937"}, {2000000939, "ibm-939"},
    {2000000941, "ibm-941_P13A-2001"}, {2000000943, "ibm-943_P14A-2000"}, {2000000950, "ibm-1370_P100-1999"},
    {2000000954, "UNICONV_CID_CP954"}, {2000001025, "ibm-1025"}, {2000001027, "ibm-5123"}, {2000001159, "ibm-1159"},
    {2000001250, "ibm-1250_P100-1995"}, {2000001364, "ibm-1364"}, {2000001386, "ibm-1386"}, {2000001388, "ibm-1388"},
    {2000001399, "ibm-1399"}, {2000002024, "windows-932-2000"}, {2000004396, "ibm-16684"}, {2000005026, "ibm-1390"},
    {2000005037, "solaris-eucJP-2_7"}, {2000005038, "solaris-eucJP-2_8"}, {2000005039, "td_ebcdic"},
    {2000005040, "td_ebcdic037_0e"}, {2000005041, "td_ebcdic273_0e"}, {2000005042, "td_ebcdic277_0e"},
    {2000005043, "td_hangulebcdic933_1ii"}, {2000005044, "td_hangulksc5601_2r4"}, {2000005045, "td_kanjiebcdic5026_0i"},
    {2000005046, "td_kanjiebcdic5035_0i"}, {2000005047, "td_kanjieuc_0u"}, {2000005048, "td_kanjisjis_0s"},
    {2000005049, "td_katakanaebcdic"}, {2000005050, "td_latin1252_0a"}, {2000005051, "td_latin1_0a"},
    {2000005052, "td_latin9_0a"}, {2000005053, "td_schebcdic935_2ij"}, {2000005054, "td_schgb2312_1t0"},
    {2000005055, "td_tchbig5_1r0"}, {2000005056, "td_tchebcdic937_3ib"}, {2000010001, "mysql_armscii8"},
    {2000010002, "mysql_big5"}, {2000010003, "mysql_cp850"}, {2000010004, "mysql_cp852"}, {2000010005, "mysql_cp866"},
    {2000010006, "mysql_cp932"}, {2000010007, "mysql_cp1250"}, {2000010008, "mysql_cp1251"},
    {2000010009, "mysql_cp1256"}, {2000010010, "mysql_cp1257"}, {2000010011, "mysql_dec8"},
    {2000010012, "mysql_eucjpms"}, {2000010013, "mysql_euckr"}, {2000010014, "mysql_gb2312"}, {2000010015, "mysql_gbk"},
    {2000010016, "mysql_geostd8"}, {2000010017, "mysql_greek"}, {2000010018, "mysql_hebrew"}, {2000010019, "mysql_hp8"},
    {2000010020, "mysql_keybcs2"}, {2000010021, "mysql_koi8r"}, {2000010022, "mysql_koi8u"},
    {2000010023, "mysql_latin1"}, {2000010024, "mysql_latin2"}, {2000010025, "mysql_latin5"},
    {2000010026, "mysql_latin7"}, {2000010027, "mysql_macce"}, {2000010028, "mysql_macroman"},
    {2000010029, "mysql_sjis"}, {2000010030, "mysql_swe7"}, {2000010031, "mysql_tis620"}, {2000010032, "mysql_ujis"},
    {2000013124, "ibm-13124_P100-1995"},
};

// Preferred names for documents, which may differ from the converter's: 17 is written as
// "Shift_JIS", while its converter name is "ibm-942_P120-2000". This table is also the first one
// searched when a name is read, so a row added here can take a name away from a code page in the
// later tables. When a spelling is replaced, documents that hold the old one resolve only if
// another table still lists it.
constexpr NamedCodePage IANAtoICUTableExport[] = {
    {3, "us-ascii"}, {4, "iso-8859-1"}, {5, "iso-8859-2"}, {6, "iso-8859-3"}, {7, "iso-8859-4"}, {8, "iso-8859-5"},
    {10, "iso-8859-7"}, {11, "iso-8859-8"}, {12, "iso-8859-9"}, {17, "Shift_JIS"}, {18, "euc-jp"}, {37, "iso-2022-kr"},
    {38, "euc-kr"}, {39, "iso-2022-jp"}, {106, "UTF-8"}, {109, "iso-8859-13"}, {111, "iso-8859-15"}, {113, "GBK"},
    {1013, "UTF-16BE"}, {1014, "UTF-16LE"}, {2009, "IBM850"}, {2010, "IBM852"}, {2011, "IBM437"}, {2025, "gb2312"},
    {2026, "Big5"}, {2027, "MACINTOSH"}, {2028, "IBM037"}, {2030, "IBM273"}, {2033, "IBM277"}, {2034, "IBM278"},
    {2035, "IBM280"}, {2037, "IBM284"}, {2038, "IBM285"}, {2039, "IBM290"}, {2040, "IBM297"}, {2041, "IBM420"},
    {2043, "IBM424"}, {2044, "IBM500"}, {2046, "IBM855"}, {2047, "IBM857"}, {2048, "IBM860"}, {2049, "IBM861"},
    {2050, "IBM863"}, {2051, "IBM864"}, {2052, "IBM865"}, {2054, "IBM869"}, {2055, "IBM870"}, {2056, "IBM871"},
    {2063, "IBM1026"}, {2084, "koi8-r"}, {2085, "hz-gb-2312"}, {2086, "IBM866"}, {2087, "IBM775"}, {2089, "IBM00858"},
    {2091, "IBM01140"}, {2092, "IBM01141"}, {2093, "IBM01142"}, {2094, "IBM01143"}, {2095, "IBM01144"},
    {2096, "IBM01145"}, {2097, "IBM01146"}, {2098, "IBM01147"}, {2099, "IBM01148"}, {2100, "IBM01149"},
    {2250, "windows-1250"}, {2251, "windows-1251"}, {2252, "windows-1252"}, {2253, "windows-1253"},
    {2254, "windows-1254"}, {2255, "windows-1255"}, {2256, "windows-1256"}, {2257, "windows-1257"},
    {2258, "windows-1258"}, {2000000036, "KS_C_5601"}, {2000000038, "windows-874"}, {2000000862, "IBM862"},
    {2000000943, "IBM-943_P14A-2000"}, {2000005026, "IBM-5026"},
};

/// Names that are read and never written.
constexpr NamedCodePage documentAliases[] = {
    {2000004396, "IBM-4396"}, {2000000939, "IBM-939"}, {2000000939, "IBM-5035"},
};

// Further converter names, accepted besides the one in IANAtoICUTable: "cpibm1140" and "IBM01140"
// both give 2091. The last row matters in a special way: "ibm-1025_P100-1995" gives 2000001025
// although unrecognisedByName lists that number, because the list is applied only to names found
// in IANAtoICUTable.
constexpr NamedCodePage converterAliases[] = {
    {2091, "cpibm1140"}, {2092, "cpibm1141"}, {2093, "cpibm1142"}, {2094, "cpibm1143"}, {2095, "cpibm1144"},
    {2096, "cpibm1145"}, {2097, "cpibm1146"}, {2098, "cpibm1147"}, {2099, "cpibm1148"}, {2100, "cpibm1149"},
    {2000000862, "ibm-862"}, {2000001025, "ibm-1025_P100-1995"},
};

/// Code pages whose converter name is written and never read.
constexpr std::int32_t unrecognisedByName[] = {2000000941, 2000001025, 2000001388};

// The keys are setting values, with -1 and 0 among them: 0 gives 3 here, although 0 has no name as
// a code page. Gaps such as 8 and 10 have no meaning and lead to `noCodePage`.
constexpr RenumberedCodePage RizeriToIANATable[] = {
    {-1, 1015}, {0, 3}, {1, 4}, {2, 2009}, {3, 2011}, {4, 2004}, {5, 2027}, {6, 17}, {7, 18}, {9, 2025}, {11, 2024},
    {12, 5}, {13, 8}, {14, 9}, {15, 10}, {16, 11}, {17, 12}, {18, 13}, {19, 6}, {20, 7}, {21, 111}, {32, 2084},
    {33, 2259}, {34, 2026}, {37, 2028}, {42, 109}, {43, 110}, {273, 2030}, {277, 2033}, {278, 2034}, {284, 2037},
    {285, 2038}, {290, 2039}, {297, 2040}, {420, 2041}, {424, 2043}, {500, 2044}, {852, 2010}, {855, 2046}, {857, 2047},
    {860, 2048}, {861, 2049}, {863, 2050}, {864, 2051}, {865, 2052}, {869, 2054}, {870, 2055}, {871, 2056}, {874, 111},
    {921, 109}, {923, 111}, {932, 17}, {936, 113}, {949, 36}, {950, 2026}, {954, 18}, {1006, 2053}, {1026, 2063},
    {1047, 2102}, {1140, 2091}, {1141, 2092}, {1142, 2093}, {1143, 2094}, {1144, 2095}, {1145, 2096}, {1146, 2097},
    {1147, 2098}, {1148, 2099}, {1149, 2100}, {1250, 2250}, {1251, 2251}, {1252, 2252}, {1253, 2253}, {1254, 2254},
    {1255, 2255}, {1256, 2256}, {1257, 2257}, {1258, 2258},
};

// Several keys may share a code page, as 708 and 710 both give 9, and 28598 and 38598 both give
// 11, so the table cannot be read backwards. The same key may also differ from the table above:
// 932 gives 2024 here and 17 there.
constexpr RenumberedCodePage WindowsToIANATable[] = {
    {37, 2028}, {437, 2011}, {500, 2044}, {708, 9}, {710, 9}, {775, 2087}, {850, 2009}, {852, 2010}, {855, 2046},
    {857, 2047}, {858, 2089}, {860, 2048}, {861, 2049}, {862, 2013}, {863, 2050}, {864, 2051}, {865, 2052}, {866, 2086},
    {869, 2054}, {870, 2055}, {874, 2000000038}, {932, 2024}, {936, 113}, {949, 36}, {950, 2026}, {1026, 2063},
    {1047, 2102}, {1140, 2091}, {1141, 2092}, {1142, 2093}, {1143, 2094}, {1144, 2095}, {1145, 2096}, {1146, 2097},
    {1147, 2098}, {1148, 2099}, {1149, 2100}, {1200, 1014}, {1201, 1013}, {1250, 2250}, {1251, 2251}, {1252, 2252},
    {1253, 2253}, {1254, 2254}, {1255, 2255}, {1256, 2256}, {1257, 2257}, {1258, 2258}, {1361, 36}, {20127, 3},
    {20936, 2025}, {28591, 4}, {28592, 5}, {28593, 6}, {28594, 7}, {28595, 8}, {28596, 9}, {28597, 10}, {28598, 11},
    {28599, 12}, {28605, 111}, {38598, 11}, {50220, 39}, {50221, 40}, {50225, 37}, {50227, 104}, {50229, 105},
    {51932, 18}, {51936, 2025}, {51949, 38}, {54936, 114}, {65000, 1012}, {65001, 106},
};
// clang-format on

template <typename Row, std::size_t Count>
constexpr bool isSorted(const Row (&table)[Count]) {
    // Only a descent counts as unsorted, so equal neighbours pass. A number entered twice would
    // still compile, and the binary search would then find just the first of its rows.
    return std::is_sorted(table, table + Count, [](const Row& a, const Row& b) { return a.number < b.number; });
}

// findRow relies on this order. A row put in the wrong place stops the build here instead of
// making lookups miss at run time. The alias lists need no such check, as they are searched by
// name alone; documentAliases is in fact not in number order.
static_assert(isSorted(IANAtoICUTable) && isSorted(IANAtoICUTableExport));
static_assert(isSorted(RizeriToIANATable) && isSorted(WindowsToIANATable));

// Answers a pointer into the table itself, or null when no row has the number. `table` must be
// sorted by `number` and must outlive the pointer, which holds for the constant tables above.
template <typename Row>
const Row* findRow(std::span<const Row> table, std::int32_t number) {
    // Stops at the first row whose number is not below the key, which is either the match or
    // merely the next higher row. In WindowsToIANATable, 709 stops at the row of 710, and 70000
    // runs to the end.
    const auto row = std::lower_bound(table.begin(), table.end(), number,
                                      [](const Row& candidate, std::int32_t key) { return candidate.number < key; });
    // The end test has to come first, since there is no row to read past the last one. The second
    // test turns away the next higher row, so 709 gives null and not the entry of 710.
    return row != table.end() && row->number == number ? &*row : nullptr;
}

// Neither 0 nor `codePagePlatformDefault` has a row in the name tables, so both come out as null,
// just like a number that is simply unknown.
const char* ucnvMapToName(std::int32_t number, std::span<const NamedCodePage> table) {
    const NamedCodePage* row = findRow(table, number);
    return row != nullptr ? row->name : nullptr;
}

// A miss is kept apart from the platform default, so that the caller can choose what to do with an
// unknown number. This works because no row has `noCodePage` as its target.
std::int32_t ucnvMapToIANAID(std::int32_t number, std::span<const RenumberedCodePage> table) {
    const RenumberedCodePage* row = findRow(table, number);
    return row != nullptr ? row->codePage : noCodePage;
}

/// Where code pages share a name, the first has it.
std::int32_t ucnvMapToID(std::string_view name, std::span<const NamedCodePage> table) {
    // The names are in no order that a binary search could use, so this walks the rows and ends at
    // the first match. In IANAtoICUTable, "ibm-16684" therefore gives 2000000300 and never
    // 2000004396, which has the same name further down.
    const auto row = std::find_if(table.begin(), table.end(),
                                  [name](const NamedCodePage& candidate) { return strEqualCi(name, candidate.name); });
    return row != table.end() ? row->number : noCodePage;
}

} // namespace

// Gives the name for the converter, not the one for documents: 2000000036 is "windows-949" here
// and "KS_C_5601" in the export form.
const char* ucnvIANAidToICUname(std::int32_t codePage) {
    return ucnvMapToName(codePage, IANAtoICUTable);
}

const char* ucnvIANAidToICUnameExport(std::int32_t codePage) {
    const char* name = ucnvMapToName(codePage, IANAtoICUTableExport);
    // The fallback lets code pages without a preferred name be written too: 36 has no export row
    // and comes out as "ibm-1363_P11B-2000". Null is left only for a number that both tables lack.
    return name != nullptr ? name : ucnvIANAidToICUname(codePage);
}

std::int32_t ucnvICUnameToIANAid(std::string_view name) {
    // The order settles shared names. "IBM862" belongs to 2000000862 in the export table and first
    // to 2013 in IANAtoICUTable; as the export table is searched first, the answer is 2000000862.
    const std::span<const NamedCodePage> tables[] = {IANAtoICUTableExport, documentAliases, converterAliases};
    for (const auto& table : tables) {
        // `noCodePage` means only that this one table lacks the name, so the search goes on. A hit
        // returns at once and bypasses the unrecognisedByName test below.
        if (const std::int32_t codePage = ucnvMapToID(name, table); codePage != noCodePage) {
            return codePage;
        }
    }
    const std::int32_t codePage = ucnvMapToID(name, IANAtoICUTable);
    // A name found only in this last table can still count as unknown: "ibm-1388" finds
    // 2000001388, which unrecognisedByName lists, and so the answer is `codePagePlatformDefault`.
    // The same number can be written under that name but not read back from it.
    const bool recognised = codePage != noCodePage && std::ranges::count(unrecognisedByName, codePage) == 0;
    return recognised ? codePage : codePagePlatformDefault;
}

// Apply this once, and only to a setting value, because the result may itself be a valid key: 1
// gives 4, and passing that 4 in again would give 2004.
std::int32_t ucnvRizeriToIANA(std::int32_t number) {
    return ucnvMapToIANAID(number, RizeriToIANATable);
}

// Numbers without a row are not passed through unchanged: 65001 gives 106, but 0 gives
// `noCodePage`, which the caller has to handle before using the result as a code page.
std::int32_t ucnvWindowsToIANA(std::int32_t number) {
    return ucnvMapToIANAID(number, WindowsToIANATable);
}

} // namespace vantorel
