#pragma once

#include <algorithm>
#include <cstdint>

namespace engine {

// Whether the next slice of one run order is better run serially on the calling thread or spread
// over the workers, from what the two ways measured on this order. Waking workers and handing them
// entries costs microseconds a slice: a small order (a few silent tracks, a short chain) finishes
// sooner serially, a heavy one sooner in parallel, and which one an order is depends on the
// machine and its load. So the choice measures: the first slice of an order runs serially, the
// second in parallel, then each slice the way that measured faster. A parallel run reports the
// time its entries took, summed over the threads: that is what a serial run would take, so while
// the order runs in parallel the serial time stays current without a serial run (which could come
// late in a slice that needs the workers). While it runs serially, a slice now and then runs in
// parallel once, so that a heavier order or a quieter machine turns the choice: after
// firstProbeInterval slices, then after twice as many as before each time the probe loses, up to
// lastProbeInterval (a probe wakes every worker, which on a loaded machine can take a millisecond;
// a small order that always stays serial pays for it ever more rarely). A new order is measured
// afresh (reset).
//
// The work sum overstates the serial time when the system preempts a worker in the middle of an
// entry (the entry's wall time then includes another process's time slice), so on a loaded machine
// it can keep an order parallel that runs faster serially. So while the order runs in parallel and
// its measured gain (serial time over parallel time) is small, below serialProbeGain, a slice now
// and then runs serially once, on the same schedule of intervals; its time replaces the serial
// figure. An order whose workers clearly earn their hand-over is never probed serially: such a
// probe would cost a slice that needs the workers.
//
// Plain data of the audio thread; times in nanoseconds.
class SpreadChoice
{
public:
    static constexpr std::int32_t firstProbeInterval = 256;
    static constexpr std::int32_t lastProbeInterval = 8192;
    // The other way must measure this much faster (a share of the current way's time) to take
    // over, so that noise does not flip the choice every slice.
    static constexpr double hysteresis = 0.9;
    // Below this measured gain of the parallel way, a parallel order is probed serially now and
    // then.
    static constexpr double serialProbeGain = 1.5;

    // Forgets both times: the order has changed.
    void reset() noexcept { *this = SpreadChoice(); }

    // Whether the next slice runs in parallel.
    bool parallelNext() noexcept
    {
        if (serialNs_ < 0)
            return false;
        if (parallelNs_ < 0)
            return true;
        if (parallel_)
            return !(serialNs_ < parallelNs_ * serialProbeGain && probeDue());
        return probeDue();
    }

    // What the slice just run took, which way it ran, and for a parallel run the time its entries
    // took on all threads together.
    void record(bool parallel, double ns, double workNs = -1) noexcept
    {
        lastParallel_ = parallel;
        if (parallel) {
            update(parallelNs_, ns, !parallel_);
            if (workNs >= 0)
                update(serialNs_, workNs, false);
        } else {
            update(serialNs_, ns, parallel_);
        }
        if (parallel_ && serialNs_ < parallelNs_ * hysteresis) {
            parallel_ = false;
            sinceProbe_ = 0;
            probeInterval_ = firstProbeInterval;
        } else if (!parallel_ && parallelNs_ >= 0 && parallelNs_ < serialNs_ * hysteresis) {
            parallel_ = true;
            sinceProbe_ = 0;
            probeInterval_ = firstProbeInterval;
        }
    }

    double serialNs() const noexcept { return serialNs_; }
    double parallelNs() const noexcept { return parallelNs_; }
    // The way the order runs between probes.
    bool prefersParallel() const noexcept { return parallel_; }
    // The way the last recorded slice ran.
    bool lastRanParallel() const noexcept { return lastParallel_; }

private:
    // Whether a probe of the other way is due: counts the slices since the last one, and spaces
    // the next one out.
    bool probeDue() noexcept
    {
        if (++sinceProbe_ < probeInterval_)
            return false;
        sinceProbe_ = 0;
        probeInterval_ = std::min(2 * probeInterval_, lastProbeInterval);
        return true;
    }

    // A current time keeps a mean over about its last four runs, each run counted at most twice
    // the mean: a run the system preempted moves it by a quarter at most, so one such run does not
    // turn the choice, a lasting change of the load does within a few slices. A probe's time
    // replaces the mean, which is as old as the last probe: a wrong turn on one slow probe runs
    // the other way, whose fresh times turn the choice back.
    static void update(double& mean, double ns, bool probe) noexcept
    {
        if (mean < 0 || probe)
            mean = ns;
        else
            mean += (std::min(ns, 2 * mean) - mean) / 4;
    }

    double serialNs_ = -1; // -1: not measured yet
    double parallelNs_ = -1;
    std::int32_t sinceProbe_ = 0;
    std::int32_t probeInterval_ = firstProbeInterval;
    bool parallel_ = false;
    bool lastParallel_ = false;
};

} // namespace engine
