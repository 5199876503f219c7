/*
 * Holds the table of the window's controls and does the geometry based on it. Spec finds a row by
 * using the enum value as an index, and InWindow follows the parent links through Spec to turn a
 * parent-relative place into one in the window's client area. PlaceInside works on a whole window
 * frame instead, fitting each axis on its own through Nearest.
 */
#include "app/core/window_layout.h"

#include <algorithm>

#include "app/core/build_info.h"
#include "product/unit_variants.h"

namespace layout {
namespace {

constexpr Font k8pt{Face::Sans, 11, false};
constexpr Font k10pt{Face::Sans, 13, false};
constexpr Font k8ptBold{Face::Sans, 11, true};
constexpr Font k10ptBold{Face::Sans, 13, true};
constexpr Font kMono8pt{Face::Mono, 11, false};

using C = Control;
using K = Kind;
using B = Bevel;

// In the order of Control. The two labels hold placeholders until the window
// sets the texts of this build.
const ControlSpec kSpecs[] = {
    {C::Form1, "Form1", K::Window, C::Form1, {367, 228, 572, 394}, kWindowCaption, k8pt, true, false, B::None, 0},
    {C::Panel1, "Panel1", K::Panel, C::Form1, {0, 0, 572, 394}, "", k8pt, true, false, B::RaisedOuter, 0},
    {C::Btn_Start, "Btn_Start", K::Button, C::Panel1, {297, 353, 75, 25}, "Start", k10pt, true, false, B::None, 0},
    {C::Btn_Cont, "Btn_Cont", K::Button, C::Panel1, {389, 353, 75, 25}, "Continue", k10pt, false, false, B::None, 0},
    {C::Btn_Stop, "Btn_Stop", K::Button, C::Panel1, {481, 353, 75, 25}, "Close", k10pt, true, false, B::None, 0},
    {C::Panel2, "Panel2", K::Panel, C::Panel1, {1, 1, 570, 256}, "", k8pt, true, false, B::LoweredInner, 15},
    {C::Memo1, "Memo1", K::Memo, C::Panel2, {16, 16, 538, 224}, "", kMono8pt, true, false, B::None, 0},
    {C::Panel3, "Panel3", K::Panel, C::Panel1, {16, 256, 265, 125}, "", k8pt, true, false, B::Groove, 0},
    {C::Image1, "Image1", K::Picture, C::Panel3, {2, 2, 260, 120}, "", k8pt, true, false, B::None, 0},
    {C::Panel4, "Panel4", K::Panel, C::Panel1, {297, 256, 260, 83}, "", k8pt, true, false, B::Groove, 0},
    {C::Label1, "Label1", K::Label, C::Panel4, {22, 9, 197, 16}, "Orvel KQ Flash Programmer", k10ptBold, true, false,
     B::None, 0},
    {C::Lbl_Version, "Lbl_Version", K::Label, C::Panel4, {22, 28, 95, 13}, "Version", k8pt, true, false, B::None, 0},
    {C::Lbl_DatYear, "Lbl_DatYear", K::Label, C::Panel4, {170, 28, 56, 13}, "Date", k8pt, true, false, B::None, 0},
    {C::RadioButton1, "RadioButton1", K::Radio, C::Panel4, {24, 48, 113, 17}, kVariantFerro.name, k8ptBold, false,
     true, B::None, 0},
    {C::RadioButton2, "RadioButton2", K::Radio, C::Panel4, {160, 48, 69, 17}, kVariantLumen.name, k8ptBold, false,
     false, B::None, 0},
};
// Catches a control added to the enum without a row, which Spec would read past the end; it checks
// the count, not the order of the rows.
static_assert(sizeof kSpecs / sizeof kSpecs[0] == kControlCount);

// The start of a span of `length` that lies in [low, high) nearest to `start`.
int Nearest(int start, int length, int low, int high) {
  // Must come before the clamp: std::clamp requires low <= high - length, which a longer span
  // would break.
  if (length >= high - low) return low;
  // For a length of 572 in [0, 1024) the last start that fits is 452, so 600 becomes 452 while 367
  // stays.
  return std::clamp(start, low, high - length);
}

}  // namespace

const ControlSpec& Spec(Control id) { return kSpecs[static_cast<size_t>(id)]; }

Rect InWindow(Control id) {
  Rect rect = Spec(id).rect;
  // Form1's left and top are screen coordinates, so they are dropped here and never added below.
  if (id == Control::Form1) return {0, 0, rect.width, rect.height};
  // Form1 is its own parent, so the walk has to end there. Memo1 starts at 16,16, gains 1,1 from
  // Panel2 and 0,0 from Panel1, and ends at 17,17.
  for (Control up = Spec(id).parent; up != Control::Form1; up = Spec(up).parent) {
    rect.left += Spec(up).rect.left;
    rect.top += Spec(up).rect.top;
  }
  return rect;
}

void PlaceInside(const Rect& frame, const Rect& area, int& left, int& top) {
  left = Nearest(frame.left, frame.width, area.left, area.Right());
  top = Nearest(frame.top, frame.height, area.top, area.Bottom());
}

}  // namespace layout
