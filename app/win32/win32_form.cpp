/*
 * Builds the main window from the layout table, turns its messages into calls on core_, and draws
 * the panels and the picture itself. USER32 calls WindowProc, which finds the object through the
 * window's user data and hands the message to Handle; from there clicks go to OnCommand and the
 * engine's messages straight to core_. The core answers through the front-end overrides, which set
 * control states, move the focus or post a message. Other threads come in through the two Post
 * overloads; a task waits in tasks_ under the mutex until its WM_KQ_TASK runs it on the window's
 * thread. hwnd_ also tells whether the window is alive: it is null during creation and again after
 * destruction.
 */
#include "app/win32/win32_form.h"

#include <commctrl.h>
#include <windowsx.h>

#include <exception>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app/core/build_info.h"
#include "app/win32/resources.h"
#include "app/win32/win32_log_menu.h"
#include "app/win32/win32_loop.h"

namespace {

using layout::Control;
using layout::Kind;
using layout::Spec;

constexpr char kClassName[] = "KqFlashForm";
// Must stay distinct from the WM_APP + 1 to + 3 messages in the header, since Handle switches on
// all of them together.
constexpr UINT WM_KQ_PANE = WM_APP + 4;
constexpr UINT_PTR kMemoSubclass = 1;
// WS_CLIPCHILDREN keeps Paint, which draws the panels under the controls, from drawing over the
// controls themselves.
constexpr DWORD kFormStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
constexpr DWORD kFormExStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;

// The class, style and caption of a control of this kind.
struct Native {
  const char* className;
  DWORD style;
};

Native NativeOf(Control id) {
  const DWORD child = WS_CHILD | WS_VISIBLE;
  switch (Spec(id).kind) {
    case Kind::Button: return {"BUTTON", child | WS_TABSTOP | BS_PUSHBUTTON};
    case Kind::Memo:
      // Long lines wrap (no horizontal scrolling); the vertical bar always shows.
      return {"EDIT", child | WS_TABSTOP | WS_VSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL |
                          ES_NOHIDESEL | ES_LEFT};
    case Kind::Label: return {"STATIC", child | SS_LEFT | SS_NOPREFIX};
    case Kind::Radio: {
      // BS_RADIOBUTTON, not the automatic style: a click only notifies, and the mark changes when
      // ShowStates or CreateControls sends BM_SETCHECK. The core therefore decides which one is
      // marked.
      DWORD style = child | WS_TABSTOP | BS_RADIOBUTTON;
      // The caption stands left of the button and still reads left to right.
      if (id == Control::RadioButton2) style |= BS_LEFTTEXT | BS_RIGHTBUTTON;
      return {"BUTTON", style};
    }
    default: return {nullptr, 0};  // panels and the picture are drawn by the window
  }
}

// The negative height asks for a character height without internal leading. It scales from 96 dpi:
// 13 pixels at 120 dpi give MulDiv(13, 120, 96) = 16. The caller owns the font; here fonts_ keeps
// it for the destructor.
HFONT FontOf(const layout::Font& font, int dpi) {
  const bool mono = font.face == layout::Face::Mono;
  return CreateFontA(-MulDiv(font.pixels, dpi, 96), 0, 0, 0, font.bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE,
                     DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                     mono ? FIXED_PITCH | FF_MODERN : VARIABLE_PITCH | FF_SWISS,
                     mono ? layout::kMonoFamily : layout::kSansFamily);
}

// The width a label's or radio button's text needs in its font.
int NeededWidth(HWND control, Kind kind) {
  char text[128] = "";
  GetWindowTextA(control, text, sizeof text);
  HDC dc = GetDC(control);
  // A fresh DC holds the system font, so the control's own font is selected for measuring and the
  // old one put back before the DC is released.
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(control, WM_GETFONT, 0, 0)));
  SIZE size{};
  GetTextExtentPoint32A(dc, text, lstrlenA(text), &size);
  SelectObject(dc, old);
  ReleaseDC(control, dc);
  // The text extent leaves out the round mark and the gap beside it; system metrics stand in for
  // both.
  if (kind == Kind::Radio) size.cx += GetSystemMetrics(SM_CXMENUCHECK) + GetSystemMetrics(SM_CXEDGE) * 3;
  return size.cx;
}

