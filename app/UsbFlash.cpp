#include "app/UsbFlash.h"

#include <QCloseEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <new>

#include "app/build_info.h"
#include "app/test_hooks.h"

TForm1* Form1 = nullptr;

namespace usbflash_hooks {
bool failNextEngineCreation = false;
}  // namespace usbflash_hooks

const char kNoEngineText[] = "*** Error *** : Unable to create the update engine (out of MEMORY) ***";

namespace {

CZELKflash* NewEngine(platform::TextPane* memo, platform::WindowHandle handle) {
  if (usbflash_hooks::failNextEngineCreation) {
    usbflash_hooks::failNextEngineCreation = false;
    return nullptr;
  }
  return new (std::nothrow) CZELKflash(memo, handle);
}

}  // namespace

TForm1* CreateForm1() {
  // The storage exists first, so Form1 names the window while its
  // constructor runs; a failed construction leaves Form1 null again.
  void* storage = ::operator new(sizeof(TForm1));
  Form1 = static_cast<TForm1*>(storage);
  try {
    new (storage) TForm1();
  } catch (...) {
    Form1 = nullptr;
    ::operator delete(storage);
    throw;
  }
  return Form1;
}

TForm1::TForm1() : messages_(this) {
  BuildLayout();
  memoPane_ = std::make_unique<QtTextPane>(Memo1);
  engine.reset(NewEngine(memoPane_.get(), Handle()));
  if (engine) {
    idleLoop_.SetHandler([this](bool& done) {
      if (engine) engine->OnIdle(this, done);
    });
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

void TForm1::showEvent(QShowEvent* event) {
  // Sent before the window becomes visible; a restore from the task bar is
  // spontaneous and probes nothing.
  if (!event->spontaneous()) FormShow();
  QWidget::showEvent(event);
}

void TForm1::closeEvent(QCloseEvent* event) {
  FormClose();
  event->accept();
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
    return;
  }
  const int32_t chosen = engine->ProbeAndSelect();
  if (engine->GetFoundA() != 0) RadioButton1->setEnabled(true);
  if (engine->GetFoundB() != 0) RadioButton2->setEnabled(true);
  if (chosen != 0) {
    RadioButton1->setChecked(chosen == UnitFerro);
    RadioButton2->setChecked(chosen == UnitLumen);
  }
}

void TForm1::ReportNoEngine() {
  Btn_Start->setEnabled(false);
  Btn_Cont->setEnabled(false);
  Btn_Stop->setEnabled(true);
  Btn_Stop->setFocus();
  memoPane_->AddLine(kNoEngineText);
  // Shown once the window is on the screen, behind the box.
  QMetaObject::invokeMethod(
      this,
      [this] { QMessageBox::critical(this, QString::fromLatin1(kApplicationTitle), QString::fromLatin1(kNoEngineText)); },
      Qt::QueuedConnection);
}

void TForm1::FormClose() {
  // The hook goes first, so no idle call can reach the engine once it is gone.
  idleLoop_.ClearHandler();
  engine.reset();
}

void TForm1::Btn_StartClick() {
  memoPane_->Clear();
  if (engine) engine->SetCommand(Start);
  idleLoop_.Arm();
}

void TForm1::Btn_ContClick() {
  if (engine) engine->SetCommand(Continue);
  idleLoop_.Arm();
}

void TForm1::Btn_StopClick() {
  if (engine) engine->SetCommand(Finish);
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
  if (engine->Command() != Idle) {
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

void TForm1::FlashMessage(uint32_t message) {
  if (!engine) return;  // without an engine the window offers only "Close"
  switch (message) {
    case WM_FLASH_BUSY:
      Btn_Start->setEnabled(false);
      Btn_Cont->setEnabled(false);
      Btn_Stop->setEnabled(false);
      if (engine->GetFoundA() != 0) RadioButton1->setEnabled(true);
      if (engine->GetFoundB() != 0) RadioButton2->setEnabled(true);
      break;
    case WM_FLASH_WAIT:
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
