// orvel-student-sim: plays students against a teacher on this machine.
//   orvel-student-sim --port N [--address A] [--students K] [--seconds S]
// Each student connects, binds to the global domain, gets its user id and
// joins its user channel, then stays connected for the given seconds and
// prints what the teacher sent it.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tools/student-sim/SimStudent.h"

int main(int argc, char** argv)
{
    std::string address = "127.0.0.1";
    int port = 0, students = 1, seconds = 5;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--address")
            address = argv[i + 1];
        else if (option == "--port")
            port = std::atoi(argv[i + 1]);
        else if (option == "--students")
            students = std::atoi(argv[i + 1]);
        else if (option == "--seconds")
            seconds = std::atoi(argv[i + 1]);
    }
    if (port <= 0 || port > 65535 || students <= 0) {
        std::fprintf(stderr, "usage: %s --port N [--address A] [--students K] [--seconds S]\n", argv[0]);
        return 2;
    }
    std::vector<std::unique_ptr<orvel::sim::CSimStudent>> all;
    int enrolled = 0;
    for (int i = 0; i < students; ++i) {
        auto student = std::make_unique<orvel::sim::CSimStudent>(0x5100000000ull + static_cast<unsigned>(i) + 1);
        if (student->Enroll(address, static_cast<std::uint16_t>(port))) {
            ++enrolled;
            std::printf("student %d: user id %u\n", i + 1, student->UserId());
        }
        else {
            std::printf("student %d: not enrolled\n", i + 1);
        }
        all.push_back(std::move(student));
    }
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    for (auto& student : all) {
        int sends = 0;
        while (student->WaitFor(orvel::sim::kChannelSend, {}, std::chrono::milliseconds(0)))
            ++sends;
        std::printf("user %u: %d channel sends received\n", student->UserId(), sends);
    }
    return enrolled == students ? 0 : 1;
}
