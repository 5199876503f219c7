// The Win32 window in-process, under Wine's null display driver: the real
// window, controls and engine, driven with BM_CLICK and keys through the
// message loop, read back with WM_GETTEXT. Tests that need a unit run when
// KQ_TEST_UNIT_PORT names the COM port a simulated unit serves (the script
// win32_window_e2e.sh records one as the bridge's port); without it they
// are skipped.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "app/core/unit_hint.h"
#include "app/core/window_layout.h"
#include "app/win32/win32_form.h"
#include "app/win32/win32_log_menu.h"
#include "app/win32/win32_loop.h"
#include "platform/device_registry.h"
#include "report/Creport.h"

namespace {

using layout::Control;

constexpr DWORD kStepTimeoutMs = 120000;

std::string Text(HWND window) {
  const int length = static_cast<int>(SendMessageA(window, WM_GETTEXTLENGTH, 0, 0));
  std::string text(static_cast<size_t>(length) + 1, '\0');
  SendMessageA(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<size_t>(length));
  return text;
}

RECT InClient(HWND control) {
  RECT rect{};
  GetWindowRect(control, &rect);
  MapWindowPoints(HWND_DESKTOP, GetParent(control), reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

bool Pump(const std::function<bool()>& done, DWORD limitMs = kStepTimeoutMs) {
  const DWORD start = GetTickCount();
  while (!done()) {
    if (GetTickCount() - start > limitMs) return false;
    PumpMessage(20);
  }
  return true;
}

// A key as the keyboard delivers it: posted to the focused control and
// handled by the loop.
void Key(WPARAM key) {
  HWND focus = GetFocus();
  PostMessageA(focus, WM_KEYDOWN, key, 1);
  PostMessageA(focus, WM_KEYUP, key, 0xC0000001);
  for (int i = 0; i < 20; ++i) PumpMessage(5);
}

class Win32WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    creport::caretPosition = 0;
    creport::appendedLength = 0;
    const char* port = std::getenv("KQ_TEST_UNIT_PORT");
    unitPort_ = port != nullptr ? port : "";
    const char* fault = std::getenv("KQ_TEST_UNIT_FAULT");
    unitFault_ = fault != nullptr ? fault : "";
    // Without a unit of its own, only the added ports are visible: a unit
    // recorded on this machine is never touched.
    if (unitPort_.empty()) addedPortsOnly_.emplace();
  }
  void TearDown() override {
    form.reset();
    addedPortsOnly_.reset();
  }
  void Open(const EngineFactory& make = nullptr) {
    form = std::make_unique<Win32Form>(make);
    form->Show();
    ASSERT_TRUE(Pump([this] { return IsWindowVisible(form->Handle()) != FALSE; }));
  }
  HWND Ctl(Control id) const { return form->ControlWindow(id); }
  bool Enabled(Control id) const { return IsWindowEnabled(Ctl(id)) != FALSE; }
  bool AtRest() const {
    return form->Handle() == nullptr ||
           (!form->Core().UpdateRunning() && form->Core().Engine()->Command() == Idle && Enabled(Control::Btn_Start));
  }
  std::string Shown() { return Text(Ctl(Control::Memo1)); }

  std::unique_ptr<Win32Form> form;
  std::string unitPort_;
  std::string unitFault_;  // "nack12": the unit refuses its second flash block

  // Start, Continue, and a close asked for while the flash is erased.
  void CloseWhileErasing() {
    Open();
    ASSERT_TRUE(Enabled(Control::RadioButton1));
    SendMessageA(Ctl(Control::Btn_Start), BM_CLICK, 0, 0);
    ASSERT_TRUE(Pump([this] { return AtRest(); }));
    ASSERT_TRUE(Enabled(Control::Btn_Cont)) << form->Core().Pane().Text();
    EXPECT_EQ(GetFocus(), Ctl(Control::Btn_Cont));
    SendMessageA(Ctl(Control::Btn_Cont), BM_CLICK, 0, 0);
    ASSERT_TRUE(Pump([this] { return Shown().find("  > Erasing Flash. ") != std::string::npos; }));
    SendMessageA(form->Handle(), WM_CLOSE, 0, 0);
    ASSERT_NE(form->Handle(), nullptr);
    ASSERT_NE(form->UpdateRunningBox(), nullptr);
  }

 private:
  std::optional<platform::AddedPortsOnly> addedPortsOnly_;
};

TEST_F(Win32WindowTest, ControlsSitAsLaidOutWithTheirCaptionsFontsAndStyles) {
  form = std::make_unique<Win32Form>();  // as built, before it is shown
  ASSERT_EQ(form->Dpi(), 96) << "the layout is checked at 96 dpi";
  HWND window = form->Handle();
  RECT client{};
  GetClientRect(window, &client);
  EXPECT_EQ(client.right, 572);
  EXPECT_EQ(client.bottom, 394);
  EXPECT_EQ(Text(window), "Orvel-Tone KQ Flash programmer");
  const LONG style = GetWindowLongA(window, GWL_STYLE);
  EXPECT_TRUE(style & WS_SYSMENU);
  EXPECT_FALSE(style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME));
  EXPECT_NE(GetClassLongPtrA(window, GCLP_HICON), 0);
  BITMAP picture{};
  ASSERT_NE(form->Picture(), nullptr);
  GetObject(form->Picture(), sizeof picture, &picture);
  EXPECT_EQ(picture.bmWidth, 260);
  EXPECT_EQ(picture.bmHeight, 120);

