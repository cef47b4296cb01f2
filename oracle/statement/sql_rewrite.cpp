// The rewrite of an ODBC statement's text for the server: markers become named binds, an empty string compared in a
// WHERE clause becomes an IS NULL test, string literals too long for a text become binds, and white space is
// normalised. Comments and quoted texts of every form pass unchanged.

#include "oracle/statement/sql_rewrite.h"

#include "oracle/sql/parser.h"
#include "support/text/hex.h"

#include <array>
#include <optional>

namespace vantorel {
namespace {

// The blanks on both sides keep the words apart when the text had none: "a=''AND" becomes "a IS
// NULL AND".
constexpr std::u16string_view isNullText = u" IS NULL ";
constexpr std::u16string_view isNotNullText = u" IS NOT NULL ";
constexpr std::size_t whereLength = 5;

bool isWhiteSpace(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f';
}

// Everything above 0x7F counts as part of a word, so a q after an accented letter does not open an
// alternative quote.
bool isIdentifierCharacter(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' || c == u'$' ||
           c == u'#' || c > 0x7F;
}

char16_t upper(char16_t c) {
    return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c;
}

// One pass over the text, for a single use. `at_` moves through the input while the output grows,
// and the two drift apart as soon as something is rewritten. The state about WHERE and the pending
// comparison is kept only while the literal scan is on.
class Scanner {
public:
    // The text is only viewed, and settings and result are held by reference, so all three must
    // outlive the scanner.
    Scanner(std::u16string_view text, const SqlRewriteSettings& settings, SqlRewrite& rewrite)
        : in_(text), settings_(settings), out_(rewrite) {}

    Status run() {
        out_.text.reserve(in_.size() + in_.size() / 8);
        dropReturnMarker();
        while (at_ < in_.size()) {
            // Each successful step must move `at_` forward, or this loop would not end. A failed
            // one leaves the result half written.
            RETURN_IF_FAILED(step());
        }
        return Status::Ok;
    }

private:
    // Past the end this gives a NUL, which matches none of the tested characters, so look-ahead
    // needs no bounds check of its own.
    char16_t peek(std::size_t ahead = 0) const { return at_ + ahead < in_.size() ? in_[at_ + ahead] : u'\0'; }

    /// "BEGIN ? :=" loses its marker and the assignment; the rest of the call stays.
    void dropReturnMarker() {
        if (!settings_.dropReturnMarker) {
            return;
        }
        std::size_t position = 0;
        const auto skipBlanks = [&] {
            while (position < in_.size() && isWhiteSpace(in_[position])) {
                ++position;
            }
        };
        skipBlanks();
        // The match is case-sensitive, and a blank must follow, so a longer word such as BEGINNING
        // does not match.
        if (in_.substr(position, 5) != u"BEGIN" || position + 5 >= in_.size() || !isWhiteSpace(in_[position + 5])) {
            return;
        }
        position += 5;
        const std::size_t prefixEnd = position;
        skipBlanks();
        if (position >= in_.size() || in_[position] != u'?') {
            return;
        }
        const std::size_t markerStart = position++;
        skipBlanks();
        if (in_.substr(position, 1) != u":") {
            return;
        }
        ++position;
        skipBlanks();
        if (in_.substr(position, 1) != u"=") {
            return;
        }
        ++position;
        // Nothing is written or moved before the whole pattern has matched, so every early return
        // leaves the scan to start at 0. For "BEGIN ? := f(?)" the output starts with "BEGIN " and
        // the scan goes on at 10, behind the "=". The dropped marker is not counted: the one
        // inside f becomes parameter 1 and ":V1".
        out_.text.append(in_.substr(0, prefixEnd));
        out_.text.append(in_.substr(prefixEnd, markerStart - prefixEnd));
        at_ = position;
        out_.returnMarkerDropped = true;
    }

