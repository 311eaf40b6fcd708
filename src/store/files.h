#pragma once

#include "store/result.h"
#include "text/text.h"

#include <optional>
#include <string>
#include <string_view>

namespace tallyra {

// The process's current directory as GBK text, without a trailing slash; "." when its
// name cannot be written as text and read back to the same bytes.
Text CurrentDirectory();

// A file name built as GBK text -> the platform's native path (UTF-8 here).
std::string NativePath(const Text &gbkFileName);

// True when something exists under that name (a file, a directory, a FIFO, ...).
bool FileExists(const Text &gbkFileName);

// The whole file; nullopt when it is missing, cannot be read or is no regular file
// (a FIFO, device or directory is never opened for a blocking read). A hard-linked
// file whose in-place rewrite was cut short is first completed.
std::optional<Bytes> ReadWholeFile(const Text &gbkFileName);
std::optional<Bytes> ReadWholeNativeFile(const std::string &path);

// Replaces the file's content so that a failed or killed write leaves either the old or
// the new bytes, never a mix. A file that the user cannot both read and write, or that
// is no regular file, is left alone (false). A symbolic link stays a link and its target
// gets the bytes; a hard-linked file keeps its links; mode and owner are kept. Temporary
// files beside the target that a dead writer left behind are removed. A failure says why.
Result WriteFileAtomically(const Text &gbkFileName, const Bytes &bytes);
Result WriteNativeFileAtomically(const std::string &path, const Bytes &bytes);

// Writes all of `bytes` at the descriptor's position, going on after interruptions; false
// on an error (errno says which).
bool WriteAll(int fd, std::string_view bytes);

} // namespace tallyra
