/*
 * Reads fixed-size numbers, money, decimals, long numeric literals and GUIDs from the reply and
 * delivers them to the application's buffers. readToCache moves a value into its reader and
 * convertCached delivers it from there; readToClient, where a reader supports it, does both in one
 * call. In the readers that can hold NULL, a cached length of 0 stands for it. A read or skip has
 * to consume exactly the bytes of its value, since the next one starts right behind it, and a
 * length that the type cannot have goes to badLength.
 */
#include "tds/readers/numeric_readers.h"

#include "framework/convert/code_units.h"
#include "framework/convert/data_types.h"
#include "framework/convert/number_text.h"
#include "framework/convert/numeric_magnitude.h"
#include "framework/diag/errors.h"
#include "framework/diag/out_string.h"
#include "framework/execute/numeric_literals.h"
#include "support/codepage/code_pages.h"
#include "support/codepage/handle_cache.h"
#include "tds/packet/packet_reader.h"
#include "tds/readers/records.h"
#include "tds/readers/variant_reader.h"
#include "tds/types/engine_state.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace vantorel {

// Fixed-size numbers

template <typename Form>
Status NumberReaderBase<Form>::deliverNumber(SQLSMALLINT cType, const BaseOutString& output, bool ownFormCopied) const {
    if (ownFormCopied) {
        // A value in its own C type takes no notice of the buffer's length, which applications often leave 0.
        storeOwnForm(*this, output);
        return Status::Ok;
    }
    // Any other C type takes the general conversion, which is told the SQL type and the signedness
    // along with the raw bytes.
    const ValueSource value{valueKindOf<typename Form::Value>(), valueBytes(), Form::size};
    return deliver(cType, output, value, Form::sqlType, Form::isUnsigned);
}

// Copies the number without looking for NULL, so a nullable reader has to rule that out first. The
// load makes no assumption about the alignment of the stored bytes.
template <typename Form>
void NumberReaderBase<Form>::storeOwnForm(const NumberReaderBase& reader, const BaseOutString& output) {
    output.setFixed(loadUnaligned<typename Form::Value>(reader.valueBytes()));
}

// The source pointer is untyped and must be a FixedNumberReader of this same form. True reports
// that the value was delivered, which holds for every call, as this reader has no NULL to leave to
// others.
template <typename Form>
bool FixedNumberReader<Form>::deliverOwnForm(const void* source, const BaseOutString& output) {
    FixedNumberReader::storeOwnForm(*static_cast<const FixedNumberReader*>(source), output);
    return true;
}

template <typename Form>
Status FixedNumberReader<Form>::readToClient(SQLSMALLINT cType, const BaseOutString& output) {
    RETURN_IF_FAILED(readToCache());
    return this->deliverNumber(cType, output, this->copiesForClient(cType));
}

template <typename Form>
Status FixedNumberReader<Form>::readInVariant(VariantDataReader& variant) {
    // A fixed-size number has no length byte of its own, so inside a variant the variant's length
    // is what can disagree with the form. Once it matches, the ordinary read applies.
    if (variant.valueLength() != Form::size) {
        return this->badLength(static_cast<std::int64_t>(variant.valueLength()));
    }
    return readToCache();
}

template <typename Form>
Status NullableNumberReader<Form>::readLength() {
    // Only 0, for NULL, and the exact size of the form pass; a 4-byte form refuses a length of 2.
    // A refused length also clears the cached one, so that the reader does not go on showing the
    // value before it.
    std::uint8_t length = 0;
    RETURN_IF_FAILED(this->reply().readByte(length));
    if (length != 0 && length != Form::size) {
        cachedLength_ = 0;
        return this->badLength(length);
    }
    cachedLength_ = length;
    return Status::Ok;
}

template <typename Form>
Status NullableNumberReader<Form>::skipValue() {
    // This records the length of the skipped value but leaves the stored bytes alone, so the cache
    // must be read again before anything is delivered from it.
    RETURN_IF_FAILED(readLength());
    return this->reply().skipBytes(static_cast<std::uint64_t>(cachedLength_));
}

