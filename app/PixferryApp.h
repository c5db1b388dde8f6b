#pragma once

#include "ui/WinApp.h"

#include <string>

class CInstanceChannel;

/// The program: runs the main dialog modally and ends when it closes.
class CPixferryApp : public CWinApp {
public:
  /// What the dialog starts with: the camera or card to select ("" for none) and the first
  /// start's channel for later starts (may be null). Called before AfxWinMain.
  void SetStart(std::string location, CInstanceChannel* channel);
  BOOL InitInstance() override;

private:
  std::string m_location;
  CInstanceChannel* m_channel = nullptr;
};
