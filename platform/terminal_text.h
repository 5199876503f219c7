#pragma once
// Text that a device reported (a USB serial number, a by-id link name, a bus
// path) made safe to show on a terminal. Any USB device can report any bytes
// there, and a terminal acts on control characters: a device must not be able
// to move the cursor, change colours, rewrite earlier lines or set the title.
//
//   - printable UTF-8 passes as it is;
//   - control characters (0x00-0x1f, 0x7f, and U+0080-U+009f as their two
//     bytes) and every byte that is not part of valid UTF-8 show as \xNN,
//     lower-case hex, one escape per byte: ESC is \x1b, a lone 0xff is \xff;
//   - a backslash shows as \\, so that an escape never looks like the text.
//
// Only the display is bounded: the data (JSON, the audit file, --serial)
// keeps the exact bytes.
#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// The mark that ends a display cut short.
inline constexpr std::string_view kCutMark = "...";

// The escaped text. With maxCharacters above 0, a result longer than that
// many characters (an escape counts its four) keeps its start and ends in
// kCutMark, maxCharacters in all; escapes and UTF-8 sequences are never split.
std::string TerminalText(std::string_view bytes, size_t maxCharacters = 0);

// Length of the valid UTF-8 sequence that starts at text[at]; 0 when the
// byte there starts none (a stray continuation byte, an overlong form, a
// surrogate, beyond U+10FFFF, cut short).
size_t Utf8SequenceLength(std::string_view text, size_t at);

// A line of the program's own that may carry such text (a trace line): the
// same escapes, but a backslash stays as it is (registry paths are full of
// them), and no bound.
std::string TerminalLine(std::string_view text);

}  // namespace platform
