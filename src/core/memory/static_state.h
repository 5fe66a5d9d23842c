#pragma once
// A module's state in static storage that is zero-filled by the loader and
// never destroyed.
//
// Large module states used to be made with `new T{}` at load time: that
// writes every byte of them before main (megabytes for the mixer), in every
// process that loads the library, whether or not the module ever starts. A
// constant-initialised StaticState lands in .bss instead, so its pages are
// only touched when the module uses them; and since its destructor does
// nothing, a thread still running at exit never finds the state destroyed.
//
//   constinit StaticState<Mixer> g_mixer;   // g_mixer.value is the state
//
// `constinit` makes the compiler refuse a T whose value-initialisation is
// not a constant expression, which would bring back the load-time write.

template <class T>
union StaticState {
  constexpr StaticState() : value{} {}
  ~StaticState() {}
  StaticState(const StaticState&) = delete;
  StaticState& operator=(const StaticState&) = delete;
  T value;
};
