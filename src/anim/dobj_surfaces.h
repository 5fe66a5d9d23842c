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
struct XSurface;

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
// The eight part words of a surface record: bit b (most significant bit of
// word 0 first) names the model's bone b as one the surface is drawn with.
void XSurfaceGetPartBits(const XSurface* surface, uint32_t* outBits);
// The surface's parts, the model's bones its part words name in bone order
// (bones past the model's count are not parts): how many, and the bone of
// part `part` (-1 when there is no such part).
int32_t XSurfacePartCount(const XModel* model, const XSurface* surface);
int32_t XSurfacePartBone(const XModel* model, const XSurface* surface, int32_t part);
