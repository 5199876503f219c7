/*
 * Turns the simulator's arguments into one SimCommandLine. ParseSimFlags walks them from left to
 * right, handles the switches and the unit count itself and hands other values to SetValue, which
 * tries the fault table before the named options. Parsing stops at the first bad flag, and what
 * was set before it stays in line. UnitOptions then derives one unit's options from the result.
 */
#include "sim/sim_flags.h"

#include <cstdint>

namespace kqsim {
namespace {

// The help text spells out this limit and the one below as literals, so SimUsage must change with
// them.
constexpr uint32_t kMaxUnits = 32;
constexpr uint32_t kMaxReplyLatencyUs = 10000000;

// Takes decimal digits only, so a sign or a space is refused, and writes value only on success.
// Ten digits are enough for 4294967295 and cannot overflow the 64-bit sum; an eleventh is refused
// even when it is a leading zero.
bool ParseCount(const std::string& text, uint32_t max, uint32_t* value) {
  if (text.empty() || text.size() > 10) return false;
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  if (v > max) return false;
  *value = static_cast<uint32_t>(v);
  return true;
}

// Ties a flag to the Faults member it sets through a member pointer: "--nack 3" finds
// nackOnCommand and stores 3 there. Only uint32_t members fit, so readyNever, a bool, is parsed as
// a switch instead.
struct CountFlag {
  const char* name;
  uint32_t Faults::*field;
  uint32_t min;  // counts are numbered from 1; durations may be 0
};

constexpr CountFlag kCountFlags[] = {
    {"--no-ack-after", &Faults::noAckAfterFrame, 1},
    {"--short-reply", &Faults::shortReplyOnRead, 1},
    {"--wrong-echo", &Faults::wrongEchoCycle, 1},
    {"--ready-delay", &Faults::readyDelayMs, 0},
    {"--nack", &Faults::nackOnCommand, 1},
    {"--close-after", &Faults::closeAfterFrame, 1},
    {"--erase-ms", &Faults::eraseMs, 0},
    {"--repeat-reply", &Faults::repeatReplyFrame, 1},
    {"--noise-byte", &Faults::noiseByteFrame, 1},
    {"--corrupt-reply", &Faults::corruptReplyFrame, 1},
    {"--surplus-late", &Faults::surplusLateMs, 0},
};

bool FlashStartNamed(const std::string& value, FlashStart* flash) {
  static constexpr struct {
    const char* name;
    FlashStart start;
  } kStarts[] = {{"current", FlashStart::Current},
                 {"blank", FlashStart::Blank},
                 {"other", FlashStart::Other},
                 {"partial", FlashStart::Partial}};
  for (const auto& s : kStarts) {
    if (value == s.name) {
      *flash = s.start;
      return true;
    }
  }
  return false;
}

// Flags that take a value, besides the fault counts.
bool SetValue(const std::string& flag, const std::string& value, Options* o, std::string* error) {
  for (const CountFlag& f : kCountFlags) {
    if (flag != f.name) continue;
    uint32_t v = 0;
    // In Faults a count of 0 means off, so rows with min 1 refuse it: "--nack 0" fails, while
    // "--erase-ms 0" passes.
    if (!ParseCount(value, 0xFFFFFFFFu, &v) || v < f.min) {
      *error = flag + ": expected a number" + (f.min ? " from 1" : "") + ", got '" + value + "'";
      return false;
    }
    o->faults.*f.field = v;
    return true;
  }
  // Looked up whatever the flag is, but used only for --variant; an unknown name falls through to
  // the bad-value error at the end. The --flash branch is empty because its condition has already
  // stored the value.
  const UnitVariant* named = FindUnitVariantByOption(value);
  if (flag == "--variant" && named != nullptr) {
    o->variant = static_cast<Variant>(named->type);
  } else if (flag == "--flash" && FlashStartNamed(value, &o->flash)) {
  } else if (flag == "--build") {
    uint32_t v = 0;
    // The limit is checked before the value is narrowed to 16 bits, so 65536 is refused rather
    // than wrapped to 0.
    if (!ParseCount(value, 0xFFFF, &v)) {
      *error = "--build: expected a number from 0 to 65535, got '" + value + "'";
      return false;
    }
    o->build = static_cast<uint16_t>(v);
  } else if (flag == "--reply-latency-us") {
    if (!ParseCount(value, kMaxReplyLatencyUs, &o->replyLatencyUs)) {
      *error = "--reply-latency-us: expected a number from 0 to " + std::to_string(kMaxReplyLatencyUs) +
               ", got '" + value + "'";
      return false;
    }
  } else if ((flag == "--state" || flag == "--log") && !value.empty()) {
    (flag == "--state" ? o->statePath : o->logPath) = value;
  } else {
    *error = flag + ": bad value '" + value + "'";
    return false;
  }
  return true;
}

// Must name each flag that SetValue knows, plus --units: one left out here is reported as unknown
// before SetValue sees it.
bool TakesValue(const std::string& flag) {
  for (const CountFlag& f : kCountFlags) {
    if (flag == f.name) return true;
  }
  return flag == "--variant" || flag == "--flash" || flag == "--build" || flag == "--state" ||
         flag == "--log" || flag == "--units" || flag == "--reply-latency-us";
}

}  // namespace

bool ParseSimFlags(const std::vector<std::string>& args, SimCommandLine* line, std::string* error) {
  Options& o = line->options;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string flag = args[i];
    std::string value;
    const size_t equals = flag.find('=');
    // Only arguments starting with "--" are split, at the first '=': "--state=a=b" gives the value
    // "a=b", and "--state=" an empty one, which SetValue refuses.
    const bool inlineValue = flag.rfind("--", 0) == 0 && equals != std::string::npos;
    if (inlineValue) {
      value = flag.substr(equals + 1);
      flag.resize(equals);
    }
    if (flag == "--help" || flag == "-h" || flag == "--pace" || flag == "--pace-sleep" ||
        flag == "--once" || flag == "--ready-never") {
      if (inlineValue) {
        *error = flag + " takes no value";
        return false;
      }
      // --pace-sleep sets both members, and a later --pace leaves the sleeping on. --help does not
      // end the parsing, so a bad flag after it still fails.
      if (flag == "--pace") o.pace = true;
      else if (flag == "--pace-sleep") o.pace = o.paceSleeps = true;
      else if (flag == "--once") o.once = true;
      else if (flag == "--ready-never") o.faults.readyNever = true;
      else line->help = true;
      continue;
    }
    if (!TakesValue(flag)) {
      *error = "unknown flag '" + args[i] + "' (see --help)";
      return false;
    }
    if (!inlineValue) {
      if (i + 1 >= args.size()) {
        *error = flag + " needs a value";
        return false;
      }
      // The next argument is taken as it stands, even if it looks like a flag: "--log --once"
      // names a log file "--once".
      value = args[++i];
    }
    // The count belongs to SimCommandLine, not to Options, so SetValue has no branch for it and
    // would call it a bad value.
    if (flag == "--units") {
      uint32_t n = 0;
      if (!ParseCount(value, kMaxUnits, &n) || n == 0) {
        *error = "--units: expected a number from 1 to " + std::to_string(kMaxUnits) + ", got '" + value + "'";
        return false;
      }
      line->units = static_cast<int>(n);
      continue;
    }
    if (!SetValue(flag, value, &o, error)) return false;
  }
  return true;
}

