// What waiting for a byte costs: SerialClient::ReadChar on a silent
// pseudo-terminal for a few seconds (processor time from getrusage, against
// the wall time), then how long after a byte's arrival ReadChar returns it;
// and how fast bytes go through one at a time (ReadChar, WriteChar) and in
// blocks (ReadBuffer, WriteBuffer). The same for a virtual line.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "comm/SerialClient.h"
#include "comm/Win32Port.h"
#include "platform/VirtualLine.h"

namespace {

using Clock = std::chrono::steady_clock;

// Processor time this whole process has used so far, user plus system. Because it covers every
// thread, the sender threads in Measure add to it too.
double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Each value is at least 1 once main has read the command line.
struct Options {
    int seconds = 5;
    int samples = 200;
    int megabytes = 4;
};

void Usage(FILE* out) {
    std::fprintf(out,
                 "usage: serial_wait_bench [--seconds N] [--samples N] [--megabytes N]\n"
                 "  Waits N seconds (default 5) on a silent pty with SerialClient::ReadChar and\n"
                 "  reports the processor time it cost; then sends N bytes (default 200) at\n"
                 "  random moments and reports how long after its arrival each was returned;\n"
                 "  then moves N MiB (default 4) each way, byte by byte and in 1 KiB blocks.\n"
                 "  Repeats all on a virtual line.\n");
}

// Two measurements on one client. First, a single ReadChar on a line that stays silent, timing its
// wall and processor cost. Then, samples rounds in which another thread sends one byte through
// send after a random pause, timing how long ReadChar takes to return it.
void Measure(const char* title, SerialClient& client, const Options& options, const std::function<void()>& send) {
    const double cpuBefore = CpuSeconds();
    const auto wallBefore = Clock::now();
    // The silent wait is only meaningful if nothing arrives. Anything other than LINK_TIMEOUT is
    // printed as an unexpected result.
    const int result = client.ReadChar(options.seconds * 1000L);
    const double wall = std::chrono::duration<double>(Clock::now() - wallBefore).count();
    const double cpu = CpuSeconds() - cpuBefore;
    // The share of one core is processor time over wall time. For example, 0.02 s of processor
    // time over a 5 s wait shows 0.400 %.
    std::printf("%s: silent wait %.2f s (%s), processor time %.4f s = %.3f %% of one core\n", title, wall,
                result == LINK_TIMEOUT ? "timed out" : "unexpected result", cpu, 100.0 * cpu / wall);

    // The fixed seed gives the same sequence of pauses on every run and for both lines.
    std::mt19937 random(42);
    std::vector<double> delays;
    for (int i = 0; i < options.samples; ++i) {
        std::atomic<Clock::time_point::rep> sentAt{0};
        // random() % 20 gives 0 to 19, so the pause is 1 to 20 ms. The read is therefore usually
        // already waiting when the byte is sent.
        const int pause = 1 + static_cast<int>(random() % 20);
        std::thread sender([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(pause));
            // The stamp is taken just before send, so the delay also includes the time the write
            // call itself takes.
            sentAt = Clock::now().time_since_epoch().count();
            send();
        });
        // Each byte gets up to 2 s to arrive. A negative result is reported and left out of the
        // delays, so fewer than samples values may be summarised.
        const int byte = client.ReadChar(2000);
        const auto returned = Clock::now().time_since_epoch().count();
        sender.join();
        if (byte < 0) {
            std::printf("%s: byte %d did not arrive (%d)\n", title, i, byte);
            continue;
        }
        // The division by 1e6 takes the steady clock's ticks as nanoseconds, which yields
        // milliseconds.
        delays.push_back(double(returned - sentAt.load()) / 1e6);
    }
    std::sort(delays.begin(), delays.end());
    if (!delays.empty()) {
        // These are indices into the sorted delays. With 200 samples the median is element 100 and
        // the 99th percentile is element 198.
        std::printf("%s: %zu bytes, delay from sending to ReadChar's return: median %.3f ms, 99th %.3f ms, max %.3f ms\n",
                    title, delays.size(), delays[delays.size() / 2], delays[delays.size() * 99 / 100], delays.back());
    }
}

// The far end, as the measurement sees it.
struct FarEnd {
    // The far end of the line, run on its own thread, so Throughput can drive both kinds of line
    // through the same code.
    std::function<void(size_t)> send;     // sends this many bytes, as fast as it takes them
    std::function<void(size_t)> receive;  // takes this many bytes
};

// Divides by 1e6, so the rate is in decimal MB/s, even though the amounts moved are whole MiB.
void Rate(const char* title, const char* what, size_t bytes, Clock::time_point start) {
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("%s: %s: %.1f MB/s\n", title, what, double(bytes) / seconds / 1e6);
}

