// The static-model source of the renderer's surface lists
// (renderer/front/r_smodel_lists.h): level of detail, flags and the
// levels' surfaces of the world's placed models.
#pragma once

// Installs the source (DObjInit runs it).
void XModelStatic_InstallRendererSource();
// Forgets the described levels (the next world's load describes its own).
void XModelStatic_Clear();
