#include "PixferryApp.h"

// The one application object.
CPixferryApp theApp;

int main(int argc, char** argv) { return AfxWinMain(argc, argv); }