    Status step() {
        const char16_t c = peek();
        // Comments and quoted texts are tested before the marker, so that a question mark inside
        // them stays as it is.
        if (c == u'-' && peek(1) == u'-') {
            copyLineComment();
            return Status::Ok;
        }
        if (c == u'/' && peek(1) == u'*') {
            copyBlockComment();
            return Status::Ok;
        }
        // This must come before the plain quote: in q'[it's]' the inner quote would otherwise end
        // the literal too early.
        if (startsAlternativeQuote()) {
            copyAlternativeQuote();
            return Status::Ok;
        }
        if (c == u'\'') {
            return takeStringLiteral();
        }
        if (c == u'"') {
            copyQuotedIdentifier();
            return Status::Ok;
        }
        if (c == u'?' && settings_.nameMarkers) {
            nameMarker();
            return Status::Ok;
        }
        // Without the literal scan the character goes out as it is. No WHERE is looked for, so
        // `inWhere_` stays false.
        if (!settings_.scanLiterals) {
            out_.text.push_back(c);
            ++at_;
            return Status::Ok;
        }
        scanCharacter(c);
        return Status::Ok;
    }

    // A comment is a word boundary, and keeps its line end whatever the white-space setting says: the line end is
    // what ends it.
    void copyLineComment() {
        const std::size_t end = in_.find(u'\n', at_);
        const std::size_t stop = end == std::u16string_view::npos ? in_.size() : end + 1;
        out_.text.append(in_.substr(at_, stop - at_));
        at_ = stop;
        separates_ = true;
        previous_ = u'\n';
    }

    void copyBlockComment() {
        const std::size_t end = in_.find(u"*/", at_ + 2);
        const std::size_t stop = end == std::u16string_view::npos ? in_.size() : end + 2;
        out_.text.append(in_.substr(at_, stop - at_));
        at_ = stop;
        separates_ = true;
        previous_ = u'/';
    }

    /// q'[...]' and its national form nq'[...]', which a word may not run into.
    bool startsAlternativeQuote() const {
        std::size_t ahead = 0;
        if (upper(peek()) == u'N' && upper(peek(1)) == u'Q') {
            ahead = 1;
        }
        // The last test makes sure that a delimiter character stands behind the quote, which
        // `copyAlternativeQuote` reads unchecked.
        if (upper(peek(ahead)) != u'Q' || peek(ahead + 1) != u'\'' || at_ + ahead + 2 >= in_.size()) {
            return false;
        }
        return at_ == 0 || !isIdentifierCharacter(in_[at_ - 1]);
    }

    void copyAlternativeQuote() {
        const std::size_t open = in_.find(u'\'', at_);
        const char16_t close = alternativeQuoteClosing(in_[open + 1]);
        std::size_t stop = in_.size();
        for (std::size_t position = open + 2; position + 1 < in_.size(); ++position) {
            // The closing delimiter counts only with a quote right behind it, so in q'[a]b]' the
            // first bracket is content.
            if (in_[position] == close && in_[position + 1] == u'\'') {
                stop = position + 2;
                break;
            }
        }
        out_.text.append(in_.substr(at_, stop - at_));
        at_ = stop;
        separates_ = true;
        previous_ = u'\'';
    }

    /// The end of a quoted text that opens at `at_`, a doubled quote standing for one; the text's end when it is
    /// never closed.
    std::size_t quotedEnd(char16_t quote) const {
        std::size_t position = at_ + 1;
        while (position < in_.size()) {
            if (in_[position] == quote) {
                if (position + 1 < in_.size() && in_[position + 1] == quote) {
                    position += 2;
                    continue;
                }
                return position + 1;
            }
            ++position;
        }
        return in_.size();
    }

    void copyQuotedIdentifier() {
        const std::size_t stop = quotedEnd(u'"');
        out_.text.append(in_.substr(at_, stop - at_));
        at_ = stop;
        separates_ = true;
        previous_ = u'"';
    }

    void nameMarker() {
        out_.markers.push_back({MarkerSource::Kind::Parameter, ++parameters_});
        // The name comes from the count after the push, so it equals the bind position. Literals
        // share this numbering but not `parameters_`: "?, <long literal>, ?" gives ":V1" for
        // parameter 1, ":V2" for literal 0 and ":V3" for parameter 2.
        out_.text.append(oracleMarkerName(out_.markers.size()));
        ++at_;
        eq_.reset();
        neg_.reset();
        separates_ = true;
        previous_ = u'?';
    }

