// The window end to end: real widgets, the real engine, simulated units on
// real pseudo-terminals, driven by clicks through the event loop.
#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFontInfo>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/qt/UsbFlash.h"
#include "app/qt/kq_application.h"
#include "app/qt/screen_fit.h"
#include "app/core/unit_hint.h"
#include "platform/serial_device.h"
#include "report/Creport.h"
#include "sim/attached_unit.h"
#include "sim/demo_units.h"
#include "tests/support/fresh_engine_state.h"

namespace {

// A whole update can take a while on a loaded machine; these only bound a hang.
constexpr int kStepTimeoutMs = 120000;

// A dot is two characters, a point and a space, so Dots(6) is twelve characters long and already
// ends in the space that stands before "OK" in the log.
std::string Dots(int count) {
  std::string dots;
  for (int i = 0; i < count; ++i) dots += ". ";
  return dots;
}

// The log of a full update of a variant A unit that runs build 12: six dots
// for the erased sectors, twenty while writing, fifteen while reading back.
const std::string kFullUpdateLog =
    "--STEP1--: Looking for OrvelTone KQ unit . . . . . . . . . . . OK    \r\n"
    "--STEP2--: Checking USB data communication . . . . . . . . . . OK    \r\n"
    "--STEP3--: Checking Firmware Version . . . . . . . . . . . . . ERROR \r\n"
    "  > Build = 12                  \r\n"
    "  > Current Firmware is not up-to-date !        \r\n"
    "  > Press 'Continue' to start Firmware update   \r\n"
    "\r\n"
    "  ##WARNING##: Do NOT switch off the unit during programming !\r\n"
    "\r\n"
    "--STEP4--: Programming Flash Image \r\n"
    "  > Erasing Flash. . . . . . . . . . . . . . . . . " + Dots(6) + "OK    \r\n"
    "  > Programming image. " + Dots(20) + "OK    \r\n"
    "--STEP5--: Verifying Flash Image " + Dots(15) + "OK    \r\n"
    "\r\n"
    "  ##INFO###: The update is only affective after powering down/up !\r\n"
    "\r\n"
    "--------------------------- End ---------------------------------\r\n";

// With current false the demo options stay as they are; tests that need an outdated unit rely on
// that, and the log expected from such a Ferro unit reports build 12. With current true the unit
// starts with the current flash and reports build 13, so the check leads to verifying without
// programming.
kqsim::Options UnitOptions(kqsim::Variant variant, bool current) {
  kqsim::Options options = variant == kqsim::Variant::Ferro ? kqsim::DemoUnits::FerroOptions()
                                                            : kqsim::DemoUnits::LumenOptions();
  if (current) {
    options.flash = kqsim::FlashStart::Current;
    options.build = 13;
  }
  return options;
}

// What the window showed just before one idle call.
struct Snapshot {
  // Read before the engine's idle call, so command and nextStep say what that call is about to do,
  // not what it did.
  uint32_t command;
  int32_t nextStep;
  bool start, cont, stop;
  std::string log;
};

bool Enabled(QWidget* widget) { return widget->isEnabled(); }

// Ticks on the window's thread and keeps the longest time between two ticks:
// the longest stretch in which that thread handled no event.
class LivenessProbe : public QObject {
 public:
  LivenessProbe() {
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      // restart() returns the time since the last tick and begins the next interval in one step:
      // ticks at 0, 10 and 250 ms leave a worst gap of 240. An interval still open when WorstMs()
      // is read is not counted.
      worst_ = std::max(worst_, clock_.restart());
      ++ticks_;
    });
    // The clock has to run before the first timeout, since restart() needs a clock that was
    // started.
    clock_.start();
    timer_.start(10);
  }
  qint64 WorstMs() const { return worst_; }
  int Ticks() const { return ticks_; }

 private:
  QTimer timer_;
  QElapsedTimer clock_;
  qint64 worst_ = 0;
  int ticks_ = 0;
};

// One engine message as it reached the window, before the window handled it.
struct Arrival {
  uint32_t message;
  // The engine's own state at arrival. It can be ahead of the buttons noted beside it, which still
  // show the previous state because the window has not handled the message yet.
  uint32_t command;
  bool start, cont, stop;
  qint64 atMs;
};

// Notes every engine message the window gets, with the state it finds.
class MessageLog : public QObject {
 public:
  // As a filter on the form this object sees an event before the form does. Made on the test's
  // stack, it is gone before cleanup() deletes the form, and Qt then drops it from the filter
  // list.
  explicit MessageLog(TForm1* form) : form_(form) {
    clock_.start();
    form->installEventFilter(this);
  }
  std::vector<Arrival> arrivals;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    // Engine messages reach the window as Qt events whose type is the message number, so the type
    // can be compared with the WM_FLASH values directly.
    const auto type = static_cast<uint32_t>(event->type());
    // Without an engine there is no command to read, so such a message is passed on unrecorded.
    if ((type == WM_FLASH_BUSY || type == WM_FLASH_WAIT || type == WM_FLASH_DONE) && form_->Engine()) {
      arrivals.push_back({type, form_->Engine()->Command(), Enabled(form_->Btn_Start), Enabled(form_->Btn_Cont),
                          Enabled(form_->Btn_Stop), clock_.elapsed()});
    }
    // False lets the event go on to the window. True would swallow it, and the buttons would not
    // follow the engine.
    return false;
  }

 private:
  TForm1* form_;
  QElapsedTimer clock_;
};

// A unit slowed so that erasing, and each flash command, take a while as on
// a real line: the program step then lasts seconds.
kqsim::Faults Slowed(uint32_t eraseMs, uint32_t commandMs) {
  kqsim::Faults faults;
  // Spent on each erased sector: the six sectors of a full update at 350 ms make the 2100 ms that
  // windowStaysAliveDuringAWholeUpdate takes as the least time for its steps.
  faults.eraseMs = eraseMs;
  faults.readyDelayMs = commandMs;
  return faults;
}

// Brings the model's text to the form in which QPlainTextEdit returns its own, with "\n" between
// lines. Erasing one character at the match removes the "\r" and leaves the "\n" at that index, so
// the search can go on from the same place: "A\r\nB" becomes "A\nB".
std::string WithLineFeeds(std::string text) {
  for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at)) text.erase(at, 1);
  return text;
}

}  // namespace

