// The loose files' paths under the installation folder.
#include "core/files/fs_rawpath.h"

#include <cstdio>

#include "core/dvars/dvar.h"
#include "core/text/localize.h"

// Builds the path in one bounded print; a missing fs_basepath falls back to ".", and a null name
// or extension adds nothing.
bool FS_BuildRawPath(char* buffer, int32_t size, int32_t kind, const char* name, const char* extension) {
  if (!buffer || size <= 0) return false;
  buffer[0] = '\0';
  const dvar* base = Dvar_FindVar("fs_basepath");
  const char* folder = base && base->current.string ? base->current.string : ".";
  // Stays -1 when neither branch matches the kind, so the check below rejects it.
  int written = -1;
  if (kind == FS_RAW_PATH_VIDEO) {
    written = std::snprintf(buffer, static_cast<size_t>(size), "%s/raw/video/%s%s", folder, name ? name : "",
                            extension ? extension : "");
  } else if (kind == FS_RAW_PATH_LANGUAGE_VIDEO) {
    written = std::snprintf(buffer, static_cast<size_t>(size), "%s/raw/%s/video/%s%s", folder,
                            Loc_GetLanguageFullName(), name ? name : "", extension ? extension : "");
  }
  // snprintf returns the full length without the terminator: a 16-character path in 16 bytes gives
  // written == size and has lost its last character.
  if (written < 0 || written >= size) {
    buffer[0] = '\0';
    return false;
  }
  return true;
}
