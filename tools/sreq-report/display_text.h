/* Text as a terminal shows it: the columns a UTF-8 text takes (wide
 * characters two, combining marks none), and text from the store made valid
 * UTF-8 before any output holds it. */
#ifndef SREQ_REPORT_DISPLAY_TEXT_H
#define SREQ_REPORT_DISPLAY_TEXT_H

#include <cstddef>
#include <string>

namespace sreq {

/* The terminal columns of `bytes` bytes of UTF-8 text at `text`: one per
 * character, two for East Asian wide and full-width characters and wide
 * emoji, none for combining marks, zero-width characters and control
 * characters. A byte that is no part of valid UTF-8 counts one, as the
 * replacement character shown for it. */
size_t DisplayWidth(const char* text, size_t bytes);
inline size_t DisplayWidth(const std::string& text) { return DisplayWidth(text.data(), text.size()); }

/* `text` padded with blanks to `width` columns, on the right or (not
 * `alignLeft`) on the left; as it is when it is that wide already. */
std::string PadToWidth(const std::string& text, size_t width, bool alignLeft);

/* Replaces each byte sequence of `text` that is not valid UTF-8 with U+FFFD;
 * true when it replaced any. */
bool MakeValidUtf8(std::string& text);

}  // namespace sreq

#endif