  for (size_t i = 0; i < layout::kControlCount; ++i) {
    const auto id = static_cast<Control>(i);
    const layout::ControlSpec& spec = layout::Spec(id);
    HWND control = Ctl(id);
    if (spec.kind == layout::Kind::Window || spec.kind == layout::Kind::Panel || spec.kind == layout::Kind::Picture) {
      continue;  // drawn by the window
    }
    SCOPED_TRACE(spec.name);
    ASSERT_NE(control, nullptr);
    const RECT r = InClient(control);
    const layout::Rect want = layout::InWindow(id);
    EXPECT_EQ(r.left, want.left);
    EXPECT_EQ(r.top, want.top);
    EXPECT_EQ(r.bottom - r.top, want.height);
    const bool sizesItself = spec.kind == layout::Kind::Label || spec.kind == layout::Kind::Radio;
    if (sizesItself) {
      EXPECT_GE(r.right - r.left, want.width);
    } else {
      EXPECT_EQ(r.right - r.left, want.width);
    }
    if (id != Control::Lbl_Version && id != Control::Lbl_DatYear) {
      EXPECT_EQ(Text(control), spec.text);
    }
    EXPECT_EQ(IsWindowEnabled(control) != FALSE, spec.enabled);
    LOGFONTA font{};
    GetObjectA(reinterpret_cast<HFONT>(SendMessageA(control, WM_GETFONT, 0, 0)), sizeof font, &font);
    EXPECT_EQ(font.lfHeight, -spec.font.pixels);
    EXPECT_EQ(font.lfWeight >= FW_BOLD, spec.font.bold);
    if (sizesItself) {
      // The substitute font must not cut the text off.
      HDC dc = GetDC(control);
      HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(control, WM_GETFONT, 0, 0)));
      SIZE size{};
      const std::string text = Text(control);
      GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(text.size()), &size);
      SelectObject(dc, old);
      ReleaseDC(control, dc);
      EXPECT_LE(size.cx, r.right - r.left) << text;
    }
  }
  EXPECT_EQ(Text(Ctl(Control::Lbl_Version)), "Version v2.0");
  EXPECT_EQ(Text(Ctl(Control::Lbl_DatYear)), "30 Oct 2012");
  EXPECT_EQ(SendMessageA(Ctl(Control::RadioButton1), BM_GETCHECK, 0, 0), BST_CHECKED);
  EXPECT_EQ(SendMessageA(Ctl(Control::RadioButton2), BM_GETCHECK, 0, 0), BST_UNCHECKED);
  EXPECT_TRUE(GetWindowLongA(Ctl(Control::RadioButton2), GWL_STYLE) & BS_LEFTTEXT);

  HWND memo = Ctl(Control::Memo1);
  const LONG memoStyle = GetWindowLongA(memo, GWL_STYLE);
  EXPECT_TRUE(memoStyle & ES_MULTILINE);
  EXPECT_TRUE(memoStyle & ES_READONLY);
  EXPECT_TRUE(memoStyle & WS_VSCROLL);
  EXPECT_FALSE(memoStyle & (ES_AUTOHSCROLL | WS_HSCROLL));  // long lines wrap
  EXPECT_GT(SendMessageA(memo, EM_GETLIMITTEXT, 0, 0), 1000000);
  // The log's font is of fixed pitch (the flag set means variable pitch).
  HDC dc = GetDC(memo);
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(memo, WM_GETFONT, 0, 0)));
  TEXTMETRICA metrics{};
  GetTextMetricsA(dc, &metrics);
  char face[LF_FACESIZE] = "";
  GetTextFaceA(dc, sizeof face, face);
  SelectObject(dc, old);
  ReleaseDC(memo, dc);
  EXPECT_FALSE(metrics.tmPitchAndFamily & TMPF_FIXED_PITCH) << face;
}

