#include "app/UsbFlash.h"

#include <QCloseEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <new>

#include "app/build_info.h"
#include "app/screen_fit.h"
#include "app/unit_hint.h"

TForm1* Form1 = nullptr;

const char kNoEngineText[] = "*** Error *** : Unable to create the update engine (out of MEMORY) ***";

const char kUpdateRunningText[] =
    "An update of the unit is running.\n\n"
    "Switching the unit off or closing this window now would leave the unit's flash incomplete, "
    "and the unit would not start.\n\n"
    "The window closes by itself once the update has ended.";


namespace {

std::unique_ptr<CZELKflash> NewEngine(platform::TextPane* memo, platform::WindowHandle handle) {
  return std::unique_ptr<CZELKflash>(new (std::nothrow) CZELKflash(memo, handle));
}

}  // namespace

TForm1* CreateForm1(const EngineFactory& makeEngine) {
  // The storage exists first, so Form1 names the window while its
  // constructor runs; a failed construction leaves Form1 null again.
  void* storage = ::operator new(sizeof(TForm1));
  Form1 = static_cast<TForm1*>(storage);
  try {
    new (storage) TForm1(makeEngine);
  } catch (...) {
    Form1 = nullptr;
    ::operator delete(storage);
    throw;
  }
  return Form1;
}

TForm1::TForm1(const EngineFactory& makeEngine) : messages_(this) {
  BuildLayout();
  // The native window exists from here on, shown or not.
  winId();
  memoView_ = std::make_unique<PaneView>(Memo1, memoModel_);
  memoModel_.SetOnChange([view = memoView_.get()] { view->Schedule(); });
  memoMenu_ = new LogMenu(Memo1, memoModel_);
  engine = makeEngine ? makeEngine(&memoModel_, Handle()) : NewEngine(&memoModel_, Handle());
  if (engine) {
    // The loop sleeps while a call runs; the call's return wakes it.
    idleLoop_.SetHandler([this](bool&) { DriveEngine(); });
  }
  Lbl_Version->setText(QStringLiteral(KQ_VERSION_TEXT));
  Lbl_DatYear->setText(QStringLiteral(KQ_BUILD_DATE_TEXT));
  FitToText(Lbl_Version);
  FitToText(Lbl_DatYear);
  ConnectHandlers();
}

TForm1::~TForm1() {
  FormClose();
  if (Form1 == this) Form1 = nullptr;
}

void TForm1::ConnectHandlers() {
  connect(Btn_Start, &QPushButton::clicked, this, &TForm1::Btn_StartClick);
  connect(Btn_Cont, &QPushButton::clicked, this, &TForm1::Btn_ContClick);
  connect(Btn_Stop, &QPushButton::clicked, this, &TForm1::Btn_StopClick);
  connect(RadioButton1, &QRadioButton::clicked, this, &TForm1::RadioButton1Click);
  connect(RadioButton2, &QRadioButton::clicked, this, &TForm1::RadioButton2Click);
}

void TForm1::setVisible(bool visible) {
  if (!visible) showWhenProbed_ = false;
  if (visible && !isVisible()) {
    FormShow();
    return;
  }
  QWidget::setVisible(visible);
}

void TForm1::ShowWindowNow() {
  KeepOnScreen(this);
  QWidget::setVisible(true);
}

void TForm1::closeEvent(QCloseEvent* event) {
  // Closing between two steps would leave a programmed flash unverified, and
  // during a step the unit half written: the window closes once the update
  // has stopped.
  if (UpdateRunning()) {
    event->ignore();
    closeAsked_ = true;
    if (!probing_) ShowUpdateRunningBox();
    return;
  }
  if (updateRunningBox_) updateRunningBox_->close();
  FormClose();
  event->accept();
}

void TForm1::ShowUpdateRunningBox() {
  if (updateRunningBox_) {
    updateRunningBox_->raise();
    updateRunningBox_->activateWindow();
    return;
  }
  // Not modal: the update goes on while the box is open.
  auto* box = new QMessageBox(QMessageBox::Warning, QString::fromLatin1(kApplicationTitle),
                              QString::fromLatin1(kUpdateRunningText), QMessageBox::Ok, this);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::NonModal);
  updateRunningBox_ = box;
  box->show();
}

void TForm1::CloseIfAsked() {
  if (closeAsked_ && !UpdateRunning()) close();
}

void TForm1::DriveEngine() {
  if (!engine || worker_.Busy() || engine->Command() == Idle) return;
  CZELKflash* machine = engine.get();
  auto again = std::make_shared<bool>(false);
  worker_.Start(
      [machine, again] {
        bool done = true;  // set before every call, as the application's idle event does
        machine->OnIdle(nullptr, done);
        *again = !done;
      },
      [this, again] {
        // Behind the messages the call posted: they are handled before the next call.
        if (*again) idleLoop_.Arm();
        CloseIfAsked();
      });
}

bool TForm1::event(QEvent* event) {
  const uint32_t type = static_cast<uint32_t>(event->type());
  if (type == WM_FLASH_BUSY || type == WM_FLASH_WAIT || type == WM_FLASH_DONE) {
    FlashMessage(type);
    return true;
  }
  return QWidget::event(event);
}

