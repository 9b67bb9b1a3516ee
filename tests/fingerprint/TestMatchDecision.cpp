// SPDX-License-Identifier: LGPL-2.1-or-later
// Who a touch names, from what libfprint's identify answered in each run and the score
// lines it logged, as the helper's matchers see them: identify's answer decides at its own
// threshold, the lines only where they agree with it, and a stricter threshold without
// them names no one, saying why.
#include "fingerprint/fprint/MatchDecision.h"

#include <QTest>

using namespace ulmaro::fprint;

namespace {

using Kind = Decision::Kind;

// Lines as libfprint 1.94 logs them, against its threshold.
std::vector<ScoreLine> logged(std::initializer_list<int> scores)
{
    // Each line carries libfprintThreshold as the threshold it was compared with; the one row that
    // needs another value, 20, writes its score lines out by hand.
    std::vector<ScoreLine> lines;
    for (int score : scores)
        lines.push_back({score, libfprintThreshold});
    return lines;
}

// The leading true says identify gave an answer; the row with a failed identify writes its run out
// with false instead. `matched` is an index into this run's own `owners`, so 1 in {E1002, E1001,
// E1003} means E1001, and nullopt means no match.
IdentifyRun run(std::vector<std::string> owners, std::optional<std::size_t> matched,
                std::vector<ScoreLine> lines)
{
    return {true, std::move(owners), matched, std::move(lines)};
}

// One table row: the runs fed in, the threshold asked for, and what the decision must then hold.
struct Case
{
    const char* name;
    std::vector<std::vector<IdentifyRun>> matchers; // each matcher's runs, in order
    // Handed to decide(). It is separate from the threshold inside each score line, which tells
    // what libfprint compared against.
    int threshold;
    Kind kind;
    // Empty unless the outcome is Accepted; a refusal or failure must not carry a name.
    std::string employee;
    // nullopt demands that the decision has no score at all, which is not the same as 0: the row
    // without candidates expects 0.
    std::optional<int> score;
    std::string reason; // a part of it
};

// E1001 matches in the first run; the run over what follows matches no one.
std::vector<IdentifyRun> oneMatch(std::vector<ScoreLine> first, std::vector<ScoreLine> second)
{
    // Identify stops at its match, so the first run makes two comparisons, E1002 and E1001,
    // although it has three owners. Lines {12, 55} fit that count, 55 belonging to the match,
    // while {12, 55, 3} is one too many. The second run compares E1003 alone and needs one line.
    return {run({"E1002", "E1001", "E1003"}, 1, std::move(first)),
            run({"E1003"}, std::nullopt, std::move(second))};
}

// E1001 matches, and then E1002 over the rest.
std::vector<IdentifyRun> twoMatches(std::vector<ScoreLine> first, std::vector<ScoreLine> second)
{
    // Both indexes are 0 because each counts within its own run: the second gallery starts after
    // the first match. Each run makes one comparison and so needs one line.
    return {run({"E1001", "E1002"}, 0, std::move(first)), run({"E1002"}, 0, std::move(second))};
}

const std::vector<Case>& cases()
{
    // Built on the first call and shared from then on, so a row index means the same Case to the
    // data function and the test. Rows often differ in one value to pin a boundary: a match at 45
    // is Refused when 50 is asked, as the scores are known and too low, while a match with no
    // lines is Failed at 50 but Accepted at 40. Lines {12, 38} contradict the match, 38 being
    // under 40; {44, 55} contradict the miss before it, 44 being over.
    static const std::vector<Case> table = {
        {"a match with scores",
         {oneMatch(logged({12, 55}), logged({9}))},
         40,
         Kind::Accepted,
         "E1001",
         55,
         ""},
        {"a match with scores, at a stricter threshold",
         {oneMatch(logged({12, 55}), logged({9}))},
         50,
         Kind::Accepted,
         "E1001",
         55,
         ""},
        {"a match with scores under a stricter threshold",
         {oneMatch(logged({12, 45}), logged({9}))},
         50,
         Kind::Refused,
         "",
         45,
         "no employee"},
        {"a match without scores, at libfprint's threshold",
         {oneMatch({}, {})},
         40,
         Kind::Accepted,
         "E1001",
         std::nullopt,
         ""},
        {"a match without scores, at a stricter threshold",
         {oneMatch({}, {})},
         50,
         Kind::Failed,
         "",
         std::nullopt,
         "The threshold of 50 needs libfprint's match scores"},
        {"no score lines for a stranger either, at a stricter threshold",
         {{run({"E1001", "E1002"}, std::nullopt, {})}},
         50,
         Kind::Failed,
         "",
         std::nullopt,
         "0 score lines for 2 comparisons"},
        {"two employees reaching",
         {twoMatches(logged({60}), logged({45}))},
         40,
         Kind::Refused,
         "",
         60,
         "more than one employee: E1001 60 E1002 45"},
        {"two employees reaching, without scores",
         {twoMatches({}, {})},
         40,
         Kind::Refused,
         "",
         std::nullopt,
         "more than one employee: E1001 E1002"},
        {"two employees at libfprint's threshold, one at a stricter one",
         {twoMatches(logged({60}), logged({45}))},
         50,
         Kind::Accepted,
         "E1001",
         60,
         ""},
        {"two employees reaching, each in another matcher",
         {{run({"E1001"}, 0, logged({60}))}, {run({"E1002"}, 0, logged({45}))}},
         40,
         Kind::Refused,
         "",
         60,
         "more than one employee"},
        {"more score lines than comparisons",
         {oneMatch(logged({12, 55, 3}), logged({9}))},
         40,
         Kind::Accepted,
         "E1001",
         std::nullopt,
         ""},
        {"more score lines than comparisons, at a stricter threshold",
         {oneMatch(logged({12, 55, 3}), logged({9}))},
         50,
         Kind::Failed,
         "",
         std::nullopt,
         "3 score lines for 2 comparisons"},
        {"the match's line under the threshold",
         {oneMatch(logged({12, 38}), logged({9}))},
         50,
         Kind::Failed,
         "",
         std::nullopt,
         "the match's score line under the threshold"},
        {"a line over the threshold without a match",
         {oneMatch(logged({44, 55}), logged({9}))},
         50,
         Kind::Failed,
         "",
         std::nullopt,
         "a score line over the threshold without a match"},
        {"lines against another threshold",
         {oneMatch({{12, 20}, {55, 20}}, {{9, 20}})},
         50,
         Kind::Failed,
         "",
         std::nullopt,
         "a score line against 20, not 40"},
        {"scores known in one matcher only",
         {{run({"E1001"}, 0, logged({60}))}, {run({"E1002"}, std::nullopt, {})}},
         50,
         Kind::Failed,
         "",
         std::nullopt,
         "0 score lines for 1 comparisons"},
        {"none",
         {{run({"E1001", "E1002"}, std::nullopt, logged({12, 30}))}},
         40,
         Kind::Refused,
         "",
         30,
         "no employee"},
        {"no candidate at all", {}, 50, Kind::Refused, "", 0, "no employee"},
        {"an identify that failed after a match",
         {{run({"E1001", "E1002"}, 0, logged({60})), {false, {"E1002"}, std::nullopt, {}}}},
         40,
         Kind::Failed,
         "",
         std::nullopt,
         "libfprint's matcher failed"},
        {"a threshold under libfprint's",
         {oneMatch(logged({12, 55}), logged({9}))},
         30,
         Kind::Failed,
         "",
         std::nullopt,
         "lets impostors through"},
    };
    return table;
}

} // namespace

