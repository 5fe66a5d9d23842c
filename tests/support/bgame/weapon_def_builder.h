// Weapon definitions and attachments for tests: zeroed stored records with
// the fields a test names (by their positions in the record), the kinds of
// weapon the weapon code tells apart, attachments with sorted override
// lists, and a table of blank definitions registered straight into the
// weapon table for tests that only need a few fields of an index.
#pragma once

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "bgame/bg_standin.h"
#include "bgame/bg_weapons.h"
#include "database/records/db_records.h"

class WeaponDefBuilder {
 public:
  explicit WeaponDefBuilder(const char* name) : bytes_(new uint64_t[(WEAPON_DEF_SIZE + 7) / 8]()) {
    text(WEAPON_FIELD_NAME, name);
    // The HUD counts the weapon's stock, as most weapons want.
    set<int32_t>(WEAPON_FIELD_AMMO_COUNTER_CLIP, 1);
    // Both AI accuracy graphs, flat at 1 over the whole range.
    accuracyGraph(0, {0.0f, 1.0f, 1.0f, 1.0f});
    accuracyGraph(1, {0.0f, 1.0f, 1.0f, 1.0f});
  }

  // An AI accuracy graph (kind 0 "AI vs AI", 1 "AI vs Player") from {x, y}
  // knot pairs; an empty list leaves the weapon without that graph.
  WeaponDefBuilder& accuracyGraph(int32_t kind, std::vector<float> knots) {
    graphs_[kind] = std::move(knots);
    set<const float*>(WEAPON_FIELD_ACCURACY_GRAPH_KNOTS[kind], graphs_[kind].empty() ? nullptr : graphs_[kind].data());
    return set<uint16_t>(WEAPON_FIELD_ACCURACY_GRAPH_KNOT_COUNT[kind], static_cast<uint16_t>(graphs_[kind].size() / 2));
  }

  template <typename T>
  WeaponDefBuilder& set(uint32_t offset, T value) {
    BG_WriteWeaponDefRaw<T>(def(), offset, value);
    return *this;
  }
  // A text member the builder keeps alive.
  WeaponDefBuilder& text(uint32_t offset, const char* value) {
    texts_.emplace_back(value);
    return set<const char*>(offset, texts_.back().c_str());
  }
  WeaponDefBuilder& attachments(std::vector<const WeaponAttachment*> list) {
    attachmentList_ = std::move(list);
    set<const WeaponAttachment* const*>(WEAPON_FIELD_ATTACHMENTS, attachmentList_.data());
    return set<uint8_t>(WEAPON_FIELD_ATTACHMENT_COUNT, static_cast<uint8_t>(attachmentList_.size()));
  }

