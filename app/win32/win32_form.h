#pragma once
// The program's one window on Win32: the same controls, places, captions and
// rules as on Linux, built from the core's layout table as plain USER32
// controls. The window class is a dialog's (DLGWINDOWEXTRA, DefDlgProc), so
// that Tab, Enter on the focused button and the focus frame work as in a
// dialog box; the message loop (win32_loop.h) passes keys through
// IsDialogMessage.
//
// The engine posts WM_FLASH_BUSY, WM_FLASH_WAIT and WM_FLASH_DONE to this
// window's handle. The worker's returns, the idle tick and the log pane's
// updates are private messages posted to the same handle, so each comes
// after whatever was posted before it.
#include <windows.h>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "app/core/window_core.h"
#include "app/win32/win32_notice_box.h"
#include "app/win32/win32_pane_view.h"

class Win32Form : private WindowFrontEnd, private UiThread, private platform::MessageTarget {
 public:
  // Creates the window and its controls, not yet shown, and the engine.
  explicit Win32Form(const EngineFactory& makeEngine = nullptr);
  ~Win32Form() override;
  Win32Form(const Win32Form&) = delete;
  Win32Form& operator=(const Win32Form&) = delete;

  // The probes run on the worker; the window appears once they are done.
  void Show() { core_->FormShow(); }
  // Null once the window has been closed.
  HWND Handle() const { return hwnd_; }
  HWND ControlWindow(layout::Control id) const { return controls_[static_cast<size_t>(id)]; }
  WindowCore& Core() { return *core_; }
  Win32PaneView& MemoView() { return *view_; }
  // The box that refused a close during an update; null when none is shown.
  HWND UpdateRunningBox() const { return notice_.Handle(); }
  // The picture drawn in Image1's place.
  HBITMAP Picture() const { return picture_; }
  // The dots-per-inch the layout was scaled for (96: as laid out).
  int Dpi() const { return dpi_; }

  // A control's identifier (GetDlgItem) in this window.
  static int ControlId(layout::Control id) { return 100 + static_cast<int>(id); }

  // The log pane's menu commands.
  static constexpr UINT kCopyCommand = 40001;
  static constexpr UINT kSaveCommand = 40002;

 private:
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
  void CreateControls();
  void OnCommand(WORD id, WORD code);
  void Paint();
  int Scaled(int pixels) const { return MulDiv(pixels, dpi_, 96); }
  RECT ScaledRect(const layout::Rect& rect) const;

  // WindowFrontEnd
  void ShowStates(const ControlStates& states) override;
  void GiveFocus(layout::Control control) override;
  void ShowWindowNow() override;
  void ShowUpdateRunningBox() override;
  void CloseUpdateRunningBox() override { notice_.Close(); }
  void CloseWindow() override;
  void ArmIdle() override;
  void ShowNoEngineBox() override;
  // UiThread: any thread
  void Post(std::function<void()> task) override;
  // platform::MessageTarget: the engine's messages, any thread
  void Post(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
  void RunOneTask();

  HWND hwnd_ = nullptr;    // null once the window is destroyed
  HWND target_ = nullptr;  // where other threads post: set once, before any starts
  int dpi_ = 96;
  HWND controls_[layout::kControlCount] = {};
  HFONT fonts_[layout::kControlCount] = {};
  HBITMAP picture_ = nullptr;
  HBRUSH memoBrush_ = nullptr;
  bool armed_ = false;
  std::mutex tasksMutex_;
  std::deque<std::function<void()>> tasks_;  // under tasksMutex_
  Win32NoticeBox notice_;
  std::unique_ptr<Win32PaneView> view_;
  std::unique_ptr<WindowCore> core_;  // last: its engine goes first
};

// Messages of this window besides the engine's.
constexpr UINT WM_KQ_TASK = WM_APP + 1;       // a worker's return
constexpr UINT WM_KQ_TICK = WM_APP + 2;       // one idle call of the engine
constexpr UINT WM_KQ_NO_ENGINE = WM_APP + 3;  // the error box once the window is up
