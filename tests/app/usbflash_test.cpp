// The window end to end: real widgets, the real engine, simulated units on
// real pseudo-terminals, driven by clicks through the event loop.
#include <QDir>
#include <QFontInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/UsbFlash.h"
#include "app/kq_application.h"
#include "app/test_hooks.h"
#include "platform/device_registry.h"
#include "platform/serial_device.h"
#include "report/Creport.h"
#include "sim/attached_unit.h"
#include "sim/demo_units.h"

namespace {

// A whole update can take a while on a loaded machine; these only bound a hang.
constexpr int kStepTimeoutMs = 120000;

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
  uint32_t command;
  int32_t nextStep;
  bool start, cont, stop;
  std::string log;
};

bool Enabled(QWidget* widget) { return widget->isEnabled(); }

}  // namespace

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

 private:
  kqsim::AttachedUnit& Attach(kqsim::Variant variant, bool current);
  TForm1* ShowWindow();
  // Puts a recorder in front of the engine's idle handler.
  void RecordIdleCalls(TForm1* form);
  void Click(QWidget* widget) { QTest::mouseClick(widget, Qt::LeftButton); }
  bool WaitingState(TForm1* form) const {
    return form->Btn_Start->isEnabled() && form->Btn_Cont->isEnabled() && form->Btn_Stop->isEnabled();
  }
  bool DoneState(TForm1* form) const {
    return form->Btn_Start->isEnabled() && !form->Btn_Cont->isEnabled() && form->Btn_Stop->isEnabled() &&
           form->Engine()->Command() == Idle;
  }
  static void CloseMessageBox(const QString& expectedText, const std::function<void()>& trigger);

  std::unique_ptr<platform::DeviceRegistry> registry_;
  std::vector<std::unique_ptr<kqsim::AttachedUnit>> units_;
  std::vector<Snapshot> snapshots_;
  // Clicked between two transitions, right before the one that starts from
  // this state.
  struct PendingClick {
    uint32_t command;
    int32_t nextStep;
    QWidget* target;
  };
  std::optional<PendingClick> clickBefore_;
};

void UsbFlashTest::init() {
  creport::caretPosition = 0;
  creport::appendedLength = 0;
  NextStep = 0;
  // Only the simulated units are visible: a real unit here is never touched.
  registry_ = platform::MakeAddedPortsRegistry();
  platform::SetCurrentRegistry(registry_.get());
  snapshots_.clear();
  clickBefore_.reset();
}

void UsbFlashTest::cleanup() {
  delete Form1;
  QVERIFY(Form1 == nullptr);
  units_.clear();
  platform::SetCurrentRegistry(nullptr);
  registry_.reset();
  usbflash_hooks::failNextEngineCreation = false;
}

kqsim::AttachedUnit& UsbFlashTest::Attach(kqsim::Variant variant, bool current) {
  units_.push_back(std::make_unique<kqsim::AttachedUnit>(UnitOptions(variant, current)));
  std::string error;
  if (!units_.back()->Start(&error)) qFatal("cannot start a simulated unit: %s", error.c_str());
  return *units_.back();
}

TForm1* UsbFlashTest::ShowWindow() {
  TForm1* form = CreateForm1();
  form->show();
  QApplication::setActiveWindow(form);
  if (!QTest::qWaitForWindowActive(form)) qWarning("the window did not become active");
  return form;
}

void UsbFlashTest::RecordIdleCalls(TForm1* form) {
  form->IdleLoop().SetHandler([this, form](bool& done) {
    CZELKflash* engine = form->Engine();
    if (!engine) return;
    snapshots_.push_back({engine->Command(), NextStep, Enabled(form->Btn_Start), Enabled(form->Btn_Cont),
                          Enabled(form->Btn_Stop), form->MemoPane().Text()});
    if (clickBefore_ && engine->Command() == clickBefore_->command && NextStep == clickBefore_->nextStep) {
      // A click that was queued while the previous transition ran.
      Click(clickBefore_->target);
      clickBefore_.reset();
    }
    engine->OnIdle(form, done);
  });
}

