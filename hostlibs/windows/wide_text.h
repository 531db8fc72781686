/* UTF-8, the reference host's text everywhere, and the UTF-16 of the
 * Windows calls (sreqhost.dll exports both for the command line). */
#ifndef HOSTLIBS_WINDOWS_WIDE_TEXT_H
#define HOSTLIBS_WINDOWS_WIDE_TEXT_H

#include <string>

namespace wide_text {

std::wstring Widen(const std::string& text);
std::string Narrow(const std::wstring& text);

}  // namespace wide_text

#endif