// Widens a label or a radio button whose text does not fit its laid-out
// width; its place stays. Labels size themselves to their text.
void FitToText(HWND control, Kind kind) {
  RECT rect{};
  GetWindowRect(control, &rect);
  MapWindowPoints(HWND_DESKTOP, GetParent(control), reinterpret_cast<POINT*>(&rect), 2);
  const int needed = NeededWidth(control, kind);
  if (needed <= rect.right - rect.left) return;
  // SWP_NOMOVE makes the two zeros for the position ignored; only the width changes, as the height
  // is passed back as it was.
  SetWindowPos(control, nullptr, 0, 0, needed, rect.bottom - rect.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// The log pane: the context menu is ours, and Tab leaves it as it leaves any
// other control (a multi-line edit would take every key).
LRESULT CALLBACK MemoProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR) {
  if (message == WM_GETDLGCODE) {
    return DefSubclassProc(edit, message, wParam, lParam) & ~(DLGC_WANTALLKEYS | DLGC_WANTTAB);
  }
  if (message == WM_CONTEXTMENU) {
    // Passes the edit's handle as wParam, which Handle compares with the memo. Returning here
    // without DefSubclassProc keeps the edit's built-in menu from opening as well.
    SendMessageA(GetParent(edit), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(edit), lParam);
    return 0;
  }
  return DefSubclassProc(edit, message, wParam, lParam);
}

}  // namespace

// The order matters: the dpi is read before anything is scaled, the controls exist before the core
// and the view that work on them, and the label texts are set before they are measured. A window
// that cannot be created throws; the destructor does not run then.
Win32Form::Win32Form(const EngineFactory& makeEngine) {
  HINSTANCE instance = GetModuleHandleA(nullptr);
  // A dialog's window: the dialog manager keeps its focus and default button.
  RegisterDialogClass(
      kClassName, &WindowProc,
      static_cast<HICON>(LoadImageA(instance, MAKEINTRESOURCEA(kIconResource), IMAGE_ICON, 32, 32, 0)),
      static_cast<HICON>(LoadImageA(instance, MAKEINTRESOURCEA(kIconResource), IMAGE_ICON, 16, 16, 0)));
  HDC screen = GetDC(nullptr);
  dpi_ = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  const layout::Rect& form = Spec(Control::Form1).rect;
  RECT frame{0, 0, Scaled(form.width), Scaled(form.height)};
  AdjustWindowRectEx(&frame, kFormStyle, FALSE, kFormExStyle);
  // The last argument carries this object to WM_NCCREATE, where WindowProc stores it. hwnd_ is
  // still null until the call returns, so messages sent during creation get default handling.
  hwnd_ = CreateWindowExA(kFormExStyle, kClassName, Spec(Control::Form1).text, kFormStyle, Scaled(form.left),
                          Scaled(form.top), frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr,
                          instance, this);
  if (hwnd_ == nullptr) throw std::runtime_error("cannot create the window (error " + std::to_string(GetLastError()) + ")");
  // Unlike hwnd_, this copy is not cleared on destruction, so posting threads can read it without
  // a lock.
  target_ = hwnd_;
  CreateControls();
  memoBrush_ = CreateSolidBrush(GetSysColor(COLOR_INFOBK));
  picture_ = static_cast<HBITMAP>(LoadImageA(instance, MAKEINTRESOURCEA(kPictureResource), IMAGE_BITMAP, 0, 0, 0));
  // The focus frame shows at all times, also where the program put the focus.
  SendMessageA(hwnd_, WM_CHANGEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS | UISF_HIDEACCEL), 0);
  WindowFrontEnd& frontEnd = *this;
  UiThread& ui = *this;
  // The cast picks the MessageTarget base explicitly; the class also derives from the two
  // interfaces passed before it.
  core_ = std::make_unique<WindowCore>(frontEnd, ui, static_cast<platform::MessageTarget*>(this), makeEngine,
                                       HintSystem::Windows);
  HWND memo = ControlWindow(Control::Memo1);
  view_ = std::make_unique<Win32PaneView>(memo, core_->Pane(), hwnd_, WM_KQ_PANE);
  // The callback holds a raw pointer to the view. core_ is declared after view_ and is therefore
  // destroyed first.
  core_->Pane().SetOnChange([view = view_.get()] { view->Schedule(); });
  SetWindowTextA(ControlWindow(Control::Lbl_Version), KQ_VERSION_TEXT);
  SetWindowTextA(ControlWindow(Control::Lbl_DatYear), KQ_BUILD_DATE_TEXT);
  for (Control label : {Control::Label1, Control::Lbl_Version, Control::Lbl_DatYear, Control::RadioButton1,
                        Control::RadioButton2}) {
    FitToText(ControlWindow(label), Spec(label).kind);
  }
}

