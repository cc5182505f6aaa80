// The classroom repository against Boost.PropertyTree alone: saving and
// loading a classroom of 1,000 students, and the start-up load of a folder of
// 1,000 classroom files. Each benchmark reports `ratio`: its time divided by
// the time the property tree alone needs to read and parse the same file(s),
// measured in the same run.
#define BOOST_BIND_GLOBAL_PLACEHOLDERS

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include "command/RepositoryKind.h"
#include "command/repository/IOrvelEntityInfo.h"
#include "command/repository/OrvelClassroomManagerFactory.h"
#include "platform/base/OrvelText.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Owns a new folder under the system's temporary directory and deletes it with all its content
// when it goes out of scope. The benchmarks declare it before the managers that work in it, so it
// is destroyed after them.
class ScratchFolder {
public:
    ScratchFolder()
    {
        std::string pattern = (fs::temp_directory_path() / "orvel-bench-XXXXXX").string();
        // mkdtemp() creates the folder and overwrites the six X characters in place, so `pattern`
        // holds the real name only after this call.
        if (!mkdtemp(pattern.data()))
            std::abort();
        m_path = pattern;
    }
    ~ScratchFolder()
    {
        // The overload with an error code reports a failed removal there instead of throwing,
        // which in a destructor would end the program.
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }
    const fs::path& Path() const { return m_path; }

private:
    fs::path m_path;
};

std::wstring Wide(const fs::path& path)
{
    std::wstring wide;
    orvel::text::Utf8ToWide(path.string(), wide);
    return wide;
}

// Each call makes a new manager on the folder, so a caller can time a start from nothing. A
// failure aborts, since a figure from storage that did not open would mean nothing.
std::shared_ptr<IOrvelClassroomManager> OpenManager(const fs::path& folder, int type)
{
    auto manager = CreateClassroomManager(eRepositoryLocalFiles);
    if (!manager->InitializeStorage(Wide(folder), L"", type))
        std::abort();
    return manager;
}

// A classroom as the teacher's own would look after a year of use.
std::shared_ptr<IOrvelEntityClassroom> AddClassroom(IOrvelClassroomManager& manager, int users)
{
    std::shared_ptr<IOrvelEntityClassroom> classroom;
    manager.CreateClassroom(classroom);
    classroom->SetName(L"Room 101 \u00e9l\u00e8ves");
    classroom->SetDescription(L"Mathematics, second year");
    for (int i = 0; i < users; ++i) {
        std::shared_ptr<IOrvelEntityUser> user;
        manager.CreateUser(user);
        user->SetPersistent(true);
        user->SetNickname(L"Student " + std::to_wstring(i));
        // The machine's details are set through a second interface of the same user object, so
        // this relies on the created user also implementing IOrvelEntityInfo.
        auto info = std::dynamic_pointer_cast<IOrvelEntityInfo>(user);
        info->SetMachineName(L"PC-" + std::to_wstring(i));
        info->SetMachineId("machine-" + std::to_string(i));
        info->SetIPAddress(0x0100000Au + static_cast<std::uint32_t>(i << 24));
        // Adding the index gives each student a different address: student 999 gets
        // 0x6655443303E7.
        info->SetMACAddress(0x665544330000ull + static_cast<std::uint64_t>(i));
        classroom->AddUser(user);
    }
    // The save and load benchmarks parse the classroom's file right after this function, so the
    // file has to be on disk when this call returns.
    if (!manager.AddClassroom(classroom))
        std::abort();
    return classroom;
}

// The yardstick of all three benchmarks. Every type other than eStorageJson is read as XML. Boost
// throws if the file is missing or malformed, so a wrong path stops the run rather than giving a
// very fast ceiling.
void ParseWithPropertyTree(const fs::path& file, int type)
{
    boost::property_tree::ptree tree;
    if (type == eStorageJson)
        boost::property_tree::read_json(file.string(), tree);
    else
        boost::property_tree::read_xml(file.string(), tree);
    // Marks the tree as used, so the compiler can't drop the parse as work without a result.
    benchmark::DoNotOptimize(tree);
}

// Mean seconds of `work` over enough runs to last about 0.2 s.
template <typename Work>
double MeanSeconds(Work work)
{
    // One run before the clock starts, so that first-time costs such as reading the file from disk
    // stay out of the mean.
    work();
    int runs = 0;
    const auto start = Clock::now();
    std::chrono::duration<double> elapsed{};
    // The work runs before the time is checked, so `runs` is at least 1 when it divides. Work of
    // 30 ms stops after 7 runs (0.21 s) and gives 0.03 s.
    do {
        work();
        ++runs;
        elapsed = Clock::now() - start;
    } while (elapsed.count() < 0.2);
    return elapsed.count() / runs;
}

