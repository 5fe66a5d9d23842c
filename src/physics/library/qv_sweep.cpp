// Sweeps and the separating functions of the time of impact.
#include "physics/library/qv_sweep.h"

namespace {

// q, or -q when q lies on the far side of q0 (so the blend takes the short
// way round).
qvVec nearSide(qvVec q, qvVec q0) { return qvVec_X(qvVec_Dot4(q, q0)) > 0.0f ? q : qvVec_Neg(q); }

qvVec normalize4(qvVec q) { return qvVec_Mul(q, qvVec_RsqrtNewton(qvVec_Dot4(q, q))); }

// Taking the near side also keeps the sum away from zero length: for beta from 0 to 1 it is never
// shorter than about 0.707. Without it, blending q0 with -q0 at 0.5 would give zero, which cannot
// be normalised.
qvVec blendRotation(qvVec q0, qvVec q, float beta) {
  return normalize4(qvVec_Add(q0, qvVec_Scale(qvVec_Sub(nearSide(q, q0), q0), beta)));
}

// Entries fill from the front, so the first unused one ends the count, giving 0 to 4 points.
int32_t countCached(const qvSimplexCache& cache) {
  int32_t n = 0;
  while (n < 4 && cache.indexA[n] != QV_CACHE_UNUSED) ++n;
  return n;
}

// Distinct values among the first three entries; writes the first two.
int32_t distinctOfThree(const uint8_t* index, int32_t* first, int32_t* second) {
  *first = index[0];
  *second = -1;
  // An index is never negative, so the -1 in second matches nothing. {5, 5, 7} gives 2 with 5 and
  // 7; {1, 2, 3} gives 3 but writes only 1 and 2.
  int32_t n = 1;
  for (int32_t i = 1; i < 3; ++i) {
    const int32_t v = index[i];
    if (v == *first || v == *second) continue;
    if (n == 1) *second = v;
    ++n;
  }
  return n;
}

// Stores the witness point and the normal in A's frame, so that the plane travels and turns with A
// as t changes.
void makeFaceOfA(qvSeparationFunction* f, const qvTransform& xfA, qvVec pA, qvVec n, bool normalize) {
  f->type = QV_SEPARATION_FACE_OF_A;
  f->localPoint = qvTransform_ApplyInverse(xfA, pA);
  const qvVec axis = qvQuat_RotateInverse(xfA.q, n);
  f->axis = normalize ? qvVec_Normalize3(axis) : axis;
}

void makeFaceOfB(qvSeparationFunction* f, const qvTransform& xfB, qvVec pB, qvVec n, bool normalize) {
  f->type = QV_SEPARATION_FACE_OF_B;
  f->localPoint = qvTransform_ApplyInverse(xfB, pB);
  // The distance normal points from A to B; negated, it points out of B towards A, which is what
  // the face-of-B cases measure along.
  const qvVec axis = qvQuat_RotateInverse(xfB.q, qvVec_Neg(n));
  f->axis = normalize ? qvVec_Normalize3(axis) : axis;
}

struct Poses {
  qvTransform a;
  qvTransform b;
};

Poses posesAt(const qvSeparationFunction* f, float t) {
  return {qvSweep_GetTransform(f->sweepA, t), qvSweep_GetTransform(f->sweepB, t)};
}

// The unit cross product of the two world edges, or false when it is too
// short or points against the reference axis.
bool edgeNormal(const qvSeparationFunction* f, const Poses& x, qvVec* m) {
  // The edges are turned by the poses at the queried time, so the axis follows both bodies instead
  // of staying as it was at t1.
  const qvVec c = qvVec_Cross(qvQuat_Rotate(x.a.q, f->edgeA), qvQuat_Rotate(x.b.q, f->edgeB));
  const float lengthSq = qvVec_LengthSq3f(c);
  // Written as negated comparisons so that a NaN is rejected too.
  if (!(qvVec_Dot3f(c, f->axis) > 0.0f) || !(lengthSq > QV_TINY)) return false;
  *m = qvVec_Normalize3(c);
  return true;
}

// The proxy's vertices are local, so the direction is turned into its frame. Translation is left
// out because it does not change which vertex lies furthest.
int32_t support(const qvDistanceProxy* proxy, qvVec q, qvVec worldDirection) {
  return qvDistanceProxy_GetSupport(proxy, qvQuat_RotateInverse(q, worldDirection));
}

}  // namespace

