/* gzip through zlib's deflate with a gzip header, then base64. */
#include "gzip_base64.h"

#include <zlib.h>

#include <vector>

namespace sreq {

namespace {

bool Gzip(const std::string& text, std::vector<unsigned char>& compressed) {
    z_stream stream{};
    const int windowBitsWithGzipHeader = 15 + 16;
    // The fastest level: on a page's row data it packs about a fifth less tightly than the default
    // but takes a seventh of the time, which would otherwise be a fifth of the whole report's.
    if (deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, windowBitsWithGzipHeader, 8, Z_DEFAULT_STRATEGY) !=
        Z_OK)
        return false;
    compressed.resize(deflateBound(&stream, static_cast<uLong>(text.size())) + 32);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = compressed.data();
    stream.avail_out = static_cast<uInt>(compressed.size());
    const int result = deflate(&stream, Z_FINISH);
    compressed.resize(stream.total_out);
    deflateEnd(&stream);
    return result == Z_STREAM_END;
}

std::string Base64(const std::vector<unsigned char>& bytes) {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string encoded;
    encoded.reserve((bytes.size() + 2) / 3 * 4);
    for (size_t i = 0; i < bytes.size(); i += 3) {
        const size_t left = bytes.size() - i;
        const uint32_t triple = static_cast<uint32_t>(bytes[i]) << 16 |
                                (left > 1 ? static_cast<uint32_t>(bytes[i + 1]) << 8 : 0) |
                                (left > 2 ? static_cast<uint32_t>(bytes[i + 2]) : 0);
        encoded += kAlphabet[triple >> 18 & 63];
        encoded += kAlphabet[triple >> 12 & 63];
        encoded += left > 1 ? kAlphabet[triple >> 6 & 63] : '=';
        encoded += left > 2 ? kAlphabet[triple & 63] : '=';
    }
    return encoded;
}

}  // namespace

bool GzipBase64(const std::string& text, std::string& packed) {
    if (text.size() > 0x7fffffffu) return false;  // one deflate call takes at most uInt bytes
    std::vector<unsigned char> compressed;
    if (!Gzip(text, compressed)) return false;
    packed = Base64(compressed);
    return true;
}

}  // namespace sreq
