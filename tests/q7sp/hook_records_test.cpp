// The hook records through the engine's own start-up: after Com_Init every
// member the running engine needs is installed; a member planted empty is
// the check's fatal error naming its record and member; the level's members
// count only once a level runs; and the hook tables of src/q7sp/README.md
// name every record, each in a row whose step is the Com_Init step in which
// the record's needed members were all installed.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "anim/xanim.h"
#include "bgame/bg_omnvars.h"
#include "cgame/cg_hudstate.h"
#include "core/common/test_env.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "core/hook_records.h"
#include "database/db_zone_change.h"
#include "game/ai/ai_sight.h"
#include "game/g_public.h"
#include "q7sp/steps.h"
#include "q7sp/test_engine.h"
#include "server/sv_snapshot.h"
#include "support/expect_error.h"

namespace {

bool needsAny(const HookRecordRegistration* r, HookMemberUse use) {
  for (uint32_t i = 0; i < r->members.count; ++i)
    if (r->members.members[i].use == use) return true;
  return false;
}

bool complete(const HookRecordRegistration* r) {
  for (uint32_t i = 0; i < r->members.count; ++i)
    if (r->members.members[i].use == HOOK_USE_NEEDED && Hook_IsMemberEmpty(r, r->members.members[i])) return false;
  return true;
}

// The Com_Init step in which each record's needed members were all there:
// a record found complete when a step begins was completed by the step that
// ran before it (or, before the first, by the hooks Com_Init installs ahead
// of its table).
class InstallSteps {
 public:
  InstallSteps() {
    current() = this;
    Com_SetStepTrace(trace);
  }
  ~InstallSteps() {
    Com_SetStepTrace(nullptr);
    current() = nullptr;
  }
  InstallSteps(const InstallSteps&) = delete;
  InstallSteps& operator=(const InstallSteps&) = delete;

  // The last look, once Com_Init has returned.
  void finish() { look(); }
  const std::map<std::string, std::string>& steps() const { return steps_; }

 private:
  static InstallSteps*& current() {
    static InstallSteps* steps = nullptr;
    return steps;
  }
  static void trace(const char* table, const char* step) {
    InstallSteps* s = current();
    const std::string t = table;
    if (!s || (t != "Com_Init" && t != "Com_Init finish")) return;
    s->look();
    s->running_ = step;
  }
  void look() {
    for (const HookRecordRegistration* r = Hook_FirstRecord(); r; r = r->next)
      if (!steps_.count(r->name) && needsAny(r, HOOK_USE_NEEDED) && complete(r)) steps_[r->name] = running_;
  }
  std::string running_ = "Com_InstallApplicationHooks";
  std::map<std::string, std::string> steps_;
};

class HookRecords : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    install_ = new TestInstallFolder;
    console_ = new TestConsoleInput;
    steps_ = new InstallSteps;
    TestStartEngine();
    steps_->finish();
  }
  static void TearDownTestSuite() {
    delete steps_;
    delete console_;
    delete install_;
    ShimClock_UninstallVirtual();
  }
  static InstallSteps* steps_;
  static TestInstallFolder* install_;
  static TestConsoleInput* console_;
};
InstallSteps* HookRecords::steps_;
TestInstallFolder* HookRecords::install_;
TestConsoleInput* HookRecords::console_;

TEST_F(HookRecords, EveryMemberTheRunningEngineNeedsIsInstalledByTheEndOfStartUp) {
  ASSERT_TRUE(Com_IsInitDone());
  int32_t records = 0, needed = 0;
  for (const HookRecordRegistration* r = Hook_FirstRecord(); r; r = r->next) {
    ++records;
    for (uint32_t i = 0; i < r->members.count; ++i) {
      const HookMember& m = r->members.members[i];
      if (m.use != HOOK_USE_NEEDED) continue;
      ++needed;
      EXPECT_FALSE(Hook_IsMemberEmpty(r, m)) << r->name << "." << m.name;
    }
  }
  EXPECT_GT(records, 100);
  EXPECT_GT(needed, 300);
  EXPECT_FALSE(Hook_FindEmptyNeededMember(HOOK_CHECK_STARTUP, nullptr, nullptr));
  Hook_CheckRecords(HOOK_CHECK_STARTUP);  // raises nothing
}

