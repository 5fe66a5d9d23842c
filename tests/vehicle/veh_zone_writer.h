// What the vehicle start-up tests write into their install folder: files,
// the content zone with its (empty) language zone, loaded at once, and the
// physics car several of them drive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "anim/xmodel_fields.h"
#include "database/db_public.h"
#include "database/records/db_records.h"
#include "ff_zone.h"
#include "physics/engine/phys_zone_pieces.h"
#include "vehicle/veh_heli.h"

inline void VehTest_WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A float of the definition's parameter block, by its byte offset.
inline void VehTest_PutFloat(VehicleDef* def, size_t offset, float value) {
  std::memcpy(reinterpret_cast<uint8_t*>(def) + offset, &value, sizeof(value));
}

// Writes the zone as "zone/<name>.ff" and an empty "eng_<name>" beside it
// under "zone/english", and loads it now.
inline void VehTest_WriteAndLoadZone(const std::filesystem::path& install, FFZone& zone, const char* name) {
  FFWriteOptions options;
  options.compression = FFCompression::BLOCKS_LZ4;
  VehTest_WriteFile(install / "zone" / (std::string(name) + ".ff"), zone.write(options));
  FFZone language("eng_" + std::string(name));
  VehTest_WriteFile(install / "zone" / "english" / ("eng_" + std::string(name) + ".ff"), language.write(options));
  const XZoneInfo info{name, DB_ZONE_FLAG_10 | DB_ZONE_NO_COMPANIONS, 0};
  DB_LoadZones(&info, 1, DB_LOAD_SYNC);
}

// A type-6 physics car named `name` (and "defaultvehicle" the same): its
// preset (mass 100), a 90 x 50 x 12 box body above the wheels' centres,
// models with four wheel tags at (+-40, +-20), the speed graph named
// `graph` and the parameter block of a car that holds the road, with
// `extra` on top. `moreBones` follow the wheels; with them every bone hangs
// from the root with its base place as its offset (at the model's scale
// 1), so the skeleton puts each where the base pose has it.
inline void VehTest_AddPhysCar(FFZone& z, const char* name, const char* graph,
                               std::initializer_list<std::pair<size_t, float>> extra = {},
                               const std::vector<std::string>& moreBones = {}) {
  PhysPreset* preset = z.make<PhysPreset>();
  preset->name = z.keep(name);
  preset->mass = 100.0f;
  preset->friction = 0.5f;
  preset->bulletForceScale = 1.0f;
  z.addAsset(ASSET_TYPE_PHYSPRESET, preset);
  PhysCollmap* collmap = z.make<PhysCollmap>();
  collmap->name = z.keep(name);
  collmap->geomCount = 1;
  collmap->geoms = z.make<qvPolytopeData*>(1);
  collmap->geoms[0] = z.make<qvPolytopeData>();
  const float c[3] = {0, 0, 12}, h[3] = {45, 25, 6};
  PhysTest_BoxPiece(z, collmap->geoms[0], c, h);
  collmap->center[2] = 12;
  collmap->mins[0] = -45;
  collmap->mins[1] = -25;
  collmap->mins[2] = 6;
  collmap->maxs[0] = 45;
  collmap->maxs[1] = 25;
  collmap->maxs[2] = 18;
  z.addAsset(ASSET_TYPE_PHYS_COLLMAP, collmap);
  const char* wheels[] = {"tag_wheel_front_left", "tag_wheel_front_right", "tag_wheel_back_left",
                          "tag_wheel_back_right"};
  for (const char* model : {name, "defaultvehicle"}) {
    std::vector<std::string> bones = {"tag_origin"};
    for (const char* w : wheels) bones.push_back(w);
    bones.insert(bones.end(), moreBones.begin(), moreBones.end());
    XModel* m = z.makeModel(model, bones, nullptr, {});
    for (int32_t i = 0; i < 4; ++i) {
      m->baseMat[i + 1].values[4] = i < 2 ? 40.0f : -40.0f;
      m->baseMat[i + 1].values[5] = i % 2 ? -20.0f : 20.0f;
    }
    if (!moreBones.empty()) {
      XModelWriteField(m, XMODEL_SCALE_OFFSET, 1.0f);
      for (size_t k = 0; k + 1 < bones.size(); ++k) {
        m->parentList[k] = static_cast<uint8_t>(k + 1);
        m->quats[4 * k + 3] = INT16_MAX;
        for (int32_t c = 0; c < 3; ++c) m->trans[3 * k + c] = m->baseMat[k + 1].values[4 + c];
      }
    }
    m->physCollmap = collmap;
    z.addAsset(ASSET_TYPE_XMODEL, m);
  }
  for (const char* defName : {name, "defaultvehicle"}) {
    VehicleDef* v = z.make<VehicleDef>();
    v->name = z.keep(defName);
    v->type = 6;
    v->health = 300;
    v->phys.physicsEnabled = 1;
    v->phys.graphName = z.keep(graph);
    v->phys.physPreset = preset;
    const std::pair<size_t, float> block[] = {
        {260, 1000.0f}, {268, 400.0f}, {272, 5000.0f}, {284, 10.0f}, {288, 10.0f}, {292, 10.0f},
        {296, 4000.0f}, {300, 400.0f}, {304, 4000.0f}, {308, 400.0f}, {324, 1.0f}, {328, 1.0f}, {416, 0.2f},
        {316, 1.0f},    {452, 1.0f},   {456, 0.2f},    {484, 30.0f}};
    for (const auto& [offset, value] : block) VehTest_PutFloat(v, offset, value);
    for (const auto& [offset, value] : extra) VehTest_PutFloat(v, offset, value);
    z.addAsset(ASSET_TYPE_VEHICLE, v);
  }
}

// A helicopter definition named `name` (health 1000) with the flight
// values of a craft that climbs, turns and tilts briskly.
inline void VehTest_AddFlyingHeliDef(FFZone& z, const char* name) {
  VehicleDef* v = z.make<VehicleDef>();
  v->name = z.keep(name);
  v->type = VEH_TYPE_HELICOPTER;
  v->health = 1000;
  VehTest_PutFloat(v, VEH_DEF_HELI_TILT_ACCEL_REF, 300.0f);
  const std::pair<HeliDefValue, float> values[] = {
      {HELI_DEF_MAX_SPEED, 60},          {HELI_DEF_MAX_SPEED_VERTICAL, 20}, {HELI_DEF_MAX_ACCEL, 20},
      {HELI_DEF_MAX_ACCEL_VERTICAL, 10}, {HELI_DEF_DECEL_FORWARD, 1},       {HELI_DEF_DECEL_SIDE, 1},
      {HELI_DEF_DECEL_UP, 1},            {HELI_DEF_MAX_YAW_RATE, 90},       {HELI_DEF_MAX_YAW_ACCEL, 90},
      {HELI_DEF_TILT_MOMENTUM, 0.4f},    {HELI_DEF_TILT_SPEED, 1.2f},       {HELI_DEF_MAX_PITCH, 10},
      {HELI_DEF_MAX_ROLL, 20},           {HELI_DEF_TILT_FROM_ACCEL, 1},     {HELI_DEF_TILT_FROM_DECEL, 1},
  };
  for (const auto& [which, value] : values)
    VehTest_PutFloat(v, VEH_DEF_HELI_VALUES + 4 * static_cast<size_t>(which), value);
  z.addAsset(ASSET_TYPE_VEHICLE, v);
}