template <typename Form>
Status NullableNumberReader<Form>::readToCache() {
    // Most values lie whole in the packet at hand, their length byte with them.
    TdsNetReadBuffer& in = this->reply();
    // The packet must hold the length byte and the whole value, so a 4-byte form needs at least 5
    // bytes at hand. NULL, a wrong length and a value split between packets all fail this test
    // with nothing consumed, and are left to readInParts.
    if (const ByteView available = in.available();
        available.size() > Form::size && std::to_integer<std::size_t>(available[0]) == Form::size) [[likely]] {
        // Past the value before it is copied, which would make the reader's position be read again.
        in.skipAvailable(Form::size + 1);
        // The view was taken before the skip, so the value still starts at its second byte.
        std::memcpy(this->valueBytes(), available.data() + 1, Form::size);
        cachedLength_ = Form::size;
        return Status::Ok;
    }
    return readInParts();
}

// Starts again from the length byte, which the quick path has left unread. NULL ends here with the
// stored bytes untouched.
template <typename Form>
Status NullableNumberReader<Form>::readInParts() {
    RETURN_IF_FAILED(readLength());
    return cachedLength_ == 0 ? Status::Ok : this->reply().readBytes(this->valueRoom());
}

template <typename Form>
Status NullableNumberReader<Form>::readToClient(SQLSMALLINT cType, const BaseOutString& output) {
    RETURN_IF_FAILED(readToCache());
    // Tested before delivery because deliverNumber would hand out whatever the value bytes last
    // held.
    if (cachedLength_ == 0) {
        return this->deliverNull(cType, output);
    }
    return this->deliverNumber(cType, output, this->copiesForClient(cType));
}

template <typename Form>
Status NullableNumberReader<Form>::readInVariant(VariantDataReader& variant) {
    if (variant.valueLength() != Form::size) {
        return this->badLength(static_cast<std::int64_t>(variant.valueLength()));
    }
    // The variant has already supplied the length, and no length byte precedes the value here.
    // Calling readToCache would take the first byte of the number for one, so the cached length is
    // set directly.
    cachedLength_ = Form::size;
    return this->reply().readBytes(this->valueRoom());
}

template <typename Form>
Status NullableNumberReader<Form>::convertCached(SQLSMALLINT cType, const BaseOutString& output) {
    if (cachedLength_ == 0) {
        return this->deliverNull(cType, output);
    }
    return this->deliverNumber(cType, output, Form::isOwnCType(cType));
}

// Returns false with nothing written when the value is NULL, which has no number to store;
// convertCached has the path for that case.
template <typename Form>
bool NullableNumberReader<Form>::deliverOwnForm(const void* source, const BaseOutString& output) {
    const auto& reader = *static_cast<const NullableNumberReader*>(source);
    if (reader.cachedLength_ == 0) {
        return false;
    }
    NullableNumberReader::storeOwnForm(reader, output);
    return true;
}

// The member templates are defined in this file, so other files can link only to the forms
// instantiated here. A new form needs its line in each of the three groups.
template class NumberReaderBase<TinyIntForm>;
template class NumberReaderBase<SmallIntForm>;
template class NumberReaderBase<IntForm>;
template class NumberReaderBase<BigIntForm>;
template class NumberReaderBase<RealForm>;
template class NumberReaderBase<FloatForm>;
template class FixedNumberReader<TinyIntForm>;
template class FixedNumberReader<SmallIntForm>;
template class FixedNumberReader<IntForm>;
template class FixedNumberReader<BigIntForm>;
template class FixedNumberReader<RealForm>;
template class FixedNumberReader<FloatForm>;
template class NullableNumberReader<TinyIntForm>;
template class NullableNumberReader<SmallIntForm>;
template class NullableNumberReader<IntForm>;
template class NullableNumberReader<BigIntForm>;
template class NullableNumberReader<RealForm>;
template class NullableNumberReader<FloatForm>;

// Octet lengths of catalog results

namespace {

/// How OctetSizeCalculation measures characters: which encoding's largest character counts.
enum class OctetSizeCalculation : std::int32_t { Off = 0, CharacterCodePage = 1, WideCodePage = 2, Both = 3 };

// Scaled lengths stop at this value instead of overflowing.
constexpr std::int32_t largestLength = std::numeric_limits<std::int32_t>::max();

} // namespace

Status IntN4OctetCalc::readToClient(SQLSMALLINT /*cType*/, const BaseOutString& /*output*/) {
    // Only catalog results have this reader; no parameter ever does.
    return fail(Error::General);
}

