// Workers: a few background threads for CPU work that must not hold up a frame, such as
// decoding a package's glTF files, pictures and sound clips while the frame routine that
// asked for them waits. Results go back to the main thread through an Operation
// (routine.h) that the routine awaits; a job never touches the scene.
//
//   Workers workers;                       // threads start here
//   JobGroup group(workers);
//   group.post([&] { ... });               // any number; a job may post more into its group
//   Operation<Result> done;
//   group.close([done, ...] { done.complete(...); });   // runs once, after the last job
//   group.cancel();                        // optional: jobs not started yet are skipped
//
// Jobs start in the order posted, on the first free thread, at below-normal priority, so the
// main thread keeps its frame rate while they run.
//
// Manual mode: Workers(0) starts no thread; posted jobs wait until runPending() runs them on
// the caller's thread. Tests use it to step frames while work is outstanding.
//
// Memory: blocks of 64 KiB and more are mapped on their own while workers exist (glibc:
// see workers.cpp), so what a job made returns to the system when the main thread frees it.
//
// Ownership: whoever makes a Workers owns its threads. Destroying it waits for the jobs that
// are running and drops the ones that have not started (a group with dropped jobs never
// completes; its owner is going away too). A job holds what it needs by shared_ptr.
//
// Failure: jobs report failures through their own results; an exception a job lets out is
// logged ("worker job failed: " + what) and counts as the job's end.
//
// Thread safety: post, runPending and the JobGroup calls may come from any thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace velmo {

class Workers {
public:
    using Job = std::function<void()>;

    // The default: one thread per core beyond the main thread's, at most 4, at least 1.
    static int defaultThreads();

    explicit Workers(int threads = defaultThreads());
    ~Workers();
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;

    int threads() const { return static_cast<int>(threads_.size()); }
    void post(Job job);
    // Manual mode (and idle threads alike): runs the queued jobs, and the jobs they post, on
    // the calling thread until none is queued; returns how many ran.
    size_t runPending();
    // Until no job is queued or running: manual mode runs them here, threads are waited for.
    // For drivers on a manual clock (scripts, tests) that want a load's jobs done before
    // the next frame.
    void finish();
    size_t pending() const;

private:
    void serve();
    static void runOne(Job& job);

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<Job> queue_;
    size_t running_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

// Jobs that finish together (see above). Copies share one group.
class JobGroup {
public:
    explicit JobGroup(Workers& workers);

    // Adds a job; after close() only the group's own jobs may still add.
    void post(Workers::Job job) const;
    // The completion: runs once, on the thread that ends the last job (or here, when every
    // job has ended already).
    void close(std::function<void()> done) const;
    // The jobs that have not started yet end without running (the ones running finish), so
    // the completion comes as soon as those are done; for work nobody waits for any more.
    void cancel() const;
    bool cancelled() const;

private:
    struct State;
    void finishOne() const;
    std::shared_ptr<State> state_;
};

}  // namespace velmo
