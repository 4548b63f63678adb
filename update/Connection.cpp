/*
 * Builds a connection's objects in member declaration order, each taking the one before by
 * reference, and frees them by explicit resets newest first; ConnectionDeleter deletes through the
 * complete type.
 */
#include "update/Connection.h"

#include "update/UpdateState.h"

namespace {

constexpr int kReceiveQueueSize = 4096;
constexpr int kTransmitQueueSize = 32767;

}  // namespace

Connection::Connection(int portNumber)
    : port(std::make_unique<Win32Port>(portNumber, kReceiveQueueSize, kTransmitQueueSize, 0)),
      client(std::make_unique<SerialClient>(*port)),
      settings(std::make_unique<PortSettings>(*client)),
      lineControl(std::make_unique<LineControl>(*client)) {}

Connection::~Connection() {
    lineControl.reset();
    settings.reset();
    client.reset();
    port.reset();
}

void ConnectionDeleter::operator()(Connection* connection) const { delete connection; }
