// rqxfer with a protocol whose far end, a host, drives the exchange (B+):
// the host asks for each file by name or sends it, and rqxfer serves those
// requests within what its command line allows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class BPlus;
class SerialClient;

// How long rqxfer waits for the host to start each transfer (its ENQ, then
// DLE 'B'): a host that was asked for a transfer keeps enquiring for a while.
constexpr uint32_t kHostWaitMs = 60000;

// The local files `arguments` (names or patterns) stand for, each once, in
// the order given.
std::vector<std::string> OfferedFiles(const std::vector<std::string>& arguments);

// Asks for the strongest check. Sending: offers `offered` (local paths) and serves the host's requests
// until each of them has been uploaded once; a download request is refused.
// Receiving (`offered` empty): serves one download into the current folder;
// an upload request is refused. Each transfer waits up to `waitMs` for the
// host. Returns 0, or the status of the first transfer that failed; `refusal`
// then tells which request of the host was refused, when that was why.
int ServeHostTransfers(BPlus& transfer, SerialClient& client, bool sending, const std::vector<std::string>& offered,
                       uint32_t waitMs, std::string& refusal);