    /// Whether "||" follows, beyond blanks: the empty string is then an operand of a concatenation.
    bool concatenationFollows(std::size_t position) const {
        while (position < in_.size() && isWhiteSpace(in_[position])) {
            ++position;
        }
        return position + 1 < in_.size() && in_[position] == u'|' && in_[position + 1] == u'|';
    }

    Status takeStringLiteral() {
        const std::size_t stop = quotedEnd(u'\'');
        const std::size_t length = stop - at_;
        separates_ = true;
        previous_ = u'\'';
        // The length includes both quotes, so 2 is the empty string. `eq_` is set only when
        // nothing but blanks or comments came since the equals sign.
        if (settings_.scanLiterals && length == 2 && settings_.treatEmptyAsNull && inWhere_ && eq_ &&
            settings_.dataStatement && !concatenationFollows(stop)) {
            // Cutting the output back removes the operator and what was written after it. In
            // "WHERE a != ''" the "!" is at 8 and the "=" at 9: the cut is at 8, giving "WHERE a
            // IS NOT NULL ". With a plain "=" at 8 the cut is there too, and IS NULL follows.
            out_.text.resize(neg_ ? *neg_ : *eq_);
            out_.text.append(neg_ ? isNotNullText : isNullText);
            eq_.reset();
            neg_.reset();
            at_ = stop;
            return Status::Ok;
        }
        // The length is measured as written, so a doubled quote inside counts as two characters.
        if (settings_.scanLiterals && length > longestTextLiteral && settings_.dataStatement) {
            RETURN_IF_FAILED(takeLongLiteral(in_.substr(at_ + 1, length - 2)));
            at_ = stop;
            return Status::Ok;
        }
        out_.text.append(in_.substr(at_, length));
        at_ = stop;
        return Status::Ok;
    }

    Status takeLongLiteral(std::u16string_view content) {
        LongLiteral literal;
        if (content.size() >= 2 && content[0] == u'0' && upper(content[1]) == u'X') {
            literal.binary = true;
            RETURN_IF_FAILED(decodeHex(content.substr(2), literal.bytes));
        } else {
            literal.text.reserve(content.size());
            for (std::size_t position = 0; position < content.size(); ++position) {
                literal.text.push_back(content[position]);
                // The first quote of a pair is already stored and the second is skipped: "it''s"
                // becomes "it's".
                if (content[position] == u'\'' && position + 1 < content.size() && content[position + 1] == u'\'') {
                    ++position;
                }
            }
        }
        out_.literals.push_back(std::move(literal));
        out_.markers.push_back({MarkerSource::Kind::Literal, out_.literals.size() - 1});
        out_.text.append(oracleMarkerName(out_.markers.size()));
        return Status::Ok;
    }

    /// An odd count of digits makes the first digit a byte of its own, as its low half.
    static Status decodeHex(std::u16string_view digits, std::vector<std::byte>& bytes) {
        bytes.reserve(dehexifiedSize(digits.size()));
        std::size_t position = 0;
        unsigned pending = 0;
        // With an odd count the scan starts as if a high half of zero had been read: "ABC" gives
        // the bytes 0A and BC.
        bool half = digits.size() % 2 == 1;
        for (; position < digits.size(); ++position) {
            const std::optional<unsigned> value = hexDigitValue(digits[position]);
            if (!value) {
                return fail(Error::InvalidCharacterValue);
            }
            if (half) {
                bytes.push_back(static_cast<std::byte>((pending << 4) | *value));
                pending = 0;
                half = false;
            } else {
                pending = *value;
                half = true;
            }
        }
        return Status::Ok;
    }

    bool startsWhere() const {
        // `separates_` starts as false, so a WHERE that opens the text is not taken for a clause.
        if (!separates_ || at_ + whereLength > in_.size()) {
            return false;
        }
        static constexpr std::u16string_view where = u"WHERE";
        for (std::size_t index = 0; index < whereLength; ++index) {
            if (upper(in_[at_ + index]) != where[index]) {
                return false;
            }
        }
        return at_ + whereLength == in_.size() || isSqlSeparator(in_[at_ + whereLength]);
    }

