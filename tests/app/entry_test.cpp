// The window program's entry, run as the user runs it: --help and --version
// answer without a display, and without a graphical session the program says
// so in plain words instead of aborting.
#include <QProcess>
#include <QProcessEnvironment>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <functional>

namespace {

struct Run {
  int exitCode = -1;
  bool crashed = true;
  QString out, err;
};

// The program with an environment that has no display of any kind, plus the
// variables given.
Run RunProgram(const QStringList& arguments, const QStringList& extraEnvironment = {}) {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) environment.remove(name);
  for (const QString& assignment : extraEnvironment) {
    environment.insert(assignment.section('=', 0, 0), assignment.section('=', 1));
  }
  QProcess program;
  program.setProcessEnvironment(environment);
  program.start(QStringLiteral(KQ_FLASH_PROGRAM), arguments);
  Run run;
  if (!program.waitForFinished(60000)) return run;
  run.crashed = program.exitStatus() != QProcess::NormalExit;
  run.exitCode = program.exitCode();
  run.out = QString::fromLocal8Bit(program.readAllStandardOutput());
  run.err = QString::fromLocal8Bit(program.readAllStandardError());
  return run;
}

// The window on the offscreen platform until `done` holds for what it wrote
// to standard error, or for waitMs; then it is ended. Its standard error,
// and how long it ran.
QString RunWindow(const QStringList& arguments, const std::function<bool(const QString&)>& done, int waitMs,
                  qint64& ranMs) {
  QTemporaryDir runtime;  // Qt's own note about a missing runtime folder is not the program's
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
  QProcess program;
  program.setProcessEnvironment(environment);
  QElapsedTimer timer;
  timer.start();
  program.start(QStringLiteral(KQ_FLASH_PROGRAM), QStringList{"-platform", "offscreen"} + arguments);
  QString err;
  while (timer.elapsed() < waitMs && !done(err)) {
    program.waitForReadyRead(100);
    err += QString::fromLocal8Bit(program.readAllStandardError());
  }
  ranMs = timer.elapsed();
  program.terminate();
  if (!program.waitForFinished(10000)) program.kill();
  program.waitForFinished(10000);
  return err + QString::fromLocal8Bit(program.readAllStandardError());
}

}  // namespace

class EntryTest : public QObject {
  Q_OBJECT

 private slots:
  void helpAndVersionNeedNoDisplay_data();
  void helpAndVersionNeedNoDisplay();
  void withoutAGraphicalSessionOneLineAndStatusOne_data();
  void withoutAGraphicalSessionOneLineAndStatusOne();
  void theTraceGoesToStandardErrorOnlyWhenAsked();
};

void EntryTest::helpAndVersionNeedNoDisplay_data() {
  QTest::addColumn<QStringList>("arguments");
  QTest::addColumn<QString>("firstLine");
  QTest::newRow("--help") << QStringList{"--help"} << "Usage: kq-flash [--simulate] [--trace]";
  QTest::newRow("-h") << QStringList{"-h"} << "Usage: kq-flash [--simulate] [--trace]";
  QTest::newRow("--help after --simulate") << QStringList{"--simulate", "--help"}
                                           << "Usage: kq-flash [--simulate] [--trace]";
  QTest::newRow("--version") << QStringList{"--version"} << "kq-flash Version v";
}

void EntryTest::helpAndVersionNeedNoDisplay() {
  QFETCH(QStringList, arguments);
  QFETCH(QString, firstLine);
  const Run run = RunProgram(arguments);
  QVERIFY2(!run.crashed, qPrintable(run.err));
  QCOMPARE(run.exitCode, 0);
  QVERIFY2(run.out.startsWith(firstLine), qPrintable(run.out));
  QVERIFY(run.out.endsWith('\n'));
  QCOMPARE(run.err, QString());
  if (arguments.contains("--version")) QCOMPARE(run.out.count('\n'), 1);
  else QVERIFY2(run.out.contains("kq-flash-cli"), "the help names the console program");
}

void EntryTest::withoutAGraphicalSessionOneLineAndStatusOne_data() {
  QTest::addColumn<QStringList>("environment");
  QTest::addColumn<QString>("named");
  QTest::addColumn<bool>("alone");
  QTest::newRow("no display set") << QStringList{} << "graphical session" << true;
  // A display that is set but does not answer (an SSH session's stale
  // variable): Qt's reason may come first, the last line is ours.
  QTest::newRow("display that does not answer") << QStringList{"DISPLAY=:987"} << "DISPLAY=:987" << false;
}

void EntryTest::withoutAGraphicalSessionOneLineAndStatusOne() {
  QFETCH(QStringList, environment);
  QFETCH(QString, named);
  QFETCH(bool, alone);
  const Run run = RunProgram({"--simulate"}, environment);
  QVERIFY2(!run.crashed, qPrintable(run.err));
  QCOMPARE(run.exitCode, 1);
  QCOMPARE(run.out, QString());
  const QStringList lines = run.err.split('\n', Qt::SkipEmptyParts);
  QVERIFY2(!lines.isEmpty(), "nothing on standard error");
  if (alone) QCOMPARE(lines.size(), 1);
  const QString& ours = lines.last();
  QVERIFY2(ours.startsWith("kq-flash: ") && ours.contains(named) && ours.contains("kq-flash-cli"),
           qPrintable(run.err));
  QVERIFY2(!run.err.contains("Reinstalling"), qPrintable(run.err));
}

// The window looks for the units as it starts: with --trace the trace lines
// come on standard error, without it nothing does, in twice that time.
void EntryTest::theTraceGoesToStandardErrorOnlyWhenAsked() {
  qint64 tracedMs = 0;
  const QString traced = RunWindow({"--simulate", "--trace"}, [](const QString& err) { return err.contains("[SLA]"); },
                                   60000, tracedMs);
  QVERIFY2(traced.contains("[SLA]  Regkey= "), qPrintable(traced));
  qint64 ranMs = 0;
  const QString quiet = RunWindow({"--simulate"}, [](const QString& err) { return !err.isEmpty(); },
                                  static_cast<int>(2 * tracedMs + 1000), ranMs);
  QCOMPARE(quiet, QString());
}

QTEST_GUILESS_MAIN(EntryTest)
#include "entry_test.moc"
