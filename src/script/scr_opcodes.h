// The script byte code: opcode numbers, the operand form of each opcode and
// the decoding of relative targets. Shared by the validator, the
// interpreter, the linker and the test assembler, so that all of them agree
// on where one instruction ends and the next begins.
#pragma once

#include <cstdint>
#include <cstring>

enum ScrOpcode : uint8_t {
  OP_DeclareLocalStore = 23,
  OP_LoadSelfField = 24,
  OP_ReturnValue = 25,
  OP_InvokeBuiltin0 = 26,
  OP_InvokeBuiltin1 = 27,
  OP_InvokeBuiltin2 = 28,
  OP_InvokeBuiltin3 = 29,
  OP_InvokeBuiltin4 = 30,
  OP_InvokeBuiltin5 = 31,
  OP_InvokeBuiltinN = 32,
  OP_LogicalNot = 33,
  OP_SpawnMethodThreadFar = 34,
  OP_ShortCircuitOr = 35,
  OP_StoreLevelField = 36,
  OP_ToBoolean = 37,
  OP_DeclareLocalArraySlot = 38,
  OP_InvokeBuiltinValue = 39,
  OP_CompareNotEqual = 40,
  OP_PushCurrentThread = 41,
  OP_DeleteField = 42,
  OP_PushF32 = 43,
  OP_DeclareParameter = 44,
  OP_InvokeFarNoArgs = 45,
  OP_InvokeFar = 46,
  OP_SpawnChildThreadFar = 47,
  OP_UndefineLocal0 = 48,
  OP_UndefineLocal = 49,
  OP_CheckArgumentCount = 50,
  OP_SelectObjectFromTop = 51,
  OP_ReturnNothing = 52,
  OP_SizeOf = 53,
  OP_PushNewArray = 54,
  OP_IntAnd = 55,
  OP_CompareLessEqual = 56,
  OP_MarkArguments = 57,
  OP_SpawnMethodThreadValue = 58,
  OP_SwitchCaseTable = 59,
  OP_Nop60 = 60,
  OP_Div = 61,
  OP_SpawnMethodChildThreadFar = 62,
  OP_PushU16 = 63,
  OP_BranchIfTrue = 64,
  OP_PushSelf = 65,
  OP_SpawnThreadFar = 66,
  OP_SpawnThread = 67,
  OP_StoreLocal0 = 68,
  OP_StoreLocal = 69,
  OP_Add = 70,
  OP_IntComplement = 71,
  OP_InvokeMethodValue = 72,
  OP_IncrementSelected = 73,
  OP_DropLocals = 74,
  OP_ShortCircuitAnd = 75,
  OP_SwitchJump = 76,
  OP_DropArguments = 77,
  OP_SelectLocal0 = 78,
  OP_SelectLocal = 79,
  OP_InvokeMethod = 80,
  OP_LoadField = 81,
  OP_SelectField = 82,
  OP_PushString = 83,
  OP_InvokeValue = 84,
  OP_LoadLevelField = 85,
  OP_PushVectorConstant = 86,
  OP_RegisterEndon = 87,
  OP_CompareGreaterEqual = 88,
  OP_SelectSelf = 89,
  OP_StoreGlobalField = 90,
  OP_StoreSelected = 91,
  OP_InvokeLocalNoArgs = 92,
  OP_InvokeLocal = 93,
  OP_SelectLocal0Element = 94,
  OP_SelectLocalElement = 95,
  OP_PushFarFunction = 96,
  OP_CompareLess = 97,
  OP_SelectPersistentArray = 98,
  OP_WaitForStepEnd = 99,
  OP_WaitOneTick = 100,
  OP_StoreParameter0 = 101,
  OP_StoreParameter = 102,
  OP_SpawnMethodChildThreadValue = 103,
  OP_PushLevel = 104,
  OP_SendNotify = 105,
  OP_PopTop = 106,
  OP_IntShiftLeft = 107,
  OP_SpawnMethodThread = 108,
  OP_SpawnMethodChildThread = 109,
  OP_CompareGreater = 110,
  OP_LoadLocal0 = 111,
  OP_LoadLocal1 = 112,
  OP_LoadLocal2 = 113,
  OP_LoadLocal3 = 114,
  OP_LoadLocal4 = 115,
  OP_LoadLocal5 = 116,
  OP_LoadLocal = 117,
  OP_StoreOrUndefineLocal = 118,
  OP_BranchLong = 119,
  OP_SpawnThreadValue = 120,
  OP_PushZero = 121,
  OP_WaitSeconds = 122,
  OP_Sub = 123,
  OP_StoreSelfField = 124,
  OP_Nop125 = 125,
  OP_Mul = 126,
  OP_DeclareLocal = 127,
  OP_SpawnChildThread = 128,
  OP_PushI32 = 129,
  OP_IntRemainder = 130,
  OP_SelectGlobalField = 131,
  OP_PushBuiltinFunctionValue = 132,
  OP_LoadPersistentArray = 133,
  OP_WaitForNotify = 134,
  OP_DecrementSelected = 135,
  OP_SelectLocalObject = 136,
  OP_MarkArguments2 = 137,
  OP_PushGlobalStruct = 138,
  OP_PushUndefined = 139,
  OP_SelectLevelField = 140,
  OP_SelectGlobalStruct = 141,
  OP_SelectLevel = 142,
  OP_IntXor = 143,
  OP_CompareEqual = 144,
  OP_DeleteElement = 145,
  OP_BranchBack = 146,
  OP_PushAnimation = 147,
  OP_LoadGlobalField = 148,
  OP_PushAnimTreeIndex = 149,
  OP_PushLocalizedString = 150,
  OP_SelectElement = 151,
  OP_SelectSelfField = 152,
  OP_PushNegU8 = 153,
  OP_PushBuiltinMethodValue = 154,
  OP_InvokeBuiltinMethodValue = 155,
  OP_LoadElement = 156,
  OP_BuildVector = 157,
  OP_InvokeMethodFar = 158,
  OP_LoadLocalElement = 159,
  OP_PushU8 = 160,
  OP_SpawnChildThreadValue = 161,
  OP_IntOr = 162,
  OP_AppendElement = 163,
  OP_WaitMatchMarker = 164,
  OP_WaitForNotifySkip2 = 165,
  OP_PushFunction = 166,
  OP_PushNegU16 = 167,
  OP_IntShiftRight = 168,
  OP_InvokeBuiltinMethod0 = 169,
  OP_InvokeBuiltinMethod1 = 170,
  OP_InvokeBuiltinMethod2 = 171,
  OP_InvokeBuiltinMethod3 = 172,
  OP_InvokeBuiltinMethod4 = 173,
  OP_InvokeBuiltinMethod5 = 174,
  OP_InvokeBuiltinMethodN = 175,
  OP_BranchIfFalse = 176,
};

