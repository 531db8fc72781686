/* Text packed for embedding in a page: gzip-compressed, then base64. A
 * browser unpacks it with atob and DecompressionStream("gzip"). */
#ifndef SREQ_REPORT_GZIP_BASE64_H
#define SREQ_REPORT_GZIP_BASE64_H

#include <string>

namespace sreq {

/* `text` as gzip in base64 (standard alphabet, padded, no line breaks).
 * False when zlib fails (out of memory); `packed` is then unchanged. */
bool GzipBase64(const std::string& text, std::string& packed);

}  // namespace sreq

#endif
