// The window program's entry, run as the user runs it: --help and --version
// answer without a display, and without a graphical session the program says
// so in plain words instead of aborting.
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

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

}  // namespace

class EntryTest : public QObject {
  Q_OBJECT

 private slots:
  void helpAndVersionNeedNoDisplay_data();
  void helpAndVersionNeedNoDisplay();
  void withoutAGraphicalSessionOneLineAndStatusOne_data();
  void withoutAGraphicalSessionOneLineAndStatusOne();
};

void EntryTest::helpAndVersionNeedNoDisplay_data() {
  QTest::addColumn<QStringList>("arguments");
  QTest::addColumn<QString>("firstLine");
  QTest::newRow("--help") << QStringList{"--help"} << "Usage: kq-flash [--simulate]";
  QTest::newRow("-h") << QStringList{"-h"} << "Usage: kq-flash [--simulate]";
  QTest::newRow("--help after --simulate") << QStringList{"--simulate", "--help"}
                                           << "Usage: kq-flash [--simulate]";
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

QTEST_GUILESS_MAIN(EntryTest)
#include "entry_test.moc"
