#pragma once
// A box with a warning icon, a text and "OK" that does not disable its
// owner: the update goes on behind it, and the window can close it.
#include <windows.h>

#include <string>

class Win32NoticeBox {
 public:
  Win32NoticeBox() = default;
  ~Win32NoticeBox() { Close(); }
  Win32NoticeBox(const Win32NoticeBox&) = delete;
  Win32NoticeBox& operator=(const Win32NoticeBox&) = delete;

  // Shows the box over owner; when it is open already, brings it forward.
  void Show(HWND owner, const char* title, const char* text);
  void Close();
  HWND Handle() const { return hwnd_; }
  // The id of the static control that shows the text.
  static constexpr int kTextId = 100;

 private:
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  HWND hwnd_ = nullptr;
  HFONT font_ = nullptr;
};