// Four timed phases in order: reading one byte at a time, reading in blocks, writing one byte at a
// time, writing in blocks. In each phase the far end runs on its own thread.
void Throughput(const char* title, SerialClient& client, const Options& options, const FarEnd& far) {
    // The amount is in MiB, so the default of 4 moves 4194304 bytes in each phase.
    const size_t total = size_t(options.megabytes) << 20;
    {
        std::thread sender([&] { far.send(total); });
        const auto start = Clock::now();
        size_t got = 0;
        while (got < total && client.ReadChar(2000) >= 0) ++got;
        Rate(title, "ReadChar, byte by byte", got, start);
        sender.join();
    }
    {
        std::thread sender([&] { far.send(total); });
        const auto start = Clock::now();
        std::vector<unsigned char> block(1025);
        size_t got = 0;
        for (int n = 1; got < total && n > 0; got += static_cast<size_t>(n)) {
            n = client.ReadBuffer(block.data(), static_cast<int>(std::min<size_t>(1024, total - got)), 2000);
        }
        // In the two read phases the clock stops once the client has read the bytes, before
        // joining the far end's thread.
        Rate(title, "ReadBuffer, 1 KiB blocks", got, start);
        sender.join();
    }
    {
        std::thread receiver([&] { far.receive(total); });
        const auto start = Clock::now();
        for (size_t put = 0; put < total;) {
            // A byte that is not taken is tried again after Idle. The loop therefore ends only
            // when all total bytes are written.
            if (client.WriteChar('w') == SUCCESS) ++put; else client.Idle();
        }
        receiver.join();
        // In the write phases the clock stops only after the far end has taken every byte. The
        // rate therefore includes draining the line.
        Rate(title, "WriteChar, byte by byte", total, start);
    }
    {
        std::thread receiver([&] { far.receive(total); });
        const auto start = Clock::now();
        const std::vector<unsigned char> block(1024, 'b');
        for (size_t put = 0; put < total;) {
            const int n = client.WriteBuffer(block.data(), static_cast<int>(std::min<size_t>(1024, total - put)));
            put += static_cast<size_t>(n);
            // WriteBuffer reports how many bytes it took. On 0 the loop calls Idle before offering
            // the same block again.
            if (n == 0) client.Idle();
        }
        receiver.join();
        Rate(title, "WriteBuffer, 1 KiB blocks", total, start);
    }
}

}  // namespace

// For example, "--samples abc" sets samples to 1, because atoi gives 0 and the value is raised to
// at least 1.
int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--help" || argument == "-h") {
            Usage(stdout);
            return 0;
        }
        if ((argument == "--seconds" || argument == "--samples" || argument == "--megabytes") && i + 1 < argc) {
            int& value = argument == "--seconds" ? options.seconds
                         : argument == "--samples" ? options.samples
                                                   : options.megabytes;
            // Any other argument, or an option given without a value, prints the usage to standard
            // error and exits with 2.
            value = std::max(1, std::atoi(argv[++i]));
            continue;
        }
        Usage(stderr);
        return 2;
    }

    // The master has to be granted and unlocked before its slave can be opened by the name ptsname
    // returns.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        std::perror("posix_openpt");
        return 1;
    }
    const std::string slave = ptsname(master);
    auto line = platform::VirtualLine::Create();
    {
        std::unique_ptr<platform::SerialDevice> tty;
        if (const platform::DeviceError error = platform::OpenSerialDevice(slave, tty); error != platform::kDeviceOk) {
            std::fprintf(stderr, "cannot open %s: %s\n", slave.c_str(), platform::DescribeDeviceError(error).c_str());
            return 1;
        }
        // Both blocks build the port with the same two figures, so the pty and the virtual line
        // are measured alike. Each block's port and client are destroyed at its closing brace,
        // before the next line is opened.
        Win32Port port(std::move(tty), 4096, 32767);
        SerialClient client(port);
        // The write's result is kept only to keep the compiler quiet. A byte that is not written
        // shows up as a missed sample in Measure.
        Measure("pty", client, options, [&] { [[maybe_unused]] ssize_t n = write(master, "x", 1); });
        const FarEnd far{
            [&](size_t count) {
                // The pty side writes in 64 KiB chunks and keeps retrying until count bytes are
                // in. The receiving side below reads until count bytes are out.
                const std::string chunk(65536, 's');
                for (size_t sent = 0; sent < count;) {
                    const ssize_t n = write(master, chunk.data(), std::min(chunk.size(), count - sent));
                    if (n > 0) sent += static_cast<size_t>(n);
                }
            },
            [&](size_t count) {
                std::vector<char> buffer(65536);
                for (size_t got = 0; got < count;) {
                    const ssize_t n = read(master, buffer.data(), buffer.size());
                    if (n > 0) got += static_cast<size_t>(n);
                }
            }};
        Throughput("pty", client, options, far);
    }
    {
        std::unique_ptr<platform::SerialDevice> near;
        std::unique_ptr<platform::SerialDevice> far;
        line->Open(platform::LineSide::kNear, near);
        line->Open(platform::LineSide::kFar, far);
        Win32Port port(std::move(near), 4096, 32767);
        SerialClient client(port);
        platform::ControlBlock block;
        far->GetControlBlock(block);
        far->SetControlBlock(block);  // 9600 8N1, as the client set its end
        // One byte written into the far end stands in for a byte arriving on the line. How much
        // was taken is not checked.
        Measure("virtual line", client, options, [&] {
            size_t taken = 0;
            far->Write("x", 1, taken);
        });
        const FarEnd farEnd{
            [&](size_t count) {
                const std::string chunk(4096, 's');
                for (size_t sent = 0; sent < count;) {
                    size_t taken = 0;
                    far->Write(chunk.data(), std::min(chunk.size(), count - sent), taken);
                    sent += taken;
                    // When the far end takes nothing, this waits for activity on the line instead
                    // of spinning.
                    if (taken == 0) far->WaitForActivity(1);
                }
            },
            [&](size_t count) {
                std::vector<char> buffer(65536);
                for (size_t got = 0; got < count;) {
                    size_t n = 0;
                    far->Read(buffer.data(), buffer.size(), n);
                    got += n;
                    if (n == 0) far->WaitForActivity(1);
                }
            }};
        Throughput("virtual line", client, options, farEnd);
    }
    // The slave was opened through OpenSerialDevice and closed with its port at the end of the
    // first block. Only the master remains to close.
    close(master);
    return 0;
}
