#pragma once

// The one public header of Quillbox: it declares every exported class.
#include "QbDir.h"
#include "QbFile.h"
#include "QbFilename.h"
#include "QbExifFile.h"