// Qt Test calls init(), the test function and cleanup() anew for each data row, so a row starts
// with its own engine state and no window or units. A typical test attaches units, shows the
// window, clicks, and waits for WaitingState or DoneState while events are handled. Attaching
// before or after ShowWindow() matters: a unit attached later is missed when the window first
// looks for units.
class UsbFlashTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();

  void layoutMatchesTheTable_data();
  void layoutMatchesTheTable();
  void windowSettings();
  void probesChooseTheVariant_data();
  void probesChooseTheVariant();
  void fullUpdateClickedThrough();
  void radioClickInWaitingDisablesContinue();
  void radioClickDuringAnUpdateTakesEffectAfterIt_data();
  void radioClickDuringAnUpdateTakesEffectAfterIt();
  void closeInWaitingEndsTheProgramAndClosesTheLink();
  void unitPluggedInLaterIsOfferedButNotSelected();
  void withoutAnEngineOnlyCloseIsOffered();
  void exceptionInAHandlerIsShownAndTheLoopGoesOn();
  void programRefusesArguments_data();
  void programRefusesArguments();
  void windowStaysAliveDuringAWholeUpdate();
  void closeDuringAnUpdateIsRefusedAndTheUpdateEndsVerified_data();
  void closeDuringAnUpdateIsRefusedAndTheUpdateEndsVerified();
  void closeDuringAnUpdateThatFailsKeepsTheWindowOpen();
  void enterPressesTheFocusedButton_data();
  void enterPressesTheFocusedButton();
  void focusIsVisibleOnEveryControl();
  void placeInsideTheScreen_data();
  void placeInsideTheScreen();
  void windowIsMovedOntoASmallScreen();
  void logIsCopiedAndSaved();
  void noUnitFoundSaysWhatToCheck_data();
  void noUnitFoundSaysWhatToCheck();

 private:
  kqsim::AttachedUnit& Attach(kqsim::Variant variant, bool current, const kqsim::Faults& faults = {});
  TForm1* ShowWindow();
  // Puts a recorder in front of the engine's idle handler.
  void RecordIdleCalls(TForm1* form);
  // The press and release are handled before this returns, so a test can check what the click
  // itself changes on the next line. What the engine does in answer comes later and has to be
  // waited for.
  void Click(QWidget* widget) { QTest::mouseClick(widget, Qt::LeftButton); }
  // NextStep as the engine sees it: the one of the thread its calls run on.
  static int32_t EngineNextStep(TForm1* form) {
    // Different negative values tell failures apart in a comparison: -2 when the worker takes no
    // job, as when it is busy, and -3 when the job's return did not come within 5000 ms. Ask only
    // while no step is running.
    int32_t value = -1;
    bool read = false;
    if (!form->Worker().Start([&value] { value = NextStep; }, [&read] { read = true; })) return -2;
    // The return is delivered through this thread's event loop, so the wait must handle events; a
    // plain blocking wait would hold back the very call that sets read.
    if (!QTest::qWaitFor([&read] { return read; }, 5000)) return -3;
    return value;
  }
  // "Continue" being enabled is what sets this state apart. It can still hold just after
  // "Continue" is clicked, until the window handles the busy message, so a test goes on by waiting
  // for DoneState and not for this state to end.
  bool WaitingState(TForm1* form) const {
    return form->Btn_Start->isEnabled() && form->Btn_Cont->isEnabled() && form->Btn_Stop->isEnabled();
  }
  // Both halves are needed. A window whose "Start" was just clicked still shows these same
  // buttons, but its command is no longer Idle. At the end of an update the command is Idle before
  // the done message is handled, but the buttons are then still off.
  bool DoneState(TForm1* form) const {
    return form->Btn_Start->isEnabled() && !form->Btn_Cont->isEnabled() && form->Btn_Stop->isEnabled() &&
           form->Engine()->Command() == Idle;
  }
  static void CloseMessageBox(const QString& expectedText, const std::function<void()>& trigger);

  // Made first and reset last, so that it encloses the lifetime of the window and the units of one
  // test.
  std::optional<kqtest::FreshEngineState> fresh_;
  // Held by pointer, so the references that Attach() hands out stay valid when a second unit makes
  // the vector grow.
  std::vector<std::unique_ptr<kqsim::AttachedUnit>> units_;
  // Filled by the handler that RecordIdleCalls() installs; it stays empty in tests that do not
  // call it.
  std::vector<Snapshot> snapshots_;
  // Clicked between two transitions, right before the one that starts from
  // this state.
  struct PendingClick {
    uint32_t command;
    int32_t nextStep;
    QWidget* target;
  };
  // Emptied once the click is made, so the click happens at most once and a test can tell from it
  // that the awaited state was reached.
  std::optional<PendingClick> clickBefore_;
};

void UsbFlashTest::init() {
  // Only the simulated units are visible: a real unit here is never touched.
  fresh_.emplace();
  // One test object serves all rows, so what a failed row left behind would otherwise count in the
  // next one.
  snapshots_.clear();
  clickBefore_.reset();
}

void UsbFlashTest::cleanup() {
  // The window goes before the units because its engine may still hold a link to one of them, as
  // when a test stops while waiting for "Continue". A test that made no window deletes a null
  // pointer, which does nothing. The check below holds the form to clearing the global when it is
  // destroyed.
  delete Form1;
  QVERIFY(Form1 == nullptr);
  units_.clear();
  fresh_.reset();
}

// Before ShowWindow() this gives a unit that the window finds as it starts; after it, one that was
// plugged in later. The given faults replace those of the demo options as a whole. The reference
// is good until cleanup().
kqsim::AttachedUnit& UsbFlashTest::Attach(kqsim::Variant variant, bool current, const kqsim::Faults& faults) {
  kqsim::Options options = UnitOptions(variant, current);
  options.faults = faults;
  units_.push_back(std::make_unique<kqsim::AttachedUnit>(options));
  std::string error;
  // The QVERIFY macros leave a function with a plain return, which one that returns a reference
  // cannot use. qFatal ends the whole test program instead.
  if (!units_.back()->Start(&error)) qFatal("cannot start a simulated unit: %s", error.c_str());
  return *units_.back();
}

TForm1* UsbFlashTest::ShowWindow() {
  TForm1* form = CreateForm1();
  form->show();
  QApplication::setActiveWindow(form);
  // Only a warning, so the test goes on and fails, if at all, at its own check. Tests that read
  // QApplication::focusWidget() depend on the window being active.
  if (!QTest::qWaitForWindowActive(form)) qWarning("the window did not become active");
  return form;
}

// Call it after ShowWindow() and before the first click. With this handler the steps run inside
// the idle call on the window's thread instead of on the worker, so NextStep can be read here and
// in the test body directly, without EngineNextStep(). The window does not answer while a step
// runs this way.
void UsbFlashTest::RecordIdleCalls(TForm1* form) {
  form->IdleLoop().SetHandler([this, form](bool& done) {
    CZELKflash* engine = form->Engine();
    // Leaving done as it came in lets the idle loop rest.
    if (!engine) return;
    snapshots_.push_back({engine->Command(), NextStep, Enabled(form->Btn_Start), Enabled(form->Btn_Cont),
                          Enabled(form->Btn_Stop), form->MemoPane().Text()});
    // Compared before OnIdle() runs, so the click falls between two transitions. With Run and 2,
    // for example, programming has ended, verifying is the next step, and the click is handled
    // before that step begins.
    if (clickBefore_ && engine->Command() == clickBefore_->command && NextStep == clickBefore_->nextStep) {
      // A click that was queued while the previous transition ran.
      Click(clickBefore_->target);
      clickBefore_.reset();
    }
    // Comes after the snapshot and the click: the snapshot must show what the previous transition
    // left, and the engine must meet the click as one made before this transition.
    engine->OnIdle(form, done);
  });
}

// The trigger may return after the box has closed, when showing it blocks, or long before it
// opens, when it only posts an event. The timer serves both cases, because it fires in the box's
// own loop as well as in the wait below. A failed check here marks the test as failed but returns
// only from this helper.
void UsbFlashTest::CloseMessageBox(const QString& expectedText, const std::function<void()>& trigger) {
  // The box runs its own loop, so it is looked for from a timer inside it,
  // started before whatever opens the box.
  QString title, text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  bool closed = false;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    // Only a modal box is found this way. The warning about a running update is not modal, so this
    // helper cannot close it.
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    // Copied out before accept(), after which the code that opened the box is free to destroy it.
    title = box->windowTitle();
    text = box->text();
    icon = box->icon();
    closed = true;
    box->accept();
  });
  poll.start(10);
  trigger();
  QTRY_VERIFY_WITH_TIMEOUT(closed, 10000);
  QCOMPARE(title, QStringLiteral("Orvel KQ Flash programmer"));
  QCOMPARE(text, expectedText);
  QCOMPARE(icon, QMessageBox::Critical);
}