// Each case empties one needed member through its record's own setter,
// expects the check's fatal error naming it, and puts the record back.
TEST_F(HookRecords, AMemberPlantedEmptyIsTheChecksFatalErrorNamingItsRecordAndMember) {
  static GServerHooks server;
  static DBZoneListener physics;
  static const AiSightHooks* sight;
  struct Case {
    const char* record;
    const char* member;
    std::function<void()> plant;
    std::function<void()> restore;
  };
  const Case cases[] = {
      {"GServerHooks", "linkEntity",
       [] {
         server = *G_GetServerHooks();
         GServerHooks planted = server;
         planted.linkEntity = nullptr;
         G_SetServerHooks(&planted);
       },
       [] { G_SetServerHooks(&server); }},
      {"CgHudHooks", "health", [] { CG_SetHudHooks(nullptr); }, [] { SV_InstallClientGameHudHooks(); }},
      {"DBZoneListener[DB_ZONE_LISTENER_PHYSICS]", "drainWork",
       [] {
         physics = DB_GetZoneListener(DB_ZONE_LISTENER_PHYSICS);
         DB_SetZoneListener(DB_ZONE_LISTENER_PHYSICS, nullptr);
       },
       [] { DB_SetZoneListener(DB_ZONE_LISTENER_PHYSICS, &physics); }},
      {"AiSightHooks", "muzzle",
       [] {
         sight = &AI_GetSightHooks();
         AI_SetSightHooks(nullptr);
       },
       [] { AI_SetSightHooks(sight); }},
      {"XAnimSetLevelTimeFunc", "func", [] { XAnimSetLevelTimeFunc(nullptr); }, [] { XAnimSetLevelTimeFunc(G_GetTime); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    ASSERT_NE(Hook_FindRecord(c.record), nullptr);
    c.plant();
    const HookRecordRegistration* record = nullptr;
    const HookMember* member = nullptr;
    ASSERT_TRUE(Hook_FindEmptyNeededMember(HOOK_CHECK_STARTUP, &record, &member));
    EXPECT_STREQ(record->name, c.record);
    EXPECT_STREQ(member->name, c.member);
    std::string text;
    EXPECT_EQ(ExpectComError([] { Hook_CheckRecords(HOOK_CHECK_STARTUP); }, &text), ERR_FATAL);
    EXPECT_EQ(text, std::string("hook record ") + c.record + ": member " + c.member + " is not installed");
    c.restore();
    EXPECT_FALSE(Hook_FindEmptyNeededMember(HOOK_CHECK_STARTUP, nullptr, nullptr));
  }
}

// The game installs its omnvar row at each level's start and takes it back
// at the end: without a level the start-up check passes and the level's
// names it.
TEST_F(HookRecords, ALevelsMembersAreNeededOnlyOnceALevelRuns) {
  ASSERT_FALSE(Dvar_GetBoolByName("sv_running"));
  const HookRecordRegistration* row = Hook_FindRecord("BG_SetGameOmnvarRow");
  ASSERT_NE(row, nullptr);
  ASSERT_EQ(row->members.count, 1u);
  EXPECT_EQ(row->members.members[0].use, HOOK_USE_LEVEL);
  EXPECT_TRUE(Hook_IsMemberEmpty(row, row->members.members[0]));
  Hook_CheckRecords(HOOK_CHECK_STARTUP);
  const HookRecordRegistration* record = nullptr;
  const HookMember* member = nullptr;
  ASSERT_TRUE(Hook_FindEmptyNeededMember(HOOK_CHECK_LEVEL, &record, &member));
  EXPECT_EQ(member->use, HOOK_USE_LEVEL);
  EXPECT_EQ(ExpectComError([] { Hook_CheckRecords(HOOK_CHECK_LEVEL); }), ERR_FATAL);
}

// ---- the README's tables ------------------------------------------------------

struct TableRow {
  int32_t line;
  std::vector<std::string> records;
  std::set<std::string> steps;
};

// The names in backticks of a table cell, leaving out header paths.
std::vector<std::string> namesIn(const std::string& cell) {
  std::vector<std::string> out;
  static const std::regex TICKED("`([^`]+)`");
  for (auto it = std::sregex_iterator(cell.begin(), cell.end(), TICKED); it != std::sregex_iterator(); ++it) {
    const std::string name = (*it)[1];
    if (name.find('/') == std::string::npos && name.find(".h") == std::string::npos) out.push_back(name);
  }
  return out;
}

std::vector<TableRow> readmeRows() {
  std::ifstream in(Q7Test_SourceDir() + "/src/q7sp/README.md");
  EXPECT_TRUE(in.good());
  std::vector<TableRow> rows;
  std::string text;
  for (int32_t line = 1; std::getline(in, text); ++line) {
    if (text.rfind("| `", 0) != 0) continue;
    std::vector<std::string> cells;
    std::stringstream split(text.substr(1));
    for (std::string cell; std::getline(split, cell, '|');) cells.push_back(cell);
    if (cells.size() < 3) continue;
    const std::vector<std::string> steps = namesIn(cells.back());
    rows.push_back({line, namesIn(cells.front()), std::set<std::string>(steps.begin(), steps.end())});
  }
  return rows;
}

TEST_F(HookRecords, TheReadmesHookTablesNameEveryRecordWithTheStepThatInstallsIt) {
  const std::vector<TableRow> rows = readmeRows();
  ASSERT_FALSE(rows.empty());
  std::map<std::string, std::set<std::string>> stepsOf;
  for (const TableRow& row : rows) {
    for (const std::string& name : row.records) {
      EXPECT_NE(Hook_FindRecord(name.c_str()), nullptr)
          << "README.md line " << row.line << " names " << name << ", which no record registers";
      stepsOf[name].insert(row.steps.begin(), row.steps.end());
    }
  }
  for (const HookRecordRegistration* r = Hook_FirstRecord(); r; r = r->next) {
    if (!needsAny(r, HOOK_USE_NEEDED) && !needsAny(r, HOOK_USE_LEVEL)) continue;
    const auto listed = stepsOf.find(r->name);
    if (listed == stepsOf.end()) {
      ADD_FAILURE() << r->name << " is needed by the running engine but no row of the README's tables names it";
      continue;
    }
    const auto installed = steps_->steps().find(r->name);
    if (installed == steps_->steps().end()) continue;  // a level's record
    EXPECT_TRUE(listed->second.count(installed->second))
        << r->name << " is installed in step " << installed->second << ", which its README rows do not name";
  }
}

}  // namespace
