// What the renderer reads of a DObj beyond its models and skeleton: the
// bone masks it copies out and back, the fade and head flags that make a
// scene entity need its own shader constants, and the material overrides
// it registers as used each frame. XModel_InstallRendererHooks hands the
// renderer these and the model queries it needs (DObjInit runs it).
#pragma once

#include <cstdint>

struct DObj;
struct XModel;

// The computed-bones mask and the second (posed) mask, eight words each;
// either pointer may be null.
void DObjGetBoneMasks(const DObj* obj, uint32_t* outComputed, uint32_t* outSecond);
void DObjSetBoneMasks(DObj* obj, const uint32_t* computed, const uint32_t* second);
// Bit (bone mod 32, most significant first) of word bone / 32 of the second
// mask; false for a bone outside the masks.
bool DObjIsBoneInSecondMask(const DObj* obj, int32_t bone);
// The fade-enable byte (not 0: the DObj needs a constants record) and the
// fade byte / 255, or the smallest normal float when that byte is 0.
uint8_t DObjGetFadeFlag(const DObj* obj);
float DObjGetFadeValue(const DObj* obj);
// Bit 3 of the flag byte: the DObj's constants carry its "j_head" rotation.
bool DObjHasHeadFlag(const DObj* obj);
// Tells the database that each override's material and its replacement
// are in use this frame.
void DObjRegisterMaterialOverrides(const DObj* obj);
// The DObj's current bounds (centre, half size) for the renderer's cull box.
void DObjGetRenderBounds(const DObj* obj, float* outBox);

// One corner of a triangle handed to XModelSurfaceTrianglesInBox's callback.
struct XModelTriangleVertex {
  float position[3];
  float normal[3];
};
// Return false to stop.
using XModelTriangleCallback = bool (*)(void* context, const XModelTriangleVertex* corners);
// Calls the callback with the three corners of every triangle of the
// surface's part (triangle list) whose bounds touch the box (model space);
// false as soon as the callback returns false, or when the part's tree
// could not be walked whole.
struct XSurface;
bool XModelSurfaceTrianglesInBox(const XSurface* surface, int32_t part, const float* boxMin, const float* boxMax,
                                 XModelTriangleCallback callback, void* context);

// Installs RSceneDObjHooks (renderer/front/r_scene_ent.h).
void XModel_InstallRendererHooks();