  // The kinds of weapon.
  WeaponDefBuilder& fullAuto() { return gun(WEAPON_FIRETYPE_FULLAUTO, 30).set<int32_t>(WEAPON_FIELD_WEAPON_CLASS, 0); }
  WeaponDefBuilder& burst3() {
    return gun(WEAPON_FIRETYPE_BURST3, 30).set<int32_t>(WEAPON_FIELD_BURST_COUNT, 3);
  }
  WeaponDefBuilder& single() { return gun(WEAPON_FIRETYPE_SINGLESHOT, 12).set<int32_t>(WEAPON_FIELD_WEAPON_CLASS, 5); }
  WeaponDefBuilder& doubleBarrel() {
    return gun(WEAPON_FIRETYPE_DOUBLE_BARREL, 2).set<int32_t>(WEAPON_FIELD_WEAPON_CLASS, WEAPCLASS_SPREAD);
  }
  WeaponDefBuilder& boltAction() {
    return gun(WEAPON_FIRETYPE_SINGLESHOT, 5).set<int32_t>(WEAPON_FIELD_WEAPON_CLASS, 1).set<uint8_t>(3451, 1);
  }
  WeaponDefBuilder& segmentedShotgun() {
    return gun(WEAPON_FIRETYPE_SINGLESHOT, 8)
        .set<int32_t>(WEAPON_FIELD_WEAPON_CLASS, WEAPCLASS_SPREAD)
        .set<uint8_t>(WEAPON_FIELD_SEGMENTED_RELOAD, 1)
        .set<int32_t>(WEAPON_FIELD_RELOAD_AMMO_ADD, 1);
  }
  WeaponDefBuilder& cookGrenade() {
    return set<int32_t>(WEAPON_FIELD_WEAPON_TYPE, WEAPTYPE_GRENADE)
        .set<int32_t>(WEAPON_FIELD_WEAPON_CLASS, WEAPCLASS_GRENADE)
        .set<int32_t>(WEAPON_FIELD_INVENTORY_TYPE, 1)
        .set<int32_t>(WEAPON_FIELD_OFFHAND_CLASS, 1)
        .set<int32_t>(WEAPON_FIELD_FUSE_TIME, 3500)
        .set<int32_t>(WEAPON_FIELD_AI_FUSE_TIME, 2000)
        .set<uint8_t>(3459, 1);
  }
  WeaponDefBuilder& heat() {
    return fullAuto()
        .set<float>(WEAPON_FIELD_HEAT_RATE, 0.5f)
        .set<float>(WEAPON_FIELD_COOL_RATE, 0.25f)
        .set<float>(WEAPON_FIELD_VENT_COOL_RATE, 1.0f)
        .set<float>(WEAPON_FIELD_OVERHEAT_PENALTY, 2.0f);
  }
  WeaponDefBuilder& charge() {
    return set<int32_t>(WEAPON_FIELD_WEAPON_TYPE, WEAPTYPE_ENERGY).set<int32_t>(WEAPON_FIELD_WEAPON_CLASS, WEAPCLASS_BEAM);
  }
  WeaponDefBuilder& riotShield() {
    return set<int32_t>(WEAPON_FIELD_WEAPON_TYPE, WEAPTYPE_RIOTSHIELD)
        .set<int32_t>(WEAPON_FIELD_WEAPON_CLASS, WEAPCLASS_SHIELD);
  }
  // A pistol: always put away quickly.
  WeaponDefBuilder& pistol() {
    return gun(WEAPON_FIRETYPE_SINGLESHOT, 12).set<int32_t>(WEAPON_FIELD_WEAPON_CLASS, WEAPCLASS_PISTOL);
  }
  // A shotgun loaded shell by shell through a reload with a start and an
  // end phase: one shell per middle step, the start phase loading none.
  WeaponDefBuilder& startPhaseShotgun() {
    return gun(WEAPON_FIRETYPE_SINGLESHOT, 6)
        .set<int32_t>(WEAPON_FIELD_WEAPON_CLASS, WEAPCLASS_SPREAD)
        .set<uint8_t>(3472, 1)  // the reload has a start phase
        .set<int32_t>(WEAPON_FIELD_RELOAD_AMMO_ADD, 1);
  }
  // A weapon whose rounds live in the clip only (no stock, no reload).
  WeaponDefBuilder& clipOnly() {
    return gun(WEAPON_FIRETYPE_SINGLESHOT, 2)
        .set<int32_t>(WEAPON_FIELD_WEAPON_CLASS, 7)  // rocketlauncher
        .set<uint8_t>(3462, 1)
        .set<int32_t>(WEAPON_FIELD_MAX_AMMO, 0)
        .set<int32_t>(WEAPON_FIELD_START_AMMO, 2);
  }

  // Offhand kinds. A grenade that cooks: its fuse runs while it is held, for
  // holdBudget ms past fuse, where cooking stops and the throw is forced.
  WeaponDefBuilder& cookGrenadeWithFuse(int32_t holdBudget, int32_t fuse) {
    return cookGrenade().set<int32_t>(WEAPON_FIELD_FUSE_TIME, fuse).set<int32_t>(1832, holdBudget);
  }
  // A grenade whose fuse runs while held with no hold budget: held too long
  // it goes off in the hand.
  WeaponDefBuilder& grenadeWithoutHoldBudget(int32_t fuse) {
    return cookGrenade().set<int32_t>(WEAPON_FIELD_FUSE_TIME, fuse).set<int32_t>(1832, 0);
  }
  // An exo shield: a grenade-type offhand of the shield class, raised at once.
  WeaponDefBuilder& shieldOffhand() {
    return set<int32_t>(WEAPON_FIELD_WEAPON_TYPE, WEAPTYPE_GRENADE)
        .set<int32_t>(WEAPON_FIELD_WEAPON_CLASS, WEAPCLASS_SHIELD)
        .set<int32_t>(WEAPON_FIELD_INVENTORY_TYPE, 1)
        .set<int32_t>(WEAPON_FIELD_OFFHAND_CLASS, 2);
  }

  WeaponDef* def() { return reinterpret_cast<WeaponDef*>(bytes_.get()); }

 private:
  WeaponDefBuilder& gun(int32_t fireType, int32_t clipSize) {
    return set<int32_t>(WEAPON_FIELD_WEAPON_TYPE, WEAPTYPE_BULLET)
        .set<int32_t>(WEAPON_FIELD_FIRE_TYPE, fireType)
        .set<int32_t>(WEAPON_FIELD_CLIP_SIZE, clipSize)
        .set<int32_t>(WEAPON_FIELD_MAX_AMMO, clipSize * 4)
        .set<int32_t>(WEAPON_FIELD_START_AMMO, clipSize * 2)
        .set<int32_t>(WEAPON_FIELD_PENETRATE_TYPE, 1)
        .set<float>(WEAPON_FIELD_PENETRATE_MULTIPLIER, 1.0f);
  }

  std::unique_ptr<uint64_t[]> bytes_;
  std::deque<std::string> texts_;
  std::vector<const WeaponAttachment*> attachmentList_;
  std::vector<float> graphs_[2];
};

