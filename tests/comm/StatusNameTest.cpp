/*
 * Checks StatusName, which maps a status code to a fixed text. 0 means success. Named negative
 * codes lie in three bands, -801 to -858, -901 to -935 and -950 to -957, and every other value
 * gives Unknown error code, including positive values, the gaps inside the bands and the int32
 * extremes. Texts are compared byte for byte, so each spelling and trailing blank in the table
 * must match the returned text exactly.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "comm/Status.h"

namespace {

// One expected pairing of a code with the exact text StatusName must return for it.
struct NameCase {
    int code;
    const char* text;
};

// Every named code, and the gaps between and around the ranges.
const NameCase kCases[] = {
    {0, "Successful operation"},
    {1, "Unknown error code"},
    {801, "Unknown error code"},
    {-1, "Unknown error code"},
    {-800, "Unknown error code"},
    {-801, "General system error"},
    {-802, "Timeout error"},
    {-803, "Operation not supported"},
    {-804, "End of file transfer"},
    {-805, "Buffer is full"},
    {-806, "Unknown error code"},
    {-815, "Unknown error code"},
    {-826, "Unknown error code"},
    {-827, "Error setting break condition"},
    {-828, "Comm link couldn't be opened"},
    {-829, "Comm link couldn't be closed"},
    {-830, "Bad handshaking mode requested"},
    {-831, "Attempt to change read only line"},
    {-832, "Argument to function is bad"},
    {-833, "System call failed"},
    {-834, "Error during write operation"},
    {-835, "Error during read operation"},
    {-836, "A memory allocation failed"},
    {-837, "Unknown error code"},
    {-838, "Comm link is already open"},
    {-839, "Used an unsupported baud rate setting"},
    {-840, "Used an unsupported parity setting"},
    {-841, "Used an unsupported stop bits setting"},
    {-842, "Used an unsupported word length setting"},
    {-843, "Device driver not installed"},
    {-844, "This device driver is not supported"},
    {-845, "The driver had a general failure"},
    {-846, "This board number is not installed"},
    {-847, "User aborted operation"},
    {-848, "Modem did not send OK"},
    {-849, "This board has already been configured"},
    {-850, "No Serial object is attached"},
    {-851, "An error occured using DOS extender API"},
    {-852, "This IRQ is already used by another comm port"},
    {-853, "Tried to hook more than the allowed IRQs"},
    {-854, "General Error, non-specfic"},
    {-855, "Error occurred using the NASI interface"},
    {-856, "NASI.EXE or NASI.DLL was not set up properly"},
    {-857, "Unable to connect to a modem on a NASI server"},
    {-858, "Win 32s thunking layer failed to initialize "},
    {-859, "Unknown error code"},
    {-900, "Unknown error code"},
    {-901, "User cancelled transfer"},
    {-902, "Error opening file"},
    {-903, "Error reading from file"},
    {-904, "Error writing to file"},
    {-905, "Error closing file"},
    {-906, "Error tranferring file"},
    {-907, "Too many retries on the packet"},
    {-908, "Too many errors"},
    {-909, "Timeout error"},
    {-910, "Received EOF error"},
    {-911, "Transmitted EOF error"},
    {-912, "End of transfer error"},
    {-913, "Synchronization error"},
    {-914, "Remote end cancelled transfer"},
    {-915, "Init packet was not acknowledged"},
    {-916, "Packet was NAK'ed"},
    {-917, "Duplicate packet was received"},
    {-918, "Incomplete packet was received"},
    {-919, "Invalid file header was received"},
    {-920, "Insufficient memory for transfer"},
    {-921, "Internal logic error"},
    {-922, "Unable to send NACK"},
    {-923, "Unable to send ACK"},
    {-924, "Unable to send data byte"},
    {-925, "Unable to send data buffer"},
    {-926, "Unable to find the file"},
    {-927, "File Engine was not created"},
    {-928, "Protocol error"},
    {-929, "Lost carrier signal"},
    {-930, "Can't get a character from the port"},
    {-931, "General transfer error"},
    {-932, "Sent no files"},
    {-933, "Zmodem receiver should send ZSKIP"},
    {-934, "CompuServe B+ bad packet sequence"},
    {-935, "CompuServe B+ packet arrived"},
    {-936, "Unknown error code"},
    {-949, "Unknown error code"},
    {-950, "File engine pointer not NULL"},
    {-951, "File engine open failed"},
    {-952, "File engine close failed"},
    {-953, "File engine invalid pointer"},
    {-954, "File engine unable to set position"},
    {-955, "File engine unable to get position"},
    {-956, "File engine insufficent memory"},
    {-957, "File engine time/date error"},
    {-958, "Unknown error code"},
    {-100000, "Unknown error code"},
    {INT32_MIN, "Unknown error code"},
    {INT32_MAX, "Unknown error code"},
};

TEST(StatusName, GivesTheFixedTextOfEveryCodeAndTheDefaultInTheGaps) {
    // Many rows share the default text, so the code is printed with each failure to tell them
    // apart.
    for (const NameCase& c : kCases) {
        // ASSERT_NE stops this test before EXPECT_STREQ would be handed a null pointer.
        ASSERT_NE(StatusName(c.code), nullptr) << c.code;
        EXPECT_STREQ(StatusName(c.code), c.text) << "code " << c.code;
    }
}

// The trailing blank of the LINK_THUNK_FAILED text is checked apart from the table, so trimming it
// fails here with a clear name.
TEST(StatusName, KeepsTheTrailingBlankOfTheThunkText) {
    const char* text = StatusName(LINK_THUNK_FAILED);
    // The length check comes first so that strlen - 1 cannot wrap round on an empty text.
    ASSERT_GT(std::strlen(text), 0u);
    EXPECT_EQ(text[std::strlen(text) - 1], ' ');
}

// In the table, -802 and -909 both read Timeout error. This test ties the link and transfer
// timeout constants to the same text; STREQ compares contents, so two separate copies would also
// pass.
TEST(StatusName, LinkAndTransferTimeoutsShareOneText) {
    EXPECT_STREQ(StatusName(LINK_TIMEOUT), StatusName(XFER_TIMEOUT));
}

}  // namespace