const char* FormName(int type)
{
    return type == eStorageJson ? "json" : "xml";
}

// Times each call of `work` itself and divides the mean by the ceiling. With 10 iterations taking
// 0.5 s in all and a ceiling of 0.02 s, the mean is 0.05 s, `ratio` is 2.5 and `ceiling_ms` is 20.
// Objects local to `work` are destroyed before it returns, so their clean-up is counted too.
template <typename Work>
void RunAgainstCeiling(benchmark::State& state, double ceilingSeconds, Work work)
{
    double total = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        work();
        total += std::chrono::duration<double>(Clock::now() - start).count();
    }
    state.counters["ratio"] = total / static_cast<double>(state.iterations()) / ceilingSeconds;
    state.counters["ceiling_ms"] = ceilingSeconds * 1000;
}

// The timed step saves the same unchanged classroom again and again through one open manager. The
// ceiling is a read and parse, not a write, so `ratio` compares a save with loading the same file.
void BM_SaveClassroom1000Users(benchmark::State& state)
{
    const int type = static_cast<int>(state.range(0));
    state.SetLabel(FormName(type));
    ScratchFolder folder;
    const auto manager = OpenManager(folder.Path(), type);
    const auto classroom = AddClassroom(*manager, 1000);
    // Must match the name the local-file repository gives the file: the classroom's id and the
    // extension of the storage type.
    const fs::path file = folder.Path() / (classroom->GetId() + (type == eStorageJson ? ".json" : ".xml"));
    const double ceiling = MeanSeconds([&] { ParseWithPropertyTree(file, type); });
    RunAgainstCeiling(state, ceiling, [&] {
        if (!manager->UpdateClassroom(classroom))
            std::abort();
    });
}

void BM_LoadClassroom1000Users(benchmark::State& state)
{
    const int type = static_cast<int>(state.range(0));
    state.SetLabel(FormName(type));
    ScratchFolder folder;
    // The manager is a temporary whose pointer is dropped at the end of this statement; the timed
    // loads open managers of their own.
    const auto classroom = AddClassroom(*OpenManager(folder.Path(), type), 1000);
    const fs::path file = folder.Path() / (classroom->GetId() + (type == eStorageJson ? ".json" : ".xml"));
    const double ceiling = MeanSeconds([&] { ParseWithPropertyTree(file, type); });
    RunAgainstCeiling(state, ceiling, [&] {
        // Opening the storage is part of the timed work, along with fetching the classroom.
        const auto manager = OpenManager(folder.Path(), type);
        std::shared_ptr<IOrvelEntityClassroom> loaded;
        if (!manager->GetClassroom(classroom->GetId(), loaded))
            std::abort();
    });
}

void BM_StartupLoad1000Files(benchmark::State& state)
{
    const int type = static_cast<int>(state.range(0));
    state.SetLabel(FormName(type));
    ScratchFolder folder;
    {
        // The inner block drops this manager before the folder is listed and measured.
        const auto manager = OpenManager(folder.Path(), type);
        for (int i = 0; i < 1000; ++i)
            AddClassroom(*manager, 25);
    }
    std::vector<fs::path> files;
    // Takes every entry in the folder, so the ceiling also parses whatever else the repository
    // might store there.
    for (const auto& entry : fs::directory_iterator(folder.Path()))
        files.push_back(entry.path());
    // One run parses all the listed files, so the ceiling is the time for the whole folder, to
    // match the timed load.
    const double ceiling = MeanSeconds([&] {
        for (const auto& file : files)
            ParseWithPropertyTree(file, type);
    });
    RunAgainstCeiling(state, ceiling, [&] {
        std::vector<std::shared_ptr<IOrvelEntityClassroom>> classrooms;
        OpenManager(folder.Path(), type)->GetClassrooms(0, classrooms);
        // A partial load would look fast, so any count other than the 1,000 classrooms added above
        // aborts the run.
        if (classrooms.size() != 1000)
            std::abort();
    });
}

}  // namespace

// Each benchmark runs once per storage type; the value given to Arg() comes back as
// state.range(0).
BENCHMARK(BM_SaveClassroom1000Users)->Arg(eStorageXml)->Arg(eStorageJson)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadClassroom1000Users)->Arg(eStorageXml)->Arg(eStorageJson)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartupLoad1000Files)->Arg(eStorageXml)->Arg(eStorageJson)->Unit(benchmark::kMillisecond);
