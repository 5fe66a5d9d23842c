// Image stream priorities: every frame what is known of the scene (model
// distances the renderer and the game report, forced materials and models,
// material links) becomes one priority per image part, a distance-like
// number: below 0.5 a part is urgent, below 1.0 wanted, 127 unasked. The
// work (the tabulation) runs as the worker command "stream tabulation" once
// per rendered frame.
//
// Reports are plain stores of minima from any thread: a lost update only
// delays a part by a frame.
#pragma once

#include <cstddef>

#include <atomic>
#include <cstdint>

// Copied into the worker command.
struct StreamTabulateRequest {
  uint32_t frameMsec;
  std::atomic<uint32_t>* lockFlag;  // cleared when the tabulation ends (or null)
  uint32_t reset;
  uint32_t noLowPriority;
};
// The worker queue's busy test reads the flag's pointer as the record's
// second 64-bit field.
static_assert(offsetof(StreamTabulateRequest, lockFlag) == 8);

inline constexpr int32_t STREAM_MAX_MATERIAL_LINKS = 128;
inline constexpr float STREAM_REPORT_DISTANCE_CAP = 500000.0f;
inline constexpr float STREAM_DISTANCE_OFFSET = 256.0f;
inline constexpr float STREAM_RESET_REACH = 3072.0f;
inline constexpr float STREAM_TEXEL_AT_REST = 508.0f;

// ---- reports (model and material numbers are pool indices) ----
void DB_StreamReportModelDistance(uint32_t model, float distance, float scale);
void DB_StreamForceMaterial(uint32_t material);
void DB_StreamForceModel(uint32_t model);
void DB_StreamUseModel(uint32_t model);
// Appends (ignored once 128 are stored this frame).
void DB_StreamLinkMaterial(uint32_t material, uint32_t linked);
void DB_StreamClearMaterialLinks();
int32_t DB_StreamGetMaterialLinkCount();
// The renderer's distance scale of the frame (1 at the start of a frame).
void DB_StreamSetDistanceScale(float scale);

// ---- tabulation ----
// Installs the worker command's body with the renderer (database start).
void DB_StreamInitTabulation();
// The renderer front end, once per frame: queues the worker command when
// the database loads nothing and the world is set up.
void DB_StreamBeginTabulation();
void DB_StreamTabulate(const StreamTabulateRequest* request);
// Tabulations run since the program started (worker command and inline).
uint32_t DB_StreamGetTabulationCount();
// (DB_StreamFinishTabulation is declared in database/db_public.h.)
bool DB_StreamIsTabulationPending();
void DB_StreamSetResetFlag(bool reset);
bool DB_StreamGetResetFlag();
void DB_StreamSetNoLowPriority();

// The steps of a tabulation, in its order.
void DB_StreamTabulateModelMaterials(bool reset);
void DB_StreamComputePartPriorities(const StreamTabulateRequest& request);
void DB_StreamCheckReselect();
void DB_StreamApplyMaterialLinks();
// Frame accumulators into the current distances; asks for an update.
void DB_StreamFoldFrameDistances();
// When fewer than 2 are pending, 2 more, and the database thread woken.
void DB_StreamRequestUpdate();
int32_t DB_StreamGetPendingUpdates();
void DB_StreamLowerPendingUpdates();
void DB_StreamClearPendingUpdates();

// ---- inline tabulations (a level start) ----
// Seeds first when the database thread asked for it on a reset, marks the
// player's weapon models and applies the links; the view-position factor is
// 1 instead of 2. Afterwards the frame distances are folded.
void DB_StreamTabulateNow();
// DB_StreamTabulateNow when the database loads nothing and the world is set
// up.
void DB_StreamTabulateIfReady();
// Under the stream lock, once the database loads nothing and the world is
// set up; then the urgent bytes still missing become the stream-sync total.
void DB_StreamSyncTabulate();
// Whether the renderer's world is set up: a level whose content has none is
// never set up, and DB_StreamSyncTabulate would wait for it for ever.
bool DB_StreamWorldIsSetUp();
// The game's level start, from each view position: the model's frame
// distance becomes the smaller of itself and (distance - model radius +
// 256) x scale, seen by the tabulation that follows at once.
void DB_StreamReportModelFrameDistance(uint32_t model, float distance, float scale);
// The game's level start, after its own entities' models from the same
// position: what the client's dynamic entities and the glass show, seen
// from origin, with (distance - radius + 256) x scale as minima. A model
// dynamic entity lowers its model's frame distance (the model's radius), a
// brush dynamic entity whose world brush model has surfaces that brush
// model's current distance (the brush model's radius), and every live
// glass piece of the running glass its definition's current distance (the
// piece's radius).
void DB_StreamReportDynEntDistances(const float* origin, float scale);