// The core is told of the close while the window may still exist, and the notice box goes before
// its owner. hwnd_ is already null if the user closed the window, so it is not destroyed twice.
// Fonts, picture and brush are deleted last, when no control uses them any more.
Win32Form::~Win32Form() {
  if (core_) core_->FormClose();
  notice_.Close();
  if (hwnd_ != nullptr) DestroyWindow(hwnd_);
  for (HFONT font : fonts_) {
    if (font != nullptr) DeleteObject(font);
  }
  if (picture_ != nullptr) DeleteObject(picture_);
  if (memoBrush_ != nullptr) DeleteObject(memoBrush_);
}

// Scales the edges, not the width and height, so rectangles that share an edge in the layout still
// meet after rounding. At 120 dpi, left 10 and right 21 become 13 and 26, a width of 13, whereas
// the width 11 scaled alone would give 14.
RECT Win32Form::ScaledRect(const layout::Rect& rect) const {
  return {Scaled(rect.left), Scaled(rect.top), Scaled(rect.Right()), Scaled(rect.Bottom())};
}

void Win32Form::CreateControls() {
  HINSTANCE instance = GetModuleHandleA(nullptr);
  // The focusable ones first, in tab order: the dialog manager tabs in the
  // order the controls were made.
  std::vector<Control> order(std::begin(layout::kTabOrder), std::end(layout::kTabOrder));
  for (Control id : {Control::Label1, Control::Lbl_Version, Control::Lbl_DatYear}) order.push_back(id);
  for (Control id : order) {
    const Native native = NativeOf(id);
    const RECT r = ScaledRect(layout::InWindow(id));
    const size_t i = static_cast<size_t>(id);
    // For a child window the menu argument is its identifier. ControlId gives 100 plus the enum
    // value, and the same number comes back in WM_COMMAND.
    controls_[i] = CreateWindowExA(0, native.className, Spec(id).text, native.style, r.left, r.top, r.right - r.left,
                                   r.bottom - r.top, hwnd_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(ControlId(id))),
                                   instance, nullptr);
    fonts_[i] = FontOf(Spec(id).font, dpi_);
    SendMessageA(controls_[i], WM_SETFONT, reinterpret_cast<WPARAM>(fonts_[i]), FALSE);
    if (!Spec(id).enabled) EnableWindow(controls_[i], FALSE);
    if (Spec(id).kind == Kind::Radio) SendMessageA(controls_[i], BM_SETCHECK, Spec(id).checked ? BST_CHECKED : 0, 0);
  }
  HWND memo = ControlWindow(Control::Memo1);
  SendMessageA(memo, EM_SETLIMITTEXT, 0, 0);  // 30,000 characters by default: a long log stops
  SetWindowSubclass(memo, &MemoProc, kMemoSubclass, 0);
}

// Stores the object on WM_NCCREATE and looks it up for later messages. Exceptions are caught here
// because they must not pass through USER32's frames into the message loop; the message then
// counts as handled with result 0.
LRESULT CALLBACK Win32Form::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTA*>(lParam);
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* self = reinterpret_cast<Win32Form*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
  if (self == nullptr || self->hwnd_ == nullptr) return DefDlgProcA(hwnd, message, wParam, lParam);
  if (message == WM_NCDESTROY) {
    // The null handle is what ends the RunWhile loop in main, as no WM_QUIT is posted. It also
    // turns later ArmIdle calls into no-ops.
    self->hwnd_ = nullptr;
    return DefDlgProcA(hwnd, message, wParam, lParam);
  }
  try {
    return self->Handle(message, wParam, lParam);
  } catch (const std::exception& error) {
    // As an exception that escapes a handler: the error box, and the loop goes on.
    MessageBoxA(hwnd, error.what(), kApplicationTitle, MB_ICONERROR | MB_OK);
  } catch (...) {
    MessageBoxA(hwnd, "Unknown exception", kApplicationTitle, MB_ICONERROR | MB_OK);
  }
  return 0;
}