class TestMatchDecision : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test pairs this with the test function by the _data suffix and runs that function once
    // for each row added here.
    void aTouchNamesOneEmployeeOrSaysWhyNot_data()
    {
        // The column holds just the index; the test looks the Case up again in the shared table.
        QTest::addColumn<int>("row");
        for (std::size_t i = 0; i < cases().size(); ++i)
            QTest::newRow(cases()[i].name) << int(i);
    }
    void aTouchNamesOneEmployeeOrSaysWhyNot()
    {
        QFETCH(int, row);
        const Case& c = cases()[std::size_t(row)];
        // Stays as constructed when a row has no matchers; decide() must then refuse with a score
        // of 0.
        Findings all;
        for (const std::vector<IdentifyRun>& runs : c.matchers) {
            // Each matcher gets its own Findings, filled in run order, before it joins the rest.
            // Rows with two matchers check that a second employee, or missing scores, in one of
            // them still counts after the merge.
            Findings ofOneMatcher;
            for (const IdentifyRun& r : runs)
                ofOneMatcher.add(r);
            all.merge(ofOneMatcher);
        }
        const Decision decision = decide(all, c.threshold);
        // Compared as int so that a failure prints plain numbers.
        QCOMPARE(int(decision.kind), int(c.kind));
        QCOMPARE(decision.employee, c.employee);
        QCOMPARE(decision.score, c.score);
        // A search for a part, so the full wording may change around it. An empty part is found in
        // any text, which leaves the reason of Accepted rows unchecked.
        QVERIFY2(decision.reason.find(c.reason) != std::string::npos, decision.reason.c_str());
        // Keeps a future row with an empty reason part from letting a silent refusal or failure
        // through.
        if (c.kind != Kind::Accepted)
            QVERIFY(!decision.reason.empty());
    }
};

// Runs without creating an application object. The moc include after it is needed because the
// Q_OBJECT class is defined in this source file.
QTEST_APPLESS_MAIN(TestMatchDecision)
#include "TestMatchDecision.moc"