TEST_F(Win32WindowTest, NoUnitFoundClickedThroughToDoneWithWhatToCheck) {
  Open();
  EXPECT_FALSE(Enabled(Control::RadioButton1) || Enabled(Control::RadioButton2));
  // A click on the disabled "Continue" still reaches the window under Wine;
  // it stores nothing.
  SendMessageA(Ctl(Control::Btn_Cont), BM_CLICK, 0, 0);
  PumpMessage(20);
  EXPECT_EQ(form->Core().Engine()->Command(), uint32_t{Idle});

  SendMessageA(Ctl(Control::Btn_Start), BM_CLICK, 0, 0);
  ASSERT_TRUE(Pump([this] { return AtRest() && form->Core().Engine()->Outcome().result != UpdateResult::None; }));
  ASSERT_TRUE(Pump([this] { return Shown() == form->Core().Pane().Text(); }));
  const std::string log = Shown();
  EXPECT_EQ(log.rfind("--STEP1--: Looking for OrvelTone KQ unit . . . . . . . . . . . ERROR \r\n", 0), 0u) << log;
  std::string hint;
  for (const std::string& line : NoUnitLines(HintSystem::Windows)) hint += line + "\r\n";
  ASSERT_GT(log.size(), hint.size());
  EXPECT_EQ(log.substr(log.size() - hint.size()), hint);
  EXPECT_FALSE(Enabled(Control::Btn_Cont));
  EXPECT_TRUE(Enabled(Control::Btn_Stop));
  EXPECT_EQ(GetFocus(), Ctl(Control::Btn_Stop));
}

TEST_F(Win32WindowTest, TabWalksTheOfferedControlsAndEnterPressesTheFocusedButton) {
  Open();
  SendMessageA(form->Handle(), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(Ctl(Control::Btn_Start)), TRUE);
  ASSERT_EQ(GetFocus(), Ctl(Control::Btn_Start));
  // "Continue" and the selectors are disabled: Tab skips them.
  Key(VK_TAB);
  EXPECT_EQ(GetFocus(), Ctl(Control::Btn_Stop));
  Key(VK_TAB);
  EXPECT_EQ(GetFocus(), Ctl(Control::Memo1));
  Key(VK_TAB);
  EXPECT_EQ(GetFocus(), Ctl(Control::Btn_Start));

  Key(VK_RETURN);
  ASSERT_TRUE(Pump([this] { return AtRest() && form->Core().Engine()->Outcome().result != UpdateResult::None; }));
  EXPECT_EQ(GetFocus(), Ctl(Control::Btn_Stop));
  Key(VK_RETURN);
  EXPECT_EQ(form->Handle(), nullptr);  // "Close" took it down
}

