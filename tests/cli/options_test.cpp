// The command line: what each accepted form means, and that every usage
// error is caught with a reason before anything else happens.
#include "cli/plan/command_line.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "product/variant_choice.h"

namespace {

using kqcli::Offer;
using kqcli::Options;

bool Parse(std::vector<const char*> args, Options& options, std::string& error) {
  args.insert(args.begin(), "kq-flash-cli");
  return kqcli::ParseOptions(static_cast<int>(args.size()), args.data(), options, error);
}

struct Accepted {
  std::vector<const char*> args;
  int variant;
  const char* port;
  Offer offer;
  bool simulate;
  bool trace;
  bool force = false;
};

TEST(Options, AcceptedForms) {
  const Accepted cases[] = {
      {{}, 0, "", Offer::Ask, false, false},
      {{"--variant", "ferro"}, 2, "", Offer::Ask, false, false},
      {{"--variant=lumen"}, 3, "", Offer::Ask, false, false},
      // A variant's word in any case of its letters.
      {{"--variant", "Ferro"}, 2, "", Offer::Ask, false, false},
      {{"--variant=LUMEN"}, 3, "", Offer::Ask, false, false},
      {{"--variant", "ferro", "--port", "/dev/pts/4", "--yes"}, 2, "/dev/pts/4", Offer::Yes, false,
       false},
      {{"--port=/dev/ttyUSB1", "--variant=lumen", "--check"}, 3, "/dev/ttyUSB1", Offer::Check, false,
       false},
      {{"--simulate", "--yes", "--trace"}, 0, "", Offer::Yes, true, true},
      {{"--check"}, 0, "", Offer::Check, false, false},
      {{"--variant=lumen", "--force", "--port", "/dev/ttyUSB0"}, 3, "/dev/ttyUSB0", Offer::Ask, false,
       false, true},
      {{"--variant", "ferro", "--port", "rfc2217://[::1]:4001", "--yes"}, 2, "rfc2217://[::1]:4001",
       Offer::Yes, false, false},
  };
  for (const Accepted& c : cases) {
    Options options;
    std::string error;
    ASSERT_TRUE(Parse(c.args, options, error)) << error;
    EXPECT_EQ(options.variant.Type(), c.variant);
    EXPECT_EQ(options.ports, c.port[0] ? std::vector<std::string>{c.port} : std::vector<std::string>{});
    EXPECT_EQ(options.offer, c.offer);
    EXPECT_EQ(options.simulate, c.simulate);
    EXPECT_EQ(options.trace, c.trace);
    EXPECT_EQ(options.force, c.force);
    EXPECT_FALSE(options.help);
  }
}

struct Refused {
  std::vector<const char*> args;
  const char* reasonPart;
};

TEST(Options, UsageErrorsNameTheirReason) {
  const Refused cases[] = {
      {{"--port", "/dev/pts/4"}, "--port needs --variant"},
      {{"--variant", "copper"}, "unknown variant 'copper'"},
      {{"--variant", "Ferr"}, "unknown variant 'Ferr' (use ferro or lumen)"},
      {{"--variant"}, "--variant needs a value"},
      {{"--variant", "ferro", "--port"}, "--port needs a value"},
      {{"--variant", "ferro", "--port="}, "--port needs a device path"},
      {{"--check", "--yes"}, "--check and --yes exclude each other"},
      {{"--yes", "--check"}, "--check and --yes exclude each other"},
      {{"--variant=ferro", "--port=/dev/pts/4", "--simulate"}, "--port and --simulate exclude"},
      {{"--force"}, "--force only goes with --port"},
      {{"--force", "--simulate"}, "--force only goes with --port"},
      {{"--overwrite"}, "unknown option '--overwrite'"},
      // A second option of a kind would silently override the first.
      {{"--variant", "ferro", "--variant", "lumen"}, "option '--variant' given twice"},
      {{"--variant=ferro", "--port", "/dev/pts/1", "--port=/dev/pts/2"}, "option '--port' given twice"},
      {{"--check", "--check"}, "option '--check' given twice"},
      {{"--yes", "--trace", "--yes"}, "option '--yes' given twice"},
      {{"-h", "--help"}, "option '--help' given twice"},
      {{"-y"}, "unknown option '-y'"},
      {{"ferro"}, "unexpected argument 'ferro'"},
      {{"--yes=1"}, "option '--yes' takes no value"},
      // A network port's name is checked before anything is looked up; it
      // is shown escaped.
      {{"--variant=ferro", "--port", "rfc2217://bench7"}, "--port rfc2217://bench7: the port number"},
      {{"--variant=ferro", "--port=rfc2217://bench\x1b[2J:1"}, "rfc2217://bench\\x1b[2J:1: the host"},
  };
  for (const Refused& c : cases) {
    Options options;
    options.trace = true;  // must stay untouched on a refusal
    std::string error;
    EXPECT_FALSE(Parse(c.args, options, error)) << c.reasonPart;
    EXPECT_NE(error.find(c.reasonPart), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << "one line only: " << error;
    EXPECT_TRUE(options.trace);
  }
}

TEST(Options, HelpAndVersion) {
  Options options;
  std::string error;
  ASSERT_TRUE(Parse({"--check", "--yes", "--help"}, options, error));
  EXPECT_TRUE(options.help);
  ASSERT_TRUE(Parse({"--version"}, options, error));
  EXPECT_TRUE(options.version);
  EXPECT_EQ(kqcli::VersionText(), "kq-flash-cli Version v2.0 30 Oct 2012\n");
  const std::string help = kqcli::HelpText();
  for (const char* code : {"  0 ", "  1 ", "  2 ", "  3 ", "  64 ", "  129 ", "  130 ", "  143 "}) {
    EXPECT_NE(help.find(code), std::string::npos) << "exit status " << code << " is explained";
  }
}

}  // namespace

namespace {

// The options of several units: what they choose, and what they refuse.
TEST(Options, ListSerialAllJsonLog) {
  Options options;
  std::string error;
  ASSERT_TRUE(Parse({"--serial", "A\x1b\\ 1", "--check", "--json", "--log=audit.jsonl"}, options, error)) << error;
  EXPECT_EQ(options.serials, std::vector<std::string>{"A\x1b\\ 1"});  // the exact bytes
  EXPECT_TRUE(options.json);
  EXPECT_EQ(options.logPath, "audit.jsonl");
  ASSERT_TRUE(Parse({"--all", "--yes", "--variant", "lumen", "--simulate"}, options, error)) << error;
  EXPECT_TRUE(options.all);
  EXPECT_EQ(options.variant, VariantChoice::Of(kVariantLumen));
  ASSERT_TRUE(Parse({"--all", "--variant", "ferro", "--port", "/dev/pts/1", "--port=/dev/pts/2"}, options, error))
      << error;
  EXPECT_EQ(options.ports, (std::vector<std::string>{"/dev/pts/1", "/dev/pts/2"}));
  // Several units by their serial numbers, at once.
  ASSERT_TRUE(Parse({"--all", "--serial", "A", "--serial=B", "--yes"}, options, error)) << error;
  EXPECT_EQ(options.serials, (std::vector<std::string>{"A", "B"}));
  ASSERT_TRUE(Parse({"--list", "--json", "--variant=ferro"}, options, error)) << error;
  EXPECT_TRUE(options.list);

  const Refused refused[] = {
      {{"--list", "--yes"}, "--list and --yes exclude each other"},
      {{"--list", "--all"}, "--list and --all exclude each other"},
      {{"--list", "--serial", "X"}, "--list and --serial exclude each other"},
      {{"--list", "--log", "f"}, "--list and --log exclude each other"},
      {{"--variant", "ferro", "--port", "/dev/pts/1", "--port", "/dev/pts/2"}, "several ports go with --all"},
      {{"--all", "--port", "/dev/pts/1", "--port", "/dev/pts/2"}, "--port needs --variant"},
      {{"--serial", "X", "--variant", "ferro", "--port", "/dev/pts/1"}, "--port and --serial exclude"},
      {{"--serial="}, "--serial needs a serial number"},
      {{"--log", ""}, "--log needs a file name"},
      {{"--serial", "X", "--serial", "Y"}, "option '--serial' given twice (several serial numbers go with --all)"},
      {{"--all", "--serial", "X", "--serial", "X"}, "the serial number X is named twice"},
      // Two runs on one port would fight for it.
      {{"--all", "--variant", "ferro", "--port", "/dev/pts/1", "--port=/dev/pts/1"}, "the port /dev/pts/1 is named twice"},
      {{"--all", "--variant", "ferro", "--port", "A\nB", "--port", "A\nB"}, "the port A\\x0aB is named twice"},
  };
  for (const Refused& c : refused) {
    EXPECT_FALSE(Parse(c.args, options, error)) << c.reasonPart;
    EXPECT_NE(error.find(c.reasonPart), std::string::npos) << error;
  }
}

// A station and retries: what goes with them, and what they refuse.
TEST(Options, WatchAndRetry) {
  Options options;
  std::string error;
  ASSERT_TRUE(Parse({"--watch", "--variant", "ferro", "--yes", "--json", "--log", "a.jsonl", "--quiet", "--retry", "2"},
                    options, error))
      << error;
  EXPECT_TRUE(options.watch);
  EXPECT_EQ(options.retries, 2);
  ASSERT_TRUE(Parse({"--retry=10", "--all"}, options, error)) << error;
  EXPECT_EQ(options.retries, 10);
  ASSERT_TRUE(Parse({"--yes"}, options, error)) << error;
  EXPECT_EQ(options.retries, 0) << "no retry unless asked";

  // A finishing command repeats the audit file, by a path that works from
  // any folder, and the retries; nothing else.
  ASSERT_TRUE(Parse({"--retry", "1", "--json", "--log", "trail/../audit.jsonl", "--yes"}, options, error)) << error;
  EXPECT_EQ(options.carried, (std::vector<std::string>{"--retry", "1", "--log",
                                                        (std::filesystem::current_path() / "audit.jsonl").string()}));
  EXPECT_EQ(options.logPath, "trail/../audit.jsonl") << "the run itself opens the file as named";

  const Refused refused[] = {
      {{"--watch", "--all"}, "--watch and --all exclude each other"},
      {{"--watch", "--serial", "X"}, "--watch and --serial exclude each other"},
      {{"--watch", "--variant", "ferro", "--port", "/dev/pts/1"}, "--watch and --port exclude each other"},
      {{"--list", "--watch"}, "--list and --watch exclude each other"},
      {{"--list", "--retry", "1"}, "--list and --retry exclude each other"},
      {{"--watch", "--watch"}, "option '--watch' given twice"},
      {{"--retry"}, "--retry needs a value"},
      {{"--retry", "11"}, "--retry needs a number from 0 to 10, not '11'"},
      {{"--retry", "-1"}, "--retry needs a number from 0 to 10, not '-1'"},
      {{"--retry", "1x"}, "not '1x'"},
      {{"--retry="}, "not ''"},
      {{"--retry", "1", "--retry", "2"}, "option '--retry' given twice"},
  };
  for (const Refused& c : refused) {
    EXPECT_FALSE(Parse(c.args, options, error)) << c.reasonPart;
    EXPECT_NE(error.find(c.reasonPart), std::string::npos) << error;
  }
}

}  // namespace
