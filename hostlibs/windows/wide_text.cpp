/* Conversions between UTF-8 and UTF-16 with the Windows calls. */
#include "wide_text.h"

#include <windows.h>

namespace wide_text {

// Each conversion calls Windows twice, first without a buffer to get the length, then to fill a
// string of that size; a failed measurement gives an empty string.
std::wstring Widen(const std::string& text) {
    if (text.empty()) return std::wstring();
    // An explicit size keeps embedded nulls and counts no terminator: the two bytes of U+00E9 give
    // length 1.
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(length > 0 ? length : 0), L'\0');
    if (length > 0)
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &wide[0], length);
    return wide;
}

std::string Narrow(const std::wstring& text) {
    // The call fails on a zero input size.
    if (text.empty()) return std::string();
    const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                           nullptr, nullptr);
    std::string narrow(static_cast<size_t>(length > 0 ? length : 0), '\0');
    if (length > 0)
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &narrow[0], length, nullptr,
                            nullptr);
    return narrow;
}

}  // namespace wide_text
