/* SHA-256 of a stream of bytes, as the import log records a file's content
 * by it; and a stream buffer that hashes what is read through it. */
#ifndef HOSTLIBS_STORE_COMMON_SHA256_H
#define HOSTLIBS_STORE_COMMON_SHA256_H

#include <cstddef>
#include <cstdint>
#include <streambuf>
#include <string>

namespace store_common {

class Sha256 {
public:
    Sha256();
    void Add(const void* data, size_t bytes);
    /* The digest of everything added, as 64 lower-case hex digits; the
     * hash takes nothing more after it. */
    std::string HexDigest();

private:
    void Block(const unsigned char* block);
    uint32_t state_[8];
    unsigned char pending_[64];
    size_t pendingBytes_ = 0;
    uint64_t totalBytes_ = 0;
};

/* Reads from `source` and hashes every byte it passes on. */
class HashingReader : public std::streambuf {
public:
    explicit HashingReader(std::streambuf* source) : source_(source) {}
    std::string HexDigest() { return hash_.HexDigest(); }

protected:
    int_type underflow() override;

private:
    std::streambuf* source_;
    Sha256 hash_;
    char buffer_[64 * 1024];
};

}  // namespace store_common

#endif
