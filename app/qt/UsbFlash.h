#pragma once
// The program's one window on Qt: the log pane, the picture, the title
// labels, the two variant selectors and the three buttons, built from the
// shared layout. What the window does (the engine, the rules of its buttons,
// the close while an update runs, the hints) is the toolkit-free WindowCore;
// this class creates the widgets, forwards their events and shows what the
// core decides.
#include <QMessageBox>
#include <QPointer>
#include <QWidget>
#include <memory>

#include "app/core/window_core.h"
#include "app/qt/log_menu.h"
#include "app/qt/pane_view.h"
#include "app/qt/qt_idle_loop.h"
#include "app/qt/qt_ui_thread.h"
#include "app/qt/qt_window_messages.h"

class QFrame;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

class TForm1 : public QWidget, private WindowFrontEnd {
  Q_OBJECT

 public:
  explicit TForm1(const EngineFactory& makeEngine = nullptr);
  ~TForm1() override;
  TForm1(const TForm1&) = delete;
  TForm1& operator=(const TForm1&) = delete;

  // The controls, named as in the window's layout.
  QFrame* Panel1 = nullptr;
  QPushButton* Btn_Start = nullptr;
  QPushButton* Btn_Cont = nullptr;
  QPushButton* Btn_Stop = nullptr;
  QFrame* Panel2 = nullptr;
  QPlainTextEdit* Memo1 = nullptr;
  QFrame* Panel3 = nullptr;
  QLabel* Image1 = nullptr;
  QFrame* Panel4 = nullptr;
  QLabel* Label1 = nullptr;
  QLabel* Lbl_Version = nullptr;
  QLabel* Lbl_DatYear = nullptr;
  QRadioButton* RadioButton1 = nullptr;
  QRadioButton* RadioButton2 = nullptr;

  // The window's native handle: the engine posts its messages here.
  platform::WindowHandle Handle() { return &messages_; }
  WindowCore& Core() { return *core_; }
  // Null when the engine could not be created, and after FormClose.
  CZELKflash* Engine() const { return core_ ? core_->Engine() : nullptr; }
  QtIdleLoop& IdleLoop() { return idleLoop_; }
  // The thread the engine's calls run on; the engine's per-thread state
  // (NextStep, the log's positions) is that thread's.
  EngineWorker& Worker() { return core_->Worker(); }
  // The log's text; the pane Memo1 shows it.
  PaneModel& MemoPane() { return core_->Pane(); }
  PaneView& MemoView() { return *memoView_; }
  LogMenu& MemoMenu() { return *memoMenu_; }
  bool UpdateRunning() const { return core_->UpdateRunning(); }
  // The box that refused a close during an update; null when none is shown.
  QMessageBox* UpdateRunningBox() const { return updateRunningBox_; }

  void FormShow() { core_->FormShow(); }
  void FormClose();
  void Btn_StartClick() { core_->Btn_StartClick(); }
  void Btn_ContClick() { core_->Btn_ContClick(); }
  void Btn_StopClick() { core_->Btn_StopClick(); }
  void RadioButton1Click() { core_->RadioButton1Click(); }
  void RadioButton2Click() { core_->RadioButton2Click(); }

  // The first show() probes before the window appears (FormShow).
  void setVisible(bool visible) override;

 protected:
  bool event(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  // Builds the controls at their places (form_layout.cpp).
  void BuildLayout();
  void ConnectHandlers();
  // A control by its id in the layout.
  QWidget* Widget(layout::Control id) const { return controls_[static_cast<size_t>(id)]; }

  // WindowFrontEnd
  void ShowStates(const ControlStates& states) override;
  void GiveFocus(layout::Control control) override;
  void ShowWindowNow() override;
  void ShowUpdateRunningBox() override;
  void CloseUpdateRunningBox() override;
  void CloseWindow() override { close(); }
  void ArmIdle() override { idleLoop_.Arm(); }
  void ShowNoEngineBox() override;

  QtWindowMessages messages_;
  QtIdleLoop idleLoop_;
  QtUiThread uiThread_;
  std::unique_ptr<PaneView> memoView_;
  LogMenu* memoMenu_ = nullptr;  // owned by Memo1
  QPointer<QMessageBox> updateRunningBox_;
  QWidget* controls_[layout::kControlCount] = {};  // the controls above, by layout::Control
  std::unique_ptr<WindowCore> core_;  // last: its engine goes before the rest
};

// The one main window. It is set before the window's constructor runs.
extern TForm1* Form1;

// Creates Form1 as the entry does; returns it (null if construction threw,
// in which case the exception goes on to the caller).
TForm1* CreateForm1(const EngineFactory& makeEngine = nullptr);

// Widens a label or a radio button whose text does not fit its laid-out
// width; labels size themselves to their text.
void FitToText(QWidget* control);
