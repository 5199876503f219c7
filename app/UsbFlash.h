#pragma once
// The program's one window: the log pane, the picture, the title labels, the
// two variant selectors and the three buttons. It owns the update engine,
// stores commands in it from the buttons, and follows the engine's messages.
//
// The engine's idle calls and the probes run on a worker thread that this
// window drives, one call at a time; the window's own thread never waits for
// the unit. The engine writes the log into an in-memory model, and the pane
// shows that model. While a call runs, the window's thread leaves the engine
// alone: commands and variant choices that arrive meanwhile are dropped or
// kept for later as the window's states say.
#include <QMessageBox>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

#include "app/engine_worker.h"
#include "app/log_menu.h"
#include "app/pane_model.h"
#include "app/pane_view.h"
#include "app/qt_idle_loop.h"
#include "app/qt_window_messages.h"
#include "engine/CUSB_Flash.h"

class QFrame;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

// Makes the window's engine; null when there is no memory for it. The
// window's default takes the heap; a test passes its own.
using EngineFactory =
    std::function<std::unique_ptr<CZELKflash>(platform::TextPane* memo, platform::WindowHandle handle)>;

class TForm1 : public QWidget {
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
  // Null when the engine could not be created, and after FormClose.
  CZELKflash* Engine() const { return engine.get(); }
  QtIdleLoop& IdleLoop() { return idleLoop_; }
  // The thread the engine's calls run on; the engine's per-thread state
  // (NextStep, the log's positions) is that thread's.
  EngineWorker& Worker() { return worker_; }
  // The log's text; the pane Memo1 shows it.
  PaneModel& MemoPane() { return memoModel_; }
  PaneView& MemoView() { return *memoView_; }
  LogMenu& MemoMenu() { return *memoMenu_; }
  // True from "Start" or "Continue" until the update stops (waits or ends),
  // and while any call of the engine runs: a close is refused then.
  bool UpdateRunning() const { return busy_ || worker_.Busy(); }
  // The box that refused a close during an update; null when none is shown.
  QMessageBox* UpdateRunningBox() const { return updateRunningBox_; }

  // Probes both variants on the worker; the window appears once they are done.
  void FormShow();
  void FormClose();
  void Btn_StartClick();
  void Btn_ContClick();
  void Btn_StopClick();
  void RadioButton1Click();
  void RadioButton2Click();

 public:
  // The first show() probes before the window appears (FormShow).
  void setVisible(bool visible) override;

 protected:
  bool event(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  // Builds the controls at their places (form_layout.cpp).
  void BuildLayout();
  void ConnectHandlers();
  // The idle handler: hands one call of the engine's OnIdle to the worker.
  void DriveEngine();
  // Offers the variants the probes found, then shows the window.
  void ProbesDone(int32_t chosen);
  void ShowWindowNow();
  // A close refused during the update is carried out once it has stopped.
  void CloseIfAsked();
  void ShowUpdateRunningBox();
  // The one handler of the engine's three messages.
  void FlashMessage(uint32_t message);
  // Plain words on what to check when the update could not reach the unit.
  void ReportWhatToCheck();
  // Without an engine the window offers only "Close" and says why.
  void ReportNoEngine();
  // Selects a variant in the engine, or keeps it until the update stops.
  void SelectVariant(int32_t type);
  bool ApplyPendingVariant();

  QtWindowMessages messages_;
  QtIdleLoop idleLoop_;
  PaneModel memoModel_;
  std::unique_ptr<PaneView> memoView_;
  LogMenu* memoMenu_ = nullptr;  // owned by Memo1
  EngineWorker worker_;
  bool busy_ = false;         // between WM_FLASH_BUSY and WM_FLASH_WAIT or WM_FLASH_DONE
  bool probing_ = false;      // FormShow's probes run on the worker
  bool showWhenProbed_ = false;
  bool closeAsked_ = false;   // a close came while the update ran
  QPointer<QMessageBox> updateRunningBox_;
  int32_t pendingUnitType_ = 0;  // chosen during an update, selected after it
  std::unique_ptr<CZELKflash> engine;  // last: destroyed before the pane it writes to
};

// The one main window. It is set before the window's constructor runs.
extern TForm1* Form1;

// Creates Form1 as the entry does; returns it (null if construction threw,
// in which case the exception goes on to the caller).
TForm1* CreateForm1(const EngineFactory& makeEngine = nullptr);

// Widens a label or a radio button whose text does not fit its laid-out
// width; labels size themselves to their text.
void FitToText(QWidget* control);

// What the window shows when it has no engine.
extern const char kNoEngineText[];
// The box that refuses a close while an update runs.
extern const char kUpdateRunningText[];

