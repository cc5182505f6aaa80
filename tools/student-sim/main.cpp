// orvel-student-sim: plays students against a teacher on this machine.
//   orvel-student-sim --port N [--address A] [--students K] [--seconds S]
//   orvel-student-sim --discovery-port N [--class-code C] [--students K] [--seconds S]
// Each student connects, binds to the global domain, gets its user id and
// joins its user channel, then stays connected for the given seconds and
// prints what the teacher sent it.
// On the discovery port each student takes a loopback address of its own
// (127.0.0.2, 127.0.0.3, ...), announces itself, answers the teacher's
// announce or connect request with a connect request carrying the class
// code (when given), and broadcasts its leaving at the end.
//   orvel-student-sim --file-port N --mcs-id ID [--address A] [--local L] [--save PATH]
// One student fetches the file the teacher has for it on the file-transfer
// port and saves it (or only counts its bytes). The teacher hands a file only
// to a connection from the student's own computer, once the student's session
// confirmed the file's start, and to one connection: --local gives the address
// the student joined from (127.0.0.2 and up for students of the class road).
//   orvel-student-sim --offer FILE --offer-port N [--file-id ID] [--seconds S]
// One student listens for the teacher's connection and sends it the file.
//   orvel-student-sim --demo-port N --demo-id D [--mcs-id ID] [--address A] [--seconds S]
// One student watches the teacher's demo and prints the frames it rebuilt.
//   orvel-student-sim --present-port N [--seconds S]
// One student waits for the teacher and shows it a moving picture.
//   orvel-student-sim --discovery-port N --connector-port N --thumbnail-port N --class-code C
//                     [--students K] [--color RRGGBB] [--seconds S] [--oversized-thumbnail]
//                     [--oversized-live-view]
// Each student plays its whole road into the class: it hears the teacher's
// announce, asks to join with the class code, joins the session, sends
// thumbnails and live-view frames of the colour (each student a little
// darker than the one before) and prints every command the teacher sends it,
// every link it pushes and the reason it gives when it dismisses a student.
// With --oversized-thumbnail the first student's thumbnails are a 636-byte
// JPEG whose header claims 16384 x 16384; with --oversized-live-view its
// live-view frames declare 16384 x 16384 and carry a whole JPEG of that size
// (one grey, 1 MiB).
//   orvel-student-sim --help | --version
#include <arpa/inet.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <type_traits>
#include <string>
#include <thread>
#include <vector>

#include "tools/student-sim/SimClassStudent.h"
#include "tools/student-sim/SimDemoStudent.h"
#include "tools/student-sim/SimShowcasePresenter.h"
#include "tools/student-sim/SimDiscoveryStudent.h"
#include "tools/student-sim/SimFileStudent.h"
#include "tools/student-sim/SimStudent.h"

#include <fstream>
#include <iterator>