qvTransform qvSweep_GetTransform(const qvSweep& s, float beta) {
  qvTransform xf;
  xf.q = blendRotation(s.q0, s.q, beta);
  const qvVec center = qvVec_Add(s.c0, qvVec_Scale(qvVec_Sub(s.c, s.c0), beta));
  // The centre of mass moves in a straight line, so the body's origin, found back from it, may
  // follow a curve when localCenter is not zero.
  xf.p = qvVec_Sub(center, qvQuat_Rotate(xf.q, s.localCenter));
  return xf;
}

void qvSweep_Advance(qvSweep* s, float alpha) {
  const float alpha0 = qvVec_X(s->alpha0);
  // The second test keeps the divisor below away from zero.
  if (!(alpha0 < alpha) || !(1.0f - alpha0 > QV_EPSILON)) return;
  // Converts a fraction of the whole step into one of the part that remains: from alpha0 0.5 to
  // alpha 0.75 is beta 0.5. The end pose is left alone, so the sweep still finishes in the same
  // place.
  const float beta = (alpha - alpha0) / (1.0f - alpha0);
  s->c0 = qvVec_Add(s->c0, qvVec_Scale(qvVec_Sub(s->c, s->c0), beta));
  s->q0 = blendRotation(s->q0, s->q, beta);
  s->alpha0 = qvVec_Splat(alpha);
}

void qvSeparationFunction_Initialize(qvSeparationFunction* f, const qvDistanceOutput& d,
                                     const qvDistanceProxy* proxyA, const qvSweep& sweepA,
                                     const qvDistanceProxy* proxyB, const qvSweep& sweepB, bool allowEdges,
                                     float t1) {
  // The proxies are kept by pointer and must outlive the function; the sweeps are copied.
  f->proxyA = proxyA;
  f->proxyB = proxyB;
  f->sweepA = sweepA;
  f->sweepB = sweepB;
  const qvTransform xfA = qvSweep_GetTransform(sweepA, t1);
  const qvTransform xfB = qvSweep_GetTransform(sweepB, t1);
  const qvSimplexCache& cache = d.cache;
  switch (countCached(cache)) {
    case 1:
      f->type = QV_SEPARATION_POINTS;
      // This axis stays fixed in the world, whereas the face axes turn with their shape.
      f->axis = d.normal;
      return;
    case 2:
      // Two different vertices on B mean that an edge of B is involved, so the direction is tied
      // to B, even if A also has two. Otherwise the edge is A's.
      if (cache.indexB[0] != cache.indexB[1])
        makeFaceOfB(f, xfB, d.pointB, d.normal, false);
      else
        makeFaceOfA(f, xfA, d.pointA, d.normal, false);
      return;
    case 3: {
      int32_t a0, a1, b0, b1;
      const int32_t a = distinctOfThree(cache.indexA, &a0, &a1);
      const int32_t b = distinctOfThree(cache.indexB, &b0, &b1);
      // Two vertices on each side mean an edge of one shape against an edge of the other, so
      // neither shape owns the normal.
      if (a == 2 && b == 2 && allowEdges) {
        const qvVec edgeA = qvVec_Sub(proxyA->vertices[a1], proxyA->vertices[a0]);
        qvVec edgeB = qvVec_Sub(proxyB->vertices[b1], proxyB->vertices[b0]);
        const qvVec c = qvVec_Cross(qvQuat_Rotate(xfA.q, edgeA), qvQuat_Rotate(xfB.q, edgeB));
        if (qvVec_LengthSq3f(c) > QV_TINY) {
          // Flipping one edge flips the cross product. It then agrees with the normal at t1, and
          // edgeNormal can later tell by its sign that the pair has turned over.
          if (qvVec_Dot3f(c, d.normal) < 0.0f) edgeB = qvVec_Neg(edgeB);
          f->type = QV_SEPARATION_EDGE_PAIR;
          f->edgeA = edgeA;
          f->edgeB = edgeB;
          f->axis = d.normal;
          return;
        }
        makeFaceOfA(f, xfA, d.pointA, d.normal, true);
        return;
      }
      // The side with more distinct vertices supplies the face: one vertex of A against three of B
      // picks B. A tie goes to A, including two against two when edges are not allowed.
      if (a < b)
        makeFaceOfB(f, xfB, d.pointB, d.normal, true);
      else
        makeFaceOfA(f, xfA, d.pointA, d.normal, true);
      return;
    }
    // Type and axis stay unset in a fresh struct here. qvTimeOfImpact stops on a four-point cache
    // before it calls this.
    default:
      return;
  }
}

