// The process's default job dispatcher.
#include "physics/library/qv_job_dispatcher.h"

namespace {
qvDefaultJobDispatcher defaultDispatcher;
}  // namespace

qvJobDispatcher* qvDefaultJobDispatcher_Get() { return &defaultDispatcher; }