    // Only parentheses met inside a WHERE clause are counted. In "(SELECT a FROM t WHERE (b = 1))"
    // the inner pair balances, and the last one finds `closes_` equal to `opens_`.
    void countParenthesis(char16_t c) {
        if (c == u'(') {
            ++opens_;
        } else if (c == u')') {
            if (closes_ < opens_) {
                ++closes_;
            } else {
                // The parenthesis closes what the WHERE clause stands in, which ends with it.
                inWhere_ = false;
                opens_ = closes_ = 0;
                eq_.reset();
                neg_.reset();
            }
        }
    }

    void scanCharacter(char16_t c) {
        ++at_;
        // Blanks leave `eq_`, `neg_` and `previous_` alone, so "= ''" is still found with blanks
        // between, and "< =" is still seen as a comparison other than equality.
        if (c == u' ') {
            out_.text.push_back(c);
            separates_ = true;
            return;
        }
        if (inWhere_) {
            countParenthesis(c);
        }
        if (isWhiteSpace(c)) {
            // A carriage return becomes a blank even when white space is kept.
            const bool replace = !settings_.keepWhiteSpace || c == u'\r';
            out_.text.push_back(replace ? u' ' : c);
            separates_ = true;
            return;
        }
        // `startsWhere` looks at `at_`, so the scan steps back onto the character. Only the W is
        // consumed now, and the other letters pass through here one by one.
        --at_;
        if (startsWhere()) {
            inWhere_ = true;
            eq_.reset();
            neg_.reset();
        }
        ++at_;
        if (inWhere_) {
            // For "!=" the "!" sets `neg_` and the "=" adds `eq_`, so both are set. For "<=" and
            // ">=" the last branch clears both, and the comparison stays as it is.
            if (c == u'=' && previous_ != u'<' && previous_ != u'>') {
                eq_ = out_.text.size();
            } else if (c == u'!' || c == u'^') {
                neg_ = out_.text.size();
                eq_.reset();
            } else {
                eq_.reset();
                neg_.reset();
            }
        }
        // The character is appended after its position was noted, so that `eq_` and `neg_` point
        // at the operator itself.
        out_.text.push_back(c);
        separates_ = isSqlSeparator(c);
        previous_ = c;
    }

    std::u16string_view in_;
    const SqlRewriteSettings& settings_;
    SqlRewrite& out_;
    std::size_t at_ = 0;
    std::size_t parameters_ = 0;
    char16_t previous_ = 0;
    bool separates_ = false;
    bool inWhere_ = false;
    std::size_t opens_ = 0;
    std::size_t closes_ = 0;
    // Positions in the output text, not in the input, of the pending "=" and of the "!" or "^"
    // before it.
    std::optional<std::size_t> eq_;
    std::optional<std::size_t> neg_;
};

} // namespace

// The full stop, the comma and "=" are not in the set, so the name in "t.WHERE" does not start a
// clause.
bool isSqlSeparator(char16_t c) {
    switch (c) {
    case u' ':
    case u'!':
    case u'"':
    case u'\'':
    case u'(':
    case u')':
    case u'*':
    case u'+':
    case u'-':
    case u'?':
    case u'^':
    case u'{':
    case u'}':
        return true;
    default:
        return isWhiteSpace(c);
    }
}

std::u16string oracleMarkerName(std::size_t number) {
    std::u16string name = u":V";
    std::array<char16_t, 24> digits{};
    std::size_t count = 0;
    // The digits come out lowest first and are then read backwards. The loop runs at least once,
    // so 0 gives ":V0".
    do {
        digits[count++] = static_cast<char16_t>(u'0' + number % 10);
        number /= 10;
    } while (number != 0);
    while (count != 0) {
        name.push_back(digits[--count]);
    }
    return name;
}

Status rewriteSqlForOracle(std::u16string_view text, const SqlRewriteSettings& settings, SqlRewrite& rewrite) {
    // The result is emptied first, so an object can be used again, but `text` must not be a view
    // of its own `text` member.
    rewrite = {};
    return Scanner(text, settings, rewrite).run();
}

} // namespace vantorel
