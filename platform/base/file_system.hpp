#pragma once
// Questions about the file system that more than one layer asks.
#include <string>
#include <string_view>

namespace platform {

// Whether a regular file of that name exists, symbolic links followed. A folder, a pipe or a
// device of that name does not count: none of them is a file anybody here could read to its end.
bool FileExists(const std::string& AFileName);

// Makes AFileName hold ABytes so that, whatever fails (a full disk, a crash, a power cut), the
// file holds either its old content or the new one, never a part or nothing: a temporary file
// beside it is written, flushed to disk and renamed over it. A file that exists keeps its
// permissions (and its owner, where that may be set) and must be writable, as for a write in
// place; through a symbolic link its target is replaced and the link stays. Returns 0, or the
// errno of the step that failed; the old file is then as it was and no temporary file is left.
int ReplaceFile(const std::string& AFileName, std::string_view ABytes);

} // namespace platform
