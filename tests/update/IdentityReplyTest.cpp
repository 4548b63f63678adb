/*
 * Checks DecodeIdentityReply against replies built by position: a run of dashes with the model
 * placed at offset 54 and the rest from offset 64, for the model, the version and the unsupported
 * flag. Short and empty replies show how far decoding goes when the reply stops early, and an
 * embedded NUL shows where the model text ends.
 */
#include "update/IdentityReply.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A reply of `length` characters with `model` at offset 54 and `tail` from
// offset 64 on.
std::string Reply(const std::string& model, const std::string& tail, std::size_t length = 120) {
    // Filler dashes mark every position not placed; replace throws if 54 or 64 lies past the
    // length, so callers keep length at least 64.
    std::string reply(length, '-');
    reply.replace(54, model.size(), model);
    reply.replace(64, tail.size(), tail);
    return reply;
}

SystemIdentity Decode(const std::string& reply) {
    return DecodeIdentityReply(reinterpret_cast<const uint8_t*>(reply.data()), reply.size());
}

TEST(IdentityReplyTest, ModelAndVersionByPosition) {
    struct Case {
        const char* name;
        std::string reply;
        std::string model;
        std::string version;
        bool unsupported;
    };
    // One NUL character, placed after a version to end it.
    const std::string nul(1, '\0');
    const Case cases[] = {
        {"RQ1600", Reply("RQ1600", " V01.03.00" + nul), "RQ1600", "V01.03.00", false},
        {"RQ2600 skips the generation", Reply("RQ2600", "3 V02.01.07" + nul), "RQ2600", "V02.01.07", false},
        {"RQ2600 generation 4", Reply("RQ2600", "4 V02.01.07" + nul), "RQ2600", "V02.01.07", true},
        {"RQ1600 with 4 is fine", Reply("RQ1600", "4V01.03.00" + nul), "RQ1600", "V01.03.00", false},
        // Source character 10 appears twice when the text runs on.
        {"long source", Reply("RQ1600", "xABCDEFGHIJKLMNOPQR"), "RQ1600", "ABCDEFGHIJJKLMNOPQR", false},
        {"other model", Reply("RQ9999", " V1" + nul), "RQ9999", "V1", false},
        {"reply ends inside the version", Reply("RQ1600", " V01", 68), "RQ1600", "V01", false},
        {"reply shorter than 55", std::string(54, 'x') + "R", "R", "", false},
        {"no reply", "", "", "", false},
    };
    for (const Case& c : cases) {
        SystemIdentity identity = Decode(c.reply);
        EXPECT_EQ(identity.model, c.model) << c.name;
        EXPECT_EQ(identity.version, c.version) << c.name;
        EXPECT_EQ(identity.unsupported, c.unsupported) << c.name;
    }
}

TEST(IdentityReplyTest, ModelEndsAtNul) {
    // The length-7 constructor keeps the NUL inside the model field, and decoding stops at it,
    // leaving "RQ1".
    std::string reply = Reply(std::string("RQ1\0" "600", 7), " V1");
    EXPECT_EQ(Decode(reply).model, "RQ1");
}

}  // namespace
