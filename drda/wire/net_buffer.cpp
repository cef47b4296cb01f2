/*
 * Supplies the converter for text: the one set from outside, or else one made on first use and
 * kept.
 */
#include "drda/wire/net_buffer.h"

#include "support/codepage/character_converter.h"

namespace vantorel {

DrdaNetBuffer::~DrdaNetBuffer() = default;

CharacterConverter& DrdaNetBuffer::converter() {
    if (converter_ == nullptr) {
        ownConverter_ = std::make_unique<CharacterConverter>();
        converter_ = ownConverter_.get();
    }
    return *converter_;
}

} // namespace vantorel
