// The Qt side of the platform layer, on real widgets and the real event loop:
// the log pane's model and view against the in-memory pane, window messages,
// the idle loop, the engine's worker thread.
#include <QApplication>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <atomic>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/core/engine_worker.h"
#include "app/qt/kq_application.h"
#include "app/core/pane_model.h"
#include "app/qt/pane_view.h"
#include "app/qt/qt_idle_loop.h"
#include "app/qt/qt_ui_thread.h"
#include "app/qt/qt_window_messages.h"
#include "platform/text_pane.h"
#include "report/Creport.h"

namespace {

// One operation on a pane; `text` for add and replace, `n` for caret and selection.
struct PaneOp {
  char kind;  // 'A' add line, 'P' place caret, 'S' selection length, 'R' replace, 'C' clear
  const char* text;
  int32_t n;
};

void Apply(platform::TextPane& pane, const PaneOp& op) {
  switch (op.kind) {
    case 'A': pane.AddLine(op.text); break;
    case 'P': pane.PlaceCaret(op.n); break;
    case 'S': pane.SetSelectionLength(op.n); break;
    case 'R': pane.ReplaceSelection(op.text); break;
    default: pane.Clear(); break;
  }
}

std::string Describe(const PaneOp& op) {
  return std::string(1, op.kind) + "(" + (op.text ? op.text : std::to_string(op.n)) + ")";
}

// Records what happens, in order, across objects.
struct Journal {
  std::vector<std::string> entries;
  void Add(const std::string& entry) { entries.push_back(entry); }
  std::string Joined() const {
    std::string out;
    for (const std::string& entry : entries) out += (out.empty() ? "" : " ") + entry;
    return out;
  }
};

// Notes every event of the given type it receives.
class Recorder : public QObject {
 public:
  Recorder(Journal& journal, std::string name) : journal_(journal), name_(std::move(name)) {}
  std::vector<uint32_t> types;
  std::vector<intptr_t> params;

 protected:
  bool event(QEvent* event) override {
    if (event->type() >= QEvent::User) {
      types.push_back(event->type());
      if (auto* message = dynamic_cast<WindowMessageEvent*>(event)) {
        params.push_back(static_cast<intptr_t>(message->WParam()));
        params.push_back(message->LParam());
      }
      journal_.Add(name_ + std::to_string(types.size()));
      return true;
    }
    return QObject::event(event);
  }

 private:
  Journal& journal_;
  std::string name_;
};

// A button that notes each time it is painted.
class PaintRecorder : public QPushButton {
 public:
  PaintRecorder(Journal& journal) : journal_(journal) {}

 protected:
  void paintEvent(QPaintEvent* event) override {
    journal_.Add("paint");
    QPushButton::paintEvent(event);
  }

 private:
  Journal& journal_;
};

// What a pane shows, with every line break as "\r\n", as the model holds it.
std::string Shown(const QPlainTextEdit& edit) {
  std::string out;
  for (QTextBlock block = edit.document()->begin(); block.isValid(); block = block.next()) {
    if (block.blockNumber() > 0) out += "\r\n";
    out += block.text().toLatin1().toStdString();
  }
  return out;
}

// A log pane as the window has it: the model, and a view of it in an edit.
struct ShownPane {
  QPlainTextEdit edit;
  PaneModel model;
  PaneView view{&edit, model};
  ShownPane() {
    model.SetOnChange([this] { view.Schedule(); });
  }
};

}  // namespace

Q_DECLARE_METATYPE(std::vector<PaneOp>)

class QtPlatformTest : public QObject {
  Q_OBJECT

 private slots:
  void paneViewShowsTheModel_data();
  void paneViewShowsTheModel();
  void reportWritesTheSameLogOnBothPanes();
  void paneViewFollowsWritesFromAnotherThread();
  void paneViewKeepsTheSelectionAndFollowsTheEnd();
  void postedMessagesArriveLaterWithTheirNumber();
  void idleMessagesOfOneCallArriveBeforeTheNextCall();
  void idleRepaintsQueuedByOneCallHappenBeforeTheNextCall();
  void idleSleepsWhileDoneStaysTrueAndWakesOnAnEvent();
  void idleClearedHandlerGetsNoQueuedCall();
  void idleWaitsWhileAModalBoxIsOpen();
  void workerRunsJobsOffThisThreadAndReturnsBehindTheirPosts();
  void workerRefusesASecondJobAndStopWaitsForTheRunningOne();
  void workerHandsAnExceptionToTheErrorBox();
};

