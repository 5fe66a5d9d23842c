// Script files into fast files.
#include "scrasm_zone.h"

// Turns script text into one fast file: the assembler's files join a zone, which is then
// serialized; each passes its inflated metadata, not the compressed copy.
void ScrAsm_AddToZone(FFZone& zone, const std::vector<ScrAsmScriptFile>& files) {
  for (const ScrAsmScriptFile& f : files)
    zone.addScriptFile(f.name, std::string(f.metadata.begin(), f.metadata.end()), f.code);
}

bool ScrAsm_WriteZone(const std::string& source, const std::string& zoneName, const FFWriteOptions& options,
                      std::vector<uint8_t>* out, std::string* error) {
  std::vector<ScrAsmScriptFile> files;
  if (!ScrAsm_AssembleFiles(source, &files, error)) return false;
  FFZone zone(zoneName);
  ScrAsm_AddToZone(zone, files);
  // The assignment happens only after write returns, so an FFWriteError leaves *out unchanged;
  // other exceptions reach the caller.
  try {
    *out = zone.write(options);
  } catch (const FFWriteError& e) {
    if (error) *error = e.what();
    return false;
  }
  return true;
}
