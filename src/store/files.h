#pragma once

#include "store/result.h"
#include "text/text.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tallyra {

class ListLock;

// The process's current directory as GBK text, without a trailing slash; "." when its
// name cannot be written as text and read back to the same bytes.
Text CurrentDirectory();

// A file name built as GBK text -> the platform's native path (UTF-8 here).
std::string NativePath(const Text &gbkFileName);

// True when something exists under that name (a file, a directory, a FIFO, ...).
bool FileExists(const Text &gbkFileName);

// The whole file; nullopt when it is missing, cannot be read or is no regular file
// (a FIFO, device or directory is never opened for a blocking read). For a file whose
// in-place rewrite was cut short (or failed), the bytes of that rewrite, from its redo
// copy: a read never sees a torn file, and never writes anything.
std::optional<Bytes> ReadWholeFile(const Text &gbkFileName);
std::optional<Bytes> ReadWholeNativeFile(const std::string &path);

// Replaces the file's content so that a failed or killed write leaves either the old or
// the new bytes, never a mix. A file that the user cannot both read and write, or that
// is no regular file, is left alone (false). A symbolic link stays a link and its target
// gets the bytes; a hard-linked file keeps its links; mode and owner are kept. A file
// that keeps its links or owner is rewritten in place, after a copy of the new bytes is
// put beside it; before anything else, the writer finishes a rewrite that was cut short
// from the copy that belongs to the file, and removes temporary files a dead writer left.
// A file that several programs write (a watch list, the settings file) is written holding
// its save lock (ListLock::Part::Save), which is then given here. A failure says why.
Result WriteFileAtomically(const Text &gbkFileName, const Bytes &bytes, const ListLock &saveLock);
Result WriteNativeFileAtomically(
    const std::string &path, const Bytes &bytes, const ListLock &saveLock);
// The same for a file that one program writes at a time (a report, a unit file): no lock,
// so no lock file ever appears beside it.
Result WriteFileAtomically(const Text &gbkFileName, const Bytes &bytes);
Result WriteNativeFileAtomically(const std::string &path, const Bytes &bytes);

// Tests cut an in-place rewrite short through this: called with the file's descriptor
// once the copy of the new bytes is in place, before the file is touched; false makes
// the rewrite fail there. Empty: no hook.
void SetInPlaceRewriteHookForTests(std::function<bool(int fd)> hook);

// Writes all of `bytes` at the descriptor's position, going on after interruptions; false
// on an error (errno says which).
bool WriteAll(int fd, std::string_view bytes);

} // namespace tallyra
