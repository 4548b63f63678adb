// The line parameters (baud rate, parity, data bits, stop bits) a client
// wants on its link, with the set the link had when the object was bound;
// that set is put back when the object is destroyed.
#pragma once

#include <cstdint>

#include "comm/ComLink.h"

class SerialClient;

class PortSettings {
public:
    // Both sets start as 1200 baud, 'N', 8 data bits, 1 stop bit. With a
    // client the object is bound at once (Attach).
    PortSettings();
    explicit PortSettings(SerialClient& client);
    // Copies both sets and the binding.
    PortSettings(const PortSettings& other) = default;
    PortSettings& operator=(const PortSettings& other) = default;
    // Restore.
    ~PortSettings();

    // Binds to the client's link, reads the link's parameters as the saved
    // set and applies the current set. Returns the Apply result.
    int Attach(SerialClient& client);
    // Sends the current set to the link: SUCCESS, or LINK_GENERAL_ERROR when
    // unbound or refused (the link keeps the precise code as its status).
    int Apply();
    // Reads the link's parameters into the saved set; LINK_GENERAL_ERROR
    // when unbound.
    int ReadBack();
    // When bound, makes the saved set current and applies it.
    void Restore();

    // Replaces all four current values, then applies them; the values stay
    // even when the link refuses them. `parity` is one of N O E M S.
    int Set(long baud, char parity, int dataBits, int stopBits);
    // One value each; a refused value is put back to the old one. SetBaud,
    // SetDataBits, SetStopBits return the Apply result; SetParity returns 0
    // when applied, -1 when not.
    int SetBaud(long baud);
    int SetParity(char parity);
    int SetDataBits(int dataBits);
    int SetStopBits(int stopBits);

    long GetBaud() const { return baud_; }
    char GetParity() const { return static_cast<char>(parity_); }
    int GetDataBits() const { return dataBits_; }
    int GetStopBits() const { return stopBits_; }

    // Two lines: "Old Port - ..." (saved set) and "New Port - ..." (current).
    void Dump(const LinePrinter& printer) const;

private:
    // Stores `value` in `field` and applies; puts the old value back when
    // the link refuses.
    int ChangeOne(int32_t& field, int32_t value);

    int32_t baud_ = 1200;
    int32_t parity_ = 'N';
    int32_t dataBits_ = 8;
    int32_t stopBits_ = 1;
    int32_t savedBaud_ = 1200;
    int32_t savedParity_ = 'N';
    int32_t savedDataBits_ = 8;
    int32_t savedStopBits_ = 1;
    ComLink* link_ = nullptr;  // borrowed; null while unbound
};
