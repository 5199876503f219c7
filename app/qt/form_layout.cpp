// The window's controls at their places, in pixels of a 96-dpi display.
// Font sizes: 8 pt is a character height of 11 pixels, 10 pt one of 13.
#include <QApplication>
#include <QFont>
#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProxyStyle>
#include <QStyleOption>
#include <QPushButton>
#include <QRadioButton>
#include <qdrawutil.h>

#include <iterator>

#include "app/core/window_layout.h"
#include "app/qt/UsbFlash.h"

// The laid-out width is kept where the text fits, so that only a wider
// substitute font moves an edge.
void FitToText(QWidget* control) {
  const int needed = control->sizeHint().width();
  if (needed > control->width()) control->resize(needed, control->height());
}

namespace {

using layout::Control;
using layout::Spec;

// The layout names two fonts that Linux systems lack; each gets the nearest
// installed look-alike.
void InstallFontSubstitutes() {
  QFont::insertSubstitutions(layout::kSansFamily, {"Liberation Sans", "DejaVu Sans"});
  QFont::insertSubstitutions(layout::kMonoFamily, {"DejaVu Sans Mono", "Liberation Mono"});
}

QFont FontOf(const layout::Font& spec) {
  const bool mono = spec.face == layout::Face::Mono;
  QFont font(QString::fromLatin1(mono ? layout::kMonoFamily : layout::kSansFamily));
  font.setStyleHint(mono ? QFont::Monospace : QFont::SansSerif);
  font.setFixedPitch(mono);
  font.setPixelSize(spec.pixels);
  font.setBold(spec.bold);
  return font;
}

QRect RectOf(Control id) {
  const layout::Rect& r = Spec(id).rect;
  return {r.left, r.top, r.width, r.height};
}

QString TextOf(Control id) { return QString::fromLatin1(Spec(id).text); }

// Some styles draw a focus frame only once a key has moved the focus, and
// forget that when the window is activated. The operator must see where
// Enter goes at all times, also where the engine's messages put the focus.
class FocusShownStyle : public QProxyStyle {
 public:
  using QProxyStyle::QProxyStyle;
  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
    if (element != PE_FrameFocusRect || !option) {
      QProxyStyle::drawPrimitive(element, option, painter, widget);
      return;
    }
    QStyleOptionFocusRect shown;
    if (const auto* focus = qstyleoption_cast<const QStyleOptionFocusRect*>(option)) shown = *focus;
    else shown.QStyleOption::operator=(*option);
    shown.state |= State_KeyboardFocusChange;
    QProxyStyle::drawPrimitive(element, &shown, painter, widget);
  }
};

// A panel whose lowered bevel lies inside a plain border, around its child.
class InsetBevelPanel : public QFrame {
 public:
  InsetBevelPanel(QWidget* parent, int borderWidth) : QFrame(parent), border_(borderWidth) {
    setFrameShape(QFrame::NoFrame);
  }
  int BorderWidth() const { return border_; }

 protected:
  void paintEvent(QPaintEvent* event) override {
    QFrame::paintEvent(event);
    QPainter painter(this);
    const QRect inner = rect().adjusted(border_, border_, -border_, -border_);
    qDrawShadePanel(&painter, inner, palette(), /*sunken=*/true, 1);
  }

 private:
  int border_;
};

// Raised (Panel1) or a groove: lowered outer and raised inner bevel.
QFrame* Panel(QWidget* parent, Control id) {
  auto* panel = new QFrame(parent);
  const bool raised = Spec(id).bevel == layout::Bevel::RaisedOuter;
  panel->setFrameShape(raised ? QFrame::Panel : QFrame::Box);
  panel->setFrameShadow(raised ? QFrame::Raised : QFrame::Sunken);
  panel->setLineWidth(1);
  panel->setMidLineWidth(0);
  panel->setGeometry(RectOf(id));
  return panel;
}

QPushButton* Button(QWidget* parent, Control id) {
  auto* button = new QPushButton(TextOf(id), parent);
  button->setGeometry(RectOf(id));
  button->setFont(FontOf(Spec(id).font));
  button->setEnabled(Spec(id).enabled);
  // Enter and Return press the focused button, as Space does.
  button->setAutoDefault(true);
  return button;
}

QLabel* Label(QWidget* parent, Control id) {
  auto* label = new QLabel(TextOf(id), parent);
  label->setFont(FontOf(Spec(id).font));
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  label->setGeometry(RectOf(id));
  FitToText(label);
  return label;
}

