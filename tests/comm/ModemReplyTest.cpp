/*
 * Tests ModemReplyReader, which builds reply lines from incoming bytes, and the functions that
 * turn a line into a ModemResult and back. The reader tests check that the lines produced do not
 * depend on how the input is split, that a full buffer ends a line, and how Restart and empty
 * input behave. The classifier tests list accepted and rejected lines, then check that the output
 * of VerboseModemReply and NumericModemReply classifies back to the same result and rate.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "comm/ModemReply.h"

namespace {

// Every line the reader gives for `bytes`, fed in pieces of `piece` bytes.
std::vector<std::string> LinesOf(const std::string& bytes, size_t piece, size_t capacity = 255) {
    // capacity is the longest line the reader holds before it ends one on its own; the default of
    // 255 is far above any line used here.
    ModemReplyReader reader(capacity);
    std::vector<std::string> lines;
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    for (size_t at = 0; at < bytes.size(); at += piece) {
        const size_t length = std::min(piece, bytes.size() - at);
        size_t offset = 0;
        // Feed reports through used how many bytes it took and returns kLine as soon as a line is
        // complete, so the rest of the piece is fed again after every line.
        while (offset < length) {
            size_t used = 0;
            if (reader.Feed(data + at + offset, length - offset, used) == ModemReplyReader::Outcome::kLine) {
                lines.push_back(reader.Line());
            }
            offset += used;
        }
    }
    return lines;
}

TEST(ModemReplyReader, GivesTheSameLinesHoweverTheBytesAreSplit) {
    // The expected lines show that a CR or LF ends a line and that one character of the other kind
    // right after it is absorbed. So \r\r\n gives one empty line, and so does \r\n\n\r.
    const std::string bytes = "ATDT5551234\r\r\nCONNECT 33600/ARQ\r\n\n\rRING\r";
    const std::vector<std::string> expected = {"ATDT5551234", "", "CONNECT 33600/ARQ", "", "RING"};
    for (size_t piece = 1; piece <= bytes.size(); ++piece) {
        SCOPED_TRACE(piece);
        EXPECT_EQ(LinesOf(bytes, piece), expected);
    }
    // Split at every single byte into two parts.
    for (size_t cut = 0; cut <= bytes.size(); ++cut) {
        SCOPED_TRACE(cut);
        ModemReplyReader reader;
        std::vector<std::string> lines;
        for (const std::string& part : {bytes.substr(0, cut), bytes.substr(cut)}) {
            for (char c : part) {
                // The single-byte Feed overload is used here, so only the state carried across the
                // cut is under test.
                if (reader.Feed(static_cast<uint8_t>(c)) == ModemReplyReader::Outcome::kLine) {
                    lines.push_back(reader.Line());
                }
            }
        }
        EXPECT_EQ(lines, expected);
    }
}

TEST(ModemReplyReader, AFullLineEndsAndTheRestStartsTheNext) {
    // With capacity 3, a line ends as soon as three bytes are held, so seven letters come out as
    // ABC, DEF and G, with the last one ended by the CR.
    EXPECT_EQ(LinesOf("ABCDEFG\r", 1, 3), (std::vector<std::string>{"ABC", "DEF", "G"}));
    // A line that ends exactly at the capacity, then its CR: an empty line.
    EXPECT_EQ(LinesOf("ABC\r", 2, 3), (std::vector<std::string>{"ABC", ""}));
    ModemReplyReader reader;
    reader.Feed('O');
    EXPECT_EQ(reader.Line(), "O");
    // A partial line can be read through Line while the reader is still collecting.
    EXPECT_EQ(reader.CurrentState(), ModemReplyReader::State::kCollecting);
    reader.Restart();
    EXPECT_EQ(reader.Line(), "");
    size_t used = 99;
    // used is preset to 99 to show that Feed writes 0 for empty input rather than leaving the old
    // value.
    EXPECT_EQ(reader.Feed(nullptr, 0, used), ModemReplyReader::Outcome::kNeedMore);
    EXPECT_EQ(used, 0u);
}

TEST(ClassifyModemReply, ReadsVerboseWordsAndNumericCodes) {
    struct Case {
        const char* line;
        ModemResult result;
        long rate;
        bool numeric;
    } cases[] = {
        {"OK", ModemResult::kOk, 0, false},
        {"OK  ", ModemResult::kOk, 0, false},
        {"CONNECT", ModemResult::kConnect, 0, false},
        {"CONNECT 2400", ModemResult::kConnect, 2400, false},
        {"CONNECT 33600/ARQ", ModemResult::kConnect, 33600, false},
        {"RING", ModemResult::kRing, 0, false},
        {"NO CARRIER", ModemResult::kNoCarrier, 0, false},
        {"ERROR", ModemResult::kError, 0, false},
        {"NO DIALTONE", ModemResult::kNoDialtone, 0, false},
        {"BUSY", ModemResult::kBusy, 0, false},
        {"NO ANSWER", ModemResult::kNoAnswer, 0, false},
        {"0", ModemResult::kOk, 0, true},
        {"1", ModemResult::kConnect, 0, true},
        {"3", ModemResult::kNoCarrier, 0, true},
        {"4", ModemResult::kError, 0, true},
        {"5", ModemResult::kConnect, 1200, true},
        {"7", ModemResult::kBusy, 0, true},
        {"12", ModemResult::kConnect, 9600, true},
        {"21", ModemResult::kConnect, 33600, true},
        // Not results: echoes, blank lines, near misses.
        {"", ModemResult::kNone, 0, false},
        {"ATZ", ModemResult::kNone, 0, false},
        {"OKAY", ModemResult::kNone, 0, false},
        {"ok", ModemResult::kNone, 0, false},
        {"CONNECTED", ModemResult::kNone, 0, false},
        {"CONNECT x", ModemResult::kNone, 0, false},
        {"CONNECT 12345678901", ModemResult::kNone, 0, false},
        {"9", ModemResult::kNone, 0, false},
        {"0123", ModemResult::kNone, 0, false},
        {" OK", ModemResult::kNone, 0, false},
    };
    // Each line must match the result, the rate and the numeric flag. Trailing blanks are
    // accepted, but leading blanks, lower case, longer words, a non-digit or eleven-digit rate,
    // unlisted codes and zero-padded codes all give kNone with rate 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const ModemReply reply = ClassifyModemReply(c.line);
        EXPECT_EQ(reply.result, c.result);
        EXPECT_EQ(reply.rate, c.rate);
        EXPECT_EQ(reply.numeric, c.numeric);
    }
}

TEST(ClassifyModemReply, VerboseAndNumericFormsReadBackAsTheSameResult) {
    const ModemResult results[] = {ModemResult::kOk,        ModemResult::kRing,  ModemResult::kNoCarrier,
                                   ModemResult::kError,     ModemResult::kBusy,  ModemResult::kNoDialtone,
                                   ModemResult::kNoAnswer};
    for (ModemResult result : results) {
        EXPECT_EQ(ClassifyModemReply(VerboseModemReply(result, 0)).result, result);
        EXPECT_EQ(ClassifyModemReply(std::to_string(NumericModemReply(result, 0))).result, result);
    }
    // Each rate must survive both the verbose and the numeric form; 31200 is left out because it
    // has no numeric code of its own, as checked below.
    for (long rate : {0L, 1200L, 2400L, 9600L, 33600L, 115200L}) {
        SCOPED_TRACE(rate);
        const ModemReply verbose = ClassifyModemReply(VerboseModemReply(ModemResult::kConnect, rate));
        EXPECT_EQ(verbose.result, ModemResult::kConnect);
        EXPECT_EQ(verbose.rate, rate);
        EXPECT_EQ(ClassifyModemReply(std::to_string(NumericModemReply(ModemResult::kConnect, rate))).rate, rate);
    }
    // A rate without a code of its own is a plain CONNECT in numeric form.
    EXPECT_EQ(NumericModemReply(ModemResult::kConnect, 31200), 1);
    // kNone has neither form: the numeric code is -1 and the verbose text is empty.
    EXPECT_EQ(NumericModemReply(ModemResult::kNone, 0), -1);
    EXPECT_EQ(VerboseModemReply(ModemResult::kNone, 0), "");
    EXPECT_TRUE(EndsDial(ModemResult::kBusy));
    EXPECT_TRUE(EndsDial(ModemResult::kConnect));
    EXPECT_FALSE(EndsDial(ModemResult::kOk));
    EXPECT_FALSE(EndsDial(ModemResult::kRing));
    EXPECT_FALSE(EndsDial(ModemResult::kNone));
}

}  // namespace
