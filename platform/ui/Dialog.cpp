#include "Dialog.h"

#include "DialogHost.h"
#include "DispatchScope.h"
#include "MessagePump.h"
#include "Resources.h"
#include "StandardDialogs.h"
#include "WinApi.h"
#include "WindowHost.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEventLoop>
#include <QFontMetrics>
#include <QGroupBox>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QWindow>

#include <algorithm>

namespace {

std::vector<QEventLoop*>& ModalLoops() {
  static auto* loops = new std::vector<QEventLoop*>;  // lives for the process
  return *loops;
}

// The widget a Qt window stands for.
QWidget* WidgetOfWindow(QWindow* window) {
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (widget->windowHandle() == window) return widget;
  return nullptr;
}

// True when `widget` is the dialog, one of its controls, or in a window the dialog owns.
bool BelongsTo(QWidget* widget, QWidget* dialog) {
  for (QWidget* window = widget != nullptr ? widget->window() : nullptr; window != nullptr;
       window = window->parentWidget() != nullptr ? window->parentWidget()->window() : nullptr) {
    if (window == dialog) return true;
  }
  return false;
}

WPARAM VirtualKey(int qtKey) {
  switch (qtKey) {
    case Qt::Key_Escape:
      return 0x1B;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return 0x0D;
    case Qt::Key_Space:
      return 0x20;
    case Qt::Key_Tab:
      return 0x09;
    default:
      break;
  }
  if ((qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) || (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z))
    return static_cast<WPARAM>(qtKey);
  return static_cast<WPARAM>(qtKey & 0xFFFF);
}

}  // namespace

/// Offers the key and mouse presses that the dialog's own modal loop takes to the dialog's
/// PreTranslateMessage; a press it uses up goes no further. One press reaches Qt's filters
/// several times (shortcut check, the native window, the widget, its parents); all of them
/// count as one message, offered once.
class CModalLoopFilter : public QObject {
public:
  explicit CModalLoopFilter(CDialog* dialog) : m_dialog(dialog) {}

protected:
  bool eventFilter(QObject* receiver, QEvent* event) override {
    Press press;
    MSG msg;
    if (!Translate(receiver, event, &press, &msg)) return false;
    // Presses dispatched by the transfer's pump, a menu's or a message box's loop are
    // theirs, as they are in the window system.
    if (CMessagePump::IsPumping() || QApplication::activePopupWidget() != nullptr) return false;
    QWidget* modal = QApplication::activeModalWidget();
    if (modal != nullptr && modal != m_dialog->m_hWnd) return false;
    if (!BelongsTo(msg.hwnd, m_dialog->m_hWnd)) return false;

    if (m_havePress && press.SamePressAs(m_last)) {
      m_last.stage = press.stage;
      return Eat(event, m_lastEaten);
    }
    m_havePress = true;
    m_last = press;
    CDispatchScope scope;
    m_lastEaten = m_dialog->PreTranslateMessage(&msg) != FALSE;
    return Eat(event, m_lastEaten);
  }

private:
  struct Press {
    bool key = false;
    int code = 0;  // Qt key or mouse button
    quint64 timestamp = 0;
    int stage = 0;  // 0 shortcut check, 1 native window, 2 widget
    bool SamePressAs(const Press& earlier) const {
      return key == earlier.key && code == earlier.code && timestamp == earlier.timestamp &&
             stage >= earlier.stage;
    }
  };

  static bool Eat(QEvent* event, bool eat) {
    // An accepted shortcut check keeps the key from triggering a shortcut or mnemonic.
    if (eat && event->type() == QEvent::ShortcutOverride) event->accept();
    return eat;
  }

  static bool Translate(QObject* receiver, QEvent* event, Press* press, MSG* msg) {
    auto* widget = qobject_cast<QWidget*>(receiver);
    auto* window = qobject_cast<QWindow*>(receiver);
    if (widget == nullptr && window == nullptr) return false;
    msg->hwnd = widget != nullptr ? widget : WidgetOfWindow(window);
    if (msg->hwnd == nullptr) return false;
    switch (event->type()) {
      case QEvent::ShortcutOverride:
      case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        press->key = true;
        press->code = key->key();
        press->timestamp = key->timestamp();
        press->stage = event->type() == QEvent::ShortcutOverride ? 0 : (window != nullptr ? 1 : 2);
        msg->message = key->modifiers().testFlag(Qt::AltModifier) || key->key() == Qt::Key_F10
                           ? WM_SYSKEYDOWN
                           : WM_KEYDOWN;
        msg->wParam = VirtualKey(key->key());
        msg->time = static_cast<DWORD>(key->timestamp());
        return true;
      }
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        press->key = false;
        press->code = static_cast<int>(mouse->button());
        press->timestamp = mouse->timestamp();
        press->stage = window != nullptr ? 1 : 2;
        switch (mouse->button()) {
          case Qt::LeftButton:
            msg->message = WM_LBUTTONDOWN;
            break;
          case Qt::RightButton:
            msg->message = WM_RBUTTONDOWN;
            break;
          case Qt::MiddleButton:
            msg->message = WM_MBUTTONDOWN;
            break;
          default:
            return false;
        }
        const QPoint local = mouse->position().toPoint();
        msg->lParam = static_cast<LPARAM>((local.x() & 0xFFFF) | ((local.y() & 0xFFFF) << 16));
        msg->pt =
            POINT{mouse->globalPosition().toPoint().x(), mouse->globalPosition().toPoint().y()};
        msg->time = static_cast<DWORD>(mouse->timestamp());
        return true;
      }
      default:
        return false;
    }
  }

  CDialog* m_dialog;
  bool m_havePress = false;
  Press m_last;
  bool m_lastEaten = false;
};

