// A report that writes down what an operation tells it, in order; messages still go to the test
// seam (CModalScript) as the base report shows them.
#pragma once
#include <algorithm>
#include <string>
#include <vector>

#include "common/Progress.h"

class CRecordedReport : public CProgressReport
{
public:
    // "status <text>", "range <lower> <upper>", "pos <position>", "step", "alive".
    std::vector<std::string> calls;

    void SetStatus(const std::string& text) override { calls.push_back("status " + text); }
    void SetRange(int lower, int upper) override
    {
        calls.push_back("range " + std::to_string(lower) + " " + std::to_string(upper));
    }
    void SetPos(int position) override { calls.push_back("pos " + std::to_string(position)); }
    void StepIt() override { calls.push_back("step"); }
    void KeepAlive() override { calls.push_back("alive"); }

    long Count(const std::string& call) const { return std::count(calls.begin(), calls.end(), call); }
};