// Scales a cached length by the bytes that a character may need, according to the data type in the
// same row. That type comes out of the cache of dataTypeReader_, so it has to be read for the row
// before this conversion runs.
Status IntN4OctetCalc::convertCached(SQLSMALLINT cType, const BaseOutString& output) {
    if (cachedLength_ == 0) {
        return deliverNull(cType, output);
    }
    std::int16_t dataType = 0;
    SQLLEN dataTypeLength = 0;
    RETURN_IF_FAILED(
        dataTypeReader_.convertCached(SQL_C_SSHORT, BaseOutString(&dataType, sizeof dataType, &dataTypeLength)));
    // Type 0 matches neither group of character types below, so the factor stays 0 and the length
    // goes out unchanged.
    if (dataTypeLength == SQL_NULL_DATA) {
        dataType = 0;
    }
    std::int32_t length = 0;
    std::memcpy(&length, valueBytes(), sizeof length);

    TdsEngineConnection& connection = engineConnection();
    const auto option = static_cast<OctetSizeCalculation>(connection.engineOptions.octetSizeCalculation);
    // Kept as a function so that the converters are asked only on the branches that need the
    // answer.
    const auto wideMaximum = [&] {
        return static_cast<std::int32_t>(statement().converters().getCharSizes(connection.wideCodePage).maximum);
    };
    std::int32_t factor = 0;
    if (dataType == SQL_CHAR || dataType == SQL_VARCHAR) {
        factor = option == OctetSizeCalculation::WideCodePage ? wideMaximum() : connection.applicationMaxCharBytes;
    } else if (dataType == SQL_WCHAR || dataType == SQL_WVARCHAR) {
        // The length of a wide type counts bytes at two to a character, so it is halved before
        // scaling: 20 becomes 10, and a factor of 3 then makes 30.
        length >>= 1;
        factor = option == OctetSizeCalculation::Both ? connection.applicationMaxCharBytes : wideMaximum();
    }
    // A negative length is no count of characters, and is passed on as it came.
    if (factor > 0 && length > 0) {
        // Dividing the limit tests for overflow before the product is formed. With a factor of 4,
        // lengths from 536870911 upwards become 2147483647.
        length = length >= largestLength / factor ? largestLength : length * factor;
    }
    output.setFixed(length);
    return Status::Ok;
}

// Money

std::int64_t MoneyReaderBase::moneyCount(const std::byte* value) {
    // The high half travels first, and each half is little-endian on its own, so the eight bytes
    // cannot be loaded as one number. An amount of 1.0000 is the count 10000: a high half of 0,
    // then a low half of 10000.
    const auto high = loadLittleEndian<std::uint32_t>(value);
    const auto low = loadLittleEndian<std::uint32_t>(value + sizeof high);
    return static_cast<std::int64_t>((std::uint64_t{high} << 32) | low);
}

std::int64_t MoneyReaderBase::smallMoneyCount(const std::byte* value) {
    // Loaded as a signed 32-bit number so that widening to 64 bits keeps the sign.
    return loadLittleEndian<std::int32_t>(value);
}

// Sends money through the same digit record as decimals, as a sign and a little-endian magnitude.
// A count of -12345 becomes 12345 with the negative flag, and is delivered as -1.2345.
Status MoneyReaderBase::deliverCount(SQLSMALLINT cType, const BaseOutString& output, std::int64_t count) const {
    const bool negative = count < 0;
    // Negated as unsigned, which holds the magnitude of the smallest count too.
    const std::uint64_t magnitude =
        negative ? 0 - static_cast<std::uint64_t>(count) : static_cast<std::uint64_t>(count);
    std::array<std::byte, sizeof magnitude> bytes;
    storeLittleEndian<std::uint64_t>(bytes.data(), magnitude);
    DecimalDigitRecord digits;
    // The count is in ten-thousandths whatever scale a parameter was declared with.
    numericToDigitRecord(bytes, moneyScale, negative, digits);
    return deliver(cType, output, ValueSource::of(digits), SQL_DECIMAL);
}

template <std::size_t Size, bool Nullable>
Status MoneyDataReaderOf<Size, Nullable>::readLength() {
    // Without the Nullable form there is no length byte on the wire. The cached length is then
    // left alone, and skipValue and readToCache use it as it stands.
    if constexpr (Nullable) {
        std::uint8_t length = 0;
        RETURN_IF_FAILED(reply().readByte(length));
        if (length != 0 && length != Size) {
            cachedLength_ = 0;
            return badLength(length);
        }
        cachedLength_ = length;
    }
    return Status::Ok;
}

