// What the renderer's animated-model descriptions read of a DObj's
// surfaces (RDObjSurfaceHooks, renderer/front/r_xmodel_surfs.h): per
// attached model and level of detail, its surfaces with their vertices,
// blend data, part bits, bone lists and materials, and the DObj's hidden
// bones.
//
// The surface tables of every loaded model are made once at the world's
// load (the only time the renderer takes new materials into its sorted
// order), so the frame's jobs only read fixed tables from any thread. A
// model loaded after that (one a test builds in memory) describes no
// surface: its scene entity is drawn with nothing.
#pragma once

#include <cstdint>

struct XModel;

// Installs the hooks (DObjInit runs it).
void DObjSurfaces_InstallRendererHooks();
// Describes the surfaces of every model the database holds (the world's
// load, after its static models); forgets the last world's first.
void DObjSurfaces_PrepareModels();
// The same for the models given (duplicates allowed).
void DObjSurfaces_PrepareModelList(const XModel* const* models, int32_t count);
void DObjSurfaces_Clear();
// Models and surfaces described (tests and diagnostics).
int32_t DObjSurfaces_ModelCount();
// The described surfaces of the model's level, or -1 when it is not known.
int32_t DObjSurfaces_SurfaceCount(const XModel* model, int32_t lod);
