/*
 * Shows a small warning box that does not block: Show builds the window and returns, and the owner
 * stays usable. The owner's message loop serves the box, whose class is a dialog's so that the
 * keyboard works in it. hwnd_ is set while the box exists; WindowProc clears it however the box
 * goes away, so a later Show can build a new one.
 */
#include "app/win32/win32_notice_box.h"

#include "app/win32/win32_loop.h"

namespace {

constexpr char kClassName[] = "KqNoticeBox";
constexpr int kMargin = 12;
constexpr int kIconSize = 32;
constexpr int kTextWidth = 320;
constexpr int kButtonWidth = 75, kButtonHeight = 25;

}  // namespace

// OK and the close button both destroy the box. WM_NCDESTROY also arrives when the owner is
// destroyed, as an owned window goes with it. The user data is still null during creation, hence
// the check before self is used.
LRESULT CALLBACK Win32NoticeBox::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COMMAND && LOWORD(wParam) == IDOK) {
    DestroyWindow(hwnd);
    return 0;
  }
  if (message == WM_CLOSE) {
    DestroyWindow(hwnd);
    return 0;
  }
  if (message == WM_NCDESTROY) {
    auto* self = reinterpret_cast<Win32NoticeBox*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    if (self != nullptr && self->hwnd_ == hwnd) self->hwnd_ = nullptr;
  }
  return DefDlgProcA(hwnd, message, wParam, lParam);
}

void Win32NoticeBox::Show(HWND owner, const char* title, const char* text) {
  // A second call brings the existing box forward; its title and text stay as they were.
  if (hwnd_ != nullptr) {
    SetForegroundWindow(hwnd_);
    SetActiveWindow(hwnd_);
    return;
  }
  HINSTANCE instance = GetModuleHandleA(nullptr);
  RegisterDialogClass(kClassName, &WindowProc);
  // Made once and reused by later boxes until Close deletes it.
  if (font_ == nullptr) {
    NONCLIENTMETRICSA metrics{};
    metrics.cbSize = sizeof metrics;
    SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
    font_ = CreateFontIndirectA(&metrics.lfMessageFont);
  }
  // The text's height at its width decides the box's.
  RECT textRect{0, 0, kTextWidth, 0};
  HDC dc = GetDC(owner);
  HGDIOBJ old = SelectObject(dc, font_);
  DrawTextA(dc, text, -1, &textRect, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
  SelectObject(dc, old);
  ReleaseDC(owner, dc);
  const int textHeight = textRect.bottom > kIconSize ? textRect.bottom : kIconSize;
  // Three margins each way: outside twice and once between the parts. The client width is 36 + 32
  // + 320 = 388; a text 45 high gives 36 + 45 + 25 = 106, and a one-line text counts as the icon's
  // 32, giving 93.
  RECT frame{0, 0, 3 * kMargin + kIconSize + kTextWidth, 3 * kMargin + textHeight + kButtonHeight};
  const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
  AdjustWindowRectEx(&frame, style, FALSE, WS_EX_DLGMODALFRAME);
  RECT over{};
  GetWindowRect(owner, &over);
  const int width = frame.right - frame.left, height = frame.bottom - frame.top;
  hwnd_ = CreateWindowExA(WS_EX_DLGMODALFRAME, kClassName, title, style,
                          over.left + ((over.right - over.left) - width) / 2,
                          over.top + ((over.bottom - over.top) - height) / 2, width, height, owner, nullptr, instance,
                          nullptr);
  if (hwnd_ == nullptr) return;
  // Set only after creation, so it must come before the box can be closed, or hwnd_ would keep a
  // dead handle.
  SetWindowLongPtrA(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  HWND icon = CreateWindowExA(0, "STATIC", nullptr, WS_CHILD | WS_VISIBLE | SS_ICON, kMargin, kMargin, kIconSize,
                              kIconSize, hwnd_, nullptr, instance, nullptr);
  SendMessageA(icon, STM_SETICON, reinterpret_cast<WPARAM>(LoadIcon(nullptr, IDI_WARNING)), 0);
  HWND label = CreateWindowExA(0, "STATIC", text, WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX,
                               2 * kMargin + kIconSize, kMargin, kTextWidth, textHeight, hwnd_,
                               reinterpret_cast<HMENU>(static_cast<INT_PTR>(kTextId)), instance, nullptr);
  HWND ok = CreateWindowExA(0, "BUTTON", "OK", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON,
                            3 * kMargin + kIconSize + kTextWidth - kButtonWidth, 2 * kMargin + textHeight,
                            kButtonWidth, kButtonHeight, hwnd_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDOK)),
                            instance, nullptr);
  for (HWND control : {label, ok}) SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
  ShowWindow(hwnd_, SW_SHOW);
  // Puts the focus on OK through the dialog manager, so Enter closes the box.
  SendMessageA(hwnd_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(ok), TRUE);
}

// Can be called with no box open, and more than once. The window goes before the font, which its
// label and button still use.
void Win32NoticeBox::Close() {
  if (hwnd_ != nullptr) DestroyWindow(hwnd_);
  hwnd_ = nullptr;
  if (font_ != nullptr) DeleteObject(font_);
  font_ = nullptr;
}
