// What the renderer's frame start asks of the backend before anything of the
// frame is drawn: a material sort when materials changed since the last
// one and the database has finished its loads (not while start-up blocks
// it).
#pragma once

// Materials changed (R_InvalidateMaterialSort, from the database's pools)
// and whether a sort is pending.
bool R_MaterialSortPending();
// Start-up holds the sort back until its materials are all in.
void R_SetMaterialSortStartupBlock(bool blocked);
// The frame start's test: sorts once when a change is pending, the
// database is ready and start-up does not block it; true when it sorted.
// Then the world surfaces' preparation runs when one is pending and a
// world is loaded.
bool R_CheckMaterialSortAtFrameStart();
