// Scripted Zmodem peers for session tests: a receiver that answers a sender
// under test and a sender that serves a receiver under test, both built on
// the wire oracle and run as ScriptedPeer reactions in simulated time. Each
// keeps what the other side sent, taken apart, for the test to look at.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ScriptedPeer.h"
#include "ZmodemWire.h"

namespace zmodem_wire {

// The frame types of the headers among `items`, in order.
inline std::vector<int> HeaderTypes(const std::vector<Item>& items) {
    std::vector<int> types;
    for (const Item& item : items) {
        if (item.kind == Item::Kind::kHeader) {
            types.push_back(item.type);
        }
    }
    return types;
}

// The ZF0 bits a receiver offers.
constexpr uint32_t kCanFdx = 0x01;
constexpr uint32_t kCanOvio = 0x02;
constexpr uint32_t kCanFc32 = 0x20;

// Answers a sender: ZRINIT at once and for every ZRQINIT, the answer
// `onOffer` gives to each ZFILE (ZRPOS 0 by default), ZACK for every ZCRCQ
// and ZCRCW, ZRINIT after ZEOF, ZFIN after ZFIN. Data lands in `files`
// under the offered names. Like a real receiver, after asking for a new
// position it ignores data until a ZDATA header brings it.
struct ScriptedReceiver {
    uint32_t flags = kCanFdx | kCanOvio | kCanFc32;
    uint32_t bufferSize = 0;
    bool acknowledge = true;
    std::function<std::string(const std::string& info)> onOffer = [](const std::string&) {
        return HexHeader(ZRPOS, 0);
    };
    // What to send after each data subpacket (before the ZACK it may get);
    // "" for nothing.
    std::function<std::string(const Item& item)> onData = [](const Item&) { return std::string(); };
    // A position to ask for (ZRPOS) instead of taking a data subpacket; -1
    // takes it.
    std::function<int64_t(const Item& item)> repositionAt = [](const Item&) { return int64_t{-1}; };

    std::vector<Item> items;                   // everything the sender sent
    std::map<std::string, std::string> files;  // received data by offered name
    std::string current;                       // name of the file being received
    uint32_t position = 0;

    std::string Start() const { return HexHeader(ZRINIT, flags << 24 | bufferSize); }

    ScriptedPeer::Reaction Reaction() {
        return [this](std::string& pending) {
            std::string out;
            if (!started_) {
                started_ = true;
                out += Start();
            }
            while (auto item = reader_.Take(pending)) {
                items.push_back(*item);
                out += Answer(*item);
            }
            return out;
        };
    }

    // The subpackets of the data, with their sizes and markers.
    std::vector<std::pair<size_t, char>> DataSubpackets() const {
        std::vector<std::pair<size_t, char>> subpackets;
        bool inData = false;
        for (const Item& item : items) {
            if (item.kind == Item::Kind::kHeader) {
                inData = item.type == ZDATA;
            } else if (item.kind == Item::Kind::kSubpacket && inData) {
                subpackets.emplace_back(item.data.size(), item.marker);
            }
        }
        return subpackets;
    }

private:
    std::string Answer(const Item& item) {
        if (item.kind == Item::Kind::kHeader) {
            lastHeader_ = item.type;
            switch (item.type) {
                case ZRQINIT: return Start();
                case ZDATA:
                    if (awaiting_ >= 0 && item.value != awaiting_) {
                        return "";
                    }
                    awaiting_ = -1;
                    position = item.value;
                    return "";
                case ZEOF: return awaiting_ >= 0 ? "" : Start();
                case ZFIN: return HexHeader(ZFIN);
                default: return "";
            }
        }
        if (item.kind != Item::Kind::kSubpacket) {
            return "";
        }
        if (lastHeader_ == ZFILE) {
            current = item.data.substr(0, item.data.find('\0'));
            files[current];
            return onOffer(item.data);
        }
        if (awaiting_ >= 0) {
            return "";
        }
        if (const int64_t at = repositionAt(item); at >= 0) {
            awaiting_ = at;
            position = static_cast<uint32_t>(at);
            return HexHeader(ZRPOS, position);
        }
        std::string out = onData(item);
        std::string& file = files[current];
        if (file.size() < position + item.data.size()) {
            file.resize(position + item.data.size());
        }
        file.replace(position, item.data.size(), item.data);
        position += static_cast<uint32_t>(item.data.size());
        if (acknowledge && (item.marker == ZCRCQ || item.marker == ZCRCW)) {
            out += HexHeader(ZACK, position);
        }
        return out;
    }

