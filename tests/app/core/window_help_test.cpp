// The window program's --help and --version, one text for both toolkits:
// the Win32 program says only what it takes, in lines Windows ends with
// CR LF; the Qt one adds the simulated units and Qt's own options.
#include "app/core/window_help.h"

#include <string>

#include <gtest/gtest.h>

namespace {

TEST(WindowHelp, EachToolkitSaysWhatItTakes) {
  EXPECT_EQ(WindowHelpText(WindowToolkit::Win32),
            "Usage: kq-flash [--help | --version]\r\n"
            "\r\n"
            "The operator's window: checks a KQ converter unit, then verifies its\r\n"
            "configuration flash or updates it. For scripts and production lines\r\n"
            "use kq-flash-cli.exe.\r\n"
            "\r\n"
            "  --help      show this text\r\n"
            "  --version   show the version and its date\r\n");
  EXPECT_EQ(WindowHelpText(WindowToolkit::Qt),
            "Usage: kq-flash [--simulate] [--trace]\n"
            "       kq-flash --help | --version\n"
            "\n"
            "The operator's window: checks a KQ converter unit, then verifies its\n"
            "configuration flash or updates it. It needs a graphical session; on a\n"
            "console or over SSH use kq-flash-cli.\n"
            "\n"
            "  --simulate  work on two simulated units inside the program (variant A\n"
            "              offers programming, variant B verification); no hardware\n"
            "  --trace     write the trace lines (discovery's [SLA] lines and the like)\n"
            "              to standard error\n"
            "  --help      show this text\n"
            "  --version   show the version and its date\n"
            "\n"
            "Qt's own options, such as -platform NAME, are taken as well.\n");
  EXPECT_EQ(WindowVersionText(WindowToolkit::Qt), "kq-flash Version v2.0 30 Oct 2012\n");
  EXPECT_EQ(WindowVersionText(WindowToolkit::Win32), "kq-flash Version v2.0 30 Oct 2012\r\n");
}

}  // namespace
