#include "InstanceChannel.h"
#include "PixferryApp.h"
#include "StartArguments.h"

#include <cstdio>

// The window's program, which `pixferry` starts in its place (see main.cpp): the one
// application object.
CPixferryApp theApp;

int main(int argc, char** argv) {
  // The arguments are read before anything touches the window system: a start that only
  // hands its location to the window already running needs no display and ends at once.
  const StartArguments start = StartArguments::Read(argc, argv);
  CInstanceChannel channel(CInstanceChannel::DefaultFolder());
  switch (channel.Claim(start.location)) {
    case CInstanceChannel::Role::kHandedOver:
      return 0;
    case CInstanceChannel::Role::kNoAnswer:
      std::fprintf(stderr, "pixferry: Pixferry is running already but does not answer.\n");
      return 1;
    case CInstanceChannel::Role::kFirst:
    case CInstanceChannel::Role::kAlone:
      break;
  }
  theApp.SetStart(start.location, channel.ListeningSocket() >= 0 ? &channel : nullptr);
  return AfxWinMain(argc, argv);
}