// ---- view positions ----
inline constexpr int32_t STREAM_VIEW_SLOTS = 3;
inline constexpr float STREAM_VIEW_RADIUS = 1024.0f;
inline constexpr float STREAM_DISTANCE_UNITS = 16384.0f;
// Slot 0 lasts (the level save keeps it); slots 1 and 2 are cleared after
// each tabulation.
void DB_StreamSetViewPosition(int32_t slot, const float* origin);
void DB_StreamClearViewPosition(int32_t slot);
bool DB_StreamGetViewPosition(int32_t slot, float* origin);
// The server, every frame: where the player is, the current weapon and the
// model the player holds (-1 / STREAM_MAX_MODELS for none).
void DB_StreamSetPlayerView(const float* origin, int32_t weapon, uint32_t heldModel);
void DB_StreamClearPlayerView();
// The player's slot as last set; false while it is clear. Any pointer may
// be null.
bool DB_StreamGetPlayerView(float* origin, int32_t* weapon, uint32_t* heldModel);
void DB_StreamMarkPlayerWeaponModels();
void DB_StreamTabulateViewPositions(bool reset);

// ---- world brush models and glass ----
inline constexpr uint32_t STREAM_MAX_BRUSH_MODELS = 2048;
inline constexpr uint32_t STREAM_MAX_GLASS = 256;
inline constexpr float STREAM_GLASS_SHATTERED_DIVISOR = 48.0f;
// Current distances (minima of the renderer and the server) and the scene
// passes' accumulators, folded at frame end.
void DB_StreamReportBrushModelDistance(uint32_t brush, float distance);
void DB_StreamAccumulateBrushModelDistance(uint32_t brush, float distance);
float DB_StreamGetBrushModelDistance(uint32_t brush);
void DB_StreamReportGlassDistance(uint32_t glass, float distance);
// The glass drawing writes its accumulators and then marks that it did.
void DB_StreamAccumulateGlassDistance(uint32_t glass, float distance);
void DB_StreamMarkGlassAccumulated();
float DB_StreamGetGlassDistance(uint32_t glass);
// A glass definition's distance and accumulator back at rest (a zone
// change rebuilt the requirements).
void DB_StreamResetGlassDistance(uint32_t glass);
void DB_StreamTabulateBrushModels();
void DB_StreamTabulateGlass();
void DB_StreamSeedWorldDistances();

// ---- the world's owners ----
// What the renderer's world, the map's glass definitions and the weapon
// definitions answer. Until the world map and the weapons are loaded no
// hook is installed and their steps do nothing. The glass is the map's
// glass system as the effects run it ("fx_map": its definitions' two
// materials and their stream scales), present while it is started; the
// glass drawing reports its distances through the sink the tabulation's
// start-up installs (DB_StreamAccumulateGlassDistance, then
// DB_StreamMarkGlassAccumulated).
struct DBStreamGlassDef {
  uint32_t intactMaterial;
  uint32_t shatteredMaterial;
  float intactScale;
  float shatteredScale;
};
struct DBStreamWorldHooks {
  // Every static model and surface within radius of origin that was not
  // drawn this frame, through DB_StreamViewStaticModel / DB_StreamViewSurface.
  void (*queryView)(const float* origin, float radius);
  // Each surface of the brush model through DB_StreamSurfaceTexel with value.
  void (*brushSurfaces)(uint32_t brush, float value);
  // The glass definition of that number (false: none). A test's stand-in
  // for the map's glass system; the running engine leaves it empty.
  bool (*glassDefinition)(uint32_t glass, DBStreamGlassDef* out);
  // A reset's seed: every static model through DB_StreamSeedStaticModel,
  // every world surface through DB_StreamSurfaceTexel with value 1, every
  // model dynamic entity's model through DB_StreamSeedFrameModel.
  void (*seedWorld)();
  // The models of a weapon and of its attachments; answers how many.
  int32_t (*weaponModels)(int32_t weapon, uint32_t* models, int32_t max);
};
void DB_StreamSetWorldHooks(const DBStreamWorldHooks* hooks);
// The world owner's reports during a query (the factor is the query's).
void DB_StreamViewStaticModel(uint32_t model, float distance, float modelScale);
void DB_StreamViewSurface(const uint16_t* materials, const uint8_t* densities, int32_t count, float distance,
                          float surfaceRadius);
// texel value of material k = min(itself, value x density k).
void DB_StreamSurfaceTexel(const uint16_t* materials, const uint8_t* densities, int32_t count, float value);
void DB_StreamSeedStaticModel(uint32_t model);
void DB_StreamSeedFrameModel(uint32_t model);
