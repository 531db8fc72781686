/* ByteReader: the value encodings of the fuzz inputs. */
#include "byte_reader.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

namespace fuzzcase {

namespace {
// Each decoder spends one tag byte to choose between a compact everyday value, a table of edge
// values and a raw full-width read. All of them draw through Byte, which alone moves the shared
// position, so the order of calls decides what each byte means. Exhausted input acts as tag 0,
// which need not decode to zero: Id then gives -1 and Value gives -24.0.
const uint8_t kRaw = 0xff;
const int32_t kSpecials[] = {0, -1, INT32_MIN, INT32_MAX, INT32_MIN + 1, INT32_MAX - 1, 1, 1000000,
                             -1000, 0x10000, 0x7fff, 0x8000, 0xffff, 1 << 24, 1 << 30, -(1 << 30)};
}  // namespace

uint8_t ByteReader::Byte() { return position_ < size_ ? data_[position_++] : 0; }

// Assembling by shifts makes the result independent of host byte order: 01 02 00 00 gives 513.
// memcpy keeps the bit pattern, sign included.
int32_t ByteReader::RawInt32() {
    uint32_t value = 0;
    for (int shift = 0; shift < 32; shift += 8) value |= static_cast<uint32_t>(Byte()) << shift;
    int32_t result;
    std::memcpy(&result, &value, sizeof result);
    return result;
}

double ByteReader::RawDouble() {
    uint64_t bits = 0;
    for (int shift = 0; shift < 64; shift += 8) bits |= static_cast<uint64_t>(Byte()) << shift;
    double result;
    std::memcpy(&result, &bits, sizeof result);
    return result;
}

// The modulo keeps the index inside the table: 0xe1 % 16 picks entry 1, which is -1.
int32_t ByteReader::Special(uint8_t tag) { return kSpecials[tag % (sizeof kSpecials / sizeof kSpecials[0])]; }

int32_t ByteReader::Id() {
    const uint8_t tag = Byte();
    if (tag == kRaw) return RawInt32();
    if (tag >= 0xe0) return Special(tag);
    // Twelve ids recur across the tags, so collisions are frequent: 0 and 12 both give -1.
    return tag % 12 - 1;
}

int32_t ByteReader::Time() {
    const uint8_t tag = Byte();
    if (tag == kRaw) return RawInt32();
    if (tag >= 0xe0) return Special(tag);
    if (tag >= 0xc8) return static_cast<int32_t>(Byte()) << 8 | Byte();
    return tag * 10;
}

int32_t ByteReader::Span() {
    const uint8_t tag = Byte();
    if (tag == kRaw) return RawInt32();
    if (tag >= 0xe0) return Special(tag);
    // 0x80 gives 0 and 0xdf gives 95 * 50 = 4750.
    if (tag >= 0x80) return (tag - 0x80) * 50;
    return tag;
}

int32_t ByteReader::Bits() {
    const uint8_t tag = Byte();
    if (tag == kRaw) return RawInt32();
    if (tag >= 0xf0) return Special(tag);
    return tag;
}

// A limit of zero or less consumes no input and avoids dividing by zero.
int32_t ByteReader::Small(int32_t limit) { return limit <= 0 ? 0 : Byte() % limit; }

double ByteReader::Value() {
    const uint8_t tag = Byte();
    if (tag == kRaw) return RawDouble();
    switch (tag) {
        case 0xf0: return 0.0;
        case 0xf1: return -0.0;
        case 0xf2: return std::numeric_limits<double>::infinity();
        case 0xf3: return -std::numeric_limits<double>::infinity();
        case 0xf4: return std::numeric_limits<double>::quiet_NaN();
        case 0xf5: return DBL_MAX;
        case 0xf6: return -DBL_MAX;
        case 0xf7: return DBL_MIN;
        case 0xf8: return std::numeric_limits<double>::denorm_min();
        case 0xf9: return 1e300;
        case 0xfa: return -1e300;
        case 0xfb: return 1e-300;
        case 0xfc: return 2147483648.0;
        case 0xfd: return -2147483649.0;
        case 0xfe: return 0.1;
        // Tags up to 0xef land here: 96 gives 0.0, 239 gives 35.75.
        default: return (static_cast<int32_t>(tag) - 96) / 4.0;
    }
}

}  // namespace fuzzcase
