// Stand-in of the models' own collision: a model made by the test controls
// is a box in model space; any other model has no collision. The box models
// are model records of their own, whose contents word the model queries
// read.
#include <atomic>
#include <cmath>
#include <stdexcept>
#include <utility>

#include "anim/anim_public.h"
#include "anim/anim_standin.h"
#include "anim/xmodel_fields.h"
#include "collision/cm_public.h"

namespace {

struct BoxModel {
  XModel model;  // first: the model pointer is the box's
  float mins[3];
  float maxs[3];
  uint32_t contents;
};
BoxModel g_boxModels[XMODEL_STANDIN_MAX_BOX_MODELS];
int g_boxModelCount;
std::atomic<int32_t> g_traceCount;

constexpr const char* BOX_MODEL_NAME = "standin_box";

const BoxModel* boxOf(const XModel* model) {
  const auto* p = reinterpret_cast<const BoxModel*>(model);
  if (p < g_boxModels || p >= g_boxModels + g_boxModelCount) return nullptr;
  return p;
}

}  // namespace

int32_t XModel_TraceCollision(const XModel* model, TraceResult* result, const float* start, const float* end,
                              uint32_t contentsMask) {
  g_traceCount.fetch_add(1, std::memory_order_relaxed);
  const BoxModel* box = boxOf(model);
  if (!box || !(box->contents & contentsMask)) return -1;
  // Slabs: the latest entry and the earliest exit over the three axes.
  float enter = -INFINITY, leave = INFINITY;
  int enterAxis = -1;
  float enterSign = 0.0f;
  for (int i = 0; i < 3; ++i) {
    const float d = end[i] - start[i];
    if (d == 0.0f) {
      if (start[i] < box->mins[i] || start[i] > box->maxs[i]) return -1;
      continue;
    }
    float t0 = (box->mins[i] - start[i]) / d, t1 = (box->maxs[i] - start[i]) / d;
    float sign = -1.0f;  // entering through the minimum face
    if (t0 > t1) {
      std::swap(t0, t1);
      sign = 1.0f;
    }
    if (t0 > enter) {
      enter = t0;
      enterAxis = i;
      enterSign = sign;
    }
    leave = std::fmin(leave, t1);
  }
  if (enter > leave || leave < 0.0f || enter > 1.0f) return -1;
  const float fraction = std::fmax(enter, 0.0f);
  if (!(fraction < result->fraction)) return -1;
  result->fraction = fraction;
  result->normal[0] = result->normal[1] = result->normal[2] = 0.0f;
  if (enter < 0.0f || enterAxis < 0) {
    result->startSolid = 1;
    result->normal[2] = 1.0f;
  } else {
    result->normal[enterAxis] = enterSign;
  }
  result->contents = box->contents;
  return 0;
}

const XModel* XModel_StandInCreateBoxModel(const float* mins, const float* maxs, uint32_t contents) {
  if (g_boxModelCount >= XMODEL_STANDIN_MAX_BOX_MODELS) throw std::length_error("too many stand-in box models");
  BoxModel& box = g_boxModels[g_boxModelCount++];
  box.model = XModel{};
  box.model.name = BOX_MODEL_NAME;
  XModelWriteField(&box.model, XMODEL_CONTENTS_OFFSET, contents);
  for (int i = 0; i < 3; ++i) {
    box.mins[i] = mins[i];
    box.maxs[i] = maxs[i];
  }
  box.contents = contents;
  return &box.model;
}

int32_t XModel_StandInGetTraceCount() { return g_traceCount.load(std::memory_order_relaxed); }

void XModel_StandInResetCollision() {
  g_boxModelCount = 0;
  g_traceCount.store(0, std::memory_order_relaxed);
}

// ---- pose bounds ----------------------------------------------------------------

void DObjGetPoseBounds(const DObj*, float* outBounds) {
  for (int i = 0; i < 6; ++i) outBounds[i] = 0.0f;
}