// The row's name is also the object name by which the test looks the control up, so a control
// renamed in the form needs its row renamed too.
void UsbFlashTest::layoutMatchesTheTable_data() {
  QTest::addColumn<QString>("parent");
  QTest::addColumn<QRect>("geometry");
  QTest::addColumn<QString>("text");
  QTest::addColumn<int>("fontPixels");
  QTest::addColumn<bool>("bold");
  QTest::addColumn<bool>("enabled");
  // name: parent, left/top/width/height, text, font height in pixels, bold, enabled
  QTest::newRow("Panel1") << "Form1" << QRect(0, 0, 572, 394) << "" << 11 << false << true;
  QTest::newRow("Btn_Start") << "Panel1" << QRect(297, 353, 75, 25) << "Start" << 13 << false << true;
  QTest::newRow("Btn_Cont") << "Panel1" << QRect(389, 353, 75, 25) << "Continue" << 13 << false << false;
  QTest::newRow("Btn_Stop") << "Panel1" << QRect(481, 353, 75, 25) << "Close" << 13 << false << true;
  QTest::newRow("Panel2") << "Panel1" << QRect(1, 1, 570, 256) << "" << 11 << false << true;
  QTest::newRow("Memo1") << "Panel2" << QRect(16, 16, 538, 224) << "" << 11 << false << true;
  QTest::newRow("Panel3") << "Panel1" << QRect(16, 256, 265, 125) << "" << 11 << false << true;
  QTest::newRow("Image1") << "Panel3" << QRect(2, 2, 260, 120) << "" << 11 << false << true;
  QTest::newRow("Panel4") << "Panel1" << QRect(297, 256, 260, 83) << "" << 11 << false << true;
  // Positions count from the parent's corner: (22, 9) in Panel4, which stands at (297, 256) in
  // Panel1, is (319, 265) in the window.
  QTest::newRow("Label1") << "Panel4" << QRect(22, 9, 197, 16) << "Orvel KQ Flash Programmer" << 13 << true << true;
  QTest::newRow("Lbl_Version") << "Panel4" << QRect(22, 28, 95, 13) << "Version v2.0" << 11 << false << true;
  QTest::newRow("Lbl_DatYear") << "Panel4" << QRect(170, 28, 56, 13) << "30 Oct 2012" << 11 << false << true;
  // Both selectors are expected disabled because no unit is attached in this test.
  QTest::newRow("RadioButton1") << "Panel4" << QRect(24, 48, 113, 17) << "KQ Ferro" << 11 << true << false;
  QTest::newRow("RadioButton2") << "Panel4" << QRect(160, 48, 69, 17) << "KQ Lumen" << 11 << true << false;
}

void UsbFlashTest::layoutMatchesTheTable() {
  QFETCH(QString, parent);
  QFETCH(QRect, geometry);
  QFETCH(QString, text);
  QFETCH(int, fontPixels);
  QFETCH(bool, bold);
  QFETCH(bool, enabled);
  TForm1* form = CreateForm1();  // as built, before it is shown
  const QString name = QString::fromLatin1(QTest::currentDataTag());
  auto* control = form->findChild<QWidget*>(name);
  QVERIFY2(control != nullptr, qPrintable(name));
  QCOMPARE(control->parentWidget()->objectName(), parent);
  // Image1 is a label as well but has no text, so it takes the other branch and must match its
  // rectangle exactly.
  if ((qobject_cast<QLabel*>(control) || qobject_cast<QRadioButton*>(control)) && !text.isEmpty()) {
    // Never narrower than laid out, wider where the substitute font needs it.
    QCOMPARE(control->pos(), geometry.topLeft());
    QCOMPARE(control->height(), geometry.height());
    // Label1 is laid out 197 wide: a font that needs 210 makes it 210, and one that needs 150
    // leaves it at 197.
    QCOMPARE(control->width(), std::max(geometry.width(), control->sizeHint().width()));
  } else {
    QCOMPARE(control->geometry(), geometry);
  }
  // Stays empty for panels and the log, which are neither button nor label, and so matches the
  // empty text in their rows.
  QString shown;
  if (auto* button = qobject_cast<QAbstractButton*>(control)) shown = button->text();
  if (auto* label = qobject_cast<QLabel*>(control)) shown = label->text();
  QCOMPARE(shown, text);
  QCOMPARE(control->font().pixelSize(), fontPixels);
  QCOMPARE(control->font().bold(), bold);
  QCOMPARE(control->isEnabled(), enabled);
  if (!text.isEmpty()) {
    // The substitute font must not cut the text off.
    const int needed = qobject_cast<QPushButton*>(control)
                           ? QFontMetrics(control->font()).horizontalAdvance(text) + 8  // its bevel and margin
                           : control->sizeHint().width();
    QVERIFY2(needed <= control->width(), qPrintable(text));
  }
}

