// Our Zmodem sender against our receiver on virtual lines in simulated
// time: batches of every size, a transfer broken off and resumed, and lines
// that damage and drop what crosses them.
#include <gtest/gtest.h>

#include <latch>
#include <random>
#include <thread>

#include "LinePair.h"
#include "TempDirectory.h"
#include "WorkingDirectory.h"
#include "XmodemWire.h"
#include "ZmodemWire.h"
#include "platform/SimulatedClock.h"
#include "xfer/Zmodem.h"

using xmodem_wire::Pattern;

namespace {

// Stops a transfer once `limit` bytes of the file have crossed.
class StoppingMonitor : public TransferMonitor {
public:
    explicit StoppingMonitor(uint32_t limit) : limit_(limit) {}
    int UserAbort() override { return byteCount >= limit_ ? XFER_USER_ABORT : 0; }

private:
    uint32_t limit_;
};

struct Outcome {
    int sent = 1;
    int received = 1;
};

// Runs `send` and `receive` on two threads that take part in the simulated
// clock, and waits for both.
Outcome RunBoth(const std::function<int()>& send, const std::function<int()>& receive) {
    Outcome outcome;
    std::latch ready(2);
    std::thread sender([&] {
        platform::ClockParticipant participant;
        ready.arrive_and_wait();
        outcome.sent = send();
    });
    std::thread receiver([&] {
        platform::ClockParticipant participant;
        ready.arrive_and_wait();
        outcome.received = receive();
    });
    sender.join();
    receiver.join();
    return outcome;
}

std::string EveryByteValue(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>(i * 7 % 256);
    }
    return bytes;
}

class ZmodemRoundTrip : public testing::Test {
protected:
    ZmodemRoundTrip() : into(dir.MakeDirectory("in")) {}

    // Sends `files` (names under out/) with `sender` settings applied; every
    // file must arrive whole in in/.
    void SendAndCheck(const std::vector<std::pair<std::string, std::string>>& files,
                      const std::function<void(Zmodem&)>& configure = [](Zmodem&) {}) {
        std::string list;
        for (const auto& [name, content] : files) {
            list += "\"" + dir.MakeFile("out/" + name, content) + "\" ";
        }
        LinePair line(LinePair::FarEnd::kClient);
        TransferMonitor senderMonitor, receiverMonitor;
        const Outcome outcome = RunBoth(
            [&] {
                Zmodem sender(line.Near(), &senderMonitor);
                configure(sender);
                return sender.Send(list.c_str());
            },
            [&] { return Zmodem(line.FarClient(), &receiverMonitor).Receive(""); });
        EXPECT_EQ(outcome.sent, SUCCESS);
        EXPECT_EQ(outcome.received, SUCCESS);
        for (const auto& [name, content] : files) {
            EXPECT_TRUE(dir.Content("in/" + name) == content) << name;
        }
        EXPECT_EQ(senderMonitor.fileCount, static_cast<int>(files.size()));
        EXPECT_EQ(receiverMonitor.fileCount, static_cast<int>(files.size()));
    }

    platform::ScopedSimulatedClock clock;
    TempDirectory dir;
    std::string into;
    WorkingDirectory inDir{into};
};

TEST_F(ZmodemRoundTrip, BatchOfEverySizeArrivesWhole) {
    std::vector<std::pair<std::string, std::string>> files;
    for (size_t size : {0, 1, 1023, 1024, 1025, 3000, 4096, 4097, 100000, (1 << 20) + 7}) {
        files.emplace_back("f" + std::to_string(size) + ".bin", Pattern(size, static_cast<unsigned>(size)));
    }
    files.emplace_back("every byte value.bin", EveryByteValue(70000));
    SendAndCheck(files);
}

TEST_F(ZmodemRoundTrip, HalfDuplexSenderStreamsToo) {
    SendAndCheck({{"a.bin", Pattern(50000, 1)}, {"b.bin", EveryByteValue(3000)}},
                 [](Zmodem& sender) { sender.SetFullDuplex(0); });
}

