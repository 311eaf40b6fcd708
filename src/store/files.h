#pragma once

#include "web/text.h"

#include <optional>
#include <string>

namespace tallyra {

// The process's current directory as GBK text, without a trailing slash; "." when its
// name cannot be written as text and read back to the same bytes.
Text CurrentDirectory();

// A file name built as GBK text -> the platform's native path (UTF-8 here).
std::string NativePath(const Text &gbkFileName);

// True when something exists under that name (a file, a directory, ...).
bool FileExists(const Text &gbkFileName);

// The whole file; nullopt when it is missing or cannot be read.
std::optional<Bytes> ReadWholeFile(const Text &gbkFileName);

// Writes a temporary file beside the target and renames it over the target, so a
// failed or interrupted write leaves the old content whole. False on failure.
bool WriteFileAtomically(const Text &gbkFileName, const Bytes &bytes);

} // namespace tallyra