template <std::size_t Size, bool Nullable>
Status MoneyDataReaderOf<Size, Nullable>::skipValue() {
    RETURN_IF_FAILED(readLength());
    return reply().skipBytes(static_cast<std::uint64_t>(cachedLength_));
}

template <std::size_t Size, bool Nullable>
Status MoneyDataReaderOf<Size, Nullable>::readToCache() {
    RETURN_IF_FAILED(readLength());
    return cachedLength_ == 0 ? Status::Ok : reply().readBytes({valueBytes(), Size});
}

template <std::size_t Size, bool Nullable>
Status MoneyDataReaderOf<Size, Nullable>::readToClient(SQLSMALLINT cType, const BaseOutString& output) {
    RETURN_IF_FAILED(readToCache());
    return convertCached(cType, output);
}

template <std::size_t Size, bool Nullable>
Status MoneyDataReaderOf<Size, Nullable>::readInVariant(VariantDataReader& variant) {
    if (variant.valueLength() != Size) {
        return badLength(static_cast<std::int64_t>(variant.valueLength()));
    }
    // Only the value's bytes follow in a variant, so the length is set here and readLength is not
    // called.
    cachedLength_ = Size;
    return reply().readBytes({valueBytes(), Size});
}

template <std::size_t Size, bool Nullable>
Status MoneyDataReaderOf<Size, Nullable>::convertCached(SQLSMALLINT cType, const BaseOutString& output) {
    if (cachedLength_ == 0) {
        return deliverNull(cType, output);
    }
    return deliverCount(cType, output, count());
}

// money takes 8 bytes and smallmoney 4, each without and with a length byte.
template class MoneyDataReaderOf<8, false>;
template class MoneyDataReaderOf<4, false>;
template class MoneyDataReaderOf<8, true>;
template class MoneyDataReaderOf<4, true>;

// Decimal and numeric

ByteSpan DecimalDataReader::zeroedValue(std::byte* value, std::size_t length) {
    // Clears the full room, not just the length asked for, because deliverValue and deliverAsText
    // read the magnitude at its full width. Without this, a 5-byte value read after a longer one
    // would keep the high bytes of the earlier number. The span returned covers only the bytes to
    // be filled.
    std::fill_n(value, largestValue, std::byte{0});
    return {value, length};
}

Status DecimalDataReader::readValue(std::uint8_t length, std::byte* value) {
    // Must come before the read, as the destination has room for largestValue bytes and no more.
    if (length > largestValue) {
        return badLength(length);
    }
    return reply().readBytes(zeroedValue(value, length));
}

Status DecimalDataReader::skipValue() {
    std::uint8_t length = 0;
    RETURN_IF_FAILED(reply().readByte(length));
    if (length > largestValue) {
        return badLength(length);
    }
    return reply().skipBytes(length);
}

Status DecimalDataReader::readToCache() {
    // Most values lie whole in the packet at hand, their length byte with them.
    TdsNetReadBuffer& in = reply();
    if (const ByteView available = in.available(); !available.empty()) [[likely]] {
        const auto wireLength = std::to_integer<std::size_t>(available[0]);
        // The strict comparison counts the length byte: a 5-byte value needs 6 bytes at hand. NULL
        // passes as well, and is cached with length 0. A length that is too large falls through to
        // readInParts, which reports it.
        if (wireLength <= largestValue && wireLength < available.size()) {
            in.skipAvailable(1 + wireLength);
            const ByteSpan value = zeroedValue(valueBytes(), wireLength);
            copyBytes(value.data(), available.subspan(1, wireLength));
            cachedLength_ = static_cast<std::int32_t>(wireLength);
            return Status::Ok;
        }
    }
    return readInParts();
}

Status DecimalDataReader::readInParts() {
    std::uint8_t length = 0;
    // The length stays 0 until all the bytes have arrived, so a read that fails midway leaves the
    // reader at NULL and not at a half-filled number.
    cachedLength_ = 0;
    RETURN_IF_FAILED(reply().readByte(length));
    RETURN_IF_FAILED(readValue(length, valueBytes()));
    cachedLength_ = length;
    return Status::Ok;
}