void UsbFlashTest::windowSettings() {
  TForm1* form = CreateForm1();
  QCOMPARE(form->windowTitle(), QStringLiteral("Orvel-Tone KQ Flash programmer"));
  QCOMPARE(form->size(), QSize(572, 394));
  // An equal smallest and largest size is what keeps the operator from resizing the window.
  QCOMPARE(form->minimumSize(), form->maximumSize());
  // Holds only before the window is shown; showing it on a screen too small for this place moves
  // it.
  QCOMPARE(form->pos(), QPoint(367, 228));
  const Qt::WindowFlags flags = form->windowFlags();
  QVERIFY(flags & Qt::WindowCloseButtonHint);
  QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
  QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
  QCOMPARE(form->palette().color(QPalette::Window), form->palette().color(QPalette::Button));
  QVERIFY(!form->windowIcon().isNull());

  // The substitutes of the layout's fonts are installed ones of the right kind.
  const QString sans = QFontInfo(form->Btn_Start->font()).family();
  QVERIFY2(sans == "Liberation Sans" || sans == "DejaVu Sans", qPrintable(sans));
  const QFontInfo mono(form->Memo1->font());
  QVERIFY2(mono.fixedPitch(), qPrintable(mono.family()));
  QVERIFY2(mono.family() == "DejaVu Sans Mono" || mono.family() == "Liberation Mono", qPrintable(mono.family()));

  QPlainTextEdit* memo = form->Memo1;
  QVERIFY(memo->isReadOnly());
  QCOMPARE(memo->lineWrapMode(), QPlainTextEdit::WidgetWidth);
  QCOMPARE(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  QCOMPARE(memo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  QCOMPARE(memo->palette().color(QPalette::Base), memo->palette().color(QPalette::ToolTipBase));
  QVERIFY(memo->toPlainText().isEmpty());

  QVERIFY(!form->Image1->pixmap().isNull());
  QCOMPARE(form->Image1->pixmap().size(), QSize(260, 120));
  QVERIFY(form->Image1->hasScaledContents());
  QCOMPARE(form->RadioButton1->layoutDirection(), Qt::LeftToRight);
  QCOMPARE(form->RadioButton2->layoutDirection(), Qt::RightToLeft);
  QVERIFY(form->RadioButton1->isChecked());
  QVERIFY(!form->RadioButton2->isChecked());

  // Tab order: the three buttons, the log, the two variant selectors.
  const std::vector<QWidget*> order = {form->Btn_Start, form->Btn_Cont, form->Btn_Stop, form->Memo1,
                                       form->RadioButton1, form->RadioButton2, form->Btn_Start};
  // "Start" stands at both ends of the list, so the last pair checks that the order leads from the
  // second selector back to the first button.
  for (size_t i = 0; i + 1 < order.size(); ++i) {
    // Qt's focus chain also holds widgets that take no focus, such as panels and labels, and these
    // have to be stepped over before comparing.
    QWidget* next = order[i]->nextInFocusChain();
    while (next->focusPolicy() == Qt::NoFocus) next = next->nextInFocusChain();
    QCOMPARE(next->objectName(), order[i + 1]->objectName());
  }
}

void UsbFlashTest::probesChooseTheVariant_data() {
  QTest::addColumn<bool>("unitA");
  QTest::addColumn<bool>("unitB");
  QTest::addColumn<bool>("enabled1");
  QTest::addColumn<bool>("checked1");
  QTest::addColumn<bool>("enabled2");
  QTest::addColumn<bool>("checked2");
  // 2 goes with RadioButton1 and the Ferro unit, 3 with RadioButton2 and the Lumen unit.
  QTest::addColumn<int>("unitType");
  // When both units answer, the first selector keeps the selection; it moves to the second only
  // when the Lumen unit alone is found.
  QTest::newRow("A and B") << true << true << true << true << true << false << 2;
  QTest::newRow("A only") << true << false << true << true << false << false << 2;
  QTest::newRow("B only") << false << true << false << false << true << true << 3;
  // With nothing found, the first selector stays checked although it is disabled, and the engine
  // keeps type 2. A later "Start" therefore looks for variant A.
  QTest::newRow("none") << false << false << false << true << false << false << 2;
}

void UsbFlashTest::probesChooseTheVariant() {
  QFETCH(bool, unitA);
  QFETCH(bool, unitB);
  QFETCH(bool, enabled1);
  QFETCH(bool, checked1);
  QFETCH(bool, enabled2);
  QFETCH(bool, checked2);
  QFETCH(int, unitType);
  if (unitA) Attach(kqsim::Variant::Ferro, true);
  if (unitB) Attach(kqsim::Variant::Lumen, true);
  TForm1* form = ShowWindow();
  QCOMPARE(form->RadioButton1->isEnabled(), enabled1);
  QCOMPARE(form->RadioButton1->isChecked(), checked1);
  QCOMPARE(form->RadioButton2->isEnabled(), enabled2);
  QCOMPARE(form->RadioButton2->isChecked(), checked2);
  QCOMPARE(form->Engine()->UnitTypeSelected(), unitType);
  QCOMPARE(form->Engine()->GetFoundA(), unitA ? 1 : 0);
  QCOMPARE(form->Engine()->GetFoundB(), unitB ? 1 : 0);
  // Ready: nothing runs until "Start".
  QVERIFY(form->Btn_Start->isEnabled());
  QVERIFY(!form->Btn_Cont->isEnabled());
  QVERIFY(form->Btn_Stop->isEnabled());
  QVERIFY(form->Memo1->toPlainText().isEmpty());
}

void UsbFlashTest::fullUpdateClickedThrough() {
  Attach(kqsim::Variant::Ferro, false);
  TForm1* form = ShowWindow();
  RecordIdleCalls(form);
  // Text that "Start" has to clear. If it stayed, both the log in the first snapshot and the whole
  // log at the end would differ from what is expected.
  form->MemoPane().AddLine("left from before");

  Click(form->Btn_Start);
  QTRY_VERIFY_WITH_TIMEOUT(WaitingState(form), kStepTimeoutMs);
  QCOMPARE(form->focusWidget(), form->Btn_Cont);
  // Read directly, which works because RecordIdleCalls() runs the engine on this thread. The
  // outdated build makes programming, step 3, the next one; a unit with the current build would
  // have 2 here, verifying.
  QCOMPARE(NextStep, 3);
  Click(form->Btn_Cont);
  QTRY_VERIFY_WITH_TIMEOUT(DoneState(form), kStepTimeoutMs);
  QCOMPARE(form->focusWidget(), form->Btn_Stop);
  QVERIFY2(form->MemoPane().Text() == kFullUpdateLog, form->MemoPane().Text().c_str());

  // "Start" cleared the old log before the engine saw the command.
  QVERIFY(!snapshots_.empty());
  QCOMPARE(snapshots_.front().command, uint32_t{Start});
  QCOMPARE(snapshots_.front().log, std::string());
  // Every step ran in the Busy state: the message of the transition before it
  // had been handled.
  int steps = 0;
  for (const Snapshot& s : snapshots_) {
    if (s.command != Run) continue;
    ++steps;
    QVERIFY2(!s.start && !s.cont && !s.stop, qPrintable(QString("step %1 ran with a button enabled").arg(s.nextStep)));
  }
  QCOMPARE(steps, 3);  // check, program, verify

  // A picture for people; only its size is checked.
  const QString folder = QStringLiteral(KQ_SCREENSHOT_DIR);
  QVERIFY(QDir().mkpath(folder));
  const QString path = folder + "/kq-flash-after-update.png";
  QVERIFY(form->grab().save(path));
  const QImage written(path);
  QCOMPARE(written.size(), QSize(572, 394));
}

void UsbFlashTest::radioClickInWaitingDisablesContinue() {
  Attach(kqsim::Variant::Ferro, true);
  Attach(kqsim::Variant::Lumen, true);
  TForm1* form = ShowWindow();
  // Three rounds: a change to variant B, a change back to A, and a click on A while it is already
  // selected. "Continue" has to go off in the last round too, where the selection does not change.
  for (QRadioButton* radio : {form->RadioButton2, form->RadioButton1, form->RadioButton1}) {
    Click(form->Btn_Start);
    QTRY_VERIFY_WITH_TIMEOUT(WaitingState(form), kStepTimeoutMs);
    // Both units report build 13, so the check leaves verifying as the next step. The question
    // goes to the worker, which is free while the window waits.
    QCOMPARE(EngineNextStep(form), 2);
    Click(radio);
    QVERIFY(!form->Btn_Cont->isEnabled());
    QVERIFY(form->Btn_Start->isEnabled());
    QVERIFY(form->Btn_Stop->isEnabled());
    const bool first = radio == form->RadioButton1;
    QVERIFY(radio->isChecked());  // a click on the checked button keeps it checked
    QCOMPARE(form->RadioButton1->isChecked(), first);
    QCOMPARE(form->RadioButton2->isChecked(), !first);
    QCOMPARE(form->Engine()->UnitTypeSelected(), first ? 2 : 3);
  }
  // The selection holds for the next update: the log shows variant A's tag.
  Click(form->Btn_Start);
  QTRY_VERIFY_WITH_TIMEOUT(WaitingState(form), kStepTimeoutMs);
  QVERIFY(form->MemoPane().Text().find("[FRR8_v9f Oct 24 2012 16:12:14]") != std::string::npos);
}

void UsbFlashTest::radioClickDuringAnUpdateTakesEffectAfterIt_data() {
  // The transition the click comes before, by its state and NextStep.
  QTest::addColumn<uint>("command");
  QTest::addColumn<int>("nextStep");
  QTest::addColumn<bool>("pressContinue");
  QTest::addColumn<bool>("endsWaiting");
  // This click comes before the window starts to wait, so the update stops there with "Continue"
  // withdrawn, and the test has no "Continue" to press.
  QTest::newRow("after the check, before waiting") << uint{Wait} << 3 << false << true;
  QTest::newRow("between programming and verifying") << uint{Run} << 2 << true << false;
}

void UsbFlashTest::radioClickDuringAnUpdateTakesEffectAfterIt() {
  QFETCH(uint, command);
  QFETCH(int, nextStep);
  QFETCH(bool, pressContinue);
  QFETCH(bool, endsWaiting);
  Attach(kqsim::Variant::Ferro, false);
  Attach(kqsim::Variant::Lumen, true);
  TForm1* form = ShowWindow();
  RecordIdleCalls(form);
  clickBefore_ = PendingClick{command, nextStep, form->RadioButton2};
  Click(form->Btn_Start);
  if (pressContinue) {
    QTRY_VERIFY_WITH_TIMEOUT(WaitingState(form), kStepTimeoutMs);
    Click(form->Btn_Cont);
  }
  // This condition leaves "Continue" out on purpose: if it were wrongly enabled, the check further
  // down would say so, instead of this wait running into its time limit.
  QTRY_VERIFY_WITH_TIMEOUT(form->Btn_Start->isEnabled() && form->Engine()->Command() == Idle, kStepTimeoutMs);
  QVERIFY(!clickBefore_);  // the click happened
  // The steps of this update all worked on variant A, with image A.
  const std::string log = form->MemoPane().Text();
  if (endsWaiting) {
    QVERIFY2(log.find("  > Build = 12 ") != std::string::npos, log.c_str());
  } else {
    // The same log as that of an undisturbed update: the click must leave no trace in it, and
    // verifying must still compare against image A.
    QVERIFY2(log == kFullUpdateLog, log.c_str());
  }
  // The click took effect once the update stopped; "Continue" is not offered.
  QVERIFY(form->RadioButton2->isChecked());
  QVERIFY(!form->RadioButton1->isChecked());
  QCOMPARE(form->Engine()->UnitTypeSelected(), 3);
  QVERIFY(!form->Btn_Cont->isEnabled());
  QVERIFY(form->Btn_Stop->isEnabled());
  // A new "Start" works on variant B.
  Click(form->Btn_Start);
  QTRY_VERIFY_WITH_TIMEOUT(WaitingState(form), kStepTimeoutMs);
  QVERIFY(form->MemoPane().Text().find("[LMN8_v9f Oct 26 2012 10:46:20]") != std::string::npos);
}

void UsbFlashTest::closeInWaitingEndsTheProgramAndClosesTheLink() {
  kqsim::AttachedUnit& unit = Attach(kqsim::Variant::Ferro, false);
  TForm1* form = ShowWindow();
  Click(form->Btn_Start);
  QTRY_VERIFY_WITH_TIMEOUT(WaitingState(form), kStepTimeoutMs);
  // The link stays open while the window waits for "Continue".
  platform::SerialDevice other;
  // While the engine has the device open, a second open is refused. The same call succeeding after
  // the window has closed is the proof that the link was given up.
  QVERIFY(!other.OpenPath(unit.Host().Path()));

  // The application's own loop ends when the window closes.
  QTimer::singleShot(0, form, [this, form] { Click(form->Btn_Stop); });
  QTimer hang;
  // A loop that had to be ended by this timer returns 99 and so fails the comparison with 0 below,
  // instead of hanging the test run.
  QObject::connect(&hang, &QTimer::timeout, [] { QCoreApplication::exit(99); });
  hang.start(kStepTimeoutMs);
  QCOMPARE(QApplication::exec(), 0);
  QVERIFY(!form->isVisible());
  // Closing the window removes the engine but not the form, which is still there to be asked and
  // is deleted in cleanup().
  QVERIFY(form->Engine() == nullptr);
  QVERIFY(!form->IdleLoop().HasHandler());
  QVERIFY(other.OpenPath(unit.Host().Path()));
  // Has to be closed before the wait below: a pseudo-terminal reports its peer gone only when the
  // last handle on that side is closed, and this test holds one itself.
  other.Close();
  QTRY_VERIFY_WITH_TIMEOUT(unit.Host().PeerClosed(), 10000);
}

void UsbFlashTest::unitPluggedInLaterIsOfferedButNotSelected() {
  TForm1* form = ShowWindow();
  QVERIFY(!form->RadioButton1->isEnabled() && !form->RadioButton2->isEnabled());
  // Attached after the window has looked for units, so the first step of the update is what
  // discovers it.
  Attach(kqsim::Variant::Lumen, true);

  Click(form->Btn_Start);
  QTRY_VERIFY_WITH_TIMEOUT(DoneState(form), kStepTimeoutMs);
  QVERIFY(form->RadioButton2->isEnabled());
  QVERIFY(!form->RadioButton2->isChecked());
  QVERIFY(!form->RadioButton1->isEnabled());
  QVERIFY(form->RadioButton1->isChecked());
  // Variant A is still selected and not there: the first stage fails.
  const std::string log = form->MemoPane().Text();
  // With position 0, rfind() can match at the start of the log and nowhere else, which makes this
  // a test for how the log begins.
  QVERIFY2(log.rfind("--STEP1--: Looking for OrvelTone KQ unit . . . . . . . . . . . ERROR \r\n", 0) == 0,
           log.c_str());

  Click(form->RadioButton2);
  QCOMPARE(form->Engine()->UnitTypeSelected(), 3);
  Click(form->Btn_Start);
  QTRY_VERIFY_WITH_TIMEOUT(WaitingState(form), kStepTimeoutMs);
  QVERIFY(form->MemoPane().Text().find("[LMN8_v9f Oct 26 2012 10:46:20]") != std::string::npos);
}

void UsbFlashTest::withoutAnEngineOnlyCloseIsOffered() {
  // A unit is there, so the selectors staying off below is due to the missing engine and not to a
  // missing unit.
  Attach(kqsim::Variant::Ferro, true);
  TForm1* form = CreateForm1([](platform::TextPane*, platform::WindowHandle) { return nullptr; });
  QVERIFY(form->Engine() == nullptr);
  QVERIFY(!form->IdleLoop().HasHandler());
  // The window is shown inside the trigger because showing it is what opens the box, and by then
  // the timer that closes the box must already be running.
  CloseMessageBox(QString::fromLatin1(kNoEngineText), [form] {
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form));
  });
  QCOMPARE(form->MemoPane().Text(), std::string(kNoEngineText) + "\r\n");
  QVERIFY(!form->Btn_Start->isEnabled());
  QVERIFY(!form->Btn_Cont->isEnabled());
  QVERIFY(form->Btn_Stop->isEnabled());
  QVERIFY(!form->RadioButton1->isEnabled() && !form->RadioButton2->isEnabled());
  // A radio click or a stray message finds no engine and changes no button.
  form->RadioButton2Click();
  for (uint32_t message : {WM_FLASH_DONE, WM_FLASH_BUSY, WM_FLASH_WAIT}) {
    QCoreApplication::postEvent(form, new QEvent(static_cast<QEvent::Type>(message)));
  }
  QTest::qWait(50);
  QVERIFY(!form->Btn_Start->isEnabled());
  QVERIFY(form->Btn_Stop->isEnabled());
  Click(form->Btn_Stop);
  QVERIFY(!form->isVisible());
}