void UsbFlashTest::CloseMessageBox(const QString& expectedText, const std::function<void()>& trigger) {
  // The box runs its own loop, so it is looked for from a timer inside it,
  // started before whatever opens the box.
  QString title, text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  bool closed = false;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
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
  QTest::newRow("Label1") << "Panel4" << QRect(22, 9, 197, 16) << "Orvel KQ Flash Programmer" << 13 << true << true;
  QTest::newRow("Lbl_Version") << "Panel4" << QRect(22, 28, 95, 13) << "Version v2.0" << 11 << false << true;
  QTest::newRow("Lbl_DatYear") << "Panel4" << QRect(170, 28, 56, 13) << "30 Oct 2012" << 11 << false << true;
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
  if ((qobject_cast<QLabel*>(control) || qobject_cast<QRadioButton*>(control)) && !text.isEmpty()) {
    // Never narrower than laid out, wider where the substitute font needs it.
    QCOMPARE(control->pos(), geometry.topLeft());
    QCOMPARE(control->height(), geometry.height());
    QCOMPARE(control->width(), std::max(geometry.width(), control->sizeHint().width()));
  } else {
    QCOMPARE(control->geometry(), geometry);
  }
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
  QCOMPARE(form->minimumSize(), form->maximumSize());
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
  for (size_t i = 0; i + 1 < order.size(); ++i) {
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
  QTest::addColumn<int>("unitType");
  QTest::newRow("A and B") << true << true << true << true << true << false << 2;
  QTest::newRow("A only") << true << false << true << true << false << false << 2;
  QTest::newRow("B only") << false << true << false << false << true << true << 3;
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
  form->MemoPane().AddLine("left from before");

  Click(form->Btn_Start);
  QTRY_VERIFY_WITH_TIMEOUT(WaitingState(form), kStepTimeoutMs);
  QCOMPARE(form->focusWidget(), form->Btn_Cont);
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
  for (QRadioButton* radio : {form->RadioButton2, form->RadioButton1, form->RadioButton1}) {
    Click(form->Btn_Start);
    QTRY_VERIFY_WITH_TIMEOUT(WaitingState(form), kStepTimeoutMs);
    QCOMPARE(NextStep, 2);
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
  QTRY_VERIFY_WITH_TIMEOUT(form->Btn_Start->isEnabled() && form->Engine()->Command() == Idle, kStepTimeoutMs);
  QVERIFY(!clickBefore_);  // the click happened
  // The steps of this update all worked on variant A, with image A.
  const std::string log = form->MemoPane().Text();
  if (endsWaiting) {
    QVERIFY2(log.find("  > Build = 12 ") != std::string::npos, log.c_str());
  } else {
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
  QVERIFY(!other.OpenPath(unit.Host().Path()));

  // The application's own loop ends when the window closes.
  QTimer::singleShot(0, form, [this, form] { Click(form->Btn_Stop); });
  QTimer hang;
  QObject::connect(&hang, &QTimer::timeout, [] { QCoreApplication::exit(99); });
  hang.start(kStepTimeoutMs);
  QCOMPARE(QApplication::exec(), 0);
  QVERIFY(!form->isVisible());
  QVERIFY(form->Engine() == nullptr);
  QVERIFY(!form->IdleLoop().HasHandler());
  QVERIFY(other.OpenPath(unit.Host().Path()));
  other.Close();
  QTRY_VERIFY_WITH_TIMEOUT(unit.Host().PeerClosed(), 10000);
}

void UsbFlashTest::unitPluggedInLaterIsOfferedButNotSelected() {
  TForm1* form = ShowWindow();
  QVERIFY(!form->RadioButton1->isEnabled() && !form->RadioButton2->isEnabled());
  Attach(kqsim::Variant::Lumen, true);

  Click(form->Btn_Start);
  QTRY_VERIFY_WITH_TIMEOUT(DoneState(form), kStepTimeoutMs);
  QVERIFY(form->RadioButton2->isEnabled());
  QVERIFY(!form->RadioButton2->isChecked());
  QVERIFY(!form->RadioButton1->isEnabled());
  QVERIFY(form->RadioButton1->isChecked());
  // Variant A is still selected and not there: the first stage fails.
  const std::string log = form->MemoPane().Text();
  QVERIFY2(log.rfind("--STEP1--: Looking for OrvelTone KQ unit . . . . . . . . . . . ERROR \r\n", 0) == 0,
           log.c_str());

  Click(form->RadioButton2);
  QCOMPARE(form->Engine()->UnitTypeSelected(), 3);
  Click(form->Btn_Start);
  QTRY_VERIFY_WITH_TIMEOUT(WaitingState(form), kStepTimeoutMs);
  QVERIFY(form->MemoPane().Text().find("[LMN8_v9f Oct 26 2012 10:46:20]") != std::string::npos);
}

void UsbFlashTest::withoutAnEngineOnlyCloseIsOffered() {
  Attach(kqsim::Variant::Ferro, true);
  usbflash_hooks::failNextEngineCreation = true;
  TForm1* form = CreateForm1();
  QVERIFY(form->Engine() == nullptr);
  QVERIFY(!form->IdleLoop().HasHandler());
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
      if (++delivered == 1) throw std::runtime_error("handler failed");
      return true;
    }
  } thrower;
  CloseMessageBox(QStringLiteral("handler failed"),
                  [&thrower] { QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User)); });
  QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));
  QTRY_COMPARE(thrower.delivered, 2);
}

void UsbFlashTest::programRefusesArguments_data() {
  QTest::addColumn<QStringList>("arguments");
  QTest::newRow("unknown option") << QStringList{"--bogus"};
  QTest::newRow("a word") << QStringList{"COM3"};
  QTest::newRow("simulate twice") << QStringList{"--simulate", "--simulate"};
  QTest::newRow("simulate and more") << QStringList{"--simulate", "now"};
}

void UsbFlashTest::programRefusesArguments() {
  QFETCH(QStringList, arguments);
  QProcess program;
  program.start(QStringLiteral(KQ_FLASH_PROGRAM), QStringList{"-platform", "offscreen"} + arguments);
  QVERIFY(program.waitForFinished(60000));
  QCOMPARE(program.exitStatus(), QProcess::NormalExit);
  QCOMPARE(program.exitCode(), 64);
  const QStringList lines = QString::fromLocal8Bit(program.readAllStandardError()).split('\n', Qt::SkipEmptyParts);
  const QStringList ours = lines.filter(QStringLiteral("kq-flash: "));
  QCOMPARE(ours.size(), 1);
  QVERIFY2(ours.first().contains(arguments.last()), qPrintable(ours.first()));
}

int main(int argc, char** argv) {
  KqApplication application(argc, argv);
  application.setApplicationName(QStringLiteral("Orvel KQ Flash programmer"));
  UsbFlashTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "usbflash_test.moc"