CDialog::CDialog(UINT templateId, CWnd* parent) : m_templateId(templateId), m_pParentWnd(parent) {}

CDialog::~CDialog() = default;

BEGIN_MESSAGE_MAP(CDialog, CWnd)
ON_COMMAND(IDOK, OnOK)
ON_COMMAND(IDCANCEL, OnCancel)
END_MESSAGE_MAP()

INT_PTR CDialog::DoModal() {
  StandardDialogs::EnsureApplication();
  const DialogTemplate* dialogTemplate = CResources::FindDialog(m_templateId);
  if (dialogTemplate == nullptr || m_hWnd != nullptr) return -1;
  if (!CreateFromTemplate(*dialogTemplate)) return -1;
  m_modalResult = -1;
  m_endRequested = false;

  OnInitDialog();
  if (!m_endRequested && !IsQuitPosted() && m_hWnd != nullptr) {
    ShowNow();
    m_hWnd->activateWindow();

    QEventLoop loop;
    CModalLoopFilter filter(this);
    m_loop = &loop;
    ModalLoops().push_back(&loop);
    qApp->installEventFilter(&filter);
    if (!m_endRequested && !IsQuitPosted()) loop.exec();
    qApp->removeEventFilter(&filter);
    ModalLoops().erase(std::find(ModalLoops().begin(), ModalLoops().end(), &loop));
    m_loop = nullptr;
  }
  if (m_hWnd != nullptr) m_hWnd->hide();
  DestroyWindow();
  return m_modalResult;
}

void CDialog::ShowNow() {
  if (m_hWnd == nullptr || m_hWnd->isVisible()) return;
  CenterWindow();
  m_hWnd->setWindowModality(Qt::ApplicationModal);  // only takes effect before show
  m_hWnd->show();
  // Windows the dialog owns (a popup shown while it was made) stay above it.
  // (Offscreen platforms have no stacking order.)
  if (QGuiApplication::platformName() != QLatin1String("offscreen")) {
    for (QWidget* owned : m_hWnd->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
      if (owned->isWindow() && owned->isVisible()) owned->raise();
  }
}

void CDialog::QuitModalLoops() {
  for (QEventLoop* loop : ModalLoops()) loop->quit();
}

BOOL CDialog::OnInitDialog() {
  UpdateData(FALSE);
  return TRUE;
}

void CDialog::EndDialog(int result) {
  m_modalResult = result;
  m_endRequested = true;
  if (m_loop != nullptr) m_loop->quit();
}

BOOL CDialog::UpdateData(BOOL saveAndValidate) {
  CDataExchange exchange(this, saveAndValidate);
  DoDataExchange(&exchange);
  return TRUE;
}

void CDialog::DoDataExchange(CDataExchange* /*exchange*/) {}

void CDialog::OnOK() {
  UpdateData(TRUE);
  EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

LRESULT CDialog::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // A dialog answers a close request as its Cancel command.
  if (message == WM_CLOSE) return SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED));
  return CWnd::DefWindowProc(message, wParam, lParam);
}

void CDialog::MapDialogRect(RECT* rect) const {
  if (rect == nullptr) return;
  const QRect pixels = MapDialogUnits(m_baseUnits, rect->left, rect->top, rect->right - rect->left,
                                      rect->bottom - rect->top);
  *rect = RECT{pixels.left(), pixels.top(), pixels.left() + pixels.width(),
               pixels.top() + pixels.height()};
}

