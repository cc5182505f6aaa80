/*
 * Writes log lines to rotating files through a Boost.Log sink and hands them to registered
 * captures. Start builds the sink and adds it to the process-wide Boost.Log core; Stop takes it
 * out again. Write serves the captures first, then applies the level, and only then formats the
 * line and pushes a record. One mutex guards the sink and the log source, another the capture
 * list, and the level is atomic.
 */
#include "platform/log/OrvelLogger.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/filesystem.hpp>
#include <boost/log/attributes/constant.hpp>
#include <boost/log/core.hpp>
#include <boost/log/sinks/sync_frontend.hpp>
#include <boost/log/sinks/text_file_backend.hpp>
#include <boost/log/sources/logger.hpp>
#include <boost/log/sources/record_ostream.hpp>

namespace orvel::log {
namespace {

namespace bl = boost::log;
using FileSink = bl::sinks::synchronous_sink<bl::sinks::text_file_backend>;

// Runs on the thread that called Write, so the thread id in the line is the caller's.
std::string FormatLine(int level, const std::string& text)
{
    std::ostringstream line;
    line << boost::posix_time::to_iso_extended_string(boost::posix_time::microsec_clock::local_time())
         << " [" << std::this_thread::get_id() << "] <" << level << "> " << text;
    return line.str();
}

class BoostLogger final : public ILogger {
public:
    bool Start(int level, const std::string& folder, std::uint64_t rotationSize,
               std::uint64_t maxFilesSize, std::uint64_t minFreeSpace) override
    {
        try {
            std::lock_guard lock(m_mutex);
            // A second Start without a Stop between succeeds but ignores its arguments, the level
            // included.
            if (m_spSink)
                return true;
            boost::filesystem::path dir(folder);
            boost::filesystem::create_directories(dir);

            auto backend = boost::make_shared<bl::sinks::text_file_backend>(
                bl::keywords::file_name = (dir / "Orvel_%Y%m%d_%H%M%S_%5N.log").string(),
                bl::keywords::rotation_size = rotationSize,
                bl::keywords::open_mode = std::ios_base::out | std::ios_base::app);
            // Flushes after each record, so lines already written are not left in the stream's
            // buffer if the process dies.
            backend->auto_flush(true);
            backend->set_file_collector(bl::sinks::file::make_collector(
                bl::keywords::target = dir.string(),
                bl::keywords::max_size = maxFilesSize,
                bl::keywords::min_free_space = minFreeSpace));
            // Makes the collector count matching files left by earlier runs towards the size
            // limits. It needs the collector, so it follows set_file_collector.
            backend->scan_for_files(bl::sinks::file::scan_matching);

            auto sink = boost::make_shared<FileSink>(backend);
            // Only records of this logger reach the sink; the filter keeps other
            // users of Boost.Log in the process out of our files.
            sink->set_filter([](const bl::attribute_value_set& values) {
                return values.find("OrvelLogger") != values.end();
            });
            // Added last, once filter and backend are set up, because records can reach the sink
            // from here on.
            bl::core::get()->add_sink(sink);
            m_spSink = sink;
            m_nLevel.store(std::clamp(level, 0, 4));
            return true;
        } catch (...) {
            m_spSink.reset();
            return false;
        }
    }

    void SetLevel(int level) override { m_nLevel.store(std::clamp(level, 0, 4)); }

    void Stop() override
    {
        try {
            std::lock_guard lock(m_mutex);
            if (!m_spSink)
                return;
            // Leaves the core before the flush, so no further record is routed to the sink while
            // it is being closed.
            bl::core::get()->remove_sink(m_spSink);
            m_spSink->flush();
            m_spSink.reset();
        } catch (...) {
        }
    }

    void Write(const std::string& text, int level) override
    {
        try {
            // Works on a copy of the list with no lock held, so OnLine may add or remove captures
            // without deadlock. A capture removed meanwhile can still receive this line.
            for (const auto& capture : CaptureSnapshot())
                capture->OnLine(level, text);
            // The level itself passes: at the initial 2, a line of level 1 stops here and one of
            // level 2 is written.
            if (level < m_nLevel.load())
                return;
            // Held through the push: bl::sources::logger does no locking of its own, and Stop
            // cannot remove the sink halfway through a line.
            std::lock_guard lock(m_mutex);
            if (!m_spSink)
                return;
            bl::record record = m_source.open_record();
            // The record is empty when no sink accepts it, and then nothing is formatted.
            if (record) {
                bl::record_ostream stream(record);
                stream << FormatLine(level, text);
                // Moves the buffered text into the record; it must happen before the record is
                // pushed away.
                stream.flush();
                m_source.push_record(std::move(record));
            }
        } catch (...) {
            // A logger that throws would take its caller down with it.
        }
    }

    bool IsStarted() const override
    {
        std::lock_guard lock(m_mutex);
        return m_spSink != nullptr;
    }

    void AddCapture(const std::shared_ptr<ILogCapture>& capture) override
    {
        std::lock_guard lock(m_captureMutex);
        m_captures.push_back(capture);
    }

    void RemoveCapture(const std::shared_ptr<ILogCapture>& capture) override
    {
        std::lock_guard lock(m_captureMutex);
        // Compares pointers and removes each match, so a capture added twice is gone after one
        // call.
        std::erase(m_captures, capture);
    }

    BoostLogger()
    {
        // Marks the records of this source for the sink filter, which tests only that the name is
        // present, not its value.
        m_source.add_attribute("OrvelLogger", bl::attributes::constant<bool>(true));
    }

private:
    std::vector<std::shared_ptr<ILogCapture>> CaptureSnapshot()
    {
        std::lock_guard lock(m_captureMutex);
        return m_captures;
    }

    mutable std::mutex m_mutex;
    boost::shared_ptr<FileSink> m_spSink;
    bl::sources::logger m_source;
    // Atomic because SetLevel and the check in Write use it without m_mutex.
    std::atomic<int> m_nLevel{2};

    std::mutex m_captureMutex;
    std::vector<std::shared_ptr<ILogCapture>> m_captures;
};

}  // namespace

ILogger& GetOrvelLogger()
{
    // Never destroyed: modules may still log while the process unwinds.
    static auto* logger = new BoostLogger();
    return *logger;
}

void LogExceptionCaught(const char* sourceFile, int line)
{
    std::string name = sourceFile ? sourceFile : "";
    // Accepts both kinds of separator: "a/b/Foo.cpp" gives "Foo.cpp", and a name without one stays
    // whole.
    if (auto slash = name.find_last_of("/\\"); slash != std::string::npos)
        name.erase(0, slash + 1);
    GetOrvelLogger().Write("Exception caught: {" + name + ":" + std::to_string(line) + "}", Error);
}

}  // namespace orvel::log
