// Linked into every test program of the address-checking tree.
#include <link.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

// The undefined-behaviour checks of that tree trap (an illegal
// instruction) instead of calling a reporting library; the address
// checker then reports the trap with the faulting file, line and stack,
// which it does only when told to handle SIGILL. ASAN_OPTIONS from the
// environment still override what is named here.
extern "C" const char* __asan_default_options();
extern "C" const char* __asan_default_options() { return "handle_sigill=1"; }

namespace {

// The leak check at exit reads all of every loaded library's zero-filled
// data, and most of it (the engine's fixed pools, over 150 MB) a case never
// touches: read page by page, each untouched page costs a fault of its own,
// about a third of a short case's process. Asked for huge pages, the
// kernel maps an untouched 2 MB stretch to its one shared zero page in a
// single fault. The advice is given at exit, after the case has run, so
// that no write of the case's is handed a huge page of its own; where the
// kernel has huge pages off, it changes nothing.
int AdviseZeroFill(dl_phdr_info* info, size_t, void*) {
  constexpr uintptr_t kHuge = uintptr_t{2} << 20;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& segment = info->dlpi_phdr[i];
    if (segment.p_type != PT_LOAD || !(segment.p_flags & PF_W) || segment.p_memsz <= segment.p_filesz) continue;
    uintptr_t begin = info->dlpi_addr + segment.p_vaddr + segment.p_filesz;
    uintptr_t end = info->dlpi_addr + segment.p_vaddr + segment.p_memsz;
    begin = (begin + kHuge - 1) & ~(kHuge - 1);
    end &= ~(kHuge - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
  }
  return 0;
}

void AdviseAtExit() { dl_iterate_phdr(AdviseZeroFill, nullptr); }

// The address checker installs its leak check at exit when it starts,
// before any constructor; handlers run in reverse order, so this one runs
// first.
[[gnu::constructor]] void InstallAdvice() { std::atexit(AdviseAtExit); }

}  // namespace
