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

#include <utility>

#include "app/UsbFlash.h"
#include "platform/unit_variants.h"

// The laid-out width is kept where the text fits, so that only a wider
// substitute font moves an edge.
void FitToText(QWidget* control) {
  const int needed = control->sizeHint().width();
  if (needed > control->width()) control->resize(needed, control->height());
}

namespace {

constexpr char kCaption[] = "Orvel-Tone KQ Flash programmer";
constexpr char kSansFamily[] = "MS Sans Serif";
constexpr char kMonoFamily[] = "Lucida Console";
constexpr int k8pt = 11;
constexpr int k10pt = 13;

// The layout names two fonts that Linux systems lack; each gets the nearest
// installed look-alike.
void InstallFontSubstitutes() {
  QFont::insertSubstitutions(kSansFamily, {"Liberation Sans", "DejaVu Sans"});
  QFont::insertSubstitutions(kMonoFamily, {"DejaVu Sans Mono", "Liberation Mono"});
}

QFont Sans(int pixels, bool bold = false) {
  QFont font(kSansFamily);
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(pixels);
  font.setBold(bold);
  return font;
}

QFont Mono(int pixels) {
  QFont font(kMonoFamily);
  font.setStyleHint(QFont::Monospace);
  font.setFixedPitch(true);
  font.setPixelSize(pixels);
  return font;
}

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

QFrame* Panel(QWidget* parent, QFrame::Shape shape, QFrame::Shadow shadow, const QRect& geometry) {
  auto* panel = new QFrame(parent);
  panel->setFrameShape(shape);
  panel->setFrameShadow(shadow);
  panel->setLineWidth(1);
  panel->setMidLineWidth(0);
  panel->setGeometry(geometry);
  return panel;
}

QPushButton* Button(QWidget* parent, const char* text, const QRect& geometry, bool enabled) {
  auto* button = new QPushButton(QString::fromLatin1(text), parent);
  button->setGeometry(geometry);
  button->setFont(Sans(k10pt));
  button->setEnabled(enabled);
  // Enter and Return press the focused button, as Space does.
  button->setAutoDefault(true);
  return button;
}

QLabel* Label(QWidget* parent, const char* text, const QRect& geometry, const QFont& font) {
  auto* label = new QLabel(QString::fromLatin1(text), parent);
  label->setFont(font);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  label->setGeometry(geometry);
  FitToText(label);
  return label;
}

QRadioButton* Radio(QWidget* parent, const char* text, const QRect& geometry, bool checked) {
  auto* radio = new QRadioButton(QString::fromLatin1(text), parent);
  radio->setGeometry(geometry);
  radio->setFont(Sans(k8pt, true));
  // The handlers check one button and uncheck the other themselves.
  radio->setAutoExclusive(false);
  radio->setChecked(checked);
  radio->setEnabled(false);
  radio->setFocusPolicy(Qt::StrongFocus);
  return radio;
}

}  // namespace

// The picture is built into the program; a static library needs the call.
static void LoadBuiltInResources() { Q_INIT_RESOURCE(app); }

void TForm1::BuildLayout() {
  LoadBuiltInResources();
  InstallFontSubstitutes();
  setWindowTitle(QString::fromLatin1(kCaption));
  // A dialog frame: fixed size, a close box, no minimise or maximise box.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                 Qt::MSWindowsFixedSizeDialogHint);
  setFixedSize(572, 394);
  move(367, 228);
  setFont(Sans(k8pt));
  QPalette face = palette();
  face.setColor(QPalette::Window, face.color(QPalette::Button));
  setPalette(face);
  setAutoFillBackground(true);

  setWindowIcon(QIcon(QStringLiteral(":/kq/icon.png")));

  Panel1 = Panel(this, QFrame::Panel, QFrame::Raised, QRect(0, 0, 572, 394));
  Btn_Start = Button(Panel1, "Start", QRect(297, 353, 75, 25), true);
  Btn_Cont = Button(Panel1, "Continue", QRect(389, 353, 75, 25), false);
  Btn_Stop = Button(Panel1, "Close", QRect(481, 353, 75, 25), true);

  Panel2 = new InsetBevelPanel(Panel1, 15);
  Panel2->setGeometry(1, 1, 570, 256);
  Memo1 = new QPlainTextEdit(Panel2);
  Memo1->setGeometry(16, 16, 538, 224);
  Memo1->setReadOnly(true);
  // The caret shows where the focus is, and the keyboard can select to copy.
  Memo1->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  Memo1->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Memo1->setFont(Mono(k8pt));
  QPalette info = Memo1->palette();
  info.setColor(QPalette::Base, info.color(QPalette::ToolTipBase));
  info.setColor(QPalette::Text, info.color(QPalette::ToolTipText));
  Memo1->setPalette(info);

  // Lowered outer and raised inner bevel: a groove.
  Panel3 = Panel(Panel1, QFrame::Box, QFrame::Sunken, QRect(16, 256, 265, 125));
  Image1 = new QLabel(Panel3);
  Image1->setGeometry(2, 2, 260, 120);
  Image1->setPixmap(QPixmap(QStringLiteral(":/kq/picture.jpg")));
  Image1->setScaledContents(true);

  Panel4 = Panel(Panel1, QFrame::Box, QFrame::Sunken, QRect(297, 256, 260, 83));
  Label1 = Label(Panel4, "Orvel KQ Flash Programmer", QRect(22, 9, 197, 16), Sans(k10pt, true));
  // Placeholders until the constructor sets the texts of this build.
  Lbl_Version = Label(Panel4, "Version", QRect(22, 28, 95, 13), Sans(k8pt));
  Lbl_DatYear = Label(Panel4, "Date", QRect(170, 28, 56, 13), font());
  RadioButton1 = Radio(Panel4, kVariantFerro.name, QRect(24, 48, 113, 17), true);
  RadioButton2 = Radio(Panel4, kVariantLumen.name, QRect(160, 48, 69, 17), false);
  // The caption stands left of the button and still reads left to right.
  RadioButton2->setLayoutDirection(Qt::RightToLeft);
  FitToText(RadioButton1);
  FitToText(RadioButton2);

  const std::pair<QWidget*, const char*> names[] = {
      {this, "Form1"},         {Panel1, "Panel1"},           {Btn_Start, "Btn_Start"},
      {Btn_Cont, "Btn_Cont"},  {Btn_Stop, "Btn_Stop"},       {Panel2, "Panel2"},
      {Memo1, "Memo1"},        {Panel3, "Panel3"},           {Image1, "Image1"},
      {Panel4, "Panel4"},      {Label1, "Label1"},           {Lbl_Version, "Lbl_Version"},
      {Lbl_DatYear, "Lbl_DatYear"}, {RadioButton1, "RadioButton1"}, {RadioButton2, "RadioButton2"}};
  for (const auto& [widget, name] : names) widget->setObjectName(QString::fromLatin1(name));

  auto* focusStyle = new FocusShownStyle();
  focusStyle->setParent(this);
  for (QWidget* control : {static_cast<QWidget*>(Btn_Start), static_cast<QWidget*>(Btn_Cont),
                           static_cast<QWidget*>(Btn_Stop), static_cast<QWidget*>(Memo1),
                           static_cast<QWidget*>(RadioButton1), static_cast<QWidget*>(RadioButton2)}) {
    control->setStyle(focusStyle);
  }

  setTabOrder(Btn_Start, Btn_Cont);
  setTabOrder(Btn_Cont, Btn_Stop);
  setTabOrder(Btn_Stop, Memo1);
  setTabOrder(Memo1, RadioButton1);
  setTabOrder(RadioButton1, RadioButton2);
}