Status DecimalDataReader::readToClient(SQLSMALLINT cType, const BaseOutString& output) {
    std::uint8_t length = 0;
    RETURN_IF_FAILED(reply().readByte(length));
    // The value is read into a local array, so what the reader has cached stays as it was.
    std::array<std::byte, largestValue> value;
    RETURN_IF_FAILED(readValue(length, value.data()));
    if (length == 0) {
        return deliverNull(cType, output);
    }
    return deliverValue(cType, output, value.data());
}

Status DecimalDataReader::readInVariant(VariantDataReader& variant) {
    cachedLength_ = 0;
    const std::size_t length = variant.valueLength();
    // A length of 0 is refused here, although as a length byte in front of an ordinary decimal it
    // means NULL.
    if (length == 0 || length > largestValue) {
        return badLength(static_cast<std::int64_t>(length));
    }
    std::uint8_t precision = 0;
    std::uint8_t scale = 0;
    RETURN_IF_FAILED(reply().readByte(precision));
    RETURN_IF_FAILED(reply().readByte(scale));
    // A variant carries its own precision and scale ahead of the value. They replace the reader's,
    // because deliverValue places the decimal point by scale_.
    precision_ = precision;
    scale_ = scale;
    RETURN_IF_FAILED(readValue(static_cast<std::uint8_t>(length), valueBytes()));
    cachedLength_ = static_cast<std::int32_t>(length);
    return Status::Ok;
}

Status DecimalDataReader::convertCached(SQLSMALLINT cType, const BaseOutString& output) {
    if (cachedLength_ == 0) {
        return deliverNull(cType, output);
    }
    return deliverValue(cType, output, valueBytes());
}

BoundColumnDelivery DecimalDataReader::boundDelivery(SQLSMALLINT cType) {
    // Offers a direct route for character columns, and an empty delivery wherever that route does
    // not apply. Its text is written one byte to a character, which is why the code page must have
    // single-byte units, and the scale must lie within 0 to largestIntegerScale.
    const ConversionSettings& settings = statement().conversion();
    const std::int32_t codePage = settings.applicationCodePage;
    if (cType != SQL_C_CHAR || !deliversAsColumn() || codePage < 0 || codeUnitSize(codePage) != 1 || scale_ < 0 ||
        scale_ > largestIntegerScale) {
        return {};
    }
    // Only a column that is described as a number is written as one.
    const TypeFamily family = sqlTypeProperties(record_->type).family;
    if (family != TypeFamily::Decimal && family != TypeFamily::Integer) {
        return {};
    }
    // deliverAsText reads this scale, so it depends on this call having come first. The delivery
    // also holds the reader's address, and the reader must stay in place for as long as it is
    // used.
    paddedScale_ = settings.trimTrailingZeros ? std::int16_t{0} : record_->description(number_).scale;
    return {deliverAsText, this};
}

bool DecimalDataReader::deliverAsText(const void* source, const BaseOutString& output) {
    constexpr std::size_t signSize = 1;
    constexpr std::size_t lowHalf = sizeof(std::uint64_t);
    constexpr std::size_t terminator = 1;
    const auto& reader = *static_cast<const DecimalDataReader*>(source);
    const std::byte* const value = reader.valueBytes();
    // Byte 0 is the sign, bytes 1 to 8 the low half of the magnitude and the next eight the high
    // half. Only a magnitude that fits 64 bits, up to 18446744073709551615, is formatted here. The
    // test of the high half relies on zeroedValue having cleared the bytes that a short value does
    // not fill.
    if (reader.cachedLength_ == 0 || output.buffer() == nullptr || output.capacity() < terminator ||
        loadLittleEndian<std::uint64_t>(value + signSize + lowHalf) != 0) {
        return false;
    }
    char* const text = reinterpret_cast<char*>(output.buffer());
    // The formatter is given one byte less than the buffer holds, which keeps room for the
    // terminator written below. When it yields no length, false is returned with the output's
    // length not set.
    const std::optional<std::size_t> length =
        formatScaledInteger(loadLittleEndian<std::uint64_t>(value + signSize), value[0] == negativeSign, reader.scale_,
                            reader.paddedScale_, {text, output.capacity() - terminator});
    if (!length) {
        return false;
    }
    text[*length] = '\0';
    output.setLength(*length);
    return true;
}

Status DecimalDataReader::deliverValue(SQLSMALLINT cType, const BaseOutString& output, const std::byte* value) const {
    DecimalDigitRecord digits;
    // The magnitude is passed at full width whatever the wire length was. Bytes 39 30 in
    // hexadecimal followed by zeros are 12345, which a scale of 2 makes 123.45.
    numericToDigitRecord({value + 1, largestValue - 1}, scale_, value[0] == negativeSign, digits);
    return deliver(cType, output, ValueSource::of(digits), SQL_DECIMAL);
}