void UsbFlashTest::exceptionInAHandlerIsShownAndTheLoopGoesOn() {
  struct Thrower : QObject {
    int delivered = 0;
    bool event(QEvent* event) override {
      if (event->type() != QEvent::User) return QObject::event(event);
      // Counted before the throw, so the second event finds the count at 1 and passes.
      if (++delivered == 1) throw std::runtime_error("handler failed");
      return true;
    }
  } thrower;
  CloseMessageBox(QStringLiteral("handler failed"),
                  [&thrower] { QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User)); });
  // Posted after the box has closed: its delivery shows that the event loop outlived the
  // exception.
  QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));
  QTRY_COMPARE(thrower.delivered, 2);
}

void UsbFlashTest::programRefusesArguments_data() {
  // In each row the argument to be refused stands last, since the test looks for the last one in
  // the program's message. For "--trace --simulate --trace" that is the repeated one.
  QTest::addColumn<QStringList>("arguments");
  QTest::newRow("unknown option") << QStringList{"--bogus"};
  QTest::newRow("a word") << QStringList{"COM3"};
  QTest::newRow("simulate twice") << QStringList{"--simulate", "--simulate"};
  QTest::newRow("simulate and more") << QStringList{"--simulate", "now"};
  QTest::newRow("trace twice") << QStringList{"--trace", "--simulate", "--trace"};
}

