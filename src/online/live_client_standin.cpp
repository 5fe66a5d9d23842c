// Recording stand-in of what the client side asks of the online services:
// each call is recorded with its arguments and answers as an offline
// machine whose services allow everything.
#include <cstring>
#include <mutex>
#include <string>

#include "core/calllog.h"
#include "online/live_public.h"
#include "online/live_standin.h"
#include "online/live_standin_local.h"

namespace {

// Live_StandInRecorder hands this object out by reference, so its caller works on the same
// recorder the calls below write to. They ask enabled() first, so no arguments are put together
// while it is off.
StandInRecorder recorder;

// lock guards both other fields; each function here that reads or writes them takes it first.
struct ClientStandIn {
  std::mutex lock;
  std::string configText;
  int32_t blockReason = 0;
};
// The local static is built on the first call, so code that runs during static initialisation
// elsewhere can use it too.
ClientStandIn& standIn() {
  static ClientStandIn s;
  return s;
}

// Printing a null pointer with %s, or assigning one to a std::string, is undefined, so null
// becomes the empty text.
const char* text(const char* s) { return s ? s : ""; }

}  // namespace

StandInRecorder& Live_StandInRecorder() { return recorder; }

// The recorder is not touched, so what it has recorded stays after this reset.
void Live_StandInResetClient() {
  std::lock_guard<std::mutex> hold(standIn().lock);
  standIn().configText.clear();
  standIn().blockReason = 0;
}

const char* Live_StandInGetConfigText() {
  // The copy belongs to the calling thread, so the returned pointer stays good after the lock is
  // released and while another thread sets a new text. The next call on the same thread overwrites
  // it.
  static thread_local std::string copy;
  std::lock_guard<std::mutex> hold(standIn().lock);
  copy = standIn().configText;
  return copy.c_str();
}

void Live_StandInSetOnlineBlockReason(int32_t reason) {
  std::lock_guard<std::mutex> hold(standIn().lock);
  standIn().blockReason = reason;
}

bool Live_CheckOnlinePlayAllowed(int32_t controller, int32_t* outReason) {
  int32_t reason = 0;
  {
    // The inner block releases the lock before the recorder is called. The copied reason serves
    // both outReason and the result, so the two agree even if another thread changes it meanwhile.
    std::lock_guard<std::mutex> hold(standIn().lock);
    reason = standIn().blockReason;
  }
  if (recorder.enabled()) recorder.record("Live_CheckOnlinePlayAllowed", "%d", controller);
  if (outReason) *outReason = reason;
  return reason == 0;
}

void Live_ShowBlockReasonPopup(int32_t controller, int32_t reason, int32_t buttons, bool flag) {
  if (recorder.enabled()) recorder.record("Live_ShowBlockReasonPopup", "%d %d %d %d", controller, reason, buttons, flag);
}

uint32_t Live_ComputeOnlineBlockReasons(int32_t controller) {
  if (recorder.enabled()) recorder.record("Live_ComputeOnlineBlockReasons", "%d", controller);
  std::lock_guard<std::mutex> hold(standIn().lock);
  const int32_t reason = standIn().blockReason;
  // The reason number becomes a bit position: 3 gives 1u << 3, which is 8. 0 means no block and
  // has no bit; the upper bound keeps the shift below 32, where it would be undefined.
  return reason > 0 && reason < 32 ? 1u << reason : 0u;
}

bool Live_GetClanData(int32_t controller, LiveClanData* out) {
  if (recorder.enabled()) recorder.record("Live_GetClanData", "%d", controller);
  // Cleared although the answer is false, so a caller that ignores the result reads no stale data.
  if (out) *out = LiveClanData{};
  return false;
}

void LB_RecordScore(int32_t controller, const char* leaderboard, int64_t score) {
  if (recorder.enabled())
    recorder.record("LB_RecordScore", "%d \"%s\" %lld", controller, text(leaderboard), static_cast<long long>(score));
}

void LB_WriteLeaderboards(int32_t controller) {
  if (recorder.enabled()) recorder.record("LB_WriteLeaderboards", "%d", controller);
}

void Live_GiveAchievement(int32_t controller, const char* name) {
  if (recorder.enabled()) recorder.record("Live_GiveAchievement", "%d \"%s\"", controller, text(name));
}

