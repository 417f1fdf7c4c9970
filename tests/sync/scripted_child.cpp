// Stands in for rsync where exact bytes matter. Each argument is one step, done in order:
//   out:HEX err:HEX   write the bytes to stdout / stderr at once
//   sleep:MS          pause
//   env:NAME          print NAME=value (or NAME unset) on stdout
//   args              print every argument as [arg] on its own line
//   lines:N           print "line 0" .. "line N-1" on stdout
//   errlines:N        print the next N of "error 0", "error 1", ... on stderr (counting on across steps)
//   flood:N           write N bytes of 80-column lines on stdout
//   wait              sleep until killed
//   touch:PATH        create the file
//   signal:N          end by signal N
//   exit:N            end with exit code N
//   upto:N:PATH       counts this run in the file PATH; from run N+1 on, the steps after it are skipped
// Anything else is ignored, so the steps can be mixed with rsync-like words.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>

static void WriteAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            std::exit(99);
        done += static_cast<size_t>(n);
    }
}

static std::string FromHex(const char* hex) {
    std::string out;
    for (size_t i = 0; hex[i] && hex[i + 1]; i += 2) {
        const char pair[3] = {hex[i], hex[i + 1], 0};
        out.push_back(static_cast<char>(std::strtol(pair, nullptr, 16)));
    }
    return out;
}

int main(int argc, char** argv) {
    long long errorLines = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string step = argv[i];
        const auto value = [&](const char* prefix) { return step.substr(std::strlen(prefix)); };
        if (step.rfind("out:", 0) == 0) {
            WriteAll(1, FromHex(value("out:").c_str()));
        } else if (step.rfind("err:", 0) == 0) {
            WriteAll(2, FromHex(value("err:").c_str()));
        } else if (step.rfind("sleep:", 0) == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(value("sleep:").c_str())));
        } else if (step.rfind("env:", 0) == 0) {
            const std::string name = value("env:");
            const char* v = std::getenv(name.c_str());
            WriteAll(1, v ? name + "=" + v + "\n" : name + " unset\n");
        } else if (step == "args") {
            for (int j = 1; j < argc; ++j)
                WriteAll(1, std::string("[") + argv[j] + "]\n");
        } else if (step.rfind("lines:", 0) == 0) {
            const int n = std::atoi(value("lines:").c_str());
            std::string block;
            for (int k = 0; k < n; ++k)
                block += "line " + std::to_string(k) + "\n";
            WriteAll(1, block);
        } else if (step.rfind("errlines:", 0) == 0) {
            const long long n = std::atoll(value("errlines:").c_str());
            std::string block;
            for (long long k = 0; k < n; ++k) {
                block += "error " + std::to_string(errorLines++) + "\n";
                if (block.size() >= 65536) {
                    WriteAll(2, block);
                    block.clear();
                }
            }
            WriteAll(2, block);
        } else if (step.rfind("flood:", 0) == 0) {
            long long left = std::atoll(value("flood:").c_str());
            const std::string line = std::string(79, 'x') + "\n";
            std::string block;
            while (block.size() < 65536)
                block += line;
            while (left > 0) {
                const size_t n =
                    static_cast<size_t>(std::min<long long>(left, static_cast<long long>(block.size())));
                WriteAll(1, block.substr(0, n));
                left -= static_cast<long long>(n);
            }
        } else if (step == "wait") {
            for (;;)
                ::pause();
        } else if (step.rfind("touch:", 0) == 0) {
            if (FILE* f = std::fopen(value("touch:").c_str(), "w"))
                std::fclose(f);
        } else if (step.rfind("signal:", 0) == 0) {
            std::signal(std::atoi(value("signal:").c_str()), SIG_DFL);
            std::raise(std::atoi(value("signal:").c_str()));
        } else if (step.rfind("exit:", 0) == 0) {
            return std::atoi(value("exit:").c_str());
        } else if (step.rfind("upto:", 0) == 0) {
            const std::string rest = value("upto:");
            const size_t colon = rest.find(':');
            const int limit = std::atoi(rest.substr(0, colon).c_str());
            const std::string path = rest.substr(colon + 1);
            int runs = 0;
            std::ifstream(path) >> runs;
            std::ofstream(path) << ++runs;
            if (runs > limit)
                return 0;
        }
    }
    return 0;
}