QRadioButton* Radio(QWidget* parent, Control id) {
  auto* radio = new QRadioButton(TextOf(id), parent);
  radio->setGeometry(RectOf(id));
  radio->setFont(FontOf(Spec(id).font));
  // The core checks one button and unchecks the other.
  radio->setAutoExclusive(false);
  radio->setChecked(Spec(id).checked);
  radio->setEnabled(Spec(id).enabled);
  radio->setFocusPolicy(Qt::StrongFocus);
  return radio;
}

}  // namespace

// The picture is built into the program; a static library needs the call.
static void LoadBuiltInResources() { Q_INIT_RESOURCE(app); }

void TForm1::BuildLayout() {
  LoadBuiltInResources();
  InstallFontSubstitutes();
  setWindowTitle(TextOf(Control::Form1));
  // A dialog frame: fixed size, a close box, no minimise or maximise box.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                 Qt::MSWindowsFixedSizeDialogHint);
  const QRect frame = RectOf(Control::Form1);
  setFixedSize(frame.size());
  move(frame.topLeft());
  setFont(FontOf(Spec(Control::Form1).font));
  QPalette face = palette();
  face.setColor(QPalette::Window, face.color(QPalette::Button));
  setPalette(face);
  setAutoFillBackground(true);

  setWindowIcon(QIcon(QStringLiteral(":/kq/icon.png")));

  Panel1 = Panel(this, Control::Panel1);
  Btn_Start = Button(Panel1, Control::Btn_Start);
  Btn_Cont = Button(Panel1, Control::Btn_Cont);
  Btn_Stop = Button(Panel1, Control::Btn_Stop);

  Panel2 = new InsetBevelPanel(Panel1, Spec(Control::Panel2).border);
  Panel2->setGeometry(RectOf(Control::Panel2));
  Memo1 = new QPlainTextEdit(Panel2);
  Memo1->setGeometry(RectOf(Control::Memo1));
  Memo1->setReadOnly(true);
  // The caret shows where the focus is, and the keyboard can select to copy.
  Memo1->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  Memo1->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Memo1->setFont(FontOf(Spec(Control::Memo1).font));
  QPalette info = Memo1->palette();
  info.setColor(QPalette::Base, info.color(QPalette::ToolTipBase));
  info.setColor(QPalette::Text, info.color(QPalette::ToolTipText));
  Memo1->setPalette(info);

  Panel3 = Panel(Panel1, Control::Panel3);
  Image1 = new QLabel(Panel3);
  Image1->setGeometry(RectOf(Control::Image1));
  Image1->setPixmap(QPixmap(QStringLiteral(":/kq/picture.jpg")));
  Image1->setScaledContents(true);

  Panel4 = Panel(Panel1, Control::Panel4);
  Label1 = Label(Panel4, Control::Label1);
  // Placeholders until the constructor sets the texts of this build.
  Lbl_Version = Label(Panel4, Control::Lbl_Version);
  Lbl_DatYear = Label(Panel4, Control::Lbl_DatYear);
  RadioButton1 = Radio(Panel4, Control::RadioButton1);
  RadioButton2 = Radio(Panel4, Control::RadioButton2);
  // The caption stands left of the button and still reads left to right.
  RadioButton2->setLayoutDirection(Qt::RightToLeft);
  FitToText(RadioButton1);
  FitToText(RadioButton2);

  // In the order of Control; names, focus and tab order come from the layout.
  QWidget* const controls[] = {this,   Panel1, Btn_Start, Btn_Cont,    Btn_Stop,    Panel2,       Memo1,       Panel3,
                               Image1, Panel4, Label1,    Lbl_Version, Lbl_DatYear, RadioButton1, RadioButton2};
  static_assert(std::size(controls) == layout::kControlCount);
  for (size_t i = 0; i < layout::kControlCount; ++i) {
    controls_[i] = controls[i];
    controls[i]->setObjectName(QString::fromLatin1(Spec(static_cast<Control>(i)).name));
  }

  auto* focusStyle = new FocusShownStyle();
  focusStyle->setParent(this);
  for (Control id : layout::kTabOrder) Widget(id)->setStyle(focusStyle);
  for (size_t i = 1; i < std::size(layout::kTabOrder); ++i) {
    setTabOrder(Widget(layout::kTabOrder[i - 1]), Widget(layout::kTabOrder[i]));
  }
}
