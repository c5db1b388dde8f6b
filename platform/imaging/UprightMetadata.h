#pragma once

#include <optional>
#include <vector>

#include "JpegSegments.h"
#include "PixelPlacement.h"

namespace imaging {

/// The orientation (tag 274) in IFD0 of the picture's first EXIF segment, read whether or
/// not the segment has an Exif sub-directory; nothing when there is no EXIF segment, no
/// such tag, or it cannot be read as an integer.
std::optional<int> ExifOrientationOf(const std::vector<JpegSegment>& segments);

/// Makes the header segments of a picture describe it once `placement` has put it upright,
/// changing nothing else of them: in EXIF the orientation becomes 1 (in IFD0, and in IFD1
/// where it has one) and, when the sides swap, the Exif sub-directory's pixel width and
/// height swap; the EXIF thumbnail is placed the same way (without loss where its size
/// allows, else decoded and encoded again at quality 99) or, where that cannot be done,
/// removed with IFD1; an XMP tiff:Orientation becomes 1; a JFIF density swaps with the
/// sides.
void MakeMetadataUpright(std::vector<JpegSegment>* segments, const PixelPlacement& placement);

}  // namespace imaging
