/* UTF-8, the program's text everywhere, and the UTF-16 of the Windows calls. */
#ifndef SREQ_REPORT_WINDOWS_WIDE_TEXT_H
#define SREQ_REPORT_WINDOWS_WIDE_TEXT_H

#include <string>

namespace sreq {

std::wstring Widen(const std::string& text);
std::string Narrow(const std::wstring& text);

}  // namespace sreq

#endif
