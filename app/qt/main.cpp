// kq-flash: the window. `--simulate` works on two simulated units instead of
// plugged-in ones; `--trace` writes the trace lines to standard error.
#include <QIcon>
#include <QMessageLogger>
#include <QString>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "app/core/build_info.h"
#include "app/core/window_help.h"
#include "app/qt/UsbFlash.h"
#include "app/qt/kq_application.h"
#include "platform/debug_output.h"
#include "sim/demo_units.h"

namespace {

constexpr int kUsageError = 64;
constexpr int kNoGraphicalSession = 1;

// --help and --version are answered before Qt starts, so that they work
// without a display (the build runs --help to write the manual page).
bool AnswersAtOnce(int argc, char** argv, int& status) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(WindowHelpText(WindowToolkit::Qt).c_str(), stdout);
      status = 0;
      return true;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::fputs(WindowVersionText(WindowToolkit::Qt).c_str(), stdout);
      status = 0;
      return true;
    }
  }
  return false;
}

// Qt ends the program with a fatal message (and an abort) when no display can
// be opened. While the application object is made, that message is turned into
// one plain line and exit status 1; Qt's other messages of that moment are
// held back and passed on once it is clear what happened.
class DisplayGuard {
 public:
  DisplayGuard(int argc, char** argv) : explicitPlatform_(NamesAPlatform(argc, argv)) {
    active_ = this;
    previous_ = qInstallMessageHandler(&Handle);
  }
  ~DisplayGuard() { Release(); }
  DisplayGuard(const DisplayGuard&) = delete;
  DisplayGuard& operator=(const DisplayGuard&) = delete;

  // The application object exists: what Qt said meanwhile goes out as usual.
  void Release() {
    if (active_ != this) return;
    active_ = nullptr;
    qInstallMessageHandler(previous_);
    PassOnHeld();
  }

 private:
  struct Held {
    QtMsgType type;
    std::string category, text;
  };

  static bool NamesAPlatform(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
      if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0) return true;
    }
    return std::getenv("QT_QPA_PLATFORM") != nullptr;
  }

  static void Handle(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    DisplayGuard* self = active_;
    if (self == nullptr) return;
    if (type != QtFatalMsg) {
      self->held_.push_back({type, context.category ? context.category : "", text.toStdString()});
      return;
    }
    self->NoDisplay();
  }

  [[noreturn]] void NoDisplay() {
    const std::string display = DisplayNamed();
    if (display.empty() && !explicitPlatform_) {
      std::fputs("kq-flash: needs a graphical session, and none was found (DISPLAY and "
                 "WAYLAND_DISPLAY are unset); on a console use kq-flash-cli\n",
                 stderr);
    } else {
      // Qt's warnings name the reason (a display that does not answer, a
      // platform that does not exist); its fatal text only suggests a
      // reinstallation, so it is left out. Qt takes no message while its
      // fatal one is handled, so they are written here.
      for (const Held& held : held_) {
        const bool named = !held.category.empty() && held.category != "default";
        std::fprintf(stderr, "%s%s%s\n", named ? held.category.c_str() : "", named ? ": " : "", held.text.c_str());
      }
      std::fprintf(stderr, "kq-flash: cannot open the graphical session%s; on a console use kq-flash-cli\n",
                   display.empty() ? "" : (" (" + display + ")").c_str());
    }
    std::fflush(stdout);
    std::_Exit(kNoGraphicalSession);
  }

  static std::string DisplayNamed() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
      const char* value = std::getenv(name);
      if (value && *value) return std::string(name) + "=" + value;
    }
    return {};
  }

  void PassOnHeld() {
    for (const Held& held : held_) {
      const QMessageLogger logger(nullptr, 0, nullptr, held.category.empty() ? "default" : held.category.c_str());
      if (held.type == QtDebugMsg) logger.debug("%s", held.text.c_str());
      else if (held.type == QtInfoMsg) logger.info("%s", held.text.c_str());
      else if (held.type == QtWarningMsg) logger.warning("%s", held.text.c_str());
      else logger.critical("%s", held.text.c_str());
    }
    held_.clear();
  }

  static inline DisplayGuard* active_ = nullptr;
  QtMessageHandler previous_ = nullptr;
  const bool explicitPlatform_;
  std::vector<Held> held_;
};

struct Arguments {
  bool simulate = false;
  bool trace = false;
};

// Qt has taken its own options out of argv by now; each of ours comes once.
bool ReadArguments(int argc, char** argv, Arguments& arguments) {
  for (int i = 1; i < argc; ++i) {
    bool* flag = std::strcmp(argv[i], "--simulate") == 0 ? &arguments.simulate
                 : std::strcmp(argv[i], "--trace") == 0  ? &arguments.trace
                                                         : nullptr;
    if (flag != nullptr && !*flag) {
      *flag = true;
      continue;
    }
    std::fprintf(stderr,
                 "kq-flash: unexpected argument '%s' (the options are --simulate and --trace; see kq-flash --help)\n",
                 argv[i]);
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int status = 0;
  if (AnswersAtOnce(argc, argv, status)) return status;
  DisplayGuard displayGuard(argc, argv);
  KqApplication application(argc, argv);
  displayGuard.Release();
  Arguments arguments;
  if (!ReadArguments(argc, argv, arguments)) return kUsageError;
  platform::SetTraceEnabled(arguments.trace);

  std::unique_ptr<kqsim::DemoUnits> demo;
  try {
    application.setApplicationName(QString::fromLatin1(kApplicationTitle));
    // Ties the window to its menu entry (the Wayland application id).
    QGuiApplication::setDesktopFileName(QStringLiteral("com.orvel.KqFlash"));
    application.setWindowIcon(QIcon(QStringLiteral(":/kq/icon.png")));
    if (arguments.simulate) {
      demo = std::make_unique<kqsim::DemoUnits>();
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