namespace {

// UTF-8 of UTF-16 units for a terminal; control characters and the units
// of a surrogate pair show as '?'.
std::string Utf8(const std::u16string& text)
{
    std::string out;
    for (const char16_t unit : text) {
        if (unit < 0x20 || unit == 0x7F) {
            out.push_back('?');
        } else if (unit < 0x80) {
            out.push_back(static_cast<char>(unit));
        } else if (unit < 0x800) {
            out.push_back(static_cast<char>(0xC0 | unit >> 6));
            out.push_back(static_cast<char>(0x80 | (unit & 0x3F)));
        } else if (unit >= 0xD800 && unit < 0xE000) {
            out.push_back('?');
        } else {
            out.push_back(static_cast<char>(0xE0 | unit >> 12));
            out.push_back(static_cast<char>(0x80 | (unit >> 6 & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (unit & 0x3F)));
        }
    }
    return out;
}

int RunClass(const orvel::sim::CSimClassStudent::Ports& ports, const std::string& classCode, int students,
             int seconds, std::uint32_t rgb, bool oversized, bool oversizedLiveView)
{
    using orvel::sim::CSimClassStudent;
    std::vector<std::unique_ptr<CSimClassStudent>> all;
    for (int i = 0; i < students; ++i) {
        CSimClassStudent::Options options;
        options.address = "127.0.0." + std::to_string(i + 2);
        options.machineId = "SIM-" + std::to_string(i + 1);
        const std::string name = "sim-student-" + std::to_string(i + 1);
        options.machineName.assign(name.begin(), name.end());
        options.nickname = options.machineName;
        options.nodeId = 0x5100000000ull + static_cast<unsigned>(i) + 1;
        const auto shade = static_cast<std::uint32_t>(std::min(i * 8, 0x60));
        options.rgb = rgb - std::min(rgb & 0xFF, shade) - (std::min(rgb >> 8 & 0xFF, shade) << 8) -
                      (std::min(rgb >> 16 & 0xFF, shade) << 16);
        if (oversized && i == 0)
            options.thumbnail = orvel::sim::OversizedCutJpeg();
        if (oversizedLiveView && i == 0) {
            options.liveViewWidth = options.liveViewHeight = 16384;
            options.liveViewPicture = orvel::sim::OversizedFlatJpeg(16384);
        }
        auto student = std::make_unique<CSimClassStudent>(options);
        const auto teacher = student->Discover(ports.discovery);
        if (!teacher || !student->Join(*teacher, classCode, ports.connector) ||
            !student->StartScreen(*teacher, ports.thumbnail, true)) {
            std::fprintf(stderr, "student %d: did not join the class from %s\n", i + 1, options.address.c_str());
            return 1;
        }
        std::printf("student %d: joined from %s as user %u\n", i + 1, options.address.c_str(), student->UserId());
        all.push_back(std::move(student));
    }
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    for (std::size_t i = 0; i < all.size(); ++i) {
        for (const auto& command : all[i]->Commands())
            std::printf("student %zu: command %u (message type %u) on channel %u\n", i + 1, command.commandId,
                        command.innerType, command.channelId);
        for (const auto& link : all[i]->PushedLinks())
            std::printf("student %zu: link \"%s\"\n", i + 1, Utf8(link).c_str());
        if (const auto reason = all[i]->WaitForDismissal(std::chrono::milliseconds(0)))
            std::printf("student %zu: dismissed, reason 0x%08X\n", i + 1, static_cast<unsigned>(*reason));
    }
    for (auto& student : all)
        student->Leave();
    return 0;
}

int RunDiscovery(int port, int students, int seconds, const std::string& classCode)
{
    using orvel::sim::CSimDiscoveryStudent;
    std::vector<std::unique_ptr<CSimDiscoveryStudent>> all;
    for (int i = 0; i < students; ++i) {
        orvel::sim::StudentIdentity identity;
        identity.machineId = "SIM-" + std::to_string(i + 1);
        const std::string name = "sim-student-" + std::to_string(i + 1);
        identity.machineName.assign(name.begin(), name.end());
        auto student = std::make_unique<CSimDiscoveryStudent>(identity, "127.0.0." + std::to_string(i + 2));
        if (!student->Open(static_cast<std::uint16_t>(port)) || !student->Announce()) {
            std::fprintf(stderr, "student %d: cannot use %s:%d\n", i + 1, student->Address().c_str(), port);
            return 1;
        }
        all.push_back(std::move(student));
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    std::vector<bool> requested(all.size(), false);
    while (std::chrono::steady_clock::now() < deadline) {
        for (std::size_t i = 0; i < all.size(); ++i) {
            auto& student = *all[i];
            for (const std::uint8_t type : {orvel::sim::kTeacherAnnounce, orvel::sim::kTeacherConnectRequest}) {
                const auto seen = student.WaitFor(type, {}, std::chrono::milliseconds(0));
                if (!seen)
                    continue;
                std::printf("student %zu: %s from %s\n", i + 1,
                            type == orvel::sim::kTeacherAnnounce ? "teacher announce" : "teacher connect request",
                            seen->from.c_str());
                if (!classCode.empty() && !requested[i])
                    requested[i] = student.RequestConnection(classCode, seen->from);
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    for (auto& student : all)
        student->Leave();
    return 0;
}


int FetchFile(const std::string& address, const std::string& local, int port, int mcsId, const std::string& save)
{
    orvel::sim::CSimFileStudent student(static_cast<std::uint32_t>(mcsId));
    student.KeepData(!save.empty());
    student.BindTo(local);
    if (!student.Request(address, static_cast<std::uint16_t>(port))) {
        std::printf("cannot connect to %s:%d\n", address.c_str(), port);
        return 1;
    }
    student.WaitClosed(std::chrono::hours(1));
    std::printf("%zu chunks, %llu bytes\n", student.ChunkCount(),
                static_cast<unsigned long long>(student.BytesReceived()));
    if (!save.empty()) {
        const auto bytes = student.FileBytes();
        std::ofstream(save, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
    }
    return student.ChunkCount() > 0 ? 0 : 1;
}

int OfferFile(const std::string& path, int port, unsigned long long fileId, int seconds)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::printf("cannot read %s\n", path.c_str());
        return 2;
    }
    const orvel::sim::Bytes content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    orvel::sim::CSimFileStudent student(0);
    if (!student.Listen(static_cast<std::uint16_t>(port))) {
        std::printf("cannot listen on port %d\n", port);
        return 1;
    }
    if (!student.Accept(std::chrono::seconds(seconds)) || !student.WaitHandShake()) {
        std::printf("no teacher came\n");
        return 1;
    }
    std::u16string name;
    for (char c : path.substr(path.find_last_of('/') + 1))
        name.push_back(static_cast<unsigned char>(c));
    const bool sent = student.SendFile(content, name, fileId, 1) && student.WaitClosed(std::chrono::seconds(seconds));
    std::printf("%s\n", sent ? "sent" : "not sent");
    return sent ? 0 : 1;
}

int WatchDemo(const std::string& address, int port, unsigned long demoId, int mcsId, int seconds)
{
    orvel::sim::CSimDemoViewer viewer;
    if (!viewer.Connect(address, static_cast<std::uint16_t>(port)) ||
        !viewer.SendHello(1, static_cast<std::uint32_t>(mcsId), static_cast<std::uint32_t>(demoId))) {
        std::printf("cannot connect to %s:%d\n", address.c_str(), port);
        return 1;
    }
    viewer.WaitClosed(std::chrono::seconds(seconds));
    std::uint16_t width = 0, height = 0;
    viewer.Screen(width, height);
    std::printf("%d frames of %u x %u\n", viewer.Frames(), width, height);
    return viewer.Frames() > 0 ? 0 : 1;
}

int PresentScreen(int port, int seconds)
{
    orvel::sim::CSimShowcasePresenter presenter;
    std::uint32_t kind = 0, mcsId = 0, demoId = 0;
    if (!presenter.Listen("127.0.0.1", static_cast<std::uint16_t>(port)) ||
        !presenter.Accept(std::chrono::seconds(seconds)) || !presenter.ReadHello(kind, mcsId, demoId)) {
        std::printf("no teacher came\n");
        return 1;
    }
    std::printf("teacher %u, demo %u\n", mcsId, demoId);
    constexpr std::uint16_t kWidth = 320, kHeight = 200;
    std::vector<std::uint32_t> picture(kWidth * kHeight);
    for (int frame = 0; frame < seconds * 10; ++frame) {
        for (std::uint32_t i = 0; i < picture.size(); ++i)
            picture[i] = 0xFF000000u | ((i % kWidth + frame * 4) & 0xFF) << 8 | ((i / kWidth) & 0xFF);
        if (!presenter.SendScreen(picture, kWidth, kHeight))
            return 1;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return 0;
}

// Each of the discovery students takes a loopback address of its own, from
// 127.0.0.2 to 127.0.0.250.
constexpr int kMaxDiscoveryStudents = 249;

// Enrolls the student, step by step; empty when it enrolled, else why not.
std::string Enroll(orvel::sim::CSimStudent& student, const std::string& address, int port)
{
    if (!student.Connect(address, static_cast<std::uint16_t>(port))) {
        const int error = errno;
        return "cannot connect to " + address + ":" + std::to_string(port) + " (" + std::strerror(error) + ")";
    }
    auto failed = [&student](const std::string& step) {
        return student.WaitClosed(std::chrono::milliseconds(0))
                   ? "the teacher closed the connection after its " + step
                   : "no usable answer to its " + step + " within 1 s";
    };
    if (!student.DomainConnect())
        return failed("domain connect request");
    const auto userId = student.RequestUserId();
    if (!userId)
        return failed("user id request");
    if (!student.JoinChannel(*userId, 0))
        return failed("join of its own user channel");
    return {};
}

constexpr const char* kUsage =
    "usage: orvel-student-sim --port N [--address A] [--students K] [--seconds S]\n"
    "       orvel-student-sim --discovery-port N [--class-code C] [--students K] [--seconds S]\n"
    "       orvel-student-sim --discovery-port N --connector-port N --thumbnail-port N --class-code C\n"
    "                         [--students K] [--color RRGGBB] [--seconds S] [--oversized-thumbnail]\n"
    "                         [--oversized-live-view]\n"
    "       orvel-student-sim --file-port N --mcs-id ID [--address A] [--local L] [--save PATH]\n"
    "       orvel-student-sim --offer FILE --offer-port N [--file-id ID] [--seconds S]\n"
    "       orvel-student-sim --demo-port N --demo-id D [--mcs-id ID] [--address A] [--seconds S]\n"
    "       orvel-student-sim --present-port N [--seconds S]\n"
    "       orvel-student-sim --help | --version\n";

void Help()
{
    std::fputs("orvel-student-sim plays student computers against an Orvel Teacher on this machine.\n\n", stdout);
    std::fputs(kUsage, stdout);
    std::printf("\n"
                "  --port N            enroll students on the connector port, stay the given seconds and\n"
                "                      count what the teacher sends each\n"
                "  --discovery-port N  announce students on the discovery port (at most %d, each on its own\n"
                "                      loopback address) and answer the teacher with the class code\n"
                "  --connector-port N, --thumbnail-port N\n"
                "                      with --discovery-port and --class-code: each student joins the class,\n"
                "                      sends thumbnails and live-view frames of --color (0xRRGGBB) and prints\n"
                "                      the teacher's commands\n"
                "  --oversized-thumbnail\n"
                "                      on the class road: the first student's thumbnails are a 636-byte\n"
                "                      JPEG whose header claims 16384 x 16384\n"
                "  --oversized-live-view\n"
                "                      on the class road: the first student's live-view frames declare\n"
                "                      16384 x 16384 and carry a whole JPEG of that size (one grey, 1 MiB)\n"
                "  --file-port N       fetch the file the teacher has for student --mcs-id, from the\n"
                "                      local address --local (the one the student joined from)\n"
                "  --offer FILE        wait on --offer-port for the teacher and send it the file\n"
                "  --demo-port N       watch the teacher's demo --demo-id and count its frames\n"
                "  --present-port N    wait for the teacher and show it a moving picture\n"
                "  --address A         the teacher's IPv4 address (default 127.0.0.1)\n"
                "  --students K        how many students (default 1)\n"
                "  --seconds S         how long to stay (default 5)\n"
                "  --class-code C, --mcs-id ID, --save PATH, --file-id ID, --demo-id D\n"
                "  --help              show this help\n"
                "  --version           show the product version\n",
                kMaxDiscoveryStudents);
}

int UsageError(const std::string& problem)
{
    std::fprintf(stderr, "orvel-student-sim: %s\n", problem.c_str());
    std::fputs(kUsage, stderr);
    return 2;
}

// A whole decimal (or 0x hexadecimal) number from `low` to `high`.
bool ParseNumber(const char* text, unsigned long long low, unsigned long long high, unsigned long long& out)
{
    if (!text || !*text || *text == '-' || *text == '+')
        return false;
    errno = 0;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text, &end, 0);
    if (errno != 0 || *end != '\0' || value < low || value > high)
        return false;
    out = value;
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string address = "127.0.0.1", local, save, offer, classCode;
    int port = 0, discoveryPort = 0, students = 1, seconds = 5, filePort = 0, mcsId = 0, offerPort = 0;
    int demoPort = 0, presentPort = 0, connectorPort = 0, thumbnailPort = 0;
    unsigned long color = 0x3070C0;
    bool oversized = false, oversizedLiveView = false;
    unsigned long demoId = 0;
    unsigned long long fileId = 1;
    struct Number {
        const char* name;
        unsigned long long low, high;
        std::function<void(unsigned long long)> store;
    };
    // Stores a checked number into its field.
    auto to = [](auto& field) {
        return [&field](unsigned long long value) {
            field = static_cast<std::remove_reference_t<decltype(field)>>(value);
        };
    };
    const Number numbers[] = {
        {"--port", 1, 65535, to(port)},
        {"--discovery-port", 1, 65535, to(discoveryPort)},
        {"--file-port", 1, 65535, to(filePort)},
        {"--offer-port", 1, 65535, to(offerPort)},
        {"--demo-port", 1, 65535, to(demoPort)},
        {"--present-port", 1, 65535, to(presentPort)},
        {"--connector-port", 1, 65535, to(connectorPort)},
        {"--thumbnail-port", 1, 65535, to(thumbnailPort)},
        {"--color", 0, 0xFFFFFF, to(color)},
        {"--students", 1, 1000000, to(students)},
        {"--seconds", 0, 86400, to(seconds)},
        {"--mcs-id", 0, 0x7FFFFFFF, to(mcsId)},
        {"--demo-id", 0, 0xFFFFFFFF, to(demoId)},
        {"--file-id", 0, ~0ull, to(fileId)},
    };
    const std::pair<const char*, std::string*> texts[] = {
        {"--address", &address}, {"--local", &local}, {"--class-code", &classCode}, {"--save", &save}, {"--offer", &offer}};
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--help" || option == "-h") {
            Help();
            return 0;
        }
        if (option == "--version") {
            std::printf("orvel-student-sim %s\n", ORVEL_PRODUCT_VERSION);
            return 0;
        }
        bool known = option == "--oversized-thumbnail" || option == "--oversized-live-view";
        oversized |= option == "--oversized-thumbnail";
        oversizedLiveView |= option == "--oversized-live-view";
        for (const auto& [name, field] : texts)
            if (option == name) {
                if (i + 1 >= argc)
                    return UsageError(option + " needs a value");
                *field = argv[++i];
                known = true;
            }
        for (const auto& number : numbers)
            if (option == number.name) {
                if (i + 1 >= argc)
                    return UsageError(option + " needs a value");
                unsigned long long value = 0;
                if (!ParseNumber(argv[++i], number.low, number.high, value))
                    return UsageError(option + " takes a number from " + std::to_string(number.low) + " to " +
                                      std::to_string(number.high) + ", not \"" + argv[i] + "\"");
                number.store(value);
                known = true;
            }
        if (!known)
            return UsageError("unknown option \"" + option + "\"");
    }
    if (discoveryPort > 0 && (connectorPort > 0 || thumbnailPort > 0)) {
        if (connectorPort <= 0 || thumbnailPort <= 0 || classCode.empty())
            return UsageError("a whole class road needs --discovery-port, --connector-port, --thumbnail-port "
                              "and --class-code");
        if (students > kMaxDiscoveryStudents)
            return UsageError("--students: at most " + std::to_string(kMaxDiscoveryStudents));
        return RunClass({static_cast<std::uint16_t>(discoveryPort), static_cast<std::uint16_t>(connectorPort),
                         static_cast<std::uint16_t>(thumbnailPort)},
                        classCode, students, seconds, static_cast<std::uint32_t>(color), oversized,
                        oversizedLiveView);
    }
    if (discoveryPort > 0) {
        if (students > kMaxDiscoveryStudents)
            return UsageError("--students: at most " + std::to_string(kMaxDiscoveryStudents) +
                              " students on the discovery port, each on a loopback address of its own "
                              "(127.0.0.2 to 127.0.0.250)");
        return RunDiscovery(discoveryPort, students, seconds, classCode);
    }
    in_addr parsed{};
    if (!local.empty() && inet_pton(AF_INET, local.c_str(), &parsed) != 1)
        return UsageError("--local takes an IPv4 address of this machine, not \"" + local + "\"");
    if (filePort > 0)
        return FetchFile(address, local, filePort, mcsId, save);
    if (!offer.empty() && offerPort > 0)
        return OfferFile(offer, offerPort, fileId, seconds);
    if (demoPort > 0)
        return WatchDemo(address, demoPort, demoId, mcsId, seconds);
    if (presentPort > 0)
        return PresentScreen(presentPort, seconds);
    if (port <= 0)
        return UsageError(argc > 1 ? "no port given (--port, --discovery-port, --file-port, --offer with "
                                     "--offer-port, --demo-port or --present-port)"
                                   : "nothing to do");
    std::vector<std::unique_ptr<orvel::sim::CSimStudent>> all;
    int enrolled = 0;
    for (int i = 0; i < students; ++i) {
        auto student = std::make_unique<orvel::sim::CSimStudent>(0x5100000000ull + static_cast<unsigned>(i) + 1);
        const std::string why = Enroll(*student, address, port);
        if (why.empty()) {
            ++enrolled;
            std::printf("student %d: user id %u\n", i + 1, student->UserId());
        } else {
            std::printf("student %d: not enrolled: %s\n", i + 1, why.c_str());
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