void UsbFlashTest::programRefusesArguments() {
  QFETCH(QStringList, arguments);
  QProcess program;
  program.start(QStringLiteral(KQ_FLASH_PROGRAM), QStringList{"-platform", "offscreen"} + arguments);
  QVERIFY(program.waitForFinished(60000));
  QCOMPARE(program.exitStatus(), QProcess::NormalExit);
  QCOMPARE(program.exitCode(), 64);
  const QStringList lines = QString::fromLocal8Bit(program.readAllStandardError()).split('\n', Qt::SkipEmptyParts);
  // Qt may write lines of its own to standard error, so only those with the program's name are
  // counted, and there must be exactly one.
  const QStringList ours = lines.filter(QStringLiteral("kq-flash: "));
  QCOMPARE(ours.size(), 1);
  QVERIFY2(ours.first().contains(arguments.last()), qPrintable(ours.first()));
}

// RecordIdleCalls() must stay out of this test: it would run the steps on the window's thread and
// cause the very stall that is measured here.
void UsbFlashTest::windowStaysAliveDuringAWholeUpdate() {
  Attach(kqsim::Variant::Ferro, false, Slowed(350, 0));
  TForm1* form = ShowWindow();
  MessageLog messages(form);
  LivenessProbe probe;
  Click(form->Btn_Start);
  QTRY_VERIFY_WITH_TIMEOUT(WaitingState(form), kStepTimeoutMs);
  Click(form->Btn_Cont);
  QTRY_VERIFY_WITH_TIMEOUT(DoneState(form), kStepTimeoutMs);
  QVERIFY2(form->MemoPane().Text() == kFullUpdateLog, form->MemoPane().Text().c_str());
  // The pane shows changes of its model through a queued update, so the text on screen may come a
  // little after the model's and is waited for.
  QTRY_COMPARE(form->Memo1->toPlainText().toStdString(), WithLineFeeds(kFullUpdateLog));

  // The messages came in order, each after the state it announces was
  // stored, and before the next call: no step ran with a button enabled.
  const std::vector<uint32_t> order = {WM_FLASH_BUSY, WM_FLASH_WAIT, WM_FLASH_BUSY, WM_FLASH_DONE};
  QCOMPARE(messages.arrivals.size(), order.size());
  // The command each message should find. It is Idle both when the window starts to wait and when
  // the update is done, so the message tells the two apart, not the command.
  const uint32_t states[] = {Run, Idle, Run, Idle};
  for (size_t i = 0; i < order.size(); ++i) {
    QCOMPARE(messages.arrivals[i].message, order[i]);
    QCOMPARE(messages.arrivals[i].command, states[i]);
  }
  const Arrival& busy = messages.arrivals[2];
  QVERIFY(busy.start && busy.cont && busy.stop);  // still Waiting's buttons until it is handled
  QVERIFY(!messages.arrivals[3].start && !messages.arrivals[3].cont && !messages.arrivals[3].stop);

  // Programming and verifying took seconds; the window's thread kept turning.
  const qint64 stepsMs = messages.arrivals[3].atMs - messages.arrivals[2].atMs;
  const QString figures = QStringLiteral("longest gap %1 ms over %2 ticks; program and verify took %3 ms")
                              .arg(probe.WorstMs())
                              .arg(probe.Ticks())
                              .arg(stepsMs);
  qInfo("%s", qPrintable(figures));
  // Guards the measurement itself: steps that ended sooner than six erasures of 350 ms would say
  // nothing about a long update.
  QVERIFY2(stepsMs >= 6 * 350, qPrintable(figures));
  // For steps of 2100 ms this allows a gap of 262 ms, so a window blocked for a single erasure of
  // 350 ms fails. Longer steps allow more, and from 4000 ms on the fixed limit of 500 ms below is
  // the tighter one.
  QVERIFY2(probe.WorstMs() * 8 <= stepsMs, qPrintable(figures));
  QVERIFY2(probe.WorstMs() <= 500, qPrintable(figures));
}

void UsbFlashTest::closeDuringAnUpdateIsRefusedAndTheUpdateEndsVerified_data() {
  QTest::addColumn<QString>("how");
  QTest::newRow("the frame's close box") << "system";
  QTest::newRow("a stray click on Close") << "button";
}

void UsbFlashTest::closeDuringAnUpdateIsRefusedAndTheUpdateEndsVerified() {
  QFETCH(QString, how);
  // With 300 ms for each sector, the program step is still erasing when the test asks to close.
  kqsim::AttachedUnit& unit = Attach(kqsim::Variant::Ferro, false, Slowed(300, 0));
  TForm1* form = ShowWindow();
  Click(form->Btn_Start);
  QTRY_VERIFY_WITH_TIMEOUT(WaitingState(form), kStepTimeoutMs);
  Click(form->Btn_Cont);
  // Erasing: the program step runs.
  QTRY_VERIFY_WITH_TIMEOUT(form->MemoPane().Text().find("  > Erasing Flash. ") != std::string::npos, kStepTimeoutMs);
  QVERIFY(form->UpdateRunning());
  const auto requestClose = [&] {
    if (how == "system") {
      // Goes through the window system's side, like the close box in the frame.
      form->windowHandle()->close();
    } else {
      // Called directly because the button is disabled during a step and a simulated mouse click
      // would not reach its handler.
      form->Btn_StopClick();
    }
  };
  requestClose();
  QVERIFY(form->isVisible());
  QVERIFY(form->Engine() != nullptr);
  QMessageBox* box = form->UpdateRunningBox();
  QVERIFY(box != nullptr);
  QVERIFY(box->isVisible());
  QCOMPARE(box->text(), QString::fromLatin1(kUpdateRunningText));
  QCOMPARE(box->icon(), QMessageBox::Warning);
  QCOMPARE(box->windowTitle(), QStringLiteral("Orvel KQ Flash programmer"));
  QVERIFY(QApplication::activeModalWidget() == nullptr);  // the update goes on behind it
  // Asked again, the same box comes forward.
  requestClose();
  // The same pointer and a single message box among the form's children show that the second
  // request made no new one.
  QCOMPARE(form->UpdateRunningBox(), box);
  QCOMPARE(form->findChildren<QMessageBox*>().size(), 1);

  // The window closes once the update has ended, verified.
  QTRY_VERIFY_WITH_TIMEOUT(!form->isVisible(), kStepTimeoutMs);
  QVERIFY2(form->MemoPane().Text() == kFullUpdateLog, form->MemoPane().Text().c_str());
  QVERIFY(form->Engine() == nullptr);
  // Waited for and not checked once, since the box may go only after further events have been
  // handled.
  QTRY_VERIFY(form->UpdateRunningBox() == nullptr);
  QTRY_VERIFY_WITH_TIMEOUT(unit.Host().PeerClosed(), 10000);
}