// The live opcodes; everything outside does nothing.
inline constexpr uint32_t SCR_FIRST_OPCODE = 23;
inline constexpr uint32_t SCR_LAST_OPCODE = 176;

// What follows an opcode byte.
enum ScrOperandForm : uint8_t {
  OPND_NONE,
  OPND_U8,          // u8 number, local index, local name or argument count
  OPND_U16,         // u16 number or builtin id
  OPND_NAME,        // u16 canonical name of a field
  OPND_I32,         // i32 number
  OPND_F32,         // f32 number
  OPND_STRING,      // u32 ScrString written by the linker
  OPND_TARGET,      // 24-bit relative target of a function
  OPND_CALL,        // relative target, then a u8 argument count
  OPND_U8_U16,      // u8 argument count, then a u16 builtin id
  OPND_VECTOR,      // three f32
  OPND_ANIMATION,   // 8 bytes written by the anim-tree binding
  OPND_JUMP_FWD16,  // u16 added to the address after the operand
  OPND_JUMP_BACK16, // u16 subtracted from the address after the operand
  OPND_JUMP32,      // i32 added to the address after the operand
  OPND_SWITCH,      // u16 count n, then n entries of u32 value and 24-bit target
  OPND_SKIP1,       // one byte the interpreter skips
  OPND_SKIP2,       // two bytes the interpreter skips (match count, marker)
};

// Size in bytes of each fixed operand form (the switch table's is its
// header; its entries follow).
inline constexpr uint8_t SCR_OPERAND_SIZE[] = {0, 1, 2, 2, 4, 4, 4, 3, 4, 3, 12, 8, 2, 2, 4, 2, 1, 2};
static_assert(sizeof(SCR_OPERAND_SIZE) == OPND_SKIP2 + 1);
inline constexpr uint32_t SCR_SWITCH_ENTRY_SIZE = 7;

