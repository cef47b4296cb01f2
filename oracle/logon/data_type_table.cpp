#include "oracle/logon/data_type_table.h"

#include <algorithm>

namespace vantorel {

namespace {

// The client's data types, each with the type and representation that it wants the server to convert it to; a
// conversion type of 0 asks for none.
constexpr TTCDataTypeEntry entries[] = {
    {1, 1, 1},     {2, 2, 10},    {8, 8, 1},     {12, 12, 10},  {23, 23, 1},   {24, 24, 1},   {25, 25, 1},
    {26, 26, 1},   {27, 27, 1},   {28, 28, 1},   {29, 29, 1},   {30, 30, 1},   {31, 31, 1},   {32, 32, 1},
    {33, 33, 1},   {10, 10, 1},   {11, 11, 1},   {40, 40, 1},   {41, 41, 1},   {117, 117, 1}, {120, 120, 1},
    {290, 290, 1}, {291, 291, 1}, {292, 292, 1}, {293, 293, 1}, {294, 294, 1}, {298, 298, 1}, {299, 299, 1},
    {300, 300, 1}, {301, 301, 1}, {302, 302, 1}, {303, 303, 1}, {304, 304, 1}, {305, 305, 1}, {306, 306, 1},
    {307, 307, 1}, {308, 308, 1}, {309, 309, 1}, {310, 310, 1}, {311, 311, 1}, {312, 312, 1}, {313, 313, 1},
    {315, 315, 1}, {316, 316, 1}, {317, 317, 1}, {318, 318, 1}, {319, 319, 1}, {320, 320, 1}, {321, 321, 1},
    {322, 322, 1}, {323, 323, 1}, {327, 327, 1}, {328, 328, 1}, {329, 329, 1}, {331, 331, 1}, {333, 333, 1},
    {334, 334, 1}, {335, 335, 1}, {336, 336, 1}, {337, 337, 1}, {338, 338, 1}, {339, 339, 1}, {340, 340, 1},
    {341, 341, 1}, {342, 342, 1}, {343, 343, 1}, {344, 344, 1}, {345, 345, 1}, {346, 346, 1}, {348, 348, 1},
    {349, 349, 1}, {354, 354, 1}, {355, 355, 1}, {359, 359, 1}, {363, 363, 1}, {380, 380, 1}, {381, 381, 1},
    {382, 382, 1}, {383, 383, 1}, {384, 384, 1}, {385, 385, 1}, {386, 386, 1}, {387, 387, 1}, {388, 388, 1},
    {389, 389, 1}, {390, 390, 1}, {391, 391, 1}, {393, 393, 1}, {394, 394, 1}, {395, 395, 1}, {396, 396, 1},
    {397, 397, 1}, {398, 398, 1}, {399, 399, 1}, {400, 400, 1}, {401, 401, 1}, {404, 404, 1}, {405, 405, 1},
    {406, 406, 1}, {407, 407, 1}, {413, 413, 1}, {414, 414, 1}, {415, 415, 1}, {416, 416, 1}, {417, 417, 1},
    {418, 418, 1}, {419, 419, 1}, {420, 420, 1}, {421, 421, 1}, {422, 422, 1}, {423, 423, 1}, {424, 424, 1},
    {425, 425, 1}, {426, 426, 1}, {427, 427, 1}, {429, 429, 1}, {430, 430, 1}, {431, 431, 1}, {432, 432, 1},
    {433, 433, 1}, {449, 449, 1}, {450, 450, 1}, {454, 454, 1}, {455, 455, 1}, {456, 456, 1}, {457, 457, 1},
    {458, 458, 1}, {459, 459, 1}, {460, 460, 1}, {461, 461, 1}, {462, 462, 1}, {463, 463, 1}, {466, 466, 1},
    {467, 467, 1}, {468, 468, 1}, {469, 469, 1}, {470, 470, 1}, {471, 471, 1}, {472, 472, 1}, {473, 473, 1},
    {474, 474, 1}, {475, 475, 1}, {476, 476, 1}, {477, 477, 1}, {478, 478, 1}, {479, 479, 1}, {480, 480, 1},
    {481, 481, 1}, {482, 482, 1}, {483, 483, 1}, {484, 484, 1}, {485, 485, 1}, {486, 486, 1}, {490, 490, 1},
    {491, 491, 1}, {492, 492, 1}, {493, 493, 1}, {494, 494, 1}, {495, 495, 1}, {496, 496, 1}, {498, 498, 1},
    {499, 499, 1}, {500, 500, 1}, {501, 501, 1}, {502, 502, 1}, {509, 509, 1}, {510, 510, 1}, {513, 513, 1},
    {514, 514, 1}, {516, 516, 1}, {517, 517, 1}, {518, 518, 1}, {519, 519, 1}, {520, 520, 1}, {521, 521, 1},
    {522, 522, 1}, {523, 523, 1}, {524, 524, 1}, {525, 525, 1}, {526, 526, 1}, {527, 527, 1}, {528, 528, 1},
    {529, 529, 1}, {530, 530, 1}, {531, 531, 1}, {532, 532, 1}, {533, 533, 1}, {534, 534, 1}, {535, 535, 1},
    {536, 536, 1}, {537, 537, 1}, {538, 538, 1}, {539, 539, 1}, {540, 540, 1}, {541, 541, 1}, {542, 542, 1},
    {543, 543, 1}, {560, 560, 1}, {565, 565, 1}, {572, 572, 1}, {573, 573, 1}, {574, 574, 1}, {575, 575, 1},
    {576, 576, 1}, {578, 578, 1}, {580, 580, 1}, {581, 581, 1}, {582, 582, 1}, {583, 583, 1}, {584, 584, 1},
    {585, 585, 1}, {3, 2, 10},    {4, 2, 10},    {5, 1, 1},     {6, 2, 10},    {7, 2, 10},    {9, 1, 1},
    {13, 0, 0},    {14, 0, 0},    {15, 23, 1},   {16, 0, 0},    {17, 0, 0},    {18, 0, 0},    {19, 0, 0},
    {20, 0, 0},    {21, 0, 0},    {22, 0, 0},    {39, 120, 1},  {58, 0, 0},    {68, 2, 10},   {69, 0, 0},
    {70, 0, 0},    {74, 0, 0},    {76, 0, 0},    {91, 2, 10},   {94, 1, 1},    {95, 23, 1},   {96, 96, 1},
    {97, 96, 1},   {100, 100, 1}, {101, 101, 1}, {102, 102, 1}, {104, 11, 1},  {105, 0, 0},   {106, 106, 1},
    {108, 109, 1}, {109, 109, 1}, {110, 111, 1}, {111, 111, 1}, {112, 112, 1}, {113, 113, 1}, {114, 114, 1},
    {115, 115, 1}, {116, 102, 1}, {118, 0, 0},   {119, 0, 0},   {121, 0, 0},   {122, 0, 0},   {123, 0, 0},
    {136, 0, 0},   {146, 146, 1}, {147, 0, 0},   {152, 2, 10},  {153, 2, 10},  {154, 2, 10},  {155, 1, 1},
    {156, 12, 10}, {172, 2, 10},  {178, 178, 1}, {179, 179, 1}, {180, 180, 1}, {181, 181, 1}, {182, 182, 1},
    {183, 183, 1}, {184, 12, 10}, {185, 185, 1}, {186, 186, 1}, {187, 187, 1}, {188, 188, 1}, {189, 189, 1},
    {190, 190, 1}, {191, 0, 0},   {192, 0, 0},   {195, 112, 1}, {196, 113, 1}, {197, 114, 1}, {208, 208, 1},
    {209, 0, 0},   {231, 231, 1}, {232, 231, 1}, {233, 233, 1}, {241, 109, 1}, {515, 0, 0},   {590, 590, 1},
    {591, 591, 1}, {592, 592, 1},
};

// Types that servers older than the level-10 protocol do not know.
constexpr std::uint16_t typesAfterLevel8[] = {543, 560, 565, 572, 573, 574, 575, 576, 578,
                                              580, 581, 582, 583, 584, 585, 590, 591, 592};

// The types that the shorter table leaves out at its end.
constexpr std::size_t typesOfLongTableOnly = 3;

// The capability arrays of the level-8 block.
constexpr std::uint8_t level8CompileTime[] = {
    0x06, 0x01, 0x00, 0x00, 0x00, 0x01, 0x01, 0x04, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x00, 0x28, 0x90, 0x03, 0x07,
    0x03, 0x00, 0x01, 0x00, 0x0F, 0x01, 0x07, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01};
constexpr std::uint8_t level8Runtime[] = {0x02};

void appendNumber(std::vector<std::uint8_t>& out, std::uint16_t number, bool twoBytes) {
    if (twoBytes) {
        out.push_back(static_cast<std::uint8_t>(number >> 8));
    }
    out.push_back(static_cast<std::uint8_t>(number));
}

// A capability array goes out after its length in one byte. Byte by byte, so that GCC at -O3 sees the bounds of
// a one-byte array, which a copy of the range hides from it.
void appendCounted(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> bytes) {
    out.push_back(static_cast<std::uint8_t>(bytes.size()));
    for (const std::uint8_t byte : bytes) {
        out.push_back(byte);
    }
}

void appendEntry(std::vector<std::uint8_t>& out, const TTCDataTypeEntry& entry, bool twoBytes) {
    appendNumber(out, entry.type, twoBytes);
    appendNumber(out, entry.conversion, twoBytes);
    if (entry.conversion != 0) {
        appendNumber(out, entry.representation, twoBytes);
        appendNumber(out, 0, twoBytes);
    }
}

} // namespace

std::span<const TTCDataTypeEntry> dataTypeEntries() {
    return entries;
}

std::vector<std::uint8_t> dataTypeTable(TTCDataTypeTableSize size, bool twoBytes) {
    const std::size_t count =
        size == TTCDataTypeTableSize::Long ? std::size(entries) : std::size(entries) - typesOfLongTableOnly;
    std::vector<std::uint8_t> out;
    out.reserve(static_cast<std::size_t>(size) * (twoBytes ? 2 : 1));
    for (std::size_t index = 0; index < count; ++index) {
        appendEntry(out, entries[index], twoBytes);
    }
    return out;
}

std::vector<std::uint8_t> level8DataTypeBlock() {
    std::vector<std::uint8_t> out;
    appendCounted(out, level8CompileTime);
    appendCounted(out, level8Runtime);
    for (const TTCDataTypeEntry& entry : entries) {
        if (std::find(std::begin(typesAfterLevel8), std::end(typesAfterLevel8), entry.type) ==
            std::end(typesAfterLevel8)) {
            appendEntry(out, entry, false);
        }
    }
    out.push_back(0);
    return out;
}

} // namespace vantorel
