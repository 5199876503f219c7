/*
 * Turns bytes into text that a terminal shows without acting on it. Escaped walks the input one
 * UTF-8 sequence at a time: Utf8SequenceLength says how far the sequence reaches, IsControl picks
 * those to escape, and the rest is copied whole. TerminalText and TerminalLine differ only in the
 * limit and in whether a backslash is doubled.
 */
#include "platform/terminal_text.h"

#include <cstdint>

namespace platform {

size_t Utf8SequenceLength(std::string_view text, size_t at) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[at + i]); };
  const uint8_t lead = byte(0);
  if (lead < 0x80) return 1;
  size_t length = 0;
  uint32_t low = 0x80, high = 0xBF;  // allowed range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  // Checked before any byte after the lead is read, so a sequence cut short by the end of text
  // gives 0 without reading past it.
  if (at + length > text.size()) return 0;
  if (byte(1) < low || byte(1) > high) return 0;
  for (size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  }
  return length;
}

namespace {

bool IsControl(std::string_view text, size_t at, size_t length) {
  const auto lead = static_cast<uint8_t>(text[at]);
  if (length == 1) return lead < 0x20 || lead == 0x7F;
  // U+0080 to U+009F: C2 80 to C2 9F.
  return length == 2 && lead == 0xC2 && static_cast<uint8_t>(text[at + 1]) <= 0x9F;
}

void AppendEscape(std::string& out, uint8_t byte) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += "\\x";
  out += kHex[byte >> 4];
  out += kHex[byte & 0x0F];
}

std::string Escaped(std::string_view bytes, size_t maxCharacters, bool escapeBackslash) {
  std::string out;
  size_t characters = 0;
  // A cut keeps the pieces that fit before the mark, whole.
  const size_t room = maxCharacters > kCutMark.size() ? maxCharacters - kCutMark.size() : 0;
  size_t cutAt = std::string::npos;  // output size where the cut mark would go
  for (size_t at = 0; at < bytes.size();) {
    const size_t length = Utf8SequenceLength(bytes, at);
    const size_t before = out.size();
    size_t shown = 1;
    if (length == 0 || IsControl(bytes, at, length)) {
      // An invalid byte is escaped alone and the walk resumes at the next one; a two-byte control
      // such as C2 85 gives two escapes, 8 characters.
      const size_t count = length == 0 ? 1 : length;
      for (size_t i = 0; i < count; ++i) AppendEscape(out, static_cast<uint8_t>(bytes[at + i]));
      shown = 4 * count;
      at += count;
    } else if (escapeBackslash && bytes[at] == '\\') {
      out += "\\\\";
      shown = 2;
      at += 1;
    } else {
      out.append(bytes, at, length);
      at += length;
    }
    // The cut point is noted before it is known whether the limit will be passed. With a limit of
    // 8, room is 5: for nine letters cutAt becomes 5 at the sixth, and the ninth shortens the
    // output to five letters and the mark.
    if (maxCharacters > 0 && cutAt == std::string::npos && characters + shown > room) cutAt = before;
    characters += shown;
    if (maxCharacters > 0 && characters > maxCharacters) {
      out.resize(cutAt);
      out += kCutMark;
      return out;
    }
  }
  return out;
}

}  // namespace

std::string TerminalText(std::string_view bytes, size_t maxCharacters) {
  return Escaped(bytes, maxCharacters, true);
}

std::string TerminalLine(std::string_view text) { return Escaped(text, 0, false); }

}  // namespace platform
