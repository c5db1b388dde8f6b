#pragma once

/// Marks the time while a Qt event or a message from Qt is being handled. A window destroyed
/// meanwhile keeps its widget until control is back in an event loop, since Qt may still
/// use the widget after the handler returns.
class CDispatchScope {
public:
  CDispatchScope() { ++s_depth; }
  ~CDispatchScope() { --s_depth; }
  CDispatchScope(const CDispatchScope&) = delete;
  CDispatchScope& operator=(const CDispatchScope&) = delete;

  static bool Active() { return s_depth > 0; }

private:
  static inline int s_depth = 0;
};