// Long numeric literals

DecimalGT38DataReader::DecimalGT38DataReader(const ReaderBinding& binding) : DataReader(binding) {
    // Without a record there is no column whose literal could be looked up, and the text stays as
    // it was initialised.
    if (binding.record == nullptr) {
        return;
    }
    for (const LongNumericLiteral& literal : statement().longNumericLiterals()) {
        // Items are counted from 0 and columns from 1, so item 0 belongs to column 1.
        if (literal.itemNumber + 1 == number_) {
            text_ = literal.text;
            break;
        }
    }
}

DecimalGT38DataReader::DecimalGT38DataReader(TdsEngineStatement& statement, SswpIRDRecord& column)
    : DecimalGT38DataReader(ReaderBinding::forColumn(statement, column, column.columnNumber)) {}

Status DecimalGT38DataReader::skipValue() {
    std::uint8_t length = 0;
    RETURN_IF_FAILED(reply().readByte(length));
    if (length > DecimalDataReader::largestValue) {
        return badLength(length);
    }
    return reply().skipBytes(length);
}

Status DecimalGT38DataReader::readToCache() {
    // The number in the reply is passed over, and the literal's own text stands in for it. The
    // cached length is in bytes, so 40 characters count as 80, and an empty text gives 0, which
    // convertCached delivers as NULL.
    RETURN_IF_FAILED(skipValue());
    cachedLength_ = static_cast<std::int32_t>(text_.size() * sizeof(char16_t));
    return Status::Ok;
}

Status DecimalGT38DataReader::readToClient(SQLSMALLINT /*cType*/, const BaseOutString& /*output*/) {
    // A literal of the select list is never a parameter.
    return fail(Error::General);
}

Status DecimalGT38DataReader::convertCached(SQLSMALLINT cType, const BaseOutString& output) {
    if (cachedLength_ == 0) {
        return deliverNull(cType, output);
    }
    // The text is held in UTF-16 although the SQL type named is SQL_VARCHAR, so its code page is
    // stated with the value.
    return deliver(cType, output, ValueSource::text(bytesOf(text_), codePageUtf16Le), SQL_VARCHAR);
}

// GUIDs

Status UniqueIdentifierDataReader::readLength() {
    std::uint8_t length = 0;
    RETURN_IF_FAILED(reply().readByte(length));
    // A GUID is either absent or exactly guidSize bytes long. The cached length is cleared before
    // a refusal so that an earlier GUID is not delivered in its place.
    if (length != 0 && length != guidSize) {
        cachedLength_ = 0;
        return badLength(length);
    }
    cachedLength_ = length;
    return Status::Ok;
}

Status UniqueIdentifierDataReader::skipValue() {
    RETURN_IF_FAILED(readLength());
    return reply().skipBytes(static_cast<std::uint64_t>(cachedLength_));
}

Status UniqueIdentifierDataReader::readToCache() {
    RETURN_IF_FAILED(readLength());
    // NULL has no bytes behind its length, and reading guidSize bytes for it would eat into the
    // next value.
    return cachedLength_ == 0 ? Status::Ok : reply().readBytes({valueBytes(), guidSize});
}

Status UniqueIdentifierDataReader::readToClient(SQLSMALLINT cType, const BaseOutString& output) {
    RETURN_IF_FAILED(readToCache());
    return convertCached(cType, output);
}

Status UniqueIdentifierDataReader::readInVariant(VariantDataReader& variant) {
    if (variant.valueLength() != guidSize) {
        return badLength(static_cast<std::int64_t>(variant.valueLength()));
    }
    // The variant's length has taken the place of the length byte, so the value is read directly.
    cachedLength_ = guidSize;
    return reply().readBytes({valueBytes(), guidSize});
}

Status UniqueIdentifierDataReader::convertCached(SQLSMALLINT cType, const BaseOutString& output) {
    if (cachedLength_ == 0) {
        return deliverNull(cType, output);
    }
    // Data1 to Data3 are little-endian on the wire, as SQLGUID keeps them here.
    return deliver(cType, output, {ValueKind::Guid, valueBytes(), guidSize}, SQL_GUID);
}

} // namespace vantorel
