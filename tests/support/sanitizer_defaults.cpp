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
// A 2 MB stretch the run has written to already keeps small pages, and most
// pools have a few fields set at start-up: the rest of such a stretch is
// then mapped to the zero page in one call (populated for reading), which
// costs the kernel a fraction of a fault a page. Kernels without that call
// refuse it, and the leak check faults the pages in as before.
#ifndef MADV_POPULATE_READ
#define MADV_POPULATE_READ 22
#endif
int AdviseZeroFill(dl_phdr_info* info, size_t, void*) {
  constexpr uintptr_t kHuge = uintptr_t{2} << 20;
  constexpr uintptr_t kPage = uintptr_t{4} << 10;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& segment = info->dlpi_phdr[i];
    if (segment.p_type != PT_LOAD || !(segment.p_flags & PF_W) || segment.p_memsz <= segment.p_filesz) continue;
    const uintptr_t begin = info->dlpi_addr + segment.p_vaddr + segment.p_filesz;
    const uintptr_t end = info->dlpi_addr + segment.p_vaddr + segment.p_memsz;
    const uintptr_t hugeBegin = (begin + kHuge - 1) & ~(kHuge - 1);
    const uintptr_t hugeEnd = end & ~(kHuge - 1);
    if (hugeEnd > hugeBegin) madvise(reinterpret_cast<void*>(hugeBegin), hugeEnd - hugeBegin, MADV_HUGEPAGE);
    const uintptr_t pageBegin = (begin + kPage - 1) & ~(kPage - 1);
    const uintptr_t pageEnd = end & ~(kPage - 1);
    if (pageEnd > pageBegin) madvise(reinterpret_cast<void*>(pageBegin), pageEnd - pageBegin, MADV_POPULATE_READ);
  }
  return 0;
}

void AdviseAtExit() { dl_iterate_phdr(AdviseZeroFill, nullptr); }

// The address checker installs its leak check at exit when it starts,
// before any constructor; handlers run in reverse order, so this one runs
// first.
[[gnu::constructor]] void InstallAdvice() { std::atexit(AdviseAtExit); }

}  // namespace
