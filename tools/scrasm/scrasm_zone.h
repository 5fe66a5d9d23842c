// Script files assembled by scrasm, written into fast files as the
// "scriptfile" assets the engine's linker reads (byte code, and the
// metadata stored zlib-compressed), through the fast-file writer.
#pragma once

#include <string>
#include <vector>

#include "ff_zone.h"
#include "scrasm.h"

// Adds every file as a "scriptfile" asset of its name.
void ScrAsm_AddToZone(FFZone& zone, const std::vector<ScrAsmScriptFile>& files);
// Assembles the source and writes one fast file of the zone holding its
// files. Returns false with the assembler's "line N: reason".
bool ScrAsm_WriteZone(const std::string& source, const std::string& zoneName, const FFWriteOptions& options,
                      std::vector<uint8_t>* out, std::string* error);
