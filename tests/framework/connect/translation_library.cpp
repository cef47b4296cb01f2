// A translation library whose option says what it does.

#include <cctype>
#include <cstring>
#include <sql.h>

namespace {

// The numbers matter because a connect string passes them as TranslationOption: 1 fails silently,
// 2 complains and 3 shortens.
enum Option : UDWORD { ChangeCase, FailSilently, Complain, Shorten };

BOOL translate(int (*change)(int), UDWORD option, PTR input, SDWORD length, PTR output, SDWORD* outputLength,
               UCHAR* message, SWORD* messageLength) {
    for (SDWORD index = 0; index < length; ++index) {
        // The cast to UCHAR keeps bytes above 127 from reaching toupper or tolower as negative
        // values, for which their behaviour is undefined.
        static_cast<UCHAR*>(output)[index] = static_cast<UCHAR>(change(static_cast<UCHAR*>(input)[index]));
    }
    *outputLength = option == Shorten ? length - 1 : length;
    // Complain leaves a message yet still returns true, so a caller has to look at the message as
    // well as the result.
    if (option == Complain) {
        std::strcpy(reinterpret_cast<char*>(message), "no such letter");
        *messageLength = static_cast<SWORD>(std::strlen("no such letter"));
    }
    // FailSilently is the opposite case, a false result with no message.
    return option != FailSilently;
}

} // namespace

extern "C" [[gnu::visibility("default")]] BOOL SQLDataSourceToDriver(UDWORD option, SWORD, PTR input, SDWORD length,
                                                                     PTR output, SDWORD, SDWORD* outputLength,
                                                                     UCHAR* message, SWORD, SWORD* messageLength) {
    return translate(std::toupper, option, input, length, output, outputLength, message, messageLength);
}

#ifndef ONE_DIRECTION
// Defining ONE_DIRECTION leaves this export out and yields a library that can translate only
// towards the driver.
extern "C" [[gnu::visibility("default")]] BOOL SQLDriverToDataSource(UDWORD option, SWORD, PTR input, SDWORD length,
                                                                     PTR output, SDWORD, SDWORD* outputLength,
                                                                     UCHAR* message, SWORD, SWORD* messageLength) {
    return translate(std::tolower, option, input, length, output, outputLength, message, messageLength);
}
#endif