void UsbFlashTest::closeDuringAnUpdateThatFailsKeepsTheWindowOpen() {
  kqsim::Faults faults = Slowed(300, 0);
  faults.nackOnCommand = 12;  // the second flash block is refused
  Attach(kqsim::Variant::Ferro, false, faults);
  TForm1* form = ShowWindow();
  Click(form->Btn_Start);
  QTRY_VERIFY_WITH_TIMEOUT(WaitingState(form), kStepTimeoutMs);
  Click(form->Btn_Cont);
  QTRY_VERIFY_WITH_TIMEOUT(form->MemoPane().Text().find("  > Erasing Flash. ") != std::string::npos, kStepTimeoutMs);
  // Here the window stays after the step has ended, unlike in the test before: a refused close is
  // carried out later only when the update succeeds.
  form->windowHandle()->close();
  QVERIFY(form->UpdateRunningBox() != nullptr);

  // The operator asked to close a running update, not to hide its failure.
  QTRY_VERIFY_WITH_TIMEOUT(DoneState(form), kStepTimeoutMs);
  // Gives a close that was merely put off the time to happen, so that it would be noticed by the
  // checks below.
  QTest::qWait(50);
  QVERIFY(form->isVisible());
  QVERIFY(form->Engine() != nullptr);
  QTRY_VERIFY(form->UpdateRunningBox() == nullptr);
  QCOMPARE(form->focusWidget(), form->Btn_Stop);
  const std::string log = form->MemoPane().Text();
  QVERIFY2(log.find("  > Programming image. ERROR \r\n") != std::string::npos, log.c_str());
  QVERIFY2(log.find("  > is now incomplete, and the unit will not start from it after a\r\n") != std::string::npos,
           log.c_str());
  QTRY_COMPARE(form->Memo1->toPlainText().toStdString(), WithLineFeeds(log));
  // A close now works at once.
  form->windowHandle()->close();
  QVERIFY(!form->isVisible());
  QVERIFY(form->Engine() == nullptr);
}

void UsbFlashTest::enterPressesTheFocusedButton_data() {
  QTest::addColumn<int>("key");
  QTest::newRow("Return") << int{Qt::Key_Return};
  // The key on the number pad, which Qt reports with a code of its own.
  QTest::newRow("Enter") << int{Qt::Key_Enter};
}

void UsbFlashTest::enterPressesTheFocusedButton() {
  QFETCH(int, key);
  // The unit refuses the first command of the verify step, which then ends
  // at once: enough to see that the key started it.
  kqsim::Faults refuseVerify;
  refuseVerify.nackOnCommand = 3;  // after the two memory reads of the check
  Attach(kqsim::Variant::Lumen, true, refuseVerify);
  TForm1* form = ShowWindow();
  form->Btn_Start->setFocus();
  // Each key press goes to whatever has the focus and not to a named button, so the test also
  // covers the focus moving from "Start" to "Continue" to "Close" by itself.
  QTest::keyClick(QApplication::focusWidget(), static_cast<Qt::Key>(key));
  QTRY_VERIFY_WITH_TIMEOUT(WaitingState(form), kStepTimeoutMs);
  QCOMPARE(QApplication::focusWidget(), form->Btn_Cont);
  QTest::keyClick(QApplication::focusWidget(), static_cast<Qt::Key>(key));
  QTRY_VERIFY_WITH_TIMEOUT(DoneState(form), kStepTimeoutMs);
  // Verifying is step 4 here and step 5 in a full update, because a unit with the current build
  // skips programming.
  QVERIFY2(form->MemoPane().Text().find("--STEP4--: Verifying Flash Image ERROR \r\n") != std::string::npos,
           form->MemoPane().Text().c_str());
  QCOMPARE(QApplication::focusWidget(), form->Btn_Stop);
  QTest::keyClick(QApplication::focusWidget(), static_cast<Qt::Key>(key));
  QVERIFY(!form->isVisible());
  QVERIFY(form->Engine() == nullptr);
}

void UsbFlashTest::focusIsVisibleOnEveryControl() {
  // With both units there, both selectors are enabled; a disabled control cannot take the focus
  // and would fail the test. "Continue" is disabled in a fresh window and is left out of the list
  // for that reason.
  Attach(kqsim::Variant::Ferro, true);
  Attach(kqsim::Variant::Lumen, true);
  TForm1* form = ShowWindow();
  // Focus given by the program (as the engine's messages give it) shows as
  // well as focus moved with Tab.
  for (QWidget* control : std::vector<QWidget*>{form->Btn_Start, form->Btn_Stop, form->Memo1, form->RadioButton1,
                                                 form->RadioButton2}) {
    // The focus is first put on some other button, so that the first picture surely shows the
    // control without it.
    QWidget* other = control == form->Btn_Stop ? form->Btn_Start : form->Btn_Stop;
    other->setFocus(Qt::OtherFocusReason);
    QTest::qWait(20);
    const QImage without = control->grab().toImage();
    control->setFocus(Qt::OtherFocusReason);
    QTRY_VERIFY(control->hasFocus());
    QTest::qWait(20);
    const QImage with = control->grab().toImage();
    // Checks that the two pictures differ, not what the focus mark looks like.
    QVERIFY2(with != without, qPrintable(control->objectName()));
  }
}

void UsbFlashTest::placeInsideTheScreen_data() {
  QTest::addColumn<QRect>("frame");
  QTest::addColumn<QRect>("area");
  QTest::addColumn<QPoint>("place");
  const QRect screen(0, 0, 1024, 740);  // a panel takes the bottom 28 pixels
  QTest::newRow("fits") << QRect(367, 228, 580, 420) << screen << QPoint(367, 228);
  // The right edge would be at 600 + 580 = 1180, past 1024, so the left edge moves to 1024 - 580 =
  // 444. The height already fits and stays.
  QTest::newRow("over the right edge") << QRect(600, 100, 580, 420) << screen << QPoint(444, 100);
  // The bottom would be at 400 + 420 = 820, past 740, so the top moves to 740 - 420 = 320.
  QTest::newRow("over the bottom edge") << QRect(367, 400, 580, 420) << screen << QPoint(367, 320);
  QTest::newRow("left of and above the area") << QRect(-50, -10, 580, 420) << screen << QPoint(0, 0);
  // Moving left far enough would give 1024 - 1144 = -120. The top left corner takes precedence, so
  // the frame starts at 0 and runs over the right and bottom edges.
  QTest::newRow("wider and taller than the area") << QRect(367, 228, 1144, 800) << screen << QPoint(0, 0);
  // The area need not start at 0: the left edge rises from 367 to 1920, and the top becomes 600 -
  // 420 = 180, because 228 + 420 is 648.
  QTest::newRow("a second screen to the right") << QRect(367, 228, 580, 420) << QRect(1920, 0, 800, 600)
                                                << QPoint(1920, 180);
}

