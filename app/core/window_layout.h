#pragma once
// The window's layout, the same for every toolkit: each control's kind,
// parent, place and size (pixels of a 96-dpi display, relative to the
// parent's client area), caption, font and first state, and the tab order.
// A toolkit builds its controls from this table and draws the panels' bevels.
#include <cstddef>
#include <cstdint>

namespace layout {

struct Rect {
  int left = 0, top = 0, width = 0, height = 0;
  int Right() const { return left + width; }
  int Bottom() const { return top + height; }
  bool operator==(const Rect&) const = default;
};

enum class Control : uint8_t {
  Form1, Panel1, Btn_Start, Btn_Cont, Btn_Stop, Panel2, Memo1, Panel3, Image1, Panel4,
  Label1, Lbl_Version, Lbl_DatYear, RadioButton1, RadioButton2, Count
};
constexpr size_t kControlCount = static_cast<size_t>(Control::Count);

enum class Kind : uint8_t { Window, Panel, Button, Memo, Picture, Label, Radio };

// A panel's frame: a raised outer bevel; a lowered inner bevel inside a plain
// border; a groove (lowered outer, raised inner bevel).
enum class Bevel : uint8_t { None, RaisedOuter, LoweredInner, Groove };

// "MS Sans Serif" and "Lucida Console"; a toolkit picks installed look-alikes.
enum class Face : uint8_t { Sans, Mono };

struct Font {
  Face face = Face::Sans;
  int pixels = 11;  // character height: 8 pt is 11 pixels, 10 pt is 13
  bool bold = false;
};

struct ControlSpec {
  Control id;
  const char* name;  // the layout's own name
  Kind kind;
  Control parent;  // Form1 for Form1 itself
  Rect rect;       // Form1: its place on the screen and its client area
  const char* text;
  Font font;
  bool enabled;
  bool checked;
  Bevel bevel;
  int border;  // LoweredInner: the plain border around the bevel
};

constexpr const char* kSansFamily = "MS Sans Serif";
constexpr const char* kMonoFamily = "Lucida Console";

const ControlSpec& Spec(Control id);
// The controls that take the focus, in tab order.
constexpr Control kTabOrder[] = {Control::Btn_Start, Control::Btn_Cont,     Control::Btn_Stop,
                                 Control::Memo1,     Control::RadioButton1, Control::RadioButton2};
// A control's place in Form1's client area.
Rect InWindow(Control id);

// Where a window whose frame is `frame` goes so that it lies inside `area`:
// where it is when it fits there, else the nearest place that fits. A frame
// wider or taller than the area starts at the area's left or top edge, so
// that its title bar stays reachable.
void PlaceInside(const Rect& frame, const Rect& area, int& left, int& top);

}  // namespace layout
