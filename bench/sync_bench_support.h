#pragma once

// Shared by the synchronisation benchmarks: a reporter that keeps each benchmark's median real time, so that
// a benchmark can print its ratio against the baseline measured in the same run.

#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <string>

class TRatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        // With repetitions the median counts (it shrugs off a run slowed by other work on the machine); it is
        // reported after the single runs.
        for (const Run& run : runs) {
            if (run.error_occurred)
                continue;
            if (run.run_type == Run::RT_Iteration ||
                (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median"))
                Seconds[run.run_name.function_name] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // Prints subject / baseline; false when either is missing.
    bool PrintRatio(const std::string& label, const std::string& subject, const std::string& baseline,
                    double target) const {
        const auto s = Seconds.find(subject);
        const auto b = Seconds.find(baseline);
        if (s == Seconds.end() || b == Seconds.end() || b->second <= 0)
            return false;
        const double ratio = s->second / b->second;
        std::printf("RATIO %s: %.3f (%s / %s; target <= %.2f) %s\n", label.c_str(), ratio, subject.c_str(),
                    baseline.c_str(), target, ratio <= target ? "met" : "NOT met");
        return true;
    }

    std::map<std::string, double> Seconds;
};