// Searches for the deepest vertices anew at time t, unlike qvSeparationFunction_Evaluate, which
// keeps the pair it is given.
bool qvSeparationFunction_FindMinSeparation(const qvSeparationFunction* f, float* separation, int32_t* indexA,
                                            int32_t* indexB, float t) {
  const Poses x = posesAt(f, t);
  const qvVec* vA = f->proxyA->vertices;
  const qvVec* vB = f->proxyB->vertices;
  switch (f->type) {
    case QV_SEPARATION_POINTS: {
      *indexA = support(f->proxyA, x.a.q, f->axis);
      *indexB = support(f->proxyB, x.b.q, qvVec_Neg(f->axis));
      // Runs from A's furthest vertex to B's nearest one along the axis. At 2 and 5 the separation
      // is 3; at 2 and 1.5 it is -0.5, an overlap along this axis.
      const qvVec gap = qvVec_Sub(qvTransform_Apply(x.b, vB[*indexB]), qvTransform_Apply(x.a, vA[*indexA]));
      *separation = qvVec_Dot3f(gap, f->axis);
      return true;
    }
    case QV_SEPARATION_FACE_OF_A: {
      const qvVec normal = qvQuat_Rotate(x.a.q, f->axis);
      const qvVec point = qvTransform_Apply(x.a, f->localPoint);
      *indexA = -1;
      *indexB = support(f->proxyB, x.b.q, qvVec_Neg(normal));
      *separation = qvVec_Dot3f(qvVec_Sub(qvTransform_Apply(x.b, vB[*indexB]), point), normal);
      return true;
    }
    case QV_SEPARATION_FACE_OF_B: {
      // The gap below runs from B to A to match the negated axis, so positive still means apart.
      const qvVec normal = qvQuat_Rotate(x.b.q, f->axis);
      const qvVec point = qvTransform_Apply(x.b, f->localPoint);
      *indexB = -1;
      *indexA = support(f->proxyA, x.a.q, qvVec_Neg(normal));
      *separation = qvVec_Dot3f(qvVec_Sub(qvTransform_Apply(x.a, vA[*indexA]), point), normal);
      return true;
    }
    case QV_SEPARATION_EDGE_PAIR: {
      qvVec m;
      // The search covers every vertex, not just the ends of the two edges, so a deeper corner
      // elsewhere is found as well.
      if (edgeNormal(f, x, &m)) {
        *indexA = support(f->proxyA, x.a.q, m);
        *indexB = support(f->proxyB, x.b.q, qvVec_Neg(m));
        const qvVec gap = qvVec_Sub(qvTransform_Apply(x.b, vB[*indexB]), qvTransform_Apply(x.a, vA[*indexA]));
        *separation = qvVec_Dot3f(gap, m);
        return true;
      }
      break;
    }
    default:
      break;
  }
  *indexA = *indexB = -1;
  *separation = 0.0f;
  return false;
}

// Holding the vertices fixed gives the root finder one continuous function of t. The indices must
// come from qvSeparationFunction_FindMinSeparation on the same function; the -1 of a face side is
// not read.
bool qvSeparationFunction_Evaluate(const qvSeparationFunction* f, float* separation, int32_t indexA, int32_t indexB,
                                   float t) {
  const Poses x = posesAt(f, t);
  const qvVec* vA = f->proxyA->vertices;
  const qvVec* vB = f->proxyB->vertices;
  switch (f->type) {
    case QV_SEPARATION_POINTS: {
      const qvVec gap = qvVec_Sub(qvTransform_Apply(x.b, vB[indexB]), qvTransform_Apply(x.a, vA[indexA]));
      *separation = qvVec_Dot3f(gap, f->axis);
      return true;
    }
    case QV_SEPARATION_FACE_OF_A: {
      const qvVec normal = qvQuat_Rotate(x.a.q, f->axis);
      const qvVec point = qvTransform_Apply(x.a, f->localPoint);
      *separation = qvVec_Dot3f(qvVec_Sub(qvTransform_Apply(x.b, vB[indexB]), point), normal);
      return true;
    }
    case QV_SEPARATION_FACE_OF_B: {
      const qvVec normal = qvQuat_Rotate(x.b.q, f->axis);
      const qvVec point = qvTransform_Apply(x.b, f->localPoint);
      *separation = qvVec_Dot3f(qvVec_Sub(qvTransform_Apply(x.a, vA[indexA]), point), normal);
      return true;
    }
    case QV_SEPARATION_EDGE_PAIR: {
      qvVec m;
      if (!edgeNormal(f, x, &m)) break;
      const qvVec gap = qvVec_Sub(qvTransform_Apply(x.b, vB[indexB]), qvTransform_Apply(x.a, vA[indexA]));
      *separation = qvVec_Dot3f(gap, m);
      return true;
    }
    default:
      break;
  }
  *separation = 0.0f;
  return false;
}
