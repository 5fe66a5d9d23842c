// The job dispatcher through which a world's step hands out its heavy
// stages (contact-update ranges, islands, continuous-collision ranges). A
// stage submits each job once, then waits once, and reads the jobs' results
// only after the wait; a host may run the jobs on threads of its own. Every
// world starts with the default dispatcher, which runs each job at once on
// the thread that submits it.
#pragma once

using qvJobFunction = void (*)(void* argument);

class qvJobDispatcher {
 public:
  virtual ~qvJobDispatcher() = default;
  // Calls function(argument) exactly once, before returning or later on any
  // thread. The argument stays valid until the stage's Wait returns.
  virtual void Submit(qvJobFunction function, void* argument) = 0;
  // Returns when every job submitted since the previous Wait has finished.
  virtual void Wait() = 0;

 protected:
  qvJobDispatcher() = default;
  qvJobDispatcher(const qvJobDispatcher&) = default;
  qvJobDispatcher& operator=(const qvJobDispatcher&) = default;
};

class qvDefaultJobDispatcher final : public qvJobDispatcher {
 public:
  void Submit(qvJobFunction function, void* argument) override { function(argument); }
  // Every job has run inside Submit.
  void Wait() override {}
};

// The one default dispatcher of the process; stateless, so worlds on
// different threads share it.
qvJobDispatcher* qvDefaultJobDispatcher_Get();