void QtPlatformTest::paneViewShowsTheModel_data() {
  QTest::addColumn<std::vector<PaneOp>>("ops");
  QTest::newRow("lines and an empty line") << std::vector<PaneOp>{
      {'A', "AB", 0}, {'A', "", 0}, {'A', "C", 0}};
  QTest::newRow("append before the last break") << std::vector<PaneOp>{
      {'A', "AB", 0}, {'A', "CD", 0}, {'P', nullptr, 8}, {'R', "xy", 0}, {'P', nullptr, 12}};
  QTest::newRow("replace a selection in an earlier line") << std::vector<PaneOp>{
      {'A', "hello", 0}, {'A', "world", 0}, {'P', nullptr, 1}, {'S', nullptr, 3}, {'R', "EY", 0}};
  QTest::newRow("selection across a line break") << std::vector<PaneOp>{
      {'A', "AB", 0}, {'A', "C", 0}, {'P', nullptr, 1}, {'S', nullptr, 4}, {'R', "z", 0}};
  QTest::newRow("positions beyond both ends clamp") << std::vector<PaneOp>{
      {'A', "AB", 0}, {'P', nullptr, 99}, {'R', "x", 0}, {'P', nullptr, -5}, {'S', nullptr, 99},
      {'R', "y", 0}, {'P', nullptr, 0}, {'S', nullptr, -3}, {'R', "q", 0}};
  QTest::newRow("insert at 0 into an empty pane") << std::vector<PaneOp>{
      {'P', nullptr, 0}, {'R', "dots", 0}, {'P', nullptr, 6}};
  QTest::newRow("clear, then start anew") << std::vector<PaneOp>{
      {'A', "old line", 0}, {'A', "more", 0}, {'C', nullptr, 0}, {'A', "new", 0}, {'P', nullptr, 3},
      {'R', "!", 0}};
  QTest::newRow("caret at the start of each line") << std::vector<PaneOp>{
      {'A', "one", 0}, {'A', "two", 0}, {'A', "three", 0}, {'P', nullptr, 5}, {'R', "<", 0},
      {'P', nullptr, 11}, {'R', "<", 0}, {'P', nullptr, 19}};
}

void QtPlatformTest::paneViewShowsTheModel() {
  QFETCH(std::vector<PaneOp>, ops);
  ShownPane pane;
  platform::MemoryTextPane expected;
  std::string done;
  for (const PaneOp& op : ops) {
    Apply(pane.model, op);
    Apply(expected, op);
    done += Describe(op) + " ";
    QVERIFY2(pane.model.Text() == expected.Text(), (done + "-> " + pane.model.Text()).c_str());
    QVERIFY2(pane.model.CaretPosition() == expected.CaretPosition(), done.c_str());
    QCoreApplication::sendPostedEvents(&pane.view);
    QVERIFY2(Shown(pane.edit) == expected.Text(), (done + "-> " + Shown(pane.edit)).c_str());
  }
}

void QtPlatformTest::reportWritesTheSameLogOnBothPanes() {
  // A step header, its progress dots and result, then lines and a rewrite.
  const std::vector<std::pair<const char*, uint16_t>> prints = {
      {"--STEP1--: header . . ", NewLine}, {". ", Append}, {". ", Append}, {"OK    ", Append},
      {"  > information", NewLine}, {"", NewLine}, {"xy", Append}, {"z", Append},
      {"OK", Replace}, {"C", NewLine}, {"mode seven", 7}};
  ShownPane shown;
  platform::MemoryTextPane memoryPane;
  std::vector<std::pair<int32_t, int32_t>> counters[2];
  platform::TextPane* panes[2] = {&shown.model, &memoryPane};
  for (int i = 0; i < 2; ++i) {
    creport::caretPosition = 0;
    creport::appendedLength = 0;
    CReport report(panes[i]);
    report.Print("dots before any line", Append);
    for (const auto& [text, mode] : prints) {
      report.Print(text, mode);
      counters[i].push_back({creport::caretPosition, creport::appendedLength});
    }
  }
  QCOMPARE(shown.model.Text(), memoryPane.Text());
  QVERIFY(counters[0] == counters[1]);
  QTRY_COMPARE(Shown(shown.edit), memoryPane.Text());
}

