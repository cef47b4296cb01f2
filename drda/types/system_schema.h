#pragma once

#include <string_view>

namespace vantorel {

/// The schema that holds the system catalog of every server of the family (and of Derby): its tables such as
/// SYSDUMMY1, SYSPLAN and SYSPACKSTMT and its catalog procedures SQLTABLES, SQLCOLUMNS and SQLSTATISTICS. Every
/// statement that names the system schema takes it from here.
inline constexpr std::string_view drdaSystemSchema = "SYSIBM";
inline constexpr std::u16string_view drdaSystemSchemaW = u"SYSIBM";

} // namespace vantorel
