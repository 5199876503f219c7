// kq-flash: the window. The program takes no arguments; `--simulate` works
// on two simulated units instead of plugged-in ones.
#include <QIcon>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

#include "app/UsbFlash.h"
#include "app/build_info.h"
#include "app/demo_mode.h"
#include "app/kq_application.h"
#include "platform/debug_output.h"

namespace {

constexpr int kUsageError = 64;

// Qt has taken its own options out of argv by now.
bool ReadArguments(int argc, char** argv, bool& simulate) {
  simulate = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--simulate") == 0 && !simulate) {
      simulate = true;
      continue;
    }
    std::fprintf(stderr, "kq-flash: unexpected argument '%s' (the only option is --simulate)\n", argv[i]);
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  KqApplication application(argc, argv);
  bool simulate = false;
  if (!ReadArguments(argc, argv, simulate)) return kUsageError;
  platform::SetTraceEnabled(true);

  std::unique_ptr<DemoMode> demo;
  try {
    application.setApplicationName(QString::fromLatin1(kApplicationTitle));
    application.setWindowIcon(QIcon(QStringLiteral(":/kq/icon.png")));
    if (simulate) {
      demo = std::make_unique<DemoMode>();
      std::string error;
      if (!demo->Start(&error)) {
        const std::string text = "Cannot start the simulated units: " + error;
        std::fprintf(stderr, "kq-flash: %s\n", text.c_str());
        KqApplication::ShowException(text.c_str());
        return 1;
      }
    }
    CreateForm1();
    Form1->show();
    QApplication::exec();
  } catch (const std::exception& error) {
    KqApplication::ShowException(error.what());
  } catch (...) {
    KqApplication::ShowException("Unknown exception");
  }
  // The window (and with it the engine and its link) goes before the units.
  delete Form1;
  return 0;
}