// A case that returns has dealt with the message; one that breaks leaves it to DefDlgProcA, which
// does the dialog's focus and default-button work.
LRESULT Win32Form::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_FLASH_BUSY:
    case WM_FLASH_WAIT:
    case WM_FLASH_DONE:
      core_->FlashMessage(message);
      return 0;
    case WM_KQ_TASK:
      RunOneTask();
      return 0;
    case WM_KQ_TICK:
      // Cleared before the engine runs, so that an ArmIdle call made during DriveEngine can post
      // the next tick. Clearing it afterwards would let ArmIdle see a tick as still pending and
      // drop the request.
      armed_ = false;
      core_->DriveEngine();
      return 0;
    case WM_KQ_PANE:
      view_->Update();
      return 0;
    case WM_KQ_NO_ENGINE:
      MessageBoxA(hwnd_, kNoEngineText, kApplicationTitle, MB_ICONERROR | MB_OK);
      return 0;
    case WM_COMMAND:
      OnCommand(LOWORD(wParam), HIWORD(wParam));
      return 0;
    case WM_CONTEXTMENU:
      if (reinterpret_cast<HWND>(wParam) != ControlWindow(Control::Memo1)) break;
      {
        HMENU menu = win32log::CreateLogMenu(kCopyCommand, kSaveCommand);
        POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        if (at.x == -1 && at.y == -1) GetCursorPos(&at);  // from the keyboard
        // With TPM_RETURNCMD the choice comes back as the result instead of as a WM_COMMAND, and 0
        // means the menu was dismissed. The choice is then passed to OnCommand by hand.
        const UINT chosen = TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, at.x, at.y, 0, hwnd_, nullptr);
        DestroyMenu(menu);
        if (chosen != 0) OnCommand(static_cast<WORD>(chosen), 0);
      }
      return 0;
    case WM_CTLCOLORSTATIC:
      if (reinterpret_cast<HWND>(lParam) != ControlWindow(Control::Memo1)) break;
      // A read-only edit asks as a static control does: the tool-tip colours.
      SetBkColor(reinterpret_cast<HDC>(wParam), GetSysColor(COLOR_INFOBK));
      SetTextColor(reinterpret_cast<HDC>(wParam), GetSysColor(COLOR_INFOTEXT));
      // USER32 fills the edit's background with this brush but does not take it over; it stays
      // ours until the destructor deletes it.
      return reinterpret_cast<LRESULT>(memoBrush_);
    case WM_PAINT:
      Paint();
      return 0;
    case WM_CLOSE:
      // The core may refuse, and the window then stays. If it agrees, DestroyWindow sends
      // WM_NCDESTROY before it returns, so hwnd_ is null by the time this case ends.
      if (core_->CloseRequested()) DestroyWindow(hwnd_);
      return 0;
    default:
      break;
  }
  return DefDlgProcA(hwnd_, message, wParam, lParam);
}

// Takes both menu choices and control notifications. The dialog manager also sends IDOK (1) for
// Enter without a default button and IDCANCEL (2) for Escape; control identifiers start at 100, so
// neither matches and Escape does not close the window.
void Win32Form::OnCommand(WORD id, WORD code) {
  if (id == kCopyCommand) {
    win32log::CopyToClipboard(hwnd_, win32log::CopyText(ControlWindow(Control::Memo1), core_->Pane().Text()));
    return;
  }
  if (id == kSaveCommand) {
    win32log::SaveWithDialog(hwnd_, core_->Pane().Text());
    return;
  }
  if (code != BN_CLICKED) return;
  // Wine delivers a click to a disabled button too: the core drops what is
  // not offered.
  if (id == ControlId(Control::Btn_Start)) core_->Btn_StartClick();
  if (id == ControlId(Control::Btn_Cont)) core_->Btn_ContClick();
  if (id == ControlId(Control::Btn_Stop)) core_->Btn_StopClick();
  if (id == ControlId(Control::RadioButton1)) core_->RadioButton1Click();
  if (id == ControlId(Control::RadioButton2)) core_->RadioButton2Click();
}

// BeginPaint and EndPaint mark the area as drawn; without them WM_PAINT would keep coming. The
// panels come first and the picture last, so the picture lies on top where they overlap.
void Win32Form::Paint() {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(hwnd_, &paint);
  for (Control id : {Control::Panel1, Control::Panel2, Control::Panel3, Control::Panel4}) {
    RECT r = ScaledRect(layout::InWindow(id));
    const layout::ControlSpec& spec = Spec(id);
    if (spec.bevel == layout::Bevel::RaisedOuter) DrawEdge(dc, &r, BDR_RAISEDOUTER, BF_RECT);
    if (spec.bevel == layout::Bevel::Groove) DrawEdge(dc, &r, EDGE_ETCHED, BF_RECT);
    if (spec.bevel == layout::Bevel::LoweredInner) {
      // The sunken line sits inside the panel by its border width, scaled like the rest: a border
      // of 2 at 144 dpi moves each side in by 3.
      InflateRect(&r, -Scaled(spec.border), -Scaled(spec.border));
      DrawEdge(dc, &r, BDR_SUNKENINNER, BF_RECT);
    }
  }
  if (picture_ != nullptr) {
    const RECT r = ScaledRect(layout::InWindow(Control::Image1));
    BITMAP info{};
    GetObject(picture_, sizeof info, &info);
    HDC source = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(source, picture_);
    SetStretchBltMode(dc, HALFTONE);
    StretchBlt(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, source, 0, 0, info.bmWidth, info.bmHeight,
               SRCCOPY);
    // The bitmap must leave the memory DC before that is deleted, as it can be selected into only
    // one DC at a time and the next paint selects it again.
    SelectObject(source, old);
    DeleteDC(source);
  }
  EndPaint(hwnd_, &paint);
}

