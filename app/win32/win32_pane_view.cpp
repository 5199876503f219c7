#include "app/win32/win32_pane_view.h"

Win32PaneView::Win32PaneView(HWND edit, const PaneModel& model, HWND window, UINT message)
    : edit_(edit), model_(model), window_(window), message_(message) {}

void Win32PaneView::Schedule() {
  if (scheduled_.exchange(true)) return;  // the update already asked for shows this change too
  PostMessageA(window_, message_, 0, 0);
}

bool Win32PaneView::ShowsTheEnd() const {
  SCROLLINFO bar{};
  bar.cbSize = sizeof bar;
  bar.fMask = SIF_ALL;
  if (!GetScrollInfo(edit_, SB_VERT, &bar)) return true;  // no bar: all of it is shown
  return bar.nPos + static_cast<int>(bar.nPage) > bar.nMax;
}

void Win32PaneView::Update() {
  // Cleared before the text is read: a change made after this asks again.
  scheduled_.store(false);
  ++updates_;
  const std::string text = model_.Text();
  if (text == shown_) return;
  const PaneModel::TailChange change = PaneModel::ChangeFrom(shown_, text);
  DWORD selStart = 0, selEnd = 0;
  SendMessageA(edit_, EM_GETSEL, reinterpret_cast<WPARAM>(&selStart), reinterpret_cast<LPARAM>(&selEnd));
  const bool atEnd = ShowsTheEnd();
  const LRESULT firstLine = SendMessageA(edit_, EM_GETFIRSTVISIBLELINE, 0, 0);
  SendMessageA(edit_, WM_SETREDRAW, FALSE, 0);
  SendMessageA(edit_, EM_SETSEL, change.from, shown_.size());
  SendMessageA(edit_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(change.text.c_str()));
  shown_ = text;
  // A selection in the part that stayed stays; else the caret goes to the end.
  if (selEnd <= change.from) {
    SendMessageA(edit_, EM_SETSEL, selStart, selEnd);
  } else {
    SendMessageA(edit_, EM_SETSEL, text.size(), text.size());
  }
  if (atEnd) {
    SendMessageA(edit_, WM_VSCROLL, SB_BOTTOM, 0);
  } else {
    const LRESULT now = SendMessageA(edit_, EM_GETFIRSTVISIBLELINE, 0, 0);
    SendMessageA(edit_, EM_LINESCROLL, 0, firstLine - now);
  }
  SendMessageA(edit_, WM_SETREDRAW, TRUE, 0);
  InvalidateRect(edit_, nullptr, TRUE);
}