void QtPlatformTest::paneViewFollowsWritesFromAnotherThread() {
  ShownPane pane;
  pane.edit.resize(300, 100);
  pane.edit.show();
  QVERIFY(QTest::qWaitForWindowExposed(&pane.edit));
  struct UpdateCounter : QObject {
    int updates = 0;
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() >= QEvent::User) ++updates;
      return false;
    }
  } counter;
  pane.view.installEventFilter(&counter);
  // Written as a step writes it: a header, then dots appended one by one.
  constexpr int kLines = 20;
  constexpr int kDots = 50;
  const auto write = [](platform::TextPane* target) {
    creport::caretPosition = 0;
    creport::appendedLength = 0;
    CReport report(target);
    for (int line = 0; line < kLines; ++line) {
      report.Print(("--STEP" + std::to_string(line) + "-- ").c_str(), NewLine);
      for (int dot = 0; dot < kDots; ++dot) report.Print(". ", Append);
    }
  };
  platform::MemoryTextPane expected;
  write(&expected);
  std::atomic<bool> written{false};
  std::thread writer([&] {
    write(&pane.model);
    written.store(true);
  });
  // The view's thread keeps handling events meanwhile.
  while (!written.load()) QCoreApplication::processEvents();
  writer.join();
  QTRY_COMPARE(Shown(pane.edit), expected.Text());
  // Changes that came while an update was pending were shown by that update.
  QVERIFY2(counter.updates < kLines * (kDots + 1), qPrintable(QString::number(counter.updates)));
  // The pane followed the text to its end.
  QVERIFY(pane.edit.verticalScrollBar()->value() > 0);
  QCOMPARE(pane.edit.verticalScrollBar()->value(), pane.edit.verticalScrollBar()->maximum());
}

void QtPlatformTest::paneViewKeepsTheSelectionAndFollowsTheEnd() {
  ShownPane pane;
  pane.edit.resize(300, 100);
  pane.edit.show();
  QVERIFY(QTest::qWaitForWindowExposed(&pane.edit));
  for (int i = 0; i < 40; ++i) pane.model.AddLine(("line " + std::to_string(i)).c_str());
  QTRY_COMPARE(Shown(pane.edit), pane.model.Text());
  QScrollBar* bar = pane.edit.verticalScrollBar();
  QVERIFY(bar->value() > 0);
  QCOMPARE(bar->value(), bar->maximum());
  // The operator selects "line 1" and scrolls up to read; new lines and dots
  // change neither.
  QTextCursor selection(pane.edit.document());
  selection.setPosition(7);
  selection.setPosition(13, QTextCursor::KeepAnchor);
  pane.edit.setTextCursor(selection);
  bar->setValue(0);
  pane.model.PlaceCaret(static_cast<int32_t>(pane.model.Text().size()) - 2);
  pane.model.ReplaceSelection(" . .");
  pane.model.AddLine("one more");
  QTRY_COMPARE(Shown(pane.edit), pane.model.Text());
  QCOMPARE(pane.edit.textCursor().selectedText(), QStringLiteral("line 1"));
  QCOMPARE(bar->value(), 0);
  // Cleared, the pane shows nothing, whatever was selected.
  pane.model.Clear();
  QTRY_COMPARE(pane.edit.toPlainText(), QString());
}

