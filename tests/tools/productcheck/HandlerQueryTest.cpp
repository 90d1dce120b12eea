/*
 * Checks, for six handler types, that the query methods Takes and Refusal agree with what the
 * handler does when a rig actually runs the line against a board that never answers.
 * ExpectAnswersMatchWhatItDoes builds keys from every first letter paired with every second
 * letter, adds two fixed keys, and pairs each key with every operand. Each pair runs in a fresh
 * THandlerRig. Takes must match whether the run claimed the line, and Refusal must match the fatal
 * message whenever that message begins with "Invalid ".
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "handlers/GestProgInstCourante.h"
#include "handlers/GestSync.h"
#include "handlers/GestProgBootExt.h"
#include "handlers/GestProgHEX.h"
#include "handlers/GestProgJTAG.h"
#include "handlers/GestProgRozuReve.h"
#include "tests/handlers/HandlerRig.h"

namespace {

// The checker asks the handlers what they would do with a line; here each answer is held
// against what the handler does when it is given that line, with a board that never answers.
template <typename THandler>
void ExpectAnswersMatchWhatItDoes()
{
    const std::string firsts = "%;#BCDEFGHIKLNOPRSTUVXZQa";
    const std::string seconds = " acdefgijlmopqstuz5";
    const std::vector<std::string> operands = {"", "12", "70000", "abc", "DTR", "CTS", "1|2|AB", "1|2"};
    std::vector<std::string> keys = {"\xA3",
                                     "\xA3"
                                     "1"};
    // A space in seconds stands for no second letter, so each first letter is also tried alone:
    // 'B' with ' ' gives the key "B", and 'B' with 'a' gives "Ba".
    for (char c1 : firsts)
        for (char c2 : seconds)
            keys.push_back(c2 == ' ' ? std::string(1, c1) : std::string{c1, c2});
    for (const std::string& key : keys) {
        for (const std::string& operand : operands) {
            SCOPED_TRACE(key + "=" + operand);
            // A new rig for each pair keeps one run's state out of the next.
            THandlerRig<THandler> rig;
            const TLineOutcome outcome = rig.Run(key, operand, 20);
            const TScriptLine line = TScriptLine::FromKey(key, operand);
            EXPECT_EQ(rig.Handler->Takes(line), outcome.Claimed);
            const bool refused = outcome.Fatal && outcome.Message.starts_with("Invalid ");
            const std::string refusal = rig.Handler->Refusal(line);
            // Refusal is checked only where the run gives something to hold it to: the exact
            // message when the run refused, and an empty string when it claimed the line and
            // released it. Any other outcome leaves Refusal unchecked.
            if (refused) {
                EXPECT_EQ(refusal, outcome.Message);
            } else if (outcome.Released && outcome.Claimed) {
                EXPECT_EQ(refusal, "");
            }
        }
    }
}

TEST(HandlerQueries, SyncAnswersAsItActs)
{
    ExpectAnswersMatchWhatItDoes<TGestSync>();
}
TEST(HandlerQueries, RozuReveAnswersAsItActs)
{
    ExpectAnswersMatchWhatItDoes<TGestProgRozuReve>();
}
TEST(HandlerQueries, HexAnswersAsItActs)
{
    ExpectAnswersMatchWhatItDoes<TGestProgHEX>();
}
TEST(HandlerQueries, BootExtAnswersAsItActs)
{
    ExpectAnswersMatchWhatItDoes<TGestProgBootExt>();
}
TEST(HandlerQueries, JtagAnswersAsItActs)
{
    ExpectAnswersMatchWhatItDoes<TGestProgJTAG>();
}
TEST(HandlerQueries, CoreInstructionsAnswerAsTheyAct)
{
    ExpectAnswersMatchWhatItDoes<TGestInstCourante>();
}

}  // namespace
