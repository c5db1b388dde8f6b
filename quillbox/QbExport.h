#pragma once

/// Marks a class or function as part of Quillbox's exported interface. Everything else in
/// the library is hidden, so only the published classes are visible to programs.
#if defined(QUILLBOX_BUILDING)
#define QB_API __attribute__((visibility("default")))
#else
#define QB_API
#endif

/// Size of every path buffer that crosses the library boundary, terminator included.
#define QB_MAX_PATH 260
