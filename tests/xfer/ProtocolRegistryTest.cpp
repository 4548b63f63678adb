// The protocol table: every protocol on offer is found by its name and its
// id, builds a transfer that says it is that protocol, and carries the
// traits a program relies on.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "LinePair.h"
#include "xfer/ProtocolRegistry.h"

namespace {

TEST(ProtocolRegistryTest, EveryEntryIsFoundAndBuildsItsProtocol) {
    LinePair line;
    std::set<std::string> names;
    for (const ProtocolEntry& entry : Protocols()) {
        SCOPED_TRACE(entry.name);
        EXPECT_TRUE(names.insert(entry.name).second) << "listed twice";
        EXPECT_EQ(FindProtocol(entry.name), &entry);
        EXPECT_EQ(FindProtocol(entry.id), &entry);
        EXPECT_EQ(std::string(entry.name).find_first_of(" ABCDEFGHIJKLMNOPQRSTUVWXYZ"), std::string::npos);
        EXPECT_FALSE(std::string(entry.description).empty());

        TransferMonitor monitor;
        const auto transfer = entry.create(line.Near(), monitor);
        ASSERT_NE(transfer, nullptr);
        EXPECT_EQ(&transfer->Monitor(), &monitor);
        EXPECT_EQ(monitor.protocol, entry.id);
    }
}

TEST(ProtocolRegistryTest, TraitsOfTheXmodemFamily) {
    struct Case {
        const char* name;
        TransferProtocol id;
        bool streaming;
    } cases[] = {
        {"xmodem", XMODEM, false},
        {"xmodem-1k", XMODEM_1K, false},
        {"xmodem-g", XMODEM_G, true},
    };
    for (const Case& c : cases) {
        const ProtocolEntry* entry = FindProtocol(c.name);
        ASSERT_NE(entry, nullptr) << c.name;
        EXPECT_EQ(entry->id, c.id) << c.name;
        EXPECT_EQ(entry->streaming, c.streaming) << c.name;
        EXPECT_FALSE(entry->batch) << c.name;
        EXPECT_TRUE(entry->needsReceiveName) << c.name;
    }
}

// What a program needs to know to drive the two protocols that do not fit
// send-a-file, receive-a-file: B+ waits for its host, and an ASCII capture
// ends only when the line goes quiet.
TEST(ProtocolRegistryTest, TraitsOfTheHostDrivenAndThePlainText) {
    const ProtocolEntry* bplus = FindProtocol("bplus");
    ASSERT_NE(bplus, nullptr);
    EXPECT_EQ(bplus->id, BPLUS);
    EXPECT_TRUE(bplus->hostDriven);
    EXPECT_FALSE(bplus->needsReceiveName) << "the host names the file";
    EXPECT_FALSE(bplus->batch) << "one file per request of the host";
    EXPECT_FALSE(bplus->endsOnSilence);

    const ProtocolEntry* ascii = FindProtocol("ascii");
    ASSERT_NE(ascii, nullptr);
    EXPECT_EQ(ascii->id, ASCII);
    EXPECT_TRUE(ascii->endsOnSilence);
    EXPECT_TRUE(ascii->needsReceiveName) << "nothing on the line names the capture";
    EXPECT_TRUE(ascii->batch) << "a send goes through every file it is given";
    EXPECT_FALSE(ascii->hostDriven);
    EXPECT_FALSE(ascii->streaming);

    for (const char* name : {"xmodem", "ymodem", "kermit", "zmodem"}) {
        EXPECT_FALSE(FindProtocol(name)->hostDriven) << name;
        EXPECT_FALSE(FindProtocol(name)->endsOnSilence) << name;
    }
}

TEST(ProtocolRegistryTest, UnknownNamesAreNotFound) {
    EXPECT_EQ(FindProtocol("XMODEM"), nullptr);
    EXPECT_EQ(FindProtocol("xmodem "), nullptr);
    EXPECT_EQ(FindProtocol(""), nullptr);
    EXPECT_EQ(FindProtocol(static_cast<TransferProtocol>(42)), nullptr);
}

// The predicates the protocols decide by, for every protocol: what used to
// be read from the order of the values.
TEST(TransferProtocolTest, PredicatesSortTheProtocols) {
    struct Case {
        TransferProtocol id;
        bool xmodemBlocks;
        bool streaming;
        bool acknowledged;
        bool batch;
        bool namesFiles;
    } cases[] = {
        {XMODEM, true, false, true, false, false},   {XMODEM_1K, true, false, true, false, false},
        {YMODEM, true, false, true, true, true},     {XMODEM_G, true, true, false, false, false},
        {YMODEM_G, true, true, false, true, true},   {KERMIT, false, false, false, true, true},
        {ASCII, false, false, false, true, false},   {ZMODEM, false, false, false, true, true},
        {BPLUS, false, false, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.id));
        EXPECT_EQ(UsesXmodemBlocks(c.id), c.xmodemBlocks);
        EXPECT_EQ(IsStreaming(c.id), c.streaming);
        EXPECT_EQ(AcknowledgesEachBlock(c.id), c.acknowledged);
        EXPECT_EQ(IsBatch(c.id), c.batch);
        EXPECT_EQ(NamesFilesOnTheLine(c.id), c.namesFiles);
    }
}

}  // namespace
