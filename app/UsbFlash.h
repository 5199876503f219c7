#pragma once
// The program's one window: the log pane, the picture, the title labels, the
// two variant selectors and the three buttons. It owns the update engine,
// stores commands in it from the buttons, and follows the engine's messages.
#include <QWidget>
#include <memory>

#include "app/qt_idle_loop.h"
#include "app/qt_text_pane.h"
#include "app/qt_window_messages.h"
#include "engine/CUSB_Flash.h"

class QFrame;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

class TForm1 : public QWidget {
  Q_OBJECT

 public:
  TForm1();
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
  QtTextPane& MemoPane() { return *memoPane_; }

  void FormShow();
  void FormClose();
  void Btn_StartClick();
  void Btn_ContClick();
  void Btn_StopClick();
  void RadioButton1Click();
  void RadioButton2Click();

 protected:
  bool event(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  // Builds the controls at their places (form_layout.cpp).
  void BuildLayout();
  void ConnectHandlers();
  // The one handler of the engine's three messages.
  void FlashMessage(uint32_t message);
  // Without an engine the window offers only "Close" and says why.
  void ReportNoEngine();
  // Selects a variant in the engine, or keeps it until the update stops.
  void SelectVariant(int32_t type);
  bool ApplyPendingVariant();

  QtWindowMessages messages_;
  QtIdleLoop idleLoop_;
  std::unique_ptr<QtTextPane> memoPane_;
  int32_t pendingUnitType_ = 0;  // chosen during an update, selected after it
  std::unique_ptr<CZELKflash> engine;  // last: destroyed before the pane it writes to
};

// The one main window. It is set before the window's constructor runs.
extern TForm1* Form1;

// Creates Form1 as the entry does; returns it (null if construction threw,
// in which case the exception goes on to the caller).
TForm1* CreateForm1();

// Widens a label or a radio button whose text does not fit its laid-out
// width; labels size themselves to their text.
void FitToText(QWidget* control);

// What the window shows when it has no engine.
extern const char kNoEngineText[];
