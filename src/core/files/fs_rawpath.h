// Paths of the loose files the installation keeps beside its zones, outside
// the search paths: the videos under raw/video and raw/<language>/video.
#pragma once

#include <cstdint>

enum FsRawPathKind : int32_t {
  FS_RAW_PATH_VIDEO = 2,           // raw/video/ under the installation
  FS_RAW_PATH_LANGUAGE_VIDEO = 3,  // raw/<language folder>/video/ under it
};

// Writes the installation folder ("fs_basepath"), a "/", the kind's prefix
// (with "/" between folders, as this platform opens and prints paths), name
// and extension into buffer (size bytes, always terminated).
// False, with an empty buffer, for an unknown kind or a path that does not
// fit: a cut path would name another file.
bool FS_BuildRawPath(char* buffer, int32_t size, int32_t kind, const char* name, const char* extension);
