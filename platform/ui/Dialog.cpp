/*
 * Runs a dialog made from a template modally. DoModal builds the widget tree, calls OnInitDialog
 * and shows the dialog. It then runs a local QEventLoop with an application-wide event filter
 * until EndDialog quits the loop or a quit is posted, and finally destroys the window. EndDialog
 * may come before the loop starts, for example from OnInitDialog; m_endRequested then keeps the
 * loop from starting. The OK and Cancel commands and WM_CLOSE all end the dialog through
 * EndDialog.
 */
#include "Dialog.h"

#include "DialogControlBuilder.h"
#include "DialogHost.h"
#include "ModalLoopFilter.h"
#include "ModalLoops.h"
#include "Resources.h"
#include "StandardDialogs.h"

#include <QApplication>
#include <QEventLoop>

CDialog::CDialog(UINT templateId, CWnd* parent) : m_templateId(templateId), m_pParentWnd(parent) {}

CDialog::~CDialog() = default;

BEGIN_MESSAGE_MAP(CDialog, CWnd)
ON_COMMAND(IDOK, OnOK)
ON_COMMAND(IDCANCEL, OnCancel)
END_MESSAGE_MAP()

INT_PTR CDialog::DoModal() {
  StandardDialogs::EnsureApplication();
  const DialogTemplate* dialogTemplate = CResources::FindDialog(m_templateId);
  // A dialog that already has a window gives -1, so one object cannot run two modal loops at once.
  if (dialogTemplate == nullptr || m_hWnd != nullptr) return -1;
  if (!CreateFromTemplate(*dialogTemplate)) return -1;
  // Reset so that a loop ended by a quit rather than by EndDialog returns -1.
  m_modalResult = -1;
  m_endRequested = false;

  OnInitDialog();
  // m_hWnd is checked because OnInitDialog may already have destroyed the window.
  if (!m_endRequested && !IsQuitPosted() && m_hWnd != nullptr) {
    ShowNow();
    m_hWnd->activateWindow();

    QEventLoop loop;
    CModalLoopFilter filter(this);
    m_loop = &loop;
    {
      const CModalLoops::CScope running(&loop);
      qApp->installEventFilter(&filter);
      // Checked again just before exec: a QEventLoop::quit made before exec has no effect, so an
      // EndDialog in between is seen only through the flag.
      if (!m_endRequested && !IsQuitPosted()) loop.exec();
      qApp->removeEventFilter(&filter);
    }
    m_loop = nullptr;
  }
  // Hidden first, so the window disappears before it is destroyed.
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

BOOL CDialog::OnInitDialog() {
  UpdateData(FALSE);
  return TRUE;
}

void CDialog::EndDialog(int result) {
  m_modalResult = result;
  m_endRequested = true;
  // Outside a running loop only the flag is set; DoModal reads it before starting the loop.
  if (m_loop != nullptr) m_loop->quit();
}

BOOL CDialog::UpdateData(BOOL saveAndValidate) {
  CDataExchange exchange(this, saveAndValidate);
  DoDataExchange(&exchange);
  return TRUE;
}

void CDialog::DoDataExchange(CDataExchange* /*exchange*/) {}

void CDialog::OnOK() {
  // The controls' values are saved into the fields before the dialog ends.
  UpdateData(TRUE);
  EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

LRESULT CDialog::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // A dialog answers a close request as its Cancel command.
  if (message == WM_CLOSE) return SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED));
  return CWnd::DefWindowProc(message, wParam, lParam);
}

BOOL CDialog::CreateFromTemplate(const DialogTemplate& dialogTemplate) {
  QWidget* owner = m_pParentWnd != nullptr ? m_pParentWnd->m_hWnd : nullptr;
  auto* host = new CDialogHost(this, owner);
  // WS_EX_APPWINDOW gives a top-level Qt::Window; every other template gives a Qt::Dialog.
  Qt::WindowFlags flags = (dialogTemplate.exStyle & WS_EX_APPWINDOW) != 0 ? Qt::Window : Qt::Dialog;
  flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
  if ((dialogTemplate.style & WS_SYSMENU) != 0)
    flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  host->setWindowFlags(flags);
  host->setWindowTitle(QString::fromUtf8(dialogTemplate.caption));
  const QFont font = DialogFont(dialogTemplate.fontFace, dialogTemplate.pointSize);
  host->setFont(font);
  // The base units come from the template's font, and every size in the template is mapped through
  // them.
  m_baseUnits = BaseUnitsOf(font);
  host->setFixedSize(
      MapDialogUnits(m_baseUnits, 0, 0, dialogTemplate.cx, dialogTemplate.cy).size());
  // WS_VISIBLE is removed so that the window is not shown before ShowNow centres it and makes it
  // modal.
  AttachWidget(host, dialogTemplate.style & ~WS_VISIBLE, dialogTemplate.exStyle);
  ApplyStyle();
  const CDialogControlBuilder builder(host, m_baseUnits);
  // Items are created in template order, which is also Qt's default tab order among sibling
  // widgets.
  for (int i = 0; i < dialogTemplate.itemCount; ++i) builder.Add(dialogTemplate.items[i]);
  return TRUE;
}
