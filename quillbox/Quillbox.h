#pragma once

// The one public header of Quillbox: it declares every exported class.
#include "QbAppSettings.h"
#include "QbDialogs.h"
#include "QbDir.h"
#include "QbFile.h"
#include "QbFilename.h"
#include "QbRegistry.h"
