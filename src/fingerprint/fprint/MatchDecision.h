// SPDX-License-Identifier: LGPL-2.1-or-later
// Who a touch names, from what libfprint's identify said. Its public answer (which print
// matched at its own threshold) decides at that threshold; the scores it writes only to its
// debug log count where they agree with that answer, and a stricter threshold without them
// names no one and says why. Plain C++: the helper has no Qt.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ulmaro::fprint {

// The score at which libfprint's image devices call two prints a match.
inline constexpr int libfprintThreshold = 40;

// One "score S/T" line of libfprint's log: one comparison, S against its threshold T.
struct ScoreLine
{
    int score = 0;
    int threshold = 0;
};

// One run of libfprint's identify over a gallery of one-touch prints.
struct IdentifyRun
{
    bool ok = true;                     // false: identify itself failed
    std::vector<std::string> owners;    // each print's employee, in the gallery's order
    std::optional<std::size_t> matched; // the print identify answered
    std::vector<ScoreLine> lines;       // what it logged meanwhile, in order
};

// The comparisons a run made: libfprint goes through the gallery in order and stops at
// the first print that reaches its threshold.
std::size_t comparisonsOf(const IdentifyRun& run);

// Empty when the lines can be trusted for the run: one a comparison, each against
// libfprint's threshold, only the matched print's reaching it. Else why not.
std::string scoreLinesProblem(const IdentifyRun& run);

// What the runs of one touch told about each employee.
struct Findings
{
    struct Employee
    {
        bool reached = false; // identify matched one of their prints
        int best = 0;         // their best score, where the scores are known
    };
    std::map<std::string, Employee> employees;
    std::uint32_t compared = 0;
    bool complete = true;      // no run failed
    std::string scoresProblem; // empty while every run's lines agreed with its answer

    bool scoresKnown() const { return scoresProblem.empty(); }
    void add(const IdentifyRun& run);
    void merge(const Findings& other);
    // Whether the employee's remaining prints can change nothing at this threshold.
    bool settled(const std::string& employee, int threshold) const;
};

struct Decision
{
    enum class Kind {
        Accepted, // employee
        Refused,  // no one, or more than one: reason
        Failed,   // no decision can be made (the threshold cannot be checked, libfprint
                  // failed): reason, for the user and the record
    };
    Kind kind = Kind::Refused;
    std::string employee;
    std::optional<int> score; // the employee's, or the best seen; empty when not known
    std::string reason;
};

// Accepted only when the best employee reaches the threshold and no other employee does.
// At libfprint's threshold reaching is identify's own answer; above it, the known scores.
Decision decide(const Findings& findings, int threshold);

} // namespace ulmaro::fprint
