/*
 * Keeps a wanted parameter set and a saved one for a borrowed link. Attach records the link's
 * parameters as the saved set and pushes the wanted set; the setters change the wanted set and
 * push it again; Restore, run by the destructor, pushes the saved set back. Every push goes
 * through Apply, so a refusal by the link reads as LINK_GENERAL_ERROR.
 */
#include "comm/PortSettings.h"

#include <cstdio>

#include "comm/SerialClient.h"

PortSettings::PortSettings() = default;

PortSettings::PortSettings(SerialClient& client) { Attach(client); }

PortSettings::~PortSettings() { Restore(); }

int PortSettings::Attach(SerialClient& client) {
    link_ = &client.GetLink();
    // The ReadBack result is not checked: when the link cannot report its parameters, the saved
    // set keeps what it held before, which for a new object is the defaults.
    ReadBack();
    return Apply();
}

int PortSettings::Apply() {
    if (link_ == nullptr) {
        return LINK_GENERAL_ERROR;
    }
    const int result = link_->SetParameters(baud_, static_cast<char>(parity_), dataBits_, stopBits_);
    return result == SUCCESS ? SUCCESS : LINK_GENERAL_ERROR;
}

int PortSettings::ReadBack() {
    if (link_ == nullptr) {
        return LINK_GENERAL_ERROR;
    }
    int baud = 0;
    char parity = 'N';
    int dataBits = 0;
    int stopBits = 0;
    const int result = link_->GetParameters(baud, parity, dataBits, stopBits);
    if (result != SUCCESS) {
        return result;
    }
    savedBaud_ = baud;
    savedParity_ = parity;
    savedDataBits_ = dataBits;
    savedStopBits_ = stopBits;
    return SUCCESS;
}

void PortSettings::Restore() {
    if (link_ == nullptr) {
        return;
    }
    // The current set is overwritten too, so after Restore the getters report the saved values; a
    // copied object also restores this set when it is destroyed.
    baud_ = savedBaud_;
    parity_ = savedParity_;
    dataBits_ = savedDataBits_;
    stopBits_ = savedStopBits_;
    Apply();
}

int PortSettings::Set(long baud, char parity, int dataBits, int stopBits) {
    baud_ = static_cast<int32_t>(baud);
    parity_ = parity;
    dataBits_ = dataBits;
    stopBits_ = stopBits;
    return Apply();
}

int PortSettings::ChangeOne(int32_t& field, int32_t value) {
    const int32_t old = field;
    field = value;
    const int result = Apply();
    if (result != SUCCESS) {
        // On refusal only this one field gets its old value back, unlike Set, which keeps all four
        // new values.
        field = old;
    }
    return result;
}

int PortSettings::SetBaud(long baud) { return ChangeOne(baud_, static_cast<int32_t>(baud)); }

int PortSettings::SetParity(char parity) { return ChangeOne(parity_, parity) == SUCCESS ? 0 : -1; }

int PortSettings::SetDataBits(int dataBits) { return ChangeOne(dataBits_, dataBits); }

int PortSettings::SetStopBits(int stopBits) { return ChangeOne(stopBits_, stopBits); }

void PortSettings::Dump(const LinePrinter& printer) const {
    char line[128];
    std::snprintf(line, sizeof line, "Old Port - Baud: %6ld    Parity: %c    Data: %d    Stop: %d    ",
                  static_cast<long>(savedBaud_), static_cast<char>(savedParity_), savedDataBits_, savedStopBits_);
    printer(line);
    std::snprintf(line, sizeof line, "New Port - Baud: %6ld    Parity: %c    Data: %d    Stop: %d    ",
                  static_cast<long>(baud_), static_cast<char>(parity_), dataBits_, stopBits_);
    printer(line);
}
