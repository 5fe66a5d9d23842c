// The linked script program: the byte code the interpreter runs and the
// function starts inside it. A program is validated once when it is
// installed, so that the interpreter runs it without re-checking what the
// validation proved: every instruction lies inside its function, every jump
// lands on an instruction of the same function, every call or function
// value on a function start, every local index names a local the function
// has declared on every path to it, and builtin ids and strings are live.
// What depends on values at run time (stack depth, value kinds) the
// interpreter checks itself. Server thread only.
#pragma once

#include <cstddef>
#include <cstdint>

// The program block holds the byte code of every loaded file.
inline constexpr uint32_t SCR_PROGRAM_MAX_SIZE = 0x200000;
// Locals one function may have at once (local indices are one byte).
inline constexpr uint32_t SCR_MAX_LOCALS = 256;

// One function: its first opcode and its size in bytes, both relative to
// the program base.
struct ScrProgramFunction {
  uint32_t offset;
  uint32_t size;
};

// Checks the byte code without installing it. On failure returns false and
// writes the reason (with the offset where it was found) into `error`.
bool Scr_ValidateProgram(const uint8_t* code, uint32_t size, const ScrProgramFunction* functions, uint32_t count,
                         char* error, size_t errorSize);
// Validates and installs the program; a bad program is the recoverable
// error "Scr_SetProgram: <reason>" and leaves no program installed. The
// caller keeps the code alive and unchanged until Scr_ClearProgram.
void Scr_SetProgram(const uint8_t* code, uint32_t size, const ScrProgramFunction* functions, uint32_t count);
void Scr_ClearProgram();

const uint8_t* Scr_GetProgramBase();
uint32_t Scr_GetProgramSize();
bool Scr_IsInProgram(const void* address);
// Whether the offset is the start of a validated function or instruction.
bool Scr_IsFunctionStart(uint32_t offset);
bool Scr_IsInstructionStart(uint32_t offset);
// The number of locals the function has declared on entry to the
// instruction at `offset` (the same on every path that reaches it); false
// when the offset is no reachable instruction of the installed program.
// Costs one flow pass over the function.
bool Scr_GetDeclaredLocals(uint32_t offset, uint32_t* count);
// The address of a function of the installed program by its offset; a
// handle that names no function start is the recoverable error
// "<where>: no script function at offset <offset>".
const uint8_t* Scr_GetFunctionAddress(const char* where, uint32_t offset);

// A one-byte code position holding ReturnNothing, outside the program: the
// return position of frames ended by an endon while they run.
const uint8_t* Scr_GetReturnNothingPosition();