TEST_F(Win32WindowTest, PaneShowsEveryChangeMergedKeepsTheSelectionAndHoldsALongLog) {
  Open();
  PaneModel& model = form->Core().Pane();
  model.AddLine("first line");
  ASSERT_TRUE(Pump([&] { return Shown() == model.Text(); }));
  HWND memo = Ctl(Control::Memo1);
  SendMessageA(memo, EM_SETSEL, 0, 5);  // the operator selects "first"
  const int before = form->MemoView().Updates();
  // Written as the engine writes, from its thread: lines and dots, 40,000
  // characters and more.
  std::thread writer([&model] {
    CReport report(&model);
    for (int line = 0; line < 700; ++line) {
      report.Print(("--STEP" + std::to_string(line) + "--: a line of the log ").c_str(), NewLine);
      for (int dot = 0; dot < 10; ++dot) report.Print(". ", Append);
      report.Print("OK    ", Append);
    }
  });
  writer.join();
  ASSERT_TRUE(Pump([&] { return Shown() == model.Text(); }));
  EXPECT_GT(model.Text().size(), 40000u);
  EXPECT_LT(form->MemoView().Updates() - before, 50);  // 700 x 12 changes, merged
  DWORD start = 99, end = 99;
  SendMessageA(memo, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  EXPECT_EQ(start, 0u);
  EXPECT_EQ(end, 5u);
  // Every line ends in CR LF in the edit as in the model.
  EXPECT_NE(Shown().find("OK    \r\n--STEP1--"), std::string::npos);
  model.Clear();
  ASSERT_TRUE(Pump([&] { return Shown().empty(); }));
}

TEST_F(Win32WindowTest, TheLogIsCopiedAndSaved) {
  Open();
  PaneModel& model = form->Core().Pane();
  model.AddLine("line one");
  model.AddLine("line two");
  ASSERT_TRUE(Pump([&] { return Shown() == model.Text(); }));
  HMENU menu = win32log::CreateLogMenu(Win32Form::kCopyCommand, Win32Form::kSaveCommand);
  ASSERT_EQ(GetMenuItemCount(menu), 2);
  wchar_t item[64] = L"";
  GetMenuStringW(menu, 1, item, 64, MF_BYPOSITION);
  EXPECT_EQ(std::wstring(item), L"Save log as\u2026");
  DestroyMenu(menu);
  HWND memo = Ctl(Control::Memo1);
  EXPECT_EQ(win32log::CopyText(memo, model.Text()), "line one\r\nline two\r\n");
  SendMessageA(memo, EM_SETSEL, 5, 13);
  EXPECT_EQ(win32log::CopyText(memo, model.Text()), "one\r\nlin");

  wchar_t folder[MAX_PATH] = L"";
  GetTempPathW(MAX_PATH, folder);
  const std::wstring path = std::wstring(folder) + L"kq-flash-saved-log-test.txt";
  std::string error;
  ASSERT_TRUE(win32log::SaveLog(model.Text(), path, &error)) << error;
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  char saved[64] = "";
  DWORD read = 0;
  ReadFile(file, saved, sizeof saved, &read, nullptr);
  CloseHandle(file);
  DeleteFileW(path.c_str());
  EXPECT_EQ(std::string(saved, read), "line one\r\nline two\r\n");
  EXPECT_FALSE(win32log::SaveLog("x", std::wstring(folder) + L"no-such-folder\\log.txt", &error));
  EXPECT_NE(error.find("error"), std::string::npos) << error;
}

TEST_F(Win32WindowTest, WithoutAnEngineOnlyCloseIsOfferedAndTheErrorBoxShows) {
  // The box runs its own loop: it is found and closed from another thread.
  std::string boxText;
  std::thread closer([&boxText] {
    for (int i = 0; i < 500; ++i) {
      HWND box = FindWindowA("#32770", "Orvel KQ Flash programmer");
      if (box != nullptr) {
        char text[256] = "";
        GetDlgItemTextA(box, 0xFFFF, text, sizeof text);
        boxText = text;
        PostMessageA(box, WM_COMMAND, IDOK, 0);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  Open([](platform::TextPane*, platform::WindowHandle) { return nullptr; });
  Pump([&boxText] { return !boxText.empty(); }, 15000);
  closer.join();
  EXPECT_EQ(boxText, kNoEngineText);
  EXPECT_FALSE(Enabled(Control::Btn_Start) || Enabled(Control::Btn_Cont));
  EXPECT_TRUE(Enabled(Control::Btn_Stop));
  ASSERT_TRUE(Pump([this] { return Shown() == std::string(kNoEngineText) + "\r\n"; }));
  SendMessageA(Ctl(Control::Btn_Stop), BM_CLICK, 0, 0);
  EXPECT_EQ(form->Handle(), nullptr);
}

// With a simulated unit on KQ_TEST_UNIT_PORT (variant A, build 12, a blank
// flash, each sector erase slowed): a close during programming is refused
// with a box that leaves the window usable, and the window closes by itself
// once the update has ended verified.
TEST_F(Win32WindowTest, ACloseDuringProgrammingIsRefusedAndTheUpdateEndsVerified) {
  if (unitPort_.empty() || !unitFault_.empty()) GTEST_SKIP() << "no simulated unit (KQ_TEST_UNIT_PORT)";
  CloseWhileErasing();
  if (HasFatalFailure()) return;
  HWND box = form->UpdateRunningBox();
  EXPECT_TRUE(IsWindowVisible(box));
  EXPECT_TRUE(IsWindowEnabled(form->Handle()));  // not modal: the update goes on
  char text[1024] = "";
  GetDlgItemTextA(box, Win32NoticeBox::kTextId, text, sizeof text);
  EXPECT_EQ(std::string(text), kUpdateRunningText);
  // A stray click on "Close" brings the same box forward.
  SendMessageA(Ctl(Control::Btn_Stop), BM_CLICK, 0, 0);
  EXPECT_EQ(form->UpdateRunningBox(), box);

  ASSERT_TRUE(Pump([this] { return form->Handle() == nullptr; }));
  const std::string log = form->Core().Pane().Text();
  EXPECT_NE(log.find("--STEP5--: Verifying Flash Image "), std::string::npos) << log;
  EXPECT_NE(log.find("--------------------------- End ---------------------------------\r\n"), std::string::npos)
      << log;
  EXPECT_FALSE(IsWindow(box));
}

// With a unit that refuses its second flash block: the operator asked to
// close a running update, not to hide its failure.
TEST_F(Win32WindowTest, AnUpdateThatFailsAfterACloseWasAskedStaysOpenAndSaysTheFlashIsIncomplete) {
  if (unitFault_ != "nack12") GTEST_SKIP() << "no refusing simulated unit (KQ_TEST_UNIT_FAULT=nack12)";
  CloseWhileErasing();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(Pump([this] { return AtRest(); }));
  for (int i = 0; i < 20; ++i) PumpMessage(5);
  ASSERT_NE(form->Handle(), nullptr);
  EXPECT_TRUE(IsWindowVisible(form->Handle()));
  EXPECT_EQ(form->UpdateRunningBox(), nullptr);
  EXPECT_EQ(GetFocus(), Ctl(Control::Btn_Stop));
  ASSERT_TRUE(Pump([this] { return Shown() == form->Core().Pane().Text(); }));
  const std::string log = Shown();
  EXPECT_NE(log.find("  > Programming image. ERROR \r\n"), std::string::npos) << log;
  std::string incomplete;
  UpdateProgress progress;
  progress.phase = UpdatePhase::Program;
  UpdateOutcome failed;
  failed.result = UpdateResult::Failed;
  failed.layer = FailedLayer::FlashCommand;
  for (const std::string& line : WhatToCheck(failed, progress, true, HintSystem::Windows)) incomplete += line + "\r\n";
  ASSERT_GT(log.size(), incomplete.size());
  EXPECT_EQ(log.substr(log.size() - incomplete.size()), incomplete);
  // A close now works at once.
  SendMessageA(form->Handle(), WM_CLOSE, 0, 0);
  EXPECT_EQ(form->Handle(), nullptr);
}

}  // namespace
