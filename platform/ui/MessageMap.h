#pragma once

#include "WinTypes.h"

class CWnd;

/// One handler of a message map: receives the window the message is for, which the entry's
/// own class handles, and the message's parameters.
using AFX_PMSG = LRESULT (*)(CWnd* window, WPARAM wParam, LPARAM lParam);

/// A row of a message map. WM_COMMAND rows match a notification code and a control id; every
/// other row matches its message alone. A row with a null handler ends the table.
struct AFX_MSGMAP_ENTRY {
  UINT message;
  UINT code;
  UINT id;
  AFX_PMSG handler;
};

/// A class's message map: its rows, and the map of its base class, searched after them.
struct AFX_MSGMAP {
  const AFX_MSGMAP* (*baseMap)();
  const AFX_MSGMAP_ENTRY* entries;
};

/// In a class derived from CWnd: declares the class's message map.
#define DECLARE_MESSAGE_MAP()                   \
protected:                                      \
  static const AFX_MSGMAP* GetThisMessageMap(); \
  const AFX_MSGMAP* GetMessageMap() const override;

/// Opens the message map of `theClass`, whose unmatched messages go to `baseClass`'s map.
#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                      \
  const AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); } \
  const AFX_MSGMAP* theClass::GetThisMessageMap() {                                 \
    using ThisClass = theClass;                                                     \
    using TheBaseClass = baseClass;                                                 \
    static const AFX_MSGMAP_ENTRY entries[] = {
#define END_MESSAGE_MAP()                                                    \
  { 0, 0, 0, nullptr }                                                       \
  }                                                                          \
  ;                                                                          \
  static const AFX_MSGMAP map = {&TheBaseClass::GetThisMessageMap, entries}; \
  return &map;                                                               \
  }

#define QB_MSGMAP_HANDLER(call)                                         \
  [](CWnd* window, WPARAM wParam, LPARAM lParam) -> LRESULT {           \
    [[maybe_unused]] ThisClass* self = static_cast<ThisClass*>(window); \
    (void)wParam;                                                       \
    (void)lParam;                                                       \
    call;                                                               \
  }

#define ON_COMMAND(id, memberFxn)                                                                 \
  {                                                                                               \
    WM_COMMAND, BN_CLICKED, static_cast<UINT>(id), QB_MSGMAP_HANDLER(self->memberFxn(); return 0) \
  }                                                                                               \
  ,
#define ON_BN_CLICKED(id, memberFxn) ON_COMMAND(id, memberFxn)
#define ON_CBN_SELCHANGE(id, memberFxn)                \
  {                                                    \
    WM_COMMAND, CBN_SELCHANGE, static_cast<UINT>(id),  \
        QB_MSGMAP_HANDLER(self->memberFxn(); return 0) \
  }                                                    \
  ,
#define ON_WM_TIMER()                                                                           \
  { WM_TIMER, 0, 0, QB_MSGMAP_HANDLER(self->OnTimer(static_cast<UINT_PTR>(wParam)); return 0) } \
  ,
#define ON_WM_CLOSE()                                              \
  { WM_CLOSE, 0, 0, QB_MSGMAP_HANDLER(self->OnClose(); return 0) } \
  ,
#define ON_WM_PAINT()                                              \
  { WM_PAINT, 0, 0, QB_MSGMAP_HANDLER(self->OnPaint(); return 0) } \
  ,
#define ON_WM_SYSCOMMAND()                                                                 \
  {                                                                                        \
    WM_SYSCOMMAND, 0, 0,                                                                   \
        QB_MSGMAP_HANDLER(self->OnSysCommand(static_cast<UINT>(wParam), lParam); return 0) \
  }                                                                                        \
  ,
#define ON_WM_QUERYDRAGICON() \
  {WM_QUERYDRAGICON, 0, 0,    \
   QB_MSGMAP_HANDLER(return reinterpret_cast<LRESULT>(self->OnQueryDragIcon()))},
