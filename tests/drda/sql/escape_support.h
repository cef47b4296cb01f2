#pragma once

#include "drda/sql/escape_translation.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace vantorel::test {

/// Lays the escape's body behind the statement written so far, as the framework's scan hands it over, and answers
/// the statement after the translation.
template <typename Char>
std::string translate(const NrqSqlServer& on, std::string_view before, std::string_view body, EscapeKind kind,
                      ScalarFunction function, Status& status) {
    BasicString<Char> text;
    const std::basic_string<Char> whole(before.begin(), before.end());
    const std::basic_string<Char> rest(body.begin(), body.end());
    EXPECT_EQ(text.initialize(BasicSubString<Char>(whole + rest)), Status::Ok);
    {
        BasicReplaceString<Char> output(text);
        output.passThrough(before.size());
        status = translateNrqEscapeClause(output, body.size(), kind, function, on);
        output.skip(output.size());
    }
    const auto view = text.view();
    return {view.begin(), view.end()};
}

} // namespace vantorel::test
