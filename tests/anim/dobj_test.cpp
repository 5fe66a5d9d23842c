// Animated model instances: the limits and their fatal messages, composites,
// attachments, the duplicate-bone table, the bone lookup and its cache byte,
// copies, the release and rebuild around a reload, the lock and the
// per-instance settings.
#include <gtest/gtest.h>

#include <atomic>
#include <cfloat>
#include <cmath>
#include <chrono>
#include <cstring>
#include <thread>

#include "anim/dobj_material.h"
#include "anim_test_env.h"
#include "script/scr_memorytree.h"

namespace {

using Dobj = AnimTest;

// ---------------------------------------------------------------------------
// Limits
// ---------------------------------------------------------------------------

TEST_F(Dobj, TwoHundredFiftyFourBonesAreAcceptedAndTheNextIsFatalWithTheRunningNumbers) {
  // 200 + 54 bones land exactly on the limit of 254. The one bone of the hat makes 255, so the
  // pair of calls pins both sides of the check.
  XModel* body = b.chain("body", "b", 200);
  XModel* head = b.chain("head", "h", 54);
  XModel* hat = b.chain("hat", "t", 1);
  DObj obj{};
  create(&obj, {body, head});
  EXPECT_EQ(obj.numBones, 254);
  EXPECT_EQ(obj.numModels, 2);
  DObjFree(&obj);

  // The total, the index of the model that crossed the limit, the count.
  EXPECT_EQ(ExpectFatalError([&] { create(&obj, {body, head, hat}); }),
            "dobj for xmodel 'hat' has more than 254 bones (255, 2, 3) (see console for details)");
}

// The model limit counts slots after composites are split into their parts, not entries in the
// caller's list.
TEST_F(Dobj, MoreThanThirtyTwoModelsAreFatalAlsoWhenACompositeBringsThem) {
  std::vector<XModel*> models;
  // One bone per model keeps the total at 33, far below the bone limit, and a separate prefix per
  // model avoids shared bone names. Only the model count can then be fatal.
  for (int32_t i = 0; i < 33; ++i) models.push_back(b.chain("m" + std::to_string(i), "m" + std::to_string(i) + "_", 1));
  DObj obj{};
  std::vector<DObjModelEntry> entries;
  // Only the last entry asks to be left out of collision. Slot 31 owns the top bit of the mask, so
  // the expected value is 1 << 31 = 0x80000000.
  for (int32_t i = 0; i < 32; ++i) entries.push_back({models[size_t(i)], 0, uint8_t(i == 31)});
  DObjCreate(entries.data(), 32, nullptr, &obj, 0);
  EXPECT_EQ(obj.numModels, 32);
  EXPECT_EQ(obj.ignoreCollision, 0x80000000u);
  DObjFree(&obj);

  // The list holds 33 models, and the message names the one at index 32, the first that no longer
  // fits.
  EXPECT_EQ(ExpectFatalError([&] { create(&obj, models); }),
            "dobj for xmodel 'm32' has more than 32 models (see console for details)");
  // Thirty-one models and a composite of two parts: the second part is the
  // 33rd model.
  XModel* parts = b.composite("pair", {b.chain("left", "l", 1), b.chain("right", "r", 1)});
  // The list has just 32 entries, which would pass if entries were counted. 31 single models plus
  // two parts give 33, and the message names the part 'right' and not the composite 'pair'.
  std::vector<XModel*> withComposite(models.begin(), models.begin() + 31);
  withComposite.push_back(parts);
  EXPECT_EQ(ExpectFatalError([&] { create(&obj, withComposite); }),
            "dobj for xmodel 'right' has more than 32 models (see console for details)");
}

TEST_F(Dobj, BlendShapeWeightsAndTargetsAreBoundedAcrossModels) {
  XModel* face = b.chain("face", "f", 1);
  XModel* jaw = b.chain("jaw", "j", 1);
  // The large and small halves are swapped between the two models, so 1000 + 24 weights and 24 +
  // 1000 targets both reach 1024. Neither model is near the limit alone, which shows that the sums
  // run across the whole object.
  b.setBlendShapes(face, 1000, 24);
  b.setBlendShapes(jaw, 24, 1000);
  DObj obj{};
  create(&obj, {face, jaw});
  EXPECT_EQ(obj.blendShapeWeightCount, 1024);
  EXPECT_EQ(obj.blendShapeTargetCount, 1024);
  EXPECT_EQ(DObjGetBlendShapeTargetCount(&obj), 1024);
  DObjFree(&obj);

  XModel* more = b.chain("more", "x", 1);
  // One weight and no target: the weights become 1025 while the targets stay at 1024, so only the
  // weight message can appear. The second call swaps the two to single out the target message.
  b.setBlendShapes(more, 1, 0);
  EXPECT_EQ(ExpectFatalError([&] { create(&obj, {face, jaw, more}); }),
            "dobj for xmodel 'more' has more than 1024 blend shape weights. (see console for details)");
  b.setBlendShapes(more, 0, 1);
  EXPECT_EQ(ExpectFatalError([&] { create(&obj, {face, jaw, more}); }),
            "dobj for xmodel 'more' has more than 1024 blend shape targets. (see console for details)");
}

// ---------------------------------------------------------------------------
// Composites, attachments, duplicates
// ---------------------------------------------------------------------------

TEST_F(Dobj, ACompositeGivesASlotPerPartAndOnlyItsFirstPartAttaches) {
  // The object's bones are numbered through the slots in order: root 0, hand 1, s0 2, g0 3, g1 4.
  XModel* body = b.model("body", {"root", "hand"});
  XModel* sleeve = b.model("sleeve", {"s0"});
  XModel* glove = b.model("glove", {"g0", "g1"});
  XModel* arm = b.composite("arm", {sleeve, glove});
  // Two entries become three slots, since the composite "arm" is replaced by sleeve and glove. Its
  // attach name and collision flag are given once for both parts.
  DObjModelEntry entries[] = {{body, 0, 0}, {arm, XModelBuilder::name("hand"), 1}};
  DObj obj{};
  DObjCreate(entries, 2, nullptr, &obj, 7);
  // The checks below read slots 1 and 2, so a wrong count has to end the test here.
  ASSERT_EQ(obj.numModels, 3);
  EXPECT_EQ(obj.numBones, 5);
  EXPECT_EQ(DObjGetModel(&obj, 1), sleeve);
  EXPECT_EQ(DObjGetModel(&obj, 2), glove);
  const uint8_t* attach = DObjGetAttachBytes(&obj);
  EXPECT_EQ(attach[0], DOBJ_NO_ATTACH);
  EXPECT_EQ(attach[1], 1);  // "hand"
  // The glove stays unattached although its entry named "hand"; that name was used up by the
  // sleeve.
  EXPECT_EQ(attach[2], DOBJ_NO_ATTACH);
  // Unlike the attach name, the collision flag goes to both parts: slots 1 and 2 give bits 0x2 +
  // 0x4 = 0x6.
  EXPECT_EQ(obj.ignoreCollision, 0x6u);
  EXPECT_EQ(DObjGetEntNum(&obj), 7);
  // The byte beside each model pointer, as the model-list record reads it.
  for (int32_t slot = 0; slot < 3; ++slot) EXPECT_EQ(DObjGetModelExtra(&obj, slot), attach[slot]) << slot;
  // Slots outside 0 to numModels - 1 answer as unattached, at both ends of the range.
  EXPECT_EQ(DObjGetModelExtra(&obj, 3), DOBJ_NO_ATTACH) << "no such slot";
  EXPECT_EQ(DObjGetModelExtra(&obj, -1), DOBJ_NO_ATTACH);
  DObjFree(&obj);
}

TEST_F(Dobj, AnAttachNameNoEarlierModelHasLeavesTheModelUnattachedAndAttachedModelsHaveNoDuplicates) {
  // The body takes bones 0 to 2, so the gun's "root" is bone 3. It shares its name with bone 0,
  // and the three creations below differ only in the gun's attach name.
  XModel* body = b.model("body", {"root", "spine", "hand"});
  XModel* gun = b.model("gun", {"root", "barrel"});
  DObjModelEntry entries[] = {{body, 0, 0}, {gun, XModelBuilder::name("hand"), 0}};
  DObj obj{};
  DObjCreate(entries, 2, nullptr, &obj, 0);
  EXPECT_EQ(DObjGetAttachBytes(&obj)[1], 2);
  // "root" of the gun is a bone of its own, not a duplicate.
  EXPECT_EQ(obj.duplicateParts, DObjGetEmptyDuplicateParts());
  DObjFree(&obj);

  // A name no earlier model has: unattached, and still no duplicate search.
  entries[1].attachName = XModelBuilder::name("nothing");
  DObjCreate(entries, 2, nullptr, &obj, 0);
  EXPECT_EQ(DObjGetAttachBytes(&obj)[1], DOBJ_NO_ATTACH);
  // Giving an attach name is enough to skip the duplicate search, even when no bone is found for
  // it. Bone 3 therefore has no partner here although the body also has a "root".
  EXPECT_EQ(DObjGetDuplicatedBone(&obj, 3), DOBJ_BONE_NOT_FOUND);
  DObjFree(&obj);
  // An empty name is none: the gun's "root" duplicates the body's.
  entries[1].attachName = XModelBuilder::name("");
  DObjCreate(entries, 2, nullptr, &obj, 0);
  EXPECT_EQ(DObjGetAttachBytes(&obj)[1], DOBJ_NO_ATTACH);
  EXPECT_EQ(DObjGetDuplicatedBone(&obj, 3), 0);
  DObjFree(&obj);
}

TEST_F(Dobj, ASecondModelWithTheSameBonesDuplicatesEveryBone) {
  // Two different models built with the same prefix have the same bone names, so bones 4 to 7
  // repeat bones 0 to 3 by name.
  XModel* body = b.chain("body", "b", 4);
  XModel* lod = b.chain("body_lod", "b", 4);
  DObj obj{};
  create(&obj, {body, lod});
  ASSERT_NE(obj.duplicateParts, DObjGetEmptyDuplicateParts());
  // A table is a 32-byte bone mask, two bytes for each pair and one closing zero: 32 + 2 * 4 + 1 =
  // 41.
  EXPECT_EQ(obj.duplicatePartsSize, 33 + 2 * 4);
  const uint8_t* table = DObjDuplicatePartsBytes(obj.duplicateParts);
  uint32_t mask[8];
  std::memcpy(mask, table, sizeof(mask));
  // Mask bits count from the top of each word, so bone 0 would be 0x80000000 and bone 4 is
  // 0x08000000.
  EXPECT_EQ(mask[0], 0x0F000000u);  // bones 4 to 7
  // Both numbers of a pair are stored one higher than the bone, which leaves zero free to end the
  // list. The pair 5, 1 says that bone 4 duplicates bone 0.
  const uint8_t pairs[] = {5, 1, 6, 2, 7, 3, 8, 4, 0};
  EXPECT_EQ(std::memcmp(table + 32, pairs, sizeof(pairs)), 0);
  for (int32_t bone = 4; bone < 8; ++bone) {
    EXPECT_TRUE(DObjIsDuplicateBone(&obj, bone));
    EXPECT_EQ(DObjGetDuplicatedBone(&obj, bone), bone - 4);
  }
  // Bone 3 has a twin in bone 7, but only the later bone of a pair counts as the duplicate.
  EXPECT_FALSE(DObjIsDuplicateBone(&obj, 3));
  EXPECT_EQ(DObjGetDuplicatedBone(&obj, 3), DOBJ_BONE_NOT_FOUND);
  DObjFree(&obj);
  // Freeing also clears the pointer, so the object no longer refers to a table it has given up.
  EXPECT_EQ(obj.duplicateParts, nullptr);
}

TEST_F(Dobj, TheSameModelTwiceHasNoPairsAndSharesTheEmptyTable) {
  XModel* body = b.chain("body", "b", 4);
  DObj obj{};
  // The bone names repeat here as well, but both slots hold the very same model and not two models
  // with equal names. That case makes no pairs.
  create(&obj, {body, body});
  EXPECT_EQ(obj.numBones, 8);
  EXPECT_EQ(obj.duplicateParts, DObjGetEmptyDuplicateParts());
  // The empty table is just the 32-byte mask and the closing zero.
  EXPECT_EQ(obj.duplicatePartsSize, 33);
  // The shared table is never counted, so the count stays zero while an object is using it.
  EXPECT_EQ(obj.duplicateParts->refCount, 0u);
  DObjFree(&obj);
}

TEST_F(Dobj, LaterPartsOfACompositeLookForDuplicatesFromItsFirstPartOn) {
  // Bones in order: x 0, y 1, p 2, q 3, then the second part's x 4 and p 5.
  XModel* before = b.model("before", {"x", "y"});
  XModel* first = b.model("first", {"p", "q"});
  XModel* second = b.model("second", {"x", "p"});
  DObj obj{};
  create(&obj, {before, b.composite("both", {first, second})});
  // "x" of the second part is not matched with the model before the
  // composite; "p" is matched with the first part's.
  EXPECT_FALSE(DObjIsDuplicateBone(&obj, 4));
  EXPECT_EQ(DObjGetDuplicatedBone(&obj, 5), 2);
  // A single pair was recorded: 33 + 2 = 35 bytes.
  EXPECT_EQ(obj.duplicatePartsSize, 35);
  DObjFree(&obj);
}

TEST_F(Dobj, MoreThanAOneByteTableOfDuplicatesIsKeptWhole) {
  // 127 duplicated bones: a 287-byte table.
  XModel* body = b.chain("body", "b", 127);
  // 33 + 2 * 127 = 287 does not fit in one byte, so a size or offset kept in a byte would lose the
  // end of the table.
  XModel* copy = b.chain("copy", "b", 127);
  DObj obj{};
  create(&obj, {body, copy});
  EXPECT_EQ(obj.numBones, 254);
  EXPECT_EQ(obj.duplicatePartsSize, 33 + 2 * 127);
  // An assertion in the loop stops at the first wrong bone, where an expectation could print up to
  // 127 failures.
  for (int32_t bone = 127; bone < 254; ++bone) ASSERT_EQ(DObjGetDuplicatedBone(&obj, bone), bone - 127) << bone;
  DObjFree(&obj);
}

TEST_F(Dobj, TheRadiusOfAModelAddsTheRadiusOfItsParentModel) {
  XModel* body = b.model("body", {"root", "hand"});
  XModel* gun = b.model("gun", {"grip"});
  XModel* scope = b.model("scope", {"lens"});
  XModelBuilder::setRadius(body, 30.0f);
  XModelBuilder::setRadius(gun, 10.0f);
  XModelBuilder::setRadius(scope, 2.0f);
  // The gun hangs on a bone of the body and the scope on a bone of the gun, so the parent chain is
  // three models deep.
  DObjModelEntry entries[] = {
      {body, 0, 0}, {gun, XModelBuilder::name("hand"), 0}, {scope, XModelBuilder::name("grip"), 0}};
  DObj obj{};
  DObjCreate(entries, 3, nullptr, &obj, 0);
  // Radii add up along the chain: body 30, gun 30 + 10 = 40, scope 40 + 2 = 42.
  EXPECT_FLOAT_EQ(DObjGetRadius(&obj), 42.0f);
  DObjFree(&obj);

  // Only the body is passed this time, so no other model can hide the negative radius. The object
  // reports zero for it.
  XModelBuilder::setRadius(body, -5.0f);
  DObjCreate(entries, 1, nullptr, &obj, 0);
  EXPECT_EQ(DObjGetRadius(&obj), 0.0f);
  DObjFree(&obj);
}

TEST_F(Dobj, AModelWithFlag100MarksTheDObj) {
  XModel* plain = b.chain("plain", "p", 1);
  XModel* marked = b.chain("marked", "m", 1);
  XModelBuilder::setFlags(marked, XMODEL_FLAG_100);
  DObj obj{};
  create(&obj, {plain});
  EXPECT_EQ(DObjHasModelFlag100(&obj), 0);
  DObjFree(&obj);
  // The marked model comes second, which shows that the flag is gathered from models after the
  // first too.
  create(&obj, {plain, marked});
  // The getter hands back the flag bit itself and not 1, so callers should test it against zero.
  EXPECT_EQ(DObjHasModelFlag100(&obj), DOBJ_FLAG_MODEL_FLAG_100);
  DObjFree(&obj);
}

// ---------------------------------------------------------------------------
// The bone lookup
// ---------------------------------------------------------------------------

TEST_F(Dobj, TheCacheByteRemembersHitsAndMisses) {
  // Bones in order: root 0, spine 1, tag 2, grip 3, tag 4. The name "tag" exists twice, so the
  // cached index shows which one was answered.
  XModel* body = b.model("body", {"root", "spine", "tag"});
  XModel* gun = b.model("gun", {"grip", "tag"});
  DObjModelEntry entries[] = {{body, 0, 0}, {gun, XModelBuilder::name("spine"), 0}};
  DObj obj{};
  DObjCreate(entries, 2, nullptr, &obj, 0);
  const ScrString tag = XModelBuilder::name("tag");

  // This value means that nothing has been looked up yet, and it makes the call search.
  uint8_t cache = DOBJ_BONE_NONE;
  EXPECT_TRUE(DObjGetBoneIndex(&obj, tag, &cache));
  EXPECT_EQ(cache, 2);
  // A cached index whose bone has the name answers as it is: the gun's
  // "tag" stays, where a search would find the body's.
  cache = 4;
  EXPECT_TRUE(DObjGetBoneIndex(&obj, tag, &cache));
  EXPECT_EQ(cache, 4);
  // A cached index naming another bone is searched again.
  cache = 3;
  EXPECT_TRUE(DObjGetBoneIndex(&obj, tag, &cache));
  EXPECT_EQ(cache, 2);
  // A remembered miss answers false at once, even for a bone that exists.
  cache = DOBJ_BONE_NOT_FOUND;
  EXPECT_FALSE(DObjGetBoneIndex(&obj, tag, &cache));
  // The byte must be reset, or the miss left in it would answer this call without a search.
  cache = DOBJ_BONE_NONE;
  EXPECT_FALSE(DObjGetBoneIndex(&obj, XModelBuilder::name("missing"), &cache));
  EXPECT_EQ(cache, DOBJ_BONE_NOT_FOUND);
  DObjFree(&obj);

  DObj empty{};
  // With no models there is nothing to search, and the miss is remembered just as for an unknown
  // name.
  DObjCreate(nullptr, 0, nullptr, &empty, 0);
  cache = DOBJ_BONE_NONE;
  EXPECT_FALSE(DObjGetBoneIndex(&empty, tag, &cache));
  EXPECT_EQ(cache, DOBJ_BONE_NOT_FOUND);
  DObjFree(&empty);
}

TEST_F(Dobj, XModelGetBoneIndexAddsTheBaseBoneAndLeavesAMissAlone) {
  XModel* gun = b.model("gun", {"grip", "tag"});
  // 77 is neither a valid answer here nor a marker, so it shows whether the call wrote to the
  // output.
  uint8_t index = 77;
  EXPECT_TRUE(XModelGetBoneIndex(gun, XModelBuilder::name("tag"), 40, &index));
  // "tag" is bone 1 of the model, and 40 + 1 = 41 is its number within the object.
  EXPECT_EQ(index, 41);
  index = 77;
  EXPECT_FALSE(XModelGetBoneIndex(gun, XModelBuilder::name("nope"), 40, &index));
  EXPECT_EQ(index, 77);
}

// ---------------------------------------------------------------------------
// Copies, release and rebuild
// ---------------------------------------------------------------------------

TEST_F(Dobj, ACopyHasItsOwnModelListAndSharesTheDuplicateTable) {
  XModel* body = b.chain("body", "b", 3);
  XModel* copyModel = b.chain("copy", "b", 3);
  DObj source{};
  create(&source, {body});
  // Lock and time are set by hand to tell the two kinds of field apart: the copy starts unlocked
  // but keeps the animation time.
  source.locked = 1;
  source.animTime = 2.5f;
  DObj copy{};
  DObjCopy(&source, &copy);
  // Without duplicates both hold the empty table, which counts no users.
  EXPECT_EQ(copy.duplicateParts, DObjGetEmptyDuplicateParts());
  EXPECT_EQ(copy.duplicateParts->refCount, 0u);
  EXPECT_EQ(copy.locked, 0u);
  EXPECT_EQ(copy.tree, nullptr);
  EXPECT_EQ(copy.animTime, 2.5f);
  // Each object owns its model list, so either of the two can be freed first.
  EXPECT_NE(copy.models, source.models);
  EXPECT_EQ(DObjGetModel(&copy, 0), body);
  DObjFree(&copy);
  DObjFree(&source);

  create(&source, {body, copyModel});
  DObjCopy(&source, &copy);
  EXPECT_EQ(copy.duplicateParts, source.duplicateParts);
  // The table is counted per object that holds it: one for the source and one for the copy.
  EXPECT_EQ(source.duplicateParts->refCount, 2u);
  DObjFree(&source);
  // The copy's table outlives the source.
  EXPECT_EQ(copy.duplicateParts->refCount, 1u);
  // The second model starts at bone 3, so bone 4 is its second bone and repeats bone 1 of the
  // body.
  EXPECT_EQ(DObjGetDuplicatedBone(&copy, 4), 1);
  DObjFree(&copy);
}

TEST_F(Dobj, AReleasedDObjIsMadeAgainWithItsSettings) {
  XModel* body = b.model("body", {"root", "hand"});
  XModel* gun = b.model("gun", {"grip"});
  XModel* twin = b.model("twin", {"root", "other"});
  Material* skin = b.material("mc/skin");
  b.addLod(body, 100.0f, {skin});
  // Bones in order: root 0, hand 1, grip 2, root 3, other 4. The gun is attached and the twin is
  // not, so a rebuild must bring back an attach byte as well as a duplicate pair.
  DObjModelEntry entries[] = {{body, 0, 0}, {gun, XModelBuilder::name("hand"), 1}, {twin, 0, 0}};
  DObj obj{};
  DObjCreate(entries, 3, nullptr, &obj, 12);
  // The first and the last of the eight words are set, so keeping only part of the mask would be
  // noticed.
  const uint32_t hidden[8] = {0x40000000u, 0, 0, 0, 0, 0, 0, 1};
  DObjSetHidePartBits(&obj, hidden);
  const float origin[3] = {1.0f, 2.0f, 3.0f};
  DObjSetLightingOrigin(&obj, origin);
  DObjSetFade(&obj, 0.5f, 2.0f, true);
  DObjSetDetectionMode(&obj, 2);
  DObjSetMaterialOverride(&obj, skin, nullptr);
  DObjLock(&obj);
  // Counted while the override is in use; the release below has to give exactly that one node
  // back.
  const int32_t freeNodes = DObjGetFreeMaterialOverrideCount();

  // The release empties the live fields but keeps what the rebuild needs. The flags read 0 here,
  // yet the detection mode is back after the restore.
  DObjReleaseForReload(&obj);
  EXPECT_EQ(obj.numModels, 0);
  EXPECT_EQ(obj.models, nullptr);
  EXPECT_EQ(obj.materialOverrides, nullptr);
  EXPECT_EQ(obj.duplicateParts, nullptr);
  EXPECT_EQ(obj.flags, 0);
  EXPECT_EQ(DObjGetFreeMaterialOverrideCount(), freeNodes + 1);

  DObjRestoreAfterReload(&obj);
  ASSERT_EQ(obj.numModels, 3);
  EXPECT_EQ(DObjGetModel(&obj, 1), gun);
  EXPECT_EQ(DObjGetAttachBytes(&obj)[1], 1);
  // Only the gun's entry was flagged, and it sits in slot 1, hence bit 0x2.
  EXPECT_EQ(obj.ignoreCollision, 0x2u);
  EXPECT_EQ(obj.entnum, 12);
  EXPECT_EQ(DObjGetDuplicatedBone(&obj, 3), 0);  // twin's "root"
  uint32_t bits[8];
  DObjGetHidePartBits(&obj, bits);
  EXPECT_EQ(std::memcmp(bits, hidden, sizeof(bits)), 0);
  float out[3];
  EXPECT_TRUE(DObjGetLightingOrigin(&obj, out));
  EXPECT_EQ(out[2], 3.0f);
  EXPECT_EQ(obj.fadeEnabled, 1);
  // 0.5 * 255 = 127.5 is cut to 127.
  EXPECT_EQ(obj.fadeTarget, 127);
  EXPECT_EQ(obj.fadeTimeLeft, 2.0f);
  EXPECT_EQ(DObjGetDetectionFlags(&obj), DOBJ_FLAG_DETECTABLE);
  EXPECT_EQ(obj.materialOverrides, nullptr);  // overrides do not survive
  EXPECT_EQ(obj.locked, 1u);                  // taken again
  // A second restore of a DObj that is not released changes nothing.
  DObjRestoreAfterReload(&obj);
  EXPECT_EQ(obj.numModels, 3);
  DObjFree(&obj);
}

TEST_F(Dobj, FreeingAReleasedDObjGivesBackItsKeptModels) {
  XModel* body = b.chain("body", "b", 2);
  // Taken after the model is built, so that the difference at the end comes from the object alone.
  const uint32_t freeUnits = MT_GetFreeUnitCount();
  DObj obj{};
  create(&obj, {body, body});
  // A released object still holds memory for its kept model list. Freeing it without a restore
  // must return that too, or the unit count would stay lower.
  DObjReleaseForReload(&obj);
  DObjFree(&obj);
  EXPECT_EQ(MT_GetFreeUnitCount(), freeUnits);
  // The mark has to be cleared as well, otherwise a later restore would take the freed object for
  // a released one.
  EXPECT_EQ(obj.releasedForReload, 0);
}

// ---------------------------------------------------------------------------
// Lock and settings
// ---------------------------------------------------------------------------

TEST_F(Dobj, TheLockKeepsASecondThreadWaitingUntilItIsLetGo) {
  DObj obj{};
  DObjCreate(nullptr, 0, nullptr, &obj, 0);
  DObjLock(&obj);
  // Atomic because one thread writes it while the other reads it before the join.
  std::atomic<bool> taken{false};
  std::thread other([&] {
    DObjLock(&obj);
    taken = true;
    DObjUnlock(&obj);
  });
  // The pause gives the other thread time to reach the lock. If that thread starts late, the flag
  // is still false, so a slow machine cannot make the next check fail.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(taken);
  // The lock must be let go before the join, since the other thread cannot finish without it.
  DObjUnlock(&obj);
  other.join();
  EXPECT_TRUE(taken);
  EXPECT_EQ(obj.locked, 0u);
  DObjFree(&obj);
}

TEST_F(Dobj, FadesClampTheTargetAndJumpForNegativeTimes) {
  struct Case {
    float fraction, seconds;
    uint8_t target, current;
    float timeLeft;
  };
  // Targets are the fraction clamped to 0 to 1, times 255: 0.6 gives 153. A positive time leaves
  // the current value at 0 to move later, a zero time only shortens the time left to FLT_MIN, and
  // a negative time also sets the current value at once.
  const Case cases[] = {
      {0.5f, 2.0f, 127, 0, 2.0f},      {1.5f, 1.0f, 255, 0, 1.0f}, {-0.2f, 1.0f, 0, 0, 1.0f},
      {1.0f, 0.0f, 255, 0, FLT_MIN},   {0.6f, -1.0f, 153, 153, FLT_MIN},
      {NAN, 1.0f, 0, 0, 1.0f},  // not a number fades out rather than converting undefined
  };
  for (const Case& c : cases) {
    // A fresh object per case, because the expected current values rely on a start at 0.
    DObj obj{};
    DObjCreate(nullptr, 0, nullptr, &obj, 0);
    DObjSetFade(&obj, c.fraction, c.seconds, true);
    EXPECT_EQ(obj.fadeTarget, c.target) << c.fraction << " " << c.seconds;
    EXPECT_EQ(obj.fadeCurrent, c.current) << c.fraction << " " << c.seconds;
    EXPECT_EQ(obj.fadeTimeLeft, c.timeLeft) << c.fraction << " " << c.seconds;
    EXPECT_EQ(DObjGetFadeEnabled(&obj), 1);
    DObjFree(&obj);
  }
  DObj obj{};
  DObjCreate(nullptr, 0, nullptr, &obj, 0);
  // An object that has not faded reads as FLT_MIN and not as an exact zero.
  EXPECT_EQ(DObjGetFade(&obj), FLT_MIN);
  // The negative time makes the full value readable at once, and the enabled state follows its own
  // argument.
  DObjSetFade(&obj, 1.0f, -1.0f, false);
  EXPECT_EQ(DObjGetFade(&obj), 1.0f);
  EXPECT_EQ(DObjGetFadeEnabled(&obj), 0);
  DObjFree(&obj);
}

TEST_F(Dobj, DetectionModesSetOneBitAndModeZeroClearsOnlyThose) {
  DObj obj{};
  DObjCreate(nullptr, 0, nullptr, &obj, 0);
  // The last case shows that a mode above 3 is treated like mode 3.
  const struct {
    int32_t mode;
    uint8_t flags;
  } cases[] = {{1, DOBJ_FLAG_ENHANCEABLE}, {2, DOBJ_FLAG_DETECTABLE}, {3, DOBJ_FLAG_DETECTED}, {9, DOBJ_FLAG_DETECTED}};
  // The object is not reset between cases, so each one also proves that the bit of the mode before
  // it was cleared.
  for (const auto& c : cases) {
    DObjSetDetectionMode(&obj, c.mode);
    EXPECT_EQ(DObjGetDetectionFlags(&obj), c.flags) << c.mode;
  }
  // Two bits that do not belong to detection are added, and they must be all that is left after
  // mode 0.
  obj.flags |= DOBJ_FLAG_SERVER | DOBJ_FLAG_RENDER_2;
  DObjSetDetectionMode(&obj, 0);
  EXPECT_EQ(obj.flags, DOBJ_FLAG_SERVER | DOBJ_FLAG_RENDER_2);
  EXPECT_EQ(DObjGetFlag2(&obj), 1);
  EXPECT_EQ(DObjGetFlag1(&obj), 0);
  DObjFree(&obj);
}

TEST_F(Dobj, LightingOriginAndHandle) {
  DObj obj{};
  DObjCreate(nullptr, 0, nullptr, &obj, 0);
  EXPECT_EQ(DObjGetLightingHandle(&obj), DOBJ_NO_LIGHTING_HANDLE);
  float out[3];
  // Without an origin only the return value is checked; the output array has not been filled yet.
  EXPECT_FALSE(DObjGetLightingOrigin(&obj, out));
  const float origin[3] = {4.0f, 5.0f, 6.0f};
  DObjSetLightingOrigin(&obj, origin);
  EXPECT_TRUE(DObjGetLightingOrigin(&obj, out));
  EXPECT_EQ(out[1], 5.0f);
  DObjClearLightingOrigin(&obj);
  EXPECT_FALSE(DObjGetLightingOrigin(&obj, out));
  // Chooses the handle that the next call is to store in the object.
  R_StandInSetLightingHandle(9);
  DObjSetLightingHandle(&obj, origin);
  EXPECT_EQ(DObjGetLightingHandle(&obj), 9);
  DObjClearLightingHandle(&obj);
  EXPECT_EQ(DObjGetLightingHandle(&obj), DOBJ_NO_LIGHTING_HANDLE);
  DObjFree(&obj);
}

}  // namespace