void UsbFlashTest::placeInsideTheScreen() {
  QFETCH(QRect, frame);
  QFETCH(QRect, area);
  QFETCH(QPoint, place);
  QCOMPARE(PlaceInside(frame, area), place);
}

void UsbFlashTest::windowIsMovedOntoASmallScreen() {
  // The offscreen screen (800 x 600) is too small for the laid-out position.
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  TForm1* form = CreateForm1();
  // Taken before show(), which is what moves the window. At (367, 228) and 572 x 394 it would
  // reach to 939 and 622, beyond a screen of 800 x 600 both ways.
  const QRect laidOut = form->frameGeometry();
  // A condition of the test, not a result: on a screen that holds the window in its laid-out
  // place, nothing would have to move.
  QVERIFY2(!area.contains(laidOut), "the screen is large enough");
  form->show();
  QVERIFY(QTest::qWaitForWindowExposed(form));
  QVERIFY(area.contains(form->frameGeometry()));
  QCOMPARE(form->frameGeometry().topLeft(), PlaceInside(laidOut, area));
}

void UsbFlashTest::logIsCopiedAndSaved() {
  Attach(kqsim::Variant::Lumen, true);
  TForm1* form = ShowWindow();
  Click(form->Btn_Start);
  QTRY_VERIFY_WITH_TIMEOUT(WaitingState(form), kStepTimeoutMs);
  const std::string log = WithLineFeeds(form->MemoPane().Text());
  // The selection below is made in the pane's own document, so the pane must have caught up with
  // the model first.
  QTRY_COMPARE(form->Memo1->toPlainText().toStdString(), log);

  // The pane's menu offers both.
  std::unique_ptr<QMenu> menu(form->MemoMenu().CreateMenu(form));
  QStringList texts;
  for (QAction* action : menu->actions()) texts << action->text();
  QCOMPARE(texts, (QStringList{"Copy", QStringLiteral("Save log as\u2026")}));

  // "Copy" takes the whole log without a selection, else the selection.
  form->MemoMenu().CopyAction()->trigger();
  QCOMPARE(QGuiApplication::clipboard()->text().toStdString(), log);
  QTextCursor selection(form->Memo1->document());
  selection.setPosition(0);
  // Two steps down from the start select two whole lines with their line breaks. The cursor moves
  // by lines as displayed, so this holds as long as neither line wraps in the pane.
  selection.movePosition(QTextCursor::Down, QTextCursor::KeepAnchor, 2);
  form->Memo1->setTextCursor(selection);
  form->MemoMenu().CopyAction()->trigger();
  // The inner find gives the first line feed, the outer one the second, and + 1 keeps it:
  // "a\nb\nc" has them at 1 and 3, so four characters, "a\nb\n", are taken.
  QCOMPARE(QGuiApplication::clipboard()->text().toStdString(), log.substr(0, log.find('\n', log.find('\n') + 1) + 1));

  // "Save log as…" offers a name with the date and time, and writes the log with line feeds.
  QTemporaryDir folder;
  QVERIFY(folder.isValid());
  form->MemoMenu().SaveAction()->trigger();
  QFileDialog* dialog = form->MemoMenu().SaveDialog();
  QVERIFY(dialog != nullptr);
  QVERIFY(dialog->isVisible());
  // The dialog must not be modal, so that the window behind it can go on.
  QVERIFY(QApplication::activeModalWidget() == nullptr);
  // value(0) gives an empty string when nothing is offered, so the pattern check fails instead of
  // the access.
  const QString offered = dialog->selectedFiles().value(0);
  QVERIFY2(QRegularExpression(QStringLiteral("/kq-flash-log-\\d{4}-\\d\\d-\\d\\d-\\d{6}\\.txt$")).match(offered).hasMatch(),
           qPrintable(offered));
  const QString path = folder.filePath(QStringLiteral("service report.txt"));
  dialog->selectFile(path);
  // accept() is protected in QFileDialog but public in QDialog, hence the cast. The call is
  // virtual and still runs the file dialog's version.
  static_cast<QDialog*>(dialog)->accept();
  QFile saved(path);
  QVERIFY(saved.open(QIODevice::ReadOnly));
  QCOMPARE(saved.readAll().toStdString(), log);
  // A fixed time shows the padding: month 3 and day 5 become 03 and 05, and 14:02:33 becomes
  // 140233.
  QCOMPARE(LogMenu::DefaultFileName(QDateTime(QDate(2024, 3, 5), QTime(14, 2, 33))),
           QStringLiteral("kq-flash-log-2024-03-05-140233.txt"));

  // A file that cannot be written is said so, and an earlier one stays whole.
  QString error;
  // The folder does not exist, so the file cannot be created there.
  QVERIFY(!LogMenu::SaveLog("new text\r\n", folder.filePath("missing/folder/log.txt"), &error));
  QVERIFY(!error.isEmpty());
}

void UsbFlashTest::noUnitFoundSaysWhatToCheck_data() {
  QTest::addColumn<bool>("otherVariantThere");
  QTest::newRow("no unit at all") << false;
  QTest::newRow("a unit of the other variant") << true;
}

void UsbFlashTest::noUnitFoundSaysWhatToCheck() {
  QFETCH(bool, otherVariantThere);
  TForm1* form = ShowWindow();
  QVERIFY(!form->RadioButton1->isEnabled() && !form->RadioButton2->isEnabled());
  // Attached only after the window has looked, so variant A stays selected and the first step
  // fails in both rows. The rows differ only in whether the search finds the other variant.
  if (otherVariantThere) Attach(kqsim::Variant::Lumen, true);
  Click(form->Btn_Start);
  QTRY_VERIFY_WITH_TIMEOUT(DoneState(form), kStepTimeoutMs);
  std::string hint;
  // Each line gets "\r\n", as the log pane ends its lines, so the hint can be compared with the
  // end of the log as it stands.
  for (const std::string& line : NoUnitLines(HintSystem::Linux)) hint += line + "\r\n";
  const std::string log = form->MemoPane().Text();
  QVERIFY2(log.rfind("--STEP1--: Looking for OrvelTone KQ unit . . . . . . . . . . . ERROR \r\n", 0) == 0,
           log.c_str());
  // Said after the engine's own lines, only when nothing answered at all.
  const bool hinted = log.size() > hint.size() && log.compare(log.size() - hint.size(), hint.size(), hint) == 0;
  // The hint has to be the very end of the log. The comparison starts at log.size() - hint.size(),
  // and the size test in front keeps that difference from wrapping around when the log is shorter.
  QCOMPARE(hinted, !otherVariantThere);
  QVERIFY(log.find("udev rule") != std::string::npos || otherVariantThere);
}

int main(int argc, char** argv) {
  // Has to exist before the first widget is made. The exception test also needs this class and not
  // a plain QApplication, since it expects an error box for what a handler throws.
  KqApplication application(argc, argv);
  application.setApplicationName(QStringLiteral("Orvel KQ Flash programmer"));
  UsbFlashTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "usbflash_test.moc"
