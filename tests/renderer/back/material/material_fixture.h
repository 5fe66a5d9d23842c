// A small material pool the material code reaches through its asset hooks:
// records of the fast-file layouts built in memory, lookups by type and
// name that count their calls, and walks over what was listed.
#pragma once

#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "database/records/db_records.h"
#include "renderer/back/frame/r_code_inputs.h"
#include "renderer/back/material/r_material.h"

// Stands in for the asset database: the constructor makes this pool the current one and installs
// HOOKS, whose plain functions reach it through current(). Only one pool can therefore be in use
// at a time. Materials come from a fixed array, so a pointer and its index convert both ways,
// while technique sets, techniques and shaders are zeroed blocks. The pool owns all of these, and
// pointers to them end with it.
class MaterialFixturePool {
 public:
  static constexpr uint32_t POOL = R_SORTED_LIST_CAPACITY;

  MaterialFixturePool() : pool_(new Material[POOL]()) {
    current() = this;
    R_SetMaterialAssets(&HOOKS);
  }
  ~MaterialFixturePool() {
    // Hooks go out before current() is cleared, the reverse of the constructor, so no installed
    // hook meets a null pool.
    R_SetMaterialAssets(nullptr);
    current() = nullptr;
  }
  MaterialFixturePool(const MaterialFixturePool&) = delete;
  MaterialFixturePool& operator=(const MaterialFixturePool&) = delete;

  // A material at the next free pool position (from 512 on), listed.
  Material* material(const std::string& name, uint8_t sortByte = 0, TechSet* set = nullptr) {
    Material* m = &pool_[next_++];
    m->info.name = keep(name);
    reinterpret_cast<uint8_t*>(m)[9] = sortByte;
    m->techniqueSet = set;
    add(R_ASSET_MATERIAL, name, m);
    return m;
  }
  TechSet* techSet(const std::string& name) {
    // Zeroed, so its technique slots start null for the test to fill. It isn't passed to add(), so
    // the hooks don't find it by name.
    auto* set = make<TechSet>(sizeof(TechSet));
    set->name = keep(name);
    return set;
  }
  // A technique of one pass with the shaders' ids and the stable arguments.
  Technique* technique(uint16_t flags, uint32_t pixelId = 0, uint32_t vertexId = 0,
                       std::vector<ShaderArgument> stable = {}) {
    // The extra TechniquePass gives passes[0] its room behind the header.
    auto* t = make<Technique>(sizeof(Technique) + sizeof(TechniquePass));
    std::memcpy(reinterpret_cast<uint8_t*>(t) + 8, &flags, sizeof(flags));
    t->passCount = 1;
    TechniquePass& p = t->passes[0];
    p.pixelShader = reinterpret_cast<PixelShader*>(shader(pixelId));
    p.vertexShader = reinterpret_cast<VertexShader*>(shader(vertexId));
    // With no arguments the zeroed pass keeps a null args and a count of 0.
    if (!stable.empty()) {
      auto* args = make<ShaderArgument>(sizeof(ShaderArgument) * stable.size());
      std::memcpy(args, stable.data(), sizeof(ShaderArgument) * stable.size());
      p.args = reinterpret_cast<PassArgument*>(args);
      p.argCountC = uint8_t(stable.size());
    }
    return t;
  }
  void add(int32_t type, const std::string& name, void* header) {
    if (!assets_[type].count(name)) order_[type].push_back(header);
    assets_[type][name] = header;
  }
  void remove(int32_t type, const std::string& name) {
    auto it = assets_[type].find(name);
    if (it == assets_[type].end()) return;
    auto& list = order_[type];
    for (size_t i = 0; i < list.size(); ++i)
      if (list[i] == it->second) list.erase(list.begin() + long(i));
    // Erased last, because the loop above still reads it->second.
    assets_[type].erase(it);
  }
  Material* at(uint32_t index) { return index < POOL ? &pool_[index] : nullptr; }
  int finds = 0;
  bool loading = false;

 private:
  static MaterialFixturePool*& current() {
    static MaterialFixturePool* p = nullptr;
    return p;
  }
  template <typename T>
  T* make(size_t bytes) {
    // The trailing () zeroes the block. No constructor of T runs, so T must be usable as zero
    // bytes.
    storage_.emplace_back(new uint8_t[bytes]());
    return reinterpret_cast<T*>(storage_.back().get());
  }
  void* shader(uint32_t id) {
    // Id 0 means no shader, which is what technique() gives by default.
    if (!id) return nullptr;
    auto* s = make<uint8_t>(32);
    std::memcpy(s + R_SHADER_ID_OFFSET, &id, sizeof(id));
    return s;
  }
  const char* keep(const std::string& text) {
    // A deque leaves its elements in place as it grows; in a vector, short strings would move and
    // the names already handed out would dangle.
    texts_.push_back(text);
    return texts_.back().c_str();
  }

  static const RMaterialAssets HOOKS;

  std::unique_ptr<Material[]> pool_;
  uint32_t next_ = R_OVERRIDE_MATERIAL_COUNT;
  std::map<int32_t, std::map<std::string, void*>> assets_;
  // Headers in the order they were added, for the walks; the maps above sort by name.
  std::map<int32_t, std::vector<void*>> order_;
  std::deque<std::string> texts_;
  std::deque<std::unique_ptr<uint8_t[]>> storage_;
};

inline const RMaterialAssets MaterialFixturePool::HOOKS{
      [](int32_t type, const char* name) -> void* {
        MaterialFixturePool* p = current();
        // Counts misses as well as hits.
        ++p->finds;
        auto it = p->assets_[type].find(name);
        return it == p->assets_[type].end() ? nullptr : it->second;
      },
      [](int32_t type, void (*fn)(void*, void*), void* argument) {
        // Walks the live list, so fn must not add or remove assets of this type.
        for (void* h : current()->order_[type]) fn(h, argument);
      },
      [](uint32_t index) { return current()->at(index); },
      [](const Material* m) {
        const Material* base = current()->pool_.get();
        // The first material() gives 512. A pointer from outside the pool gives 0, the same answer
        // as position 0.
        return m >= base && m < base + POOL ? uint32_t(m - base) : 0u;
      },
      [] { return current()->loading; }};