constexpr ScrOperandForm Scr_OperandForm(uint32_t op) {
  switch (op) {
    case OP_DeclareLocalStore: case OP_DeclareLocalArraySlot: case OP_InvokeBuiltinValue:
    case OP_DeclareParameter: case OP_UndefineLocal: case OP_SpawnMethodThreadValue: case OP_StoreLocal:
    case OP_DropLocals: case OP_SelectLocal: case OP_SelectLocalElement: case OP_StoreParameter:
    case OP_SpawnMethodChildThreadValue: case OP_LoadLocal: case OP_StoreOrUndefineLocal:
    case OP_SpawnThreadValue: case OP_DeclareLocal: case OP_SelectLocalObject: case OP_PushAnimTreeIndex:
    case OP_PushNegU8: case OP_InvokeBuiltinMethodValue: case OP_LoadLocalElement: case OP_PushU8:
    case OP_SpawnChildThreadValue:
      return OPND_U8;
    case OP_InvokeBuiltin0: case OP_InvokeBuiltin1: case OP_InvokeBuiltin2: case OP_InvokeBuiltin3:
    case OP_InvokeBuiltin4: case OP_InvokeBuiltin5: case OP_PushU16: case OP_PushBuiltinFunctionValue:
    case OP_PushBuiltinMethodValue: case OP_PushNegU16: case OP_InvokeBuiltinMethod0:
    case OP_InvokeBuiltinMethod1: case OP_InvokeBuiltinMethod2: case OP_InvokeBuiltinMethod3:
    case OP_InvokeBuiltinMethod4: case OP_InvokeBuiltinMethod5:
      return OPND_U16;
    case OP_LoadSelfField: case OP_StoreLevelField: case OP_DeleteField: case OP_LoadField:
    case OP_SelectField: case OP_LoadLevelField: case OP_StoreGlobalField: case OP_StoreSelfField:
    case OP_SelectGlobalField: case OP_SelectLevelField: case OP_LoadGlobalField: case OP_SelectSelfField:
      return OPND_NAME;
    case OP_PushI32: return OPND_I32;
    case OP_PushF32: return OPND_F32;
    case OP_PushString: case OP_PushLocalizedString: return OPND_STRING;
    case OP_InvokeFarNoArgs: case OP_InvokeFar: case OP_InvokeMethod: case OP_InvokeLocalNoArgs:
    case OP_InvokeLocal: case OP_PushFarFunction: case OP_InvokeMethodFar: case OP_PushFunction:
      return OPND_TARGET;
    case OP_SpawnMethodThreadFar: case OP_SpawnChildThreadFar: case OP_SpawnMethodChildThreadFar:
    case OP_SpawnThreadFar: case OP_SpawnThread: case OP_SpawnMethodThread: case OP_SpawnMethodChildThread:
    case OP_SpawnChildThread:
      return OPND_CALL;
    case OP_InvokeBuiltinN: case OP_InvokeBuiltinMethodN: return OPND_U8_U16;
    case OP_PushVectorConstant: return OPND_VECTOR;
    case OP_PushAnimation: return OPND_ANIMATION;
    case OP_ShortCircuitOr: case OP_BranchIfTrue: case OP_ShortCircuitAnd: case OP_BranchIfFalse:
      return OPND_JUMP_FWD16;
    case OP_BranchBack: return OPND_JUMP_BACK16;
    case OP_BranchLong: case OP_SwitchJump: return OPND_JUMP32;
    case OP_SwitchCaseTable: return OPND_SWITCH;
    case OP_IncrementSelected: case OP_DecrementSelected: return OPND_SKIP1;
    case OP_WaitForNotifySkip2: return OPND_SKIP2;
    default: return OPND_NONE;
  }
}

// ======== operand reading (unaligned, little-endian) ========

inline uint16_t Scr_ReadU16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, sizeof(v));
  return v;
}
inline uint32_t Scr_ReadU32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof(v));
  return v;
}
inline int32_t Scr_ReadI32(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, sizeof(v));
  return v;
}
inline float Scr_ReadF32(const uint8_t* p) {
  float v;
  std::memcpy(&v, p, sizeof(v));
  return v;
}

// A relative target is a 24-bit field holding (target - field address) * 4;
// read as a signed number and divided by 4 it reaches +-2 MB.
inline constexpr int32_t SCR_TARGET_RANGE = 1 << 21;
inline int32_t Scr_ReadTargetDelta(const uint8_t* field) {
  const uint32_t raw = uint32_t(field[0]) | (uint32_t(field[1]) << 8) | (uint32_t(field[2]) << 16);
  return int32_t(raw << 8) >> 10;
}
inline const uint8_t* Scr_ReadTarget(const uint8_t* field) { return field + Scr_ReadTargetDelta(field); }
// Writes the field for a delta in [-SCR_TARGET_RANGE, SCR_TARGET_RANGE).
inline void Scr_WriteTargetDelta(uint8_t* field, int32_t delta) {
  const uint32_t raw = uint32_t(delta) << 2;
  field[0] = uint8_t(raw);
  field[1] = uint8_t(raw >> 8);
  field[2] = uint8_t(raw >> 16);
}

// The name form of an integer switch case: (value + 0x800000) mod 2^24.
inline constexpr uint32_t Scr_SwitchIntCase(int32_t value) { return (uint32_t(value) + 0x800000u) & 0xFFFFFFu; }
// Case values below this are strings (ScrString ids).
inline constexpr uint32_t SCR_SWITCH_STRING_LIMIT = 0x40000;
