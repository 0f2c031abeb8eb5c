#pragma once
#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

/// The console report, keeping each benchmark's real time per iteration in seconds by its name, so
/// that a program can print ratios measured in this very run.
class SecondsReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (!run.error_occurred && run.run_type == Run::RT_Iteration) {
                seconds_[run.run_name.function_name] =
                    run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> seconds_;
};