void Live_SetConfigText(int32_t controller, const char* configText) {
  // Logged whether or not the recorder is enabled, and for every controller, unlike the stored
  // text below.
  CallLog_Recordf("Live_SetConfigText %d %s", controller, text(configText));
  if (recorder.enabled()) recorder.record("Live_SetConfigText", "%d %s", controller, text(configText));
  // Only the primary controller's presence carries it.
  if (controller != 0) return;
  std::lock_guard<std::mutex> hold(standIn().lock);
  standIn().configText = text(configText);
}

void Live_UserActivityFrame() {
  if (recorder.enabled()) recorder.record("Live_UserActivityFrame");
}
void Live_MessagesFrame() {
  if (recorder.enabled()) recorder.record("Live_MessagesFrame");
}
void Live_CheckNetworkConnection(int32_t localClientNum) {
  if (recorder.enabled()) recorder.record("Live_CheckNetworkConnection", "%d", localClientNum);
}
void Live_ResetForRestart() {
  if (recorder.enabled()) recorder.record("Live_ResetForRestart");
}
void Live_ReleaseControllerAtQuit(int32_t controller) {
  if (recorder.enabled()) recorder.record("Live_ReleaseControllerAtQuit", "%d", controller);
}
void Live_UploadSummary(int32_t controller) {
  if (recorder.enabled()) recorder.record("Live_UploadSummary", "%d", controller);
}
void Live_FlushPendingTasks(int32_t maxMs) {
  if (recorder.enabled()) recorder.record("Live_FlushPendingTasks", "%d", maxMs);
}
void Live_CreditsPresenceStep(int32_t controller) {
  if (recorder.enabled()) recorder.record("Live_CreditsPresenceStep", "%d", controller);
}
void Live_ClientGameMapStart(int32_t localClientNum) {
  if (recorder.enabled()) recorder.record("Live_ClientGameMapStart", "%d", localClientNum);
}
void Party_CreateSession(int32_t flags) {
  if (recorder.enabled()) recorder.record("Party_CreateSession", "%d", flags);
}
void Matchmaking_StopSearch() {
  if (recorder.enabled()) recorder.record("Matchmaking_StopSearch");
}
void Matchmaking_StartSearch() {
  if (recorder.enabled()) recorder.record("Matchmaking_StartSearch");
}
void Live_AcceptInvite() {
  if (recorder.enabled()) recorder.record("Live_AcceptInvite");
}
void Live_StartSignIn(int32_t controller) {
  if (recorder.enabled()) recorder.record("Live_StartSignIn", "%d", controller);
}
void Live_ReportSignInSuccess() {
  if (recorder.enabled()) recorder.record("Live_ReportSignInSuccess");
}
void Live_CancelConnecting() {
  if (recorder.enabled()) recorder.record("Live_CancelConnecting");
}
bool Live_OpenServicesDialog(int32_t controller) {
  if (recorder.enabled()) recorder.record("Live_OpenServicesDialog", "%d", controller);
  return false;
}
void Live_ShowFriendsList(int32_t controller) {
  if (recorder.enabled()) recorder.record("Live_ShowFriendsList", "%d", controller);
}

// Strict decimal: a sign, a space or any other character fails the whole text. out is zeroed first
// and set only at the end, so a failure never leaves a partial number.
bool Live_ParseSteamLobbyId(const char* lobbyText, uint64_t* out) {
  if (out) *out = 0;
  if (!lobbyText || !lobbyText[0]) return false;
  uint64_t value = 0;
  int32_t digits = 0;
  for (const char* p = lobbyText; *p; ++p) {
    // 20 digits is the length of the largest 64-bit value; leading zeros count towards it.
    if (*p < '0' || *p > '9' || ++digits > 20) return false;
    const uint64_t d = uint64_t(*p - '0');
    // Tested before multiplying, since unsigned overflow would wrap unnoticed. With value at
    // 1844674407370955161 a next digit 5 gives exactly UINT64_MAX and passes, while 6 lowers the
    // limit to 1844674407370955160 and fails.
    if (value > (UINT64_MAX - d) / 10) return false;
    value = value * 10 + d;
  }
  if (out) *out = value;
  return true;
}

bool Live_JoinSteamLobby(uint64_t lobbyId) {
  if (recorder.enabled()) recorder.record("Live_JoinSteamLobby", "%llu", static_cast<unsigned long long>(lobbyId));
  // Success for any id, 0 included; no lobby is looked up.
  return true;
}

void Live_FetchCoopData(int32_t controller, uint32_t reasons) {
  if (recorder.enabled()) recorder.record("Live_FetchCoopData", "%d %u", controller, reasons);
}