void QtPlatformTest::postedMessagesArriveLaterWithTheirNumber() {
  Journal journal;
  Recorder window(journal, "m");
  QtWindowMessages messages(&window);
  QVERIFY(platform::PostWindowMessage(&messages, 1124, 0, 0));
  messages.Post(1126, 7, -3);
  messages.Post(12, 0, 0);  // a number Qt uses for its own events: dropped
  QVERIFY(window.types.empty());  // queued, not delivered during the post
  QCoreApplication::sendPostedEvents();
  QCOMPARE(window.types, (std::vector<uint32_t>{1124, 1126}));
  QCOMPARE(window.params, (std::vector<intptr_t>{0, 0, 7, -3}));
  // A window that is gone gets nothing, and nothing breaks.
  auto* gone = new Recorder(journal, "g");
  QtWindowMessages toGone(gone);
  delete gone;
  toGone.Post(1125, 0, 0);
  QCoreApplication::sendPostedEvents();
}

void QtPlatformTest::idleMessagesOfOneCallArriveBeforeTheNextCall() {
  Journal journal;
  Recorder window(journal, "message");
  QtWindowMessages messages(&window);
  QtIdleLoop loop;
  int transitions = 0;
  loop.SetHandler([&](bool& done) {
    if (transitions == 4) return;  // at rest: done stays true
    ++transitions;
    journal.Add("transition" + std::to_string(transitions));
    messages.Post(1124, 0, 0);
    done = false;
  });
  QTRY_COMPARE(window.types.size(), size_t{4});
  QTest::qWait(50);
  QCOMPARE(journal.Joined(),
           std::string("transition1 message1 transition2 message2 transition3 message3 "
                       "transition4 message4"));
}

void QtPlatformTest::idleRepaintsQueuedByOneCallHappenBeforeTheNextCall() {
  Journal journal;
  PaintRecorder button(journal);
  button.show();
  QVERIFY(QTest::qWaitForWindowExposed(&button));
  QTest::qWait(20);
  journal.entries.clear();
  QtIdleLoop loop;
  int transitions = 0;
  loop.SetHandler([&](bool& done) {
    if (transitions == 2) return;
    ++transitions;
    journal.Add("transition" + std::to_string(transitions));
    button.setEnabled(transitions == 2);  // queues a repaint
    done = false;
  });
  QTRY_COMPARE(transitions, 2);
  QTRY_VERIFY(journal.entries.size() >= 4);
  QCOMPARE(journal.entries[0], std::string("transition1"));
  QCOMPARE(journal.entries[1], std::string("paint"));
  QCOMPARE(journal.entries[2], std::string("transition2"));
  QCOMPARE(journal.entries[3], std::string("paint"));
}

void QtPlatformTest::idleSleepsWhileDoneStaysTrueAndWakesOnAnEvent() {
  QtIdleLoop loop;
  int calls = 0;
  int wanted = 3;  // calls that ask for another call
  loop.SetHandler([&](bool& done) {
    ++calls;
    if (wanted > 0) {
      --wanted;
      done = false;
    }
  });
  QTRY_COMPARE(calls, 4);
  // At rest: events are processed for a while, and no call happens.
  QTest::qWait(300);
  QCOMPARE(calls, 4);
  QVERIFY(!loop.Armed());
  // Any event handled in this thread wakes it for exactly one call.
  Journal journal;
  Recorder somebody(journal, "x");
  QCoreApplication::postEvent(&somebody, new QEvent(QEvent::User));
  QTRY_COMPARE(calls, 5);
  QTest::qWait(100);
  QCOMPARE(calls, 5);
}

void QtPlatformTest::idleClearedHandlerGetsNoQueuedCall() {
  QtIdleLoop loop;
  int calls = 0;
  loop.SetHandler([&](bool&) { ++calls; });
  QVERIFY(loop.Armed());
  loop.ClearHandler();
  QTest::qWait(50);
  QCOMPARE(calls, 0);
  // A handler that removes itself during its call is not called again.
  loop.SetHandler([&](bool& done) {
    ++calls;
    done = false;
    loop.ClearHandler();
  });
  QTest::qWait(50);
  QCOMPARE(calls, 1);
  QVERIFY(!loop.Armed());
}