TEST_F(ZmodemRoundTrip, BrokenOffReceiveIsContinuedFromItsPartialFile) {
    const std::string content = Pattern(300000, 4);
    const std::string source = dir.MakeFile("out/big.bin", content);
    {
        LinePair line(LinePair::FarEnd::kClient);
        StoppingMonitor stopping(120000);
        TransferMonitor receiverMonitor;
        const Outcome outcome = RunBoth([&] { return Zmodem(line.Near(), &stopping).Send(source.c_str()); },
                                        [&] { return Zmodem(line.FarClient(), &receiverMonitor).Receive(""); });
        EXPECT_EQ(outcome.sent, XFER_USER_ABORT);
        EXPECT_EQ(outcome.received, XFER_REMOTE_CANCEL);
    }
    const std::string partial = dir.Content("in/big.bin");
    ASSERT_GE(partial.size(), 100000u);
    ASSERT_LT(partial.size(), content.size());
    EXPECT_TRUE(partial == content.substr(0, partial.size()));

    LinePair line(LinePair::FarEnd::kClient);
    TransferMonitor senderMonitor;
    class FirstPosition : public TransferMonitor {
    public:
        int ShowMessage(const char* text) override {
            if (std::string(text).rfind("Resuming at offset", 0) == 0) {
                resumedAt = text;
            }
            return 0;
        }
        std::string resumedAt;
    } receiverMonitor;
    const Outcome outcome = RunBoth([&] { return Zmodem(line.Near(), &senderMonitor).Send(source.c_str()); },
                                    [&] { return Zmodem(line.FarClient(), &receiverMonitor).Receive(""); });
    EXPECT_EQ(outcome.sent, SUCCESS);
    EXPECT_EQ(outcome.received, SUCCESS);
    EXPECT_EQ(receiverMonitor.resumedAt, "Resuming at offset " + std::to_string(partial.size()));
    EXPECT_TRUE(dir.Content("in/big.bin") == content);
}

// ---- A line that damages what crosses it -----------------------------------

// Two virtual lines joined by a relay that runs on the simulated clock: what
// the sender puts on its line reaches the receiver's, and back, item by item
// (headers and subpackets, as the wire oracle takes them apart). Chosen items
// arrive damaged: a byte changed, a byte or a run dropped, garbage put in,
// or a header lost. From the sender, data subpackets and ZDATA and ZEOF headers may be
// hit; from the receiver, ZACK and ZRPOS. The session's own exchange (ZRINIT,
// ZFILE, ZFIN) crosses intact: the offer is never repeated, so a lost one
// ends the session by design.
class NoisyCable {
public:
    NoisyCable(platform::SimulatedClock& clock, unsigned seed, double dataChance, double backChance)
        : clock_(clock), random_(seed), dataChance_(dataChance), backChance_(backChance) {
        for (LinePair* side : {&senderSide_, &receiverSide_}) {
            side->FarDevice().SetQueueSizes(1 << 17, 1 << 17);
        }
        agent_ = clock.AddAgent([this](uint32_t) {
            Relay(senderSide_, receiverSide_, fromSender_, senderReader_, true);
            Relay(receiverSide_, senderSide_, fromReceiver_, receiverReader_, false);
        });
    }
    ~NoisyCable() { clock_.RemoveAgent(agent_); }

    SerialClient& SenderEnd() { return senderSide_.Near(); }
    SerialClient& ReceiverEnd() { return receiverSide_.Near(); }
    int Damaged() const { return damaged_; }

private:
    void Relay(LinePair& from, LinePair& to, std::string& pending, zmodem_wire::WireReader& reader, bool data) {
        pending += from.TakeFar();
        std::string out;
        std::string raw;
        while (auto item = reader.Take(pending, &raw)) {
            out += Maybe(*item, raw, data);
        }
        if (!out.empty()) {
            to.SendFar(out);
        }
    }