// Applies the whole state on each call, so the caller need not know what was shown before. Both
// radio marks are set explicitly because the buttons do not clear each other.
void Win32Form::ShowStates(const ControlStates& states) {
  const std::pair<Control, bool> enabled[] = {
      {Control::Btn_Start, states.startEnabled},     {Control::Btn_Cont, states.contEnabled},
      {Control::Btn_Stop, states.stopEnabled},       {Control::RadioButton1, states.radio1Enabled},
      {Control::RadioButton2, states.radio2Enabled}};
  for (const auto& [id, on] : enabled) EnableWindow(ControlWindow(id), on ? TRUE : FALSE);
  SendMessageA(ControlWindow(Control::RadioButton1), BM_SETCHECK, states.radio1Checked ? BST_CHECKED : 0, 0);
  SendMessageA(ControlWindow(Control::RadioButton2), BM_SETCHECK, states.radio2Checked ? BST_CHECKED : 0, 0);
}

// Handle has no case for WM_NEXTDLGCTL, so it reaches DefDlgProcA. TRUE says that wParam is a
// window handle and not a direction.
void Win32Form::GiveFocus(Control control) {
  // Through the dialog manager, so that the focused button is the one Enter presses.
  SendMessageA(hwnd_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(ControlWindow(control)), TRUE);
}

// Moves the window but keeps its size. If the monitor cannot be queried, the window is shown where
// it was created.
void Win32Form::ShowWindowNow() {
  // Kept inside the work area of the monitor it is on.
  RECT frame{};
  GetWindowRect(hwnd_, &frame);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  if (GetMonitorInfoA(MonitorFromRect(&frame, MONITOR_DEFAULTTONEAREST), &monitor)) {
    const RECT& work = monitor.rcWork;
    int left = 0, top = 0;
    layout::PlaceInside({frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top},
                        {work.left, work.top, work.right - work.left, work.bottom - work.top}, left, top);
    SetWindowPos(hwnd_, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  ShowWindow(hwnd_, SW_SHOW);
  SetForegroundWindow(hwnd_);
}

void Win32Form::ShowUpdateRunningBox() { notice_.Show(hwnd_, kApplicationTitle, kUpdateRunningText); }

// Takes the same way as the close button, so the core's CloseRequested is asked here too. The
// message is sent, not posted: the answer has taken effect on return.
void Win32Form::CloseWindow() { SendMessageA(hwnd_, WM_CLOSE, 0, 0); }

// Keeps at most one tick in the queue. armed_ records whether the post succeeded, so after a
// failed post the next call tries again.
void Win32Form::ArmIdle() {
  if (armed_ || hwnd_ == nullptr) return;
  armed_ = PostMessageA(hwnd_, WM_KQ_TICK, 0, 0) != FALSE;
}

// Posted, so the caller goes on at once and the box opens when the loop reaches the message.
void Win32Form::ShowNoEngineBox() { PostMessageA(hwnd_, WM_KQ_NO_ENGINE, 0, 0); }

// The task is queued before its message is posted, so the window's thread finds it when the
// message arrives. One message is posted per task, matching RunOneTask.
void Win32Form::Post(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> lock(tasksMutex_);
    tasks_.push_back(std::move(task));
  }
  PostMessageA(target_, WM_KQ_TASK, 0, 0);
}

void Win32Form::Post(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  PostMessageA(target_, message, wParam, lParam);
}

// Takes the oldest task out under the lock and runs it after the lock is released. A task may
// therefore call Post itself; with the mutex still held that would deadlock. An empty queue is
// simply ignored.
void Win32Form::RunOneTask() {
  std::function<void()> task;
  {
    std::lock_guard<std::mutex> lock(tasksMutex_);
    if (tasks_.empty()) return;
    task = std::move(tasks_.front());
    tasks_.pop_front();
  }
  task();
}