void QtPlatformTest::idleWaitsWhileAModalBoxIsOpen() {
  QtIdleLoop loop;
  int calls = 0;
  loop.SetHandler([&](bool& done) {
    ++calls;
    done = false;  // keeps moving
  });
  QTRY_VERIFY(calls > 2);
  int callsWhileOpen = -1;
  int polls = 0;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    QWidget* box = QApplication::activeModalWidget();
    if (!box) return;
    if (++polls == 1) callsWhileOpen = calls;
    if (polls == 10) {
      QCOMPARE(calls, callsWhileOpen);
      box->close();
    }
  });
  poll.start(5);
  QMessageBox box(QMessageBox::Critical, "title", "text");
  box.exec();
  QCOMPARE(polls, 10);
  const int afterClose = calls;
  QTRY_VERIFY(calls > afterClose + 2);  // the loop goes on once the box is gone
  loop.ClearHandler();
}

void QtPlatformTest::workerRunsJobsOffThisThreadAndReturnsBehindTheirPosts() {
  Journal journal;
  Recorder window(journal, "message");
  QtWindowMessages messages(&window);
  QtUiThread ui;
  EngineWorker worker(ui);
  const std::thread::id here = std::this_thread::get_id();
  std::thread::id ranOn;
  bool returned = false;
  QVERIFY(worker.Start(
      [&] {
        ranOn = std::this_thread::get_id();
        messages.Post(1124, 0, 0);
        messages.Post(1125, 0, 0);
      },
      [&] {
        QVERIFY(std::this_thread::get_id() == here);
        QVERIFY(!worker.Busy());
        journal.Add("returned");
        returned = true;
      }));
  QVERIFY(worker.Busy());
  QTRY_VERIFY(returned);
  QVERIFY(ranOn != here);
  QCOMPARE(journal.Joined(), std::string("message1 message2 returned"));
  // The next job can start from the return of the last one.
  int chained = 0;
  std::function<void()> next = [&] {
    if (++chained < 3) QVERIFY(worker.Start([] {}, next));
  };
  QVERIFY(worker.Start([] {}, next));
  QTRY_COMPARE(chained, 3);
}

void QtPlatformTest::workerRefusesASecondJobAndStopWaitsForTheRunningOne() {
  QtUiThread ui;
  EngineWorker worker(ui);
  std::atomic<bool> release{false};
  std::atomic<bool> finished{false};
  bool thenRan = false;
  QVERIFY(worker.Start(
      [&] {
        while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        finished.store(true);
      },
      [&] { thenRan = true; }));
  int secondRan = 0;
  QVERIFY(!worker.Start([&] { ++secondRan; }, [] {}));
  QTest::qWait(50);  // events go on meanwhile
  QVERIFY(worker.Busy());
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    release.store(true);
  });
  worker.Stop();
  QVERIFY(finished.load());
  releaser.join();
  QTest::qWait(50);
  QVERIFY(!thenRan);
  QCOMPARE(secondRan, 0);
  QVERIFY(!worker.Busy());
  QVERIFY(!worker.Start([] {}, [] {}));
}

void QtPlatformTest::workerHandsAnExceptionToTheErrorBox() {
  // The application's error box shows it on this thread, and the worker goes on.
  QtUiThread ui;
  EngineWorker worker(ui);
  QString shown;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    shown = box->text();
    box->accept();
  });
  poll.start(10);
  bool thenRan = false;
  QVERIFY(worker.Start([] { throw std::runtime_error("step failed"); }, [&] { thenRan = true; }));
  QTRY_COMPARE(shown, QStringLiteral("step failed"));
  QVERIFY(!thenRan);
  QTRY_VERIFY(!worker.Busy());
  bool again = false;
  QVERIFY(worker.Start([] {}, [&] { again = true; }));
  QTRY_VERIFY(again);
}

int main(int argc, char** argv) {
  KqApplication application(argc, argv);
  QtPlatformTest test;
  return QTest::qExec(&test, argc, argv);
}
#include "qt_platform_test.moc"
