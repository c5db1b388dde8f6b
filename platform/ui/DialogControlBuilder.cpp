/*
 * Turns each dialog item template into a Qt widget whose parent is the dialog. Add picks a maker
 * by control class. Place then stores the id and style on the widget, sets its position in pixels
 * from dialog units, and applies the tab stop, disabled and visible styles. Buttons, check boxes
 * and combo boxes report user actions through Notifier, which looks up the dialog's window object
 * when the event fires and sends WM_COMMAND with the item id and the notification code.
 */
#include "DialogControlBuilder.h"

#include "ControlIds.h"
#include "DispatchScope.h"
#include "Resources.h"
#include "Wnd.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpressionValidator>

namespace {

QString TextOf(const DialogItemTemplate& item) {
  // An item without text gets an empty text.
  return QString::fromUtf8(item.text != nullptr ? item.text : "");
}

/// Sends the control's notification `code` as WM_COMMAND to whichever object is the
/// dialog's window when it happens.
auto Notifier(QWidget* dialog, const DialogItemTemplate& item) {
  // Only the low 16 bits of the id are kept, because WM_COMMAND carries the id in the low word of
  // wParam.
  const WPARAM id = static_cast<WORD>(item.id);
  return [dialog, id](WORD code) {
    CDispatchScope scope;
    // The object is looked up at the time of the event, so the command goes to the object attached
    // then, and nothing is sent when none is attached.
    if (CWnd* window = CWnd::FromHandlePermanent(dialog))
      window->SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), code));
  };
}

}  // namespace

void CDialogControlBuilder::Add(const DialogItemTemplate& item) const {
  QWidget* control = nullptr;
  bool sizedByContent = false;
  switch (item.controlClass) {
    case DialogControlClass::Button:
      control = MakeButton(item);
      break;
    case DialogControlClass::Static:
      control = MakeStatic(item, &sizedByContent);
      break;
    case DialogControlClass::Edit:
      control = MakeEdit(item);
      break;
    case DialogControlClass::ComboBox:
      control = MakeComboBox(item);
      break;
    case DialogControlClass::ProgressBar:
      control = MakeProgressBar();
      break;
  }
  Place(control, item, sizedByContent);
}

QWidget* CDialogControlBuilder::MakeButton(const DialogItemTemplate& item) const {
  const QString text = TextOf(item);
  auto notify = Notifier(m_dialog, item);
  // Only the type bits are compared; any type not listed here, plain push buttons included,
  // becomes a push button.
  switch (item.style & BS_TYPEMASK) {
    case BS_GROUPBOX: {
      // The window system draws the frame's top line through the middle of the title.
      auto* group = new QGroupBox(text, m_dialog);
      // The top margin is half the font's line height, with a 16-pixel line giving 8 pixels, so
      // the frame line runs through the middle of the title.
      const int half = QFontMetrics(m_dialog->font()).height() / 2;
      group->setStyleSheet(
          QStringLiteral("QGroupBox { border: 1px solid palette(mid); border-radius: 0px;"
                         " margin-top: %1px; }"
                         "QGroupBox::title { subcontrol-origin: margin;"
                         " subcontrol-position: top left; left: 6px; padding: 0px 2px; }")
              .arg(half));
      return group;
    }
    case BS_AUTOCHECKBOX: {
      auto* box = new QCheckBox(text, m_dialog);
      // clicked is emitted for user clicks but not for setChecked, so CButton::SetCheck sends no
      // BN_CLICKED.
      QObject::connect(box, &QCheckBox::clicked, box, [notify] { notify(BN_CLICKED); });
      return box;
    }
    default: {
      auto* button = new QPushButton(text, m_dialog);
      // Only BS_DEFPUSHBUTTON makes the button the one that Enter presses.
      button->setDefault((item.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON);
      QObject::connect(button, &QPushButton::clicked, button, [notify] { notify(BN_CLICKED); });
      return button;
    }
  }
}

QWidget* CDialogControlBuilder::MakeStatic(const DialogItemTemplate& item,
                                           bool* sizedByContent) const {
  auto* label = new QLabel(m_dialog);
  if ((item.style & SS_TYPEMASK) == SS_ICON) {
    // An icon control takes the size of the icon.
    if (HICON icon = CResources::LoadIcon(item.resource)) label->setPixmap(icon->pixmap(32, 32));
    label->setFixedSize(32, 32);
    *sizedByContent = true;
  } else {
    label->setText(TextOf(item));
    // Plain text, so markup characters in the template text are shown as written.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  }
  return label;
}

QWidget* CDialogControlBuilder::MakeEdit(const DialogItemTemplate& item) const {
  auto* edit = new QLineEdit(m_dialog);
  edit->setReadOnly((item.style & ES_READONLY) != 0);
  edit->setFrame((item.style & WS_BORDER) != 0);
  if ((item.style & ES_NUMBER) != 0)
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), edit));
  if (edit->isReadOnly()) {
    // Read-only boxes show the dialog's face colour, as the window system draws them.
    QPalette palette = edit->palette();
    palette.setColor(QPalette::Base, palette.color(QPalette::Window));
    edit->setPalette(palette);
  }
  return edit;
}

QWidget* CDialogControlBuilder::MakeComboBox(const DialogItemTemplate& item) const {
  auto* combo = new QComboBox(m_dialog);
  auto notify = Notifier(m_dialog, item);
  // activated fires only when the user picks an entry, so CComboBox::SetCurSel and AddString send
  // no CBN_SELCHANGE.
  QObject::connect(combo, &QComboBox::activated, combo, [notify] { notify(CBN_SELCHANGE); });
  return combo;
}

QWidget* CDialogControlBuilder::MakeProgressBar() const {
  auto* bar = new QProgressBar(m_dialog);
  // The bar starts empty on a 0 to 100 scale.
  bar->setRange(0, 100);
  bar->setValue(0);
  bar->setTextVisible(false);
  return bar;
}

void CDialogControlBuilder::Place(QWidget* control, const DialogItemTemplate& item,
                                  bool sizedByContent) const {
  SetControlId(control, item.id);
  // CComboBox reads this property for CBS_SORT on each AddString.
  control->setProperty("qbStyle", static_cast<uint>(item.style));
  const QRect rect = MapDialogUnits(m_baseUnits, item.x, item.y, item.cx, item.cy);
  if (auto* combo = qobject_cast<QComboBox*>(control)) {
    // The template's height is that of the dropped list; the closed box is one line high.
    control->setGeometry(rect.x(), rect.y(), rect.width(), combo->sizeHint().height());
  } else if (sizedByContent) {
    // The width and height set by the maker are kept; only the position comes from the template.
    control->move(rect.topLeft());
  } else {
    control->setGeometry(rect);
  }
  const bool tabStop = (item.style & WS_TABSTOP) != 0;
  // Widgets that take no focus, such as labels, group boxes and progress bars, stay so; the others
  // are reached by Tab only with WS_TABSTOP and by click otherwise.
  if (control->focusPolicy() != Qt::NoFocus)
    control->setFocusPolicy(tabStop ? Qt::StrongFocus : Qt::ClickFocus);
  control->setEnabled((item.style & WS_DISABLED) == 0);
  // A child marked visible is shown together with the dialog, which is still hidden at this point.
  control->setVisible((item.style & WS_VISIBLE) != 0);
}