    std::string Maybe(const zmodem_wire::Item& item, std::string bytes, bool data) {
        using Kind = zmodem_wire::Item::Kind;
        const bool target = data ? item.kind == Kind::kSubpacket ||
                                       (item.kind == Kind::kHeader && (item.type == zmodem_wire::ZDATA ||
                                                                       item.type == zmodem_wire::ZEOF))
                                 : item.kind == Kind::kHeader &&
                                       (item.type == zmodem_wire::ZACK || item.type == zmodem_wire::ZRPOS);
        // A subpacket of a ZFILE offer is not data.
        if (!target || (data && item.kind == Kind::kSubpacket && lastHeader_ != zmodem_wire::ZDATA)) {
            if (item.kind == Kind::kHeader) {
                lastHeader_ = data ? item.type : lastHeader_;
            }
            return bytes;
        }
        if (item.kind == Kind::kHeader && data) {
            lastHeader_ = item.type;
        }
        std::uniform_real_distribution<double> chance(0, 1);
        if (chance(random_) >= (data ? dataChance_ : backChance_)) {
            return bytes;
        }
        ++damaged_;
        std::uniform_int_distribution<size_t> at(0, bytes.size() - 1);
        switch (random_() % 4) {
            case 0: bytes[at(random_)] ^= static_cast<char>(1 << (random_() % 8)); break;
            case 1: bytes.erase(at(random_), 1); break;
            case 2: bytes.insert(at(random_), std::string(1 + random_() % 20, static_cast<char>(random_()))); break;
            default:
                // A header may vanish whole; a subpacket loses a run of its
                // bytes. (A subpacket gone whole, edges and all, would go
                // unnoticed: subpackets carry no position.)
                if (item.kind == Kind::kHeader) {
                    bytes.clear();
                } else {
                    const size_t from = at(random_);
                    bytes.erase(from, std::min<size_t>(1 + random_() % 40, bytes.size() - 1));
                }
                break;
        }
        return bytes;
    }

    platform::SimulatedClock& clock_;
    LinePair senderSide_;
    LinePair receiverSide_;
    std::mt19937 random_;
    double dataChance_;
    double backChance_;
    int agent_ = 0;
    std::string fromSender_;
    std::string fromReceiver_;
    zmodem_wire::WireReader senderReader_;
    zmodem_wire::WireReader receiverReader_;
    int lastHeader_ = -1;
    int damaged_ = 0;
};

struct Noise {
    const char* name;
    unsigned seed;
    double dataChance;  // of a data item from the sender arriving damaged
    double backChance;  // of an acknowledgement or ZRPOS from the receiver
};

void PrintTo(const Noise& tested, std::ostream* out) { *out << tested.name; }

class ZmodemOnNoisyLine : public ZmodemRoundTrip, public testing::WithParamInterface<Noise> {};

TEST_P(ZmodemOnNoisyLine, RecoversEveryFileByteExact) {
    const Noise& noise = GetParam();
    const std::vector<std::pair<std::string, std::string>> files = {
        {"first.bin", Pattern(120000, noise.seed)}, {"empty.bin", ""}, {"second.bin", EveryByteValue(60000)}};
    std::string list;
    for (const auto& [name, content] : files) {
        list += "\"" + dir.MakeFile("out/" + name, content) + "\" ";
    }
    NoisyCable cable(*clock, noise.seed, noise.dataChance, noise.backChance);
    TransferMonitor senderMonitor, receiverMonitor;
    const Outcome outcome = RunBoth([&] { return Zmodem(cable.SenderEnd(), &senderMonitor).Send(list.c_str()); },
                                    [&] { return Zmodem(cable.ReceiverEnd(), &receiverMonitor).Receive(""); });
    EXPECT_EQ(outcome.sent, SUCCESS);
    EXPECT_EQ(outcome.received, SUCCESS);
    for (const auto& [name, content] : files) {
        const std::string got = dir.Content("in/" + name);
        size_t diff = 0;
        while (diff < got.size() && diff < content.size() && got[diff] == content[diff]) ++diff;
        EXPECT_TRUE(got == content) << name << " size " << got.size() << " vs " << content.size() << " first diff " << diff;
    }
    EXPECT_GT(cable.Damaged(), 0);
    EXPECT_GT(receiverMonitor.errorCount, 0);
}

INSTANTIATE_TEST_SUITE_P(Lines, ZmodemOnNoisyLine,
                         testing::Values(Noise{"DamagedData", 1, 0.03, 0}, Noise{"DamagedDataAndAcks", 2, 0.03, 0.05},
                                         Noise{"HeavyDamage", 3, 0.08, 0.08}, Noise{"LostAcknowledgements", 4, 0, 0.2}),
                         [](const testing::TestParamInfo<Noise>& tested) { return tested.param.name; });

}  // namespace
