// Writing a whole file so that an interrupted or failed write never leaves a
// splice of the old and the new file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bitmap/report.h"

// Writes bytes as the file at path. They go to a new temporary file beside it,
// ".<name>.<pid>.<n>.tmp" (n counts up past names already taken), which is
// renamed over path only once it is written and closed without error: the old
// file stays whole until then. Through a link (or a chain of links) the
// temporary file lies beside the file the link leads to, and the link stays a
// link. A file with the old one's permissions replaces it.
//
// Written in place instead, as a plain open and write: a device, a folder or
// anything else that is not a regular file in path's place, a file that may
// not be written (so that the open fails as it would), and an existing file
// whose folder takes no new file (or that cannot be renamed over). A write in
// place that fails removes the regular file it left cut short.
//
// On failure gives false and sets report's failure: the line "Couldn't create
// <path>!" (nothing could be created or renamed into place) or "Couldn't write
// <path>!" (a write or the close failed), and as its hint the same words with
// the system's reason, "Couldn't create <path>: <reason>". A temporary file is
// always removed.
bool writeFileSafely(const std::string& path, const std::vector<std::uint8_t>& bytes,
                     FileReport& report);
