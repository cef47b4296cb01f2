#pragma once

// The characters that every edition of XML 1.0 allows in a name; the fifth allows more, which many parsers refuse.
// The colon is not among them, since it would begin a namespace prefix.

namespace vantorel {

bool canStartXmlName(char32_t character);
bool canContinueXmlName(char32_t character);

} // namespace vantorel