// An attachment with its overrides kept sorted by field id, then element.
class AttachmentBuilder {
 public:
  AttachmentBuilder(const char* name, uint32_t type) : name_(name) {
    std::memset(&record_, 0, sizeof(record_));
    record_.name = name_.c_str();
    record_.type = type;
  }
  AttachmentBuilder& classOverride(uint32_t weaponClass) {
    record_.weaponClassOverride = weaponClass;
    return *this;
  }
  AttachmentBuilder& typeOverride(uint32_t type) {
    record_.weaponTypeOverride = type;
    return *this;
  }
  AttachmentBuilder& keepsWeapon() {
    reinterpret_cast<uint8_t*>(&record_)[ATTACHMENT_ALT_MODE_KEEPS_WEAPON] = 1;
    return *this;
  }
  AttachmentBuilder& ads(float zoom) {
    std::memcpy(&ads_[0], &zoom, sizeof(zoom));
    record_.adsSettings = ads_;
    return *this;
  }
  // One entry of the ADS settings (a float by its bits).
  AttachmentBuilder& adsSetting(int32_t entry, float value) {
    std::memcpy(&ads_[entry], &value, sizeof(value));
    record_.adsSettings = ads_;
    return *this;
  }
  AttachmentBuilder& setInt(uint16_t field, int32_t value) { return number(field, 0, OVERRIDE_OP_SET, &value); }
  AttachmentBuilder& setFloat(uint16_t field, float value) { return number(field, 0, OVERRIDE_OP_SET, &value); }
  AttachmentBuilder& scale(uint16_t field, float factor, uint8_t element = 0) {
    return number(field, element, OVERRIDE_OP_SCALE, &factor);
  }
  AttachmentBuilder& textOp(uint16_t field, uint8_t op, const char* value, uint8_t fieldType = 1,
                            uint8_t element = 0) {
    texts_.emplace_back(value);
    Entry e{field, {}};
    e.record.elementIndex = element;
    e.record.fieldType = fieldType;
    e.record.operation = op;
    e.record.text = texts_.back().c_str();
    entries_.push_back(e);
    return relink();
  }
  const WeaponAttachment* get() const { return &record_; }
  WeaponAttachment* get() { return &record_; }

 private:
  struct Entry {
    uint16_t field;
    WeaponAttachmentField record;
  };
  template <typename T>
  AttachmentBuilder& number(uint16_t field, uint8_t element, uint8_t op, const T* value) {
    Entry e{field, {}};
    e.record.elementIndex = element;
    e.record.fieldType = 4;
    e.record.operation = op;
    std::memcpy(e.record.number, value, sizeof(T));
    entries_.push_back(e);
    return relink();
  }
  AttachmentBuilder& relink() {
    std::stable_sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
      return a.field != b.field ? a.field < b.field : a.record.elementIndex < b.record.elementIndex;
    });
    ids_.clear();
    records_.clear();
    for (const Entry& e : entries_) {
      ids_.push_back(e.field);
      records_.push_back(e.record);
    }
    record_.overrideFieldIds = ids_.data();
    record_.overrides = records_.data();
    record_.overrideCount = static_cast<uint32_t>(records_.size());
    return *this;
  }

  std::string name_;
  WeaponAttachment record_;
  uint32_t ads_[ATTACHMENT_ADS_SETTING_COUNT] = {};
  std::vector<Entry> entries_;
  std::vector<uint16_t> ids_;
  std::vector<WeaponAttachmentField> records_;
  std::deque<std::string> texts_;
};

// Blank definitions registered in index order straight into the table, for
// tests that give a few fields of an index a value.
class TestWeaponTable {
 public:
  WeaponDef* at(uint32_t index) {
    index = BG_GetWeaponIndex(index);
    while (BG_GetNumWeapons() <= index) {
      const std::string name = "test_weapon_" + std::to_string(BG_GetNumWeapons());
      defs_.emplace_back(name.c_str());
      BG_SetupWeaponDef(defs_.back().def(), nullptr, true);
    }
    return const_cast<WeaponDef*>(BG_GetWeaponDef(index, false));
  }
  template <typename T>
  void set(uint32_t index, uint32_t field, T value) {
    BG_WriteWeaponDefRaw<T>(at(index), field, value);
  }
  void clear() {
    BG_ClearWeaponDefs();
    defs_.clear();
  }

 private:
  std::deque<WeaponDefBuilder> defs_;
};

inline TestWeaponTable& BgTest_Weapons() {
  static TestWeaponTable table;
  return table;
}
// The table empty again and the stand-in's weapon answers cleared.
inline void BgTest_ResetWeapons() {
  BG_StandInReset();
  BgTest_Weapons().clear();
}
inline void BgTest_SetWeaponIntField(uint32_t index, uint32_t field, int32_t value) {
  BgTest_Weapons().set<int32_t>(index, field, value);
}
inline void BgTest_SetWeaponFloatField(uint32_t index, uint32_t field, float value) {
  BgTest_Weapons().set<float>(index, field, value);
}
inline void BgTest_SetWeaponByteField(uint32_t index, uint32_t field, uint8_t value) {
  BgTest_Weapons().set<uint8_t>(index, field, value);
}
