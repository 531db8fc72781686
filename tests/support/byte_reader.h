/* ByteReader: turns fuzz input into values. Every read succeeds: past the end
 * of the input it yields zeros, so any byte string decodes to some case. The
 * encodings favour small values (ids that meet each other, times inside a
 * window) and the edges of the int32 and double ranges, and a tag byte of
 * 0xff always introduces a raw little-endian value of the full width. */
#ifndef FUZZ_BYTE_READER_H
#define FUZZ_BYTE_READER_H

#include <cstddef>
#include <cstdint>

namespace fuzzcase {

class ByteReader {
public:
    ByteReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    bool AtEnd() const { return position_ >= size_; }
    uint8_t Byte();
    int32_t RawInt32();
    double RawDouble();

    int32_t Id();      // mostly -1 to 10
    int32_t Time();    // mostly 0 to 1990 in steps of 10, or up to 65535
    int32_t Span();    // offsets and periods: mostly 0 to 4750
    int32_t Bits();    // bit sets: mostly one byte's worth
    int32_t Small(int32_t limit);  // 0 to limit - 1
    double Value();    // mostly quarter steps around 0, or a special double

private:
    int32_t Special(uint8_t tag);
    const uint8_t* data_;
    size_t size_;
    size_t position_ = 0;
};

}  // namespace fuzzcase

#endif