    WireReader reader_;
    bool started_ = false;
    int lastHeader_ = -1;
    int64_t awaiting_ = -1;  // the position asked for, until its ZDATA comes
};

// Serves a receiver: offers `files` one after the other (ZFILE with the
// given information subpacket), sends the data from the position each
// ZRPOS asks for as ZCRCG subpackets of 1024 bytes ending with ZCRCE, then
// ZEOF; ZFIN once every file is done, "OO" after the receiver's ZFIN.
struct ScriptedSender {
    struct File {
        std::string info;  // name, NUL, size, time...
        std::string content;
        uint32_t offerFlags = 0;  // ZF3..ZF0 of the ZFILE header
    };
    std::vector<File> files;
    bool crc32 = true;
    // May change a subpacket as it goes out (index counts every data
    // subpacket sent).
    std::function<std::string(const std::string& wire, int index)> damage = [](const std::string& wire, int) {
        return wire;
    };

    std::vector<Item> items;  // everything the receiver sent
    int subpacketsSent = 0;

    ScriptedPeer::Reaction Reaction() {
        return [this](std::string& pending) {
            std::string out;
            while (auto item = reader_.Take(pending)) {
                items.push_back(*item);
                if (item->kind == Item::Kind::kHeader) {
                    out += Answer(*item);
                }
            }
            return out;
        };
    }

    // The positions of the ZRPOS headers the receiver sent.
    std::vector<uint32_t> Repositions() const {
        std::vector<uint32_t> positions;
        for (const Item& item : items) {
            if (item.kind == Item::Kind::kHeader && item.type == ZRPOS) {
                positions.push_back(item.value);
            }
        }
        return positions;
    }

private:
    std::string Offer() {
        if (next_ >= files.size()) {
            return HexHeader(ZFIN);
        }
        offered_ = true;
        return BinaryHeader(ZFILE, files[next_].offerFlags, crc32) + Subpacket(files[next_].info, ZCRCW, crc32);
    }

    std::string Data(uint32_t from) {
        const std::string& content = files[next_].content;
        std::string out = BinaryHeader(ZDATA, from, crc32);
        for (size_t at = from; at < content.size(); at += 1024) {
            const bool last = at + 1024 >= content.size();
            out += damage(Subpacket(content.substr(at, 1024), last ? ZCRCE : ZCRCG, crc32), subpacketsSent++);
        }
        if (from >= content.size()) {
            out += Subpacket("", ZCRCE, crc32);
        }
        return out + BinaryHeader(ZEOF, static_cast<uint32_t>(content.size()), crc32);
    }

    std::string Answer(const Item& item) {
        switch (item.type) {
            case ZRINIT:
                if (dataSent_) {
                    dataSent_ = false;
                    offered_ = false;
                    ++next_;
                }
                return offered_ ? "" : Offer();
            case ZSKIP:
                offered_ = false;
                ++next_;
                return Offer();
            case ZRPOS:
                dataSent_ = true;
                return Data(item.value);
            case ZFIN: return "OO";
            default: return "";
        }
    }

    WireReader reader_;
    size_t next_ = 0;
    bool offered_ = false;
    bool dataSent_ = false;
};

}  // namespace zmodem_wire
