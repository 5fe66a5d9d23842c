// Members that name assets instead of referring to them: once loaded, a
// member holding an effect's name, or an 8-byte cell holding a sound's
// name, is replaced by the header of the asset of that name, found with the
// type's default allowed (so a name no zone provides becomes the default
// asset). Called by the generated record loaders on the database thread.
#pragma once

// A text member naming an "fx" asset: null stays null; otherwise the text
// is loaded and the member becomes the effect's header.
void Load_FxEffectDefByName(void* member);
// The cell of a sound-name member: null stays null (answers null); the
// follow marker places the 8-byte cell at the next 8-aligned position and
// loads its text; any other value names a cell stored earlier (which must
// be one). Answers the cell's text; the member points at the cell.
const char* Load_SoundAliasName(void* member);
// A sound-name member (at any 4-aligned address): a non-null 8-byte member
// is replaced by the "sound" asset its loaded name cell names, the default
// asset standing in for a missing name.
void Load_SndAliasListByName(void* member);