void TForm1::FormShow() {
  if (!engine) {
    ReportNoEngine();
    ShowWindowNow();
    return;
  }
  showWhenProbed_ = true;
  if (probing_) return;
  CZELKflash* machine = engine.get();
  auto chosen = std::make_shared<int32_t>(0);
  probing_ = worker_.Start([machine, chosen] { *chosen = machine->ProbeAndSelect(); },
                           [this, chosen] {
                             probing_ = false;
                             ProbesDone(*chosen);
                             CloseIfAsked();
                           });
  if (!probing_) ShowWindowNow();  // an update runs: its own probes tell
}

void TForm1::ProbesDone(int32_t chosen) {
  if (engine->GetFoundA() != 0) RadioButton1->setEnabled(true);
  if (engine->GetFoundB() != 0) RadioButton2->setEnabled(true);
  if (chosen != 0) {
    RadioButton1->setChecked(chosen == UnitFerro);
    RadioButton2->setChecked(chosen == UnitLumen);
  }
  if (showWhenProbed_) ShowWindowNow();
  showWhenProbed_ = false;
}

void TForm1::ReportNoEngine() {
  Btn_Start->setEnabled(false);
  Btn_Cont->setEnabled(false);
  Btn_Stop->setEnabled(true);
  Btn_Stop->setFocus();
  memoModel_.AddLine(kNoEngineText);
  // Shown once the window is on the screen, behind the box.
  QMetaObject::invokeMethod(
      this,
      [this] { QMessageBox::critical(this, QString::fromLatin1(kApplicationTitle), QString::fromLatin1(kNoEngineText)); },
      Qt::QueuedConnection);
}

void TForm1::FormClose() {
  // The hook goes first, so no idle call can reach the engine once it is gone;
  // a call still running (only when the window is destroyed mid-update) ends
  // before the engine does.
  idleLoop_.ClearHandler();
  worker_.Stop();
  engine.reset();
}

// A click that arrives while an update runs is dropped. The buttons are
// disabled then, but only from the handling of WM_FLASH_BUSY on, so a click
// can come while the transition that posts it still runs.
void TForm1::Btn_StartClick() {
  if (UpdateRunning()) return;
  memoModel_.Clear();
  if (engine) engine->SetCommand(Start);
  idleLoop_.Arm();
}

void TForm1::Btn_ContClick() {
  if (UpdateRunning()) return;
  if (engine) engine->SetCommand(Continue);
  idleLoop_.Arm();
}

void TForm1::Btn_StopClick() {
  if (engine && !UpdateRunning()) engine->SetCommand(Finish);
  close();
}

void TForm1::RadioButton1Click() {
  RadioButton1->setChecked(true);
  SelectVariant(UnitFerro);
  RadioButton2->setChecked(false);
  Btn_Cont->setEnabled(false);
}

void TForm1::RadioButton2Click() {
  RadioButton2->setChecked(true);
  SelectVariant(UnitLumen);
  RadioButton1->setChecked(false);
  Btn_Cont->setEnabled(false);
}

void TForm1::SelectVariant(int32_t type) {
  if (!engine) return;
  // The radio buttons stay enabled while an update runs, and a click queued
  // during a step is handled between two steps. Switching the image there
  // would verify, or after "Continue" program, one variant's image in a unit
  // of the other on the link already open. The choice takes effect once the
  // update has stopped, and "Continue" is not offered for that update.
  if (worker_.Busy() || engine->Command() != Idle) {
    pendingUnitType_ = type;
    return;
  }
  engine->SelectUnitType(type);
}

// True when a variant was chosen while the update ran; it is selected now.
bool TForm1::ApplyPendingVariant() {
  if (pendingUnitType_ == 0) return false;
  engine->SelectUnitType(pendingUnitType_);
  pendingUnitType_ = 0;
  return true;
}

// A message is handled after the call that posted it has stored the state it
// announces; the worker touches the engine no more in that call, and the next
// call starts only after this handler.
void TForm1::FlashMessage(uint32_t message) {
  if (!engine) return;  // without an engine the window offers only "Close"
  switch (message) {
    case WM_FLASH_BUSY:
      busy_ = true;
      Btn_Start->setEnabled(false);
      Btn_Cont->setEnabled(false);
      Btn_Stop->setEnabled(false);
      if (engine->GetFoundA() != 0) RadioButton1->setEnabled(true);
      if (engine->GetFoundB() != 0) RadioButton2->setEnabled(true);
      break;
    case WM_FLASH_WAIT:
      busy_ = false;
      Btn_Start->setEnabled(true);
      if (ApplyPendingVariant()) {
        Btn_Start->setFocus();  // a new "Start" comes before any "Continue"
      } else {
        Btn_Cont->setEnabled(true);
        Btn_Cont->setFocus();
      }
      Btn_Stop->setEnabled(true);
      break;
    case WM_FLASH_DONE:
      busy_ = false;
      ReportWhatToCheck();
      ApplyPendingVariant();
      Btn_Start->setEnabled(true);
      Btn_Cont->setEnabled(false);
      Btn_Stop->setEnabled(true);
      Btn_Stop->setFocus();
      break;
    default:
      break;
  }
}

void TForm1::ReportWhatToCheck() {
  const bool anyUnitFound = engine->GetFoundA() != 0 || engine->GetFoundB() != 0;
  for (const std::string& line : WhatToCheck(engine->Outcome(), anyUnitFound)) memoModel_.AddLine(line.c_str());
}
