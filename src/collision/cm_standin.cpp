// Recording stand-in for the parts of the collision map other modules read
// before their own loaders exist: the spline table and the sphere tree.
#include "collision/cm_public.h"
#include "collision/cm_standin.h"

namespace {

struct CmStandInState {
  CM_SplineTable splines;
  const void* sphereTree;
};
CmStandInState g_standIn;

}  // namespace

CM_SplineTable CM_GetSplineTable() { return g_standIn.splines; }

const void* CM_GetSphereTree() { return g_standIn.sphereTree; }

void CM_StandInSetSplineTable(uint16_t count, const void* splines) {
  g_standIn.splines.count = splines ? count : 0;
  g_standIn.splines.splines = splines;
}

void CM_StandInSetSphereTree(const void* tree) { g_standIn.sphereTree = tree; }

void CM_StandInReset() { g_standIn = CmStandInState{}; }
