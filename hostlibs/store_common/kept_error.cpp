/* Keeping a store connection's first error, and showing it on one line. */
#include "kept_error.h"

namespace store_common {
namespace {

/* Text from the store on one line: line breaks and other control
 * characters become blanks, runs of blanks one. */
std::string OneLine(const std::string& text) {
    std::string line;
    for (char c : text) {
        const char shown = static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? ' ' : c;
        if (shown == ' ' && (line.empty() || line.back() == ' ')) continue;
        line += shown;
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
}

}  // namespace

void KeptError::Keep(const std::string& backend, const std::string& code, const std::string& message,
                     const std::string& query) {
    if (error_.failed() || code.empty()) return;
    error_.backend = backend;
    error_.code = code;
    error_.message = OneLine(message);
    error_.query = OneLine(query);
}

}  // namespace store_common

namespace refhost {

std::string DescribeStoreError(const StoreError& error) {
    if (!error.failed()) return std::string();
    std::string text = error.backend + " error " + error.code + ": " + error.message;
    if (!error.query.empty()) text += ", in: " + error.query;
    return text;
}

}  // namespace refhost