BOOL CDialog::CreateFromTemplate(const DialogTemplate& dialogTemplate) {
  QWidget* owner = m_pParentWnd != nullptr ? m_pParentWnd->m_hWnd : nullptr;
  auto* host = new CDialogHost(this, owner);
  Qt::WindowFlags flags = (dialogTemplate.exStyle & WS_EX_APPWINDOW) != 0 ? Qt::Window : Qt::Dialog;
  flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
  if ((dialogTemplate.style & WS_SYSMENU) != 0)
    flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  host->setWindowFlags(flags);
  host->setWindowTitle(QString::fromUtf8(dialogTemplate.caption));
  const QFont font = DialogFont(dialogTemplate.fontFace, dialogTemplate.pointSize);
  host->setFont(font);
  m_baseUnits = BaseUnitsOf(font);
  host->setFixedSize(
      MapDialogUnits(m_baseUnits, 0, 0, dialogTemplate.cx, dialogTemplate.cy).size());
  AttachWidget(host, dialogTemplate.style & ~WS_VISIBLE, dialogTemplate.exStyle);
  ApplyStyle();
  for (int i = 0; i < dialogTemplate.itemCount; ++i) AddControl(dialogTemplate.items[i]);
  return TRUE;
}

void CDialog::AddControl(const DialogItemTemplate& item) {
  QWidget* dialog = m_hWnd;
  QWidget* control = nullptr;
  bool sizedByContent = false;
  const QString text = QString::fromUtf8(item.text != nullptr ? item.text : "");
  const WPARAM id = static_cast<WORD>(item.id);
  // Notifications go to whichever object is the dialog's window when they happen.
  auto notify = [dialog, id](WORD code) {
    CDispatchScope scope;
    if (CWnd* window = CWnd::FromHandlePermanent(dialog))
      window->SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), code));
  };
  switch (item.controlClass) {
    case DialogControlClass::Button:
      switch (item.style & BS_TYPEMASK) {
        case BS_GROUPBOX: {
          // The window system draws the frame's top line through the middle of the title.
          auto* group = new QGroupBox(text, dialog);
          const int half = QFontMetrics(dialog->font()).height() / 2;
          group->setStyleSheet(
              QStringLiteral("QGroupBox { border: 1px solid palette(mid); border-radius: 0px;"
                             " margin-top: %1px; }"
                             "QGroupBox::title { subcontrol-origin: margin;"
                             " subcontrol-position: top left; left: 6px; padding: 0px 2px; }")
                  .arg(half));
          control = group;
          break;
        }
        case BS_AUTOCHECKBOX: {
          auto* box = new QCheckBox(text, dialog);
          QObject::connect(box, &QCheckBox::clicked, box, [notify] { notify(BN_CLICKED); });
          control = box;
          break;
        }
        default: {
          auto* button = new QPushButton(text, dialog);
          button->setDefault((item.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON);
          QObject::connect(button, &QPushButton::clicked, button, [notify] { notify(BN_CLICKED); });
          control = button;
          break;
        }
      }
      break;
    case DialogControlClass::Static: {
      auto* label = new QLabel(dialog);
      if ((item.style & SS_TYPEMASK) == SS_ICON) {
        // An icon control takes the size of the icon.
        if (HICON icon = CResources::LoadIcon(item.resource))
          label->setPixmap(icon->pixmap(32, 32));
        label->setFixedSize(32, 32);
        sizedByContent = true;
      } else {
        label->setText(text);
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
      }
      control = label;
      break;
    }
    case DialogControlClass::Edit: {
      auto* edit = new QLineEdit(dialog);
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
      control = edit;
      break;
    }
    case DialogControlClass::ComboBox: {
      auto* combo = new QComboBox(dialog);
      QObject::connect(combo, &QComboBox::activated, combo, [notify] { notify(CBN_SELCHANGE); });
      control = combo;
      break;
    }
    case DialogControlClass::ProgressBar: {
      auto* bar = new QProgressBar(dialog);
      bar->setRange(0, 100);
      bar->setValue(0);
      bar->setTextVisible(false);
      control = bar;
      break;
    }
  }
  control->setProperty("qbCtrlId", item.id);
  control->setProperty("qbStyle", static_cast<uint>(item.style));
  const QRect rect = MapDialogUnits(m_baseUnits, item.x, item.y, item.cx, item.cy);
  if (auto* combo = qobject_cast<QComboBox*>(control)) {
    // The template's height is that of the dropped list; the closed box is one line high.
    control->setGeometry(rect.x(), rect.y(), rect.width(), combo->sizeHint().height());
  } else if (sizedByContent) {
    control->move(rect.topLeft());
  } else {
    control->setGeometry(rect);
  }
  const bool tabStop = (item.style & WS_TABSTOP) != 0;
  if (control->focusPolicy() != Qt::NoFocus)
    control->setFocusPolicy(tabStop ? Qt::StrongFocus : Qt::ClickFocus);
  control->setEnabled((item.style & WS_DISABLED) == 0);
  control->setVisible((item.style & WS_VISIBLE) != 0);
}
