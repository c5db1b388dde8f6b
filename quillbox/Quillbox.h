#pragma once

// The one public header of Quillbox: it declares every exported class.
#include "QbAppSettings.h"
#include "QbCmdLine.h"
#include "QbDate.h"
#include "QbDialogs.h"
#include "QbDir.h"
#include "QbDirList.h"
#include "QbExifFile.h"
#include "QbFile.h"
#include "QbFilename.h"
#include "QbList.h"
#include "QbMatrix.h"
#include "QbOsInfo.h"
#include "QbRegistry.h"
#include "QbString.h"
#include "QbTree.h"
