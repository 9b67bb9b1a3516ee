// SPDX-License-Identifier: LGPL-2.1-or-later
#include "MatchDecision.h"

#include <algorithm>

namespace ulmaro::fprint {

// Turns identify runs into one decision on who touched the reader. add() folds a run into
// per-employee findings after checking that the logged scores agree with identify's answer;
// merge() joins findings gathered separately, settled() tells when an employee needs no further
// comparing, and decide() reads the result last. Completeness and trust in the scores, once lost
// in a Findings, are not regained by later runs.
std::size_t comparisonsOf(const IdentifyRun& run)
{
    return run.matched ? *run.matched + 1 : run.owners.size();
}

std::string scoreLinesProblem(const IdentifyRun& run)
{
    const std::size_t comparisons = comparisonsOf(run);
    if (run.lines.size() != comparisons)
        return std::to_string(run.lines.size()) + " score lines for " +
               std::to_string(comparisons) + " comparisons";
    for (std::size_t i = 0; i < comparisons; ++i) {
        const ScoreLine& line = run.lines[i];
        if (line.threshold != libfprintThreshold)
            return "a score line against " + std::to_string(line.threshold) + ", not " +
                   std::to_string(libfprintThreshold);
        // An empty matched equals no index, so every line must then stay under the threshold. With
        // matched at 2, scores of 12, 7 and 55 pass; 12, 41 and 55 do not.
        const bool isTheMatch = run.matched == i;
        if ((line.score >= line.threshold) != isTheMatch)
            return isTheMatch ? "the match's score line under the threshold"
                              : "a score line over the threshold without a match";
    }
    return std::string();
}

void Findings::add(const IdentifyRun& run)
{
    // The range check guards the owner lookups below: a match outside the gallery counts as a
    // failed run, and nothing else of it is recorded.
    if (!run.ok || (run.matched && *run.matched >= run.owners.size())) {
        complete = false;
        return;
    }
    const std::size_t comparisons = comparisonsOf(run);
    compared += std::uint32_t(comparisons);
    const std::string problem = scoreLinesProblem(run);
    if (scoresProblem.empty())
        scoresProblem = problem;
    for (std::size_t k = 0; k < comparisons; ++k) {
        // The entry is made even when the scores are unusable; lines is read only without a
        // problem, since otherwise it may be shorter than the comparisons.
        Employee& employee = employees[run.owners[k]];
        if (problem.empty())
            employee.best = std::max(employee.best, run.lines[k].score);
    }
    if (run.matched)
        employees[run.owners[*run.matched]].reached = true;
}

void Findings::merge(const Findings& other)
{
    for (const auto& [id, theirs] : other.employees) {
        Employee& ours = employees[id];
        ours.reached = ours.reached || theirs.reached;
        ours.best = std::max(ours.best, theirs.best);
    }
    compared += other.compared;
    complete = complete && other.complete;
    if (scoresProblem.empty())
        scoresProblem = other.scoresProblem;
}

bool Findings::settled(const std::string& id, int threshold) const
{
    const auto it = employees.find(id);
    if (it == employees.end())
        return false;
    // At a threshold of 60, an employee matched with 45 is reached but not settled: another of
    // their prints may still score higher.
    if (threshold <= libfprintThreshold)
        return it->second.reached;
    return scoresKnown() && it->second.best >= threshold;
}

Decision decide(const Findings& findings, int threshold)
{
    using Kind = Decision::Kind;
    if (threshold < libfprintThreshold)
        return {Kind::Failed,
                {},
                {},
                "A threshold under " + std::to_string(libfprintThreshold) +
                    " lets impostors through: the finger cannot be used."};
    if (!findings.complete)
        return {Kind::Failed, {}, {}, "libfprint's matcher failed on this touch."};
    const bool known = findings.scoresKnown();
    if (threshold > libfprintThreshold && !known)
        return {Kind::Failed,
                {},
                {},
                "The threshold of " + std::to_string(threshold) +
                    " needs libfprint's match scores, which it did not report (" +
                    findings.scoresProblem +
                    "): the finger cannot be used here. Use the password."};

    std::vector<std::pair<std::string, int>> reaching;
    int best = 0;
    for (const auto& [id, employee] : findings.employees) {
        // At 40 identify's own answer counts, so unknown scores do not matter; above it only the
        // scores do. At 50, A with 62 and B with 48 accept A; B with 55 would make it a refusal
        // naming both.
        const bool reaches =
            threshold == libfprintThreshold ? employee.reached : employee.best >= threshold;
        if (reaches)
            reaching.emplace_back(id, employee.best);
        best = std::max(best, employee.best);
    }
    const auto score = [&](int value) { return known ? std::optional<int>(value) : std::nullopt; };
    if (reaching.size() == 1)
        return {Kind::Accepted, reaching.front().first, score(reaching.front().second), {}};
    if (reaching.empty())
        return {Kind::Refused, {}, score(best), "no employee"};
    std::string reason = "more than one employee:";
    for (const auto& [id, scored] : reaching) {
        reason.append(" ").append(id);
        if (known)
            reason.append(" ").append(std::to_string(scored));
    }
    return {Kind::Refused, {}, score(best), reason};
}

} // namespace ulmaro::fprint