Options UnitOptions(const SimCommandLine& line, int n) {
  Options options = line.options;
  // With 3 units, n = 2 and state file "s", the unit gets "s.2"; under one shared name the units
  // would overwrite each other's file. An empty path means no file and must stay empty, since ".2"
  // would switch it on.
  if (line.units > 1) {
    // Appended, not "." + ...: GCC 12 at -O3 warns of an overlap that cannot happen.
    std::string suffix = ".";
    suffix += std::to_string(n);
    if (!options.statePath.empty()) options.statePath += suffix;
    if (!options.logPath.empty()) options.logPath += suffix;
  }
  return options;
}

// The defaults in parentheses repeat the initialisers in Options and SimCommandLine and must
// change with them.
const char* SimUsage() {
  return "usage: kq-unit-sim [flags]\n"
         "A simulated KQ converter unit on a pseudo-terminal. Prints the terminal's\n"
         "path alone on the first line, then serves until SIGINT or SIGTERM.\n"
         "With --units N, N such units (alike but each with its own terminal, flash\n"
         "and state), one path a line in the order of the units.\n"
         "\n"
         "  --variant ferro|lumen   which carried image the unit holds (ferro)\n"
         "  --flash current|blank|other|partial\n"
         "                          the flash at start: the variant's image, all\n"
         "                          0xFFFF, an image that differs, or the first half\n"
         "                          of the image over an erased flash (current)\n"
         "  --build N               build of the running firmware, memory word 528 (13)\n"
         "  --state FILE            keep flash, memory and registers in FILE\n"
         "  --log FILE              write every exchange to FILE, in hex\n"
         "  --pace                  move bytes at 230400 bit/s, 10 bits a byte\n"
         "  --pace-sleep            the same, sleeping through the line time rather\n"
         "                          than spinning (many units on few processors)\n"
         "  --reply-latency-us N    answer each frame no sooner than N microseconds\n"
         "                          after it came in whole, as a USB bridge or a\n"
         "                          network would (0 to 10000000; 0)\n"
         "  --once                  end when the programmer closes the terminal\n"
         "  --units N               serve N units (1 to 32); FILE of --state and --log\n"
         "                          becomes FILE.1 to FILE.N\n"
         "faults (K counts from 1):\n"
         "  --no-ack-after K        answer nothing after the K-th frame\n"
         "  --short-reply K         answer the K-th read frame one byte short\n"
         "  --wrong-echo K          read back a wrong word in link-test cycle K\n"
         "  --ready-never           never set the ready bit\n"
         "  --ready-delay MS        set the ready bit MS ms after each request\n"
         "  --nack K                refuse the K-th mailbox command\n"
         "  --close-after K         take the K-th frame, then close the line unanswered\n"
         "  --erase-ms MS           a sector erase takes MS ms\n"
         "  --repeat-reply K        send the reply to the K-th frame twice\n"
         "  --noise-byte K          send one stray byte before the reply to the K-th frame\n"
         "  --corrupt-reply K       flip one bit in the reply to the K-th frame\n"
         "  --surplus-late MS       with the two above: the bytes past the reply's own\n"
         "                          length follow MS ms after it, in a write of their own\n"
         "  --help                  this text\n";
}

}  // namespace kqsim
