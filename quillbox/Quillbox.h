#pragma once

// The one public header of Quillbox: it declares every exported class.
#include "QbDir.h"
#include "QbDirList.h"
#include "QbFile.h"
#include "QbFilename.h"
#include "QbCmdLine.h"
#include "QbDate.h"
#include "QbOsInfo.h"
