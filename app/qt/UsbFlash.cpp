#include "app/qt/UsbFlash.h"

#include <QCloseEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>

#include "app/core/build_info.h"
#include "app/qt/screen_fit.h"

TForm1* Form1 = nullptr;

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
  WindowFrontEnd& frontEnd = *this;
  core_ = std::make_unique<WindowCore>(frontEnd, uiThread_, Handle(), makeEngine, HintSystem::Linux);
  memoView_ = std::make_unique<PaneView>(Memo1, core_->Pane());
  core_->Pane().SetOnChange([view = memoView_.get()] { view->Schedule(); });
  memoMenu_ = new LogMenu(Memo1, core_->Pane());
  if (core_->Engine()) {
    // The loop sleeps while a call runs; the call's return wakes it.
    idleLoop_.SetHandler([this](bool&) { core_->DriveEngine(); });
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
  if (!visible) core_->CancelShow();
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
  if (!core_->CloseRequested()) {
    event->ignore();
    return;
  }
  idleLoop_.ClearHandler();
  event->accept();
}

void TForm1::FormClose() {
  // The hook goes first, so no idle call can reach the engine once it is gone.
  idleLoop_.ClearHandler();
  if (core_) core_->FormClose();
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

void TForm1::CloseUpdateRunningBox() {
  if (updateRunningBox_) updateRunningBox_->close();
}

void TForm1::ShowNoEngineBox() {
  // Shown once the window is on the screen, behind the box.
  QMetaObject::invokeMethod(
      this,
      [this] { QMessageBox::critical(this, QString::fromLatin1(kApplicationTitle), QString::fromLatin1(kNoEngineText)); },
      Qt::QueuedConnection);
}

void TForm1::ShowStates(const ControlStates& states) {
  Btn_Start->setEnabled(states.startEnabled);
  Btn_Cont->setEnabled(states.contEnabled);
  Btn_Stop->setEnabled(states.stopEnabled);
  RadioButton1->setEnabled(states.radio1Enabled);
  RadioButton2->setEnabled(states.radio2Enabled);
  RadioButton1->setChecked(states.radio1Checked);
  RadioButton2->setChecked(states.radio2Checked);
}

void TForm1::GiveFocus(layout::Control control) {
  Widget(control)->setFocus();
}

bool TForm1::event(QEvent* event) {
  const uint32_t type = static_cast<uint32_t>(event->type());
  if (type == WM_FLASH_BUSY || type == WM_FLASH_WAIT || type == WM_FLASH_DONE) {
    core_->FlashMessage(type);
    return true;
  }
  return QWidget::event(event);
}
