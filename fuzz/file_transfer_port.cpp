// Bytes a student sends on a file-transfer connection, cut into frames the
// way the socket cuts them and handed to the engine twice: on a connection it
// opened to receive (chunks are written into its folder) and on one accepted
// on its port (handshakes name the student). Whatever arrives, the engine may
// create only plain files, and only inside its receive folder.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <stdlib.h>

#include "command/engines/OrvelFileTransferEngine.h"

namespace fs = std::filesystem;

namespace {

struct Setup {
    fs::path root;
    fs::path folder;
    std::shared_ptr<COrvelFileTransferEngine> engine;

    ~Setup()
    {
        engine.reset();
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
};

Setup& Get()
{
    static Setup setup = [] {
        Setup s;
        std::string pattern = (fs::temp_directory_path() / "orvel-fuzz-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            std::abort();
        s.root = pattern;
        s.folder = s.root / "in";
        fs::create_directory(s.folder);
        s.engine = std::make_shared<COrvelFileTransferEngine>(1);
        // Receiving opens for the engine's own connections; the connect
        // itself goes to a loopback port where nothing listens.
        std::uint32_t loopback = 0;
        const std::uint8_t bytes[4] = {127, 0, 0, 1};
        std::memcpy(&loopback, bytes, 4);
        // The file asked for is the one the seeds send in chunks.
        s.engine->StartReceiving(s.folder.wstring(), loopback, 1, 7, {L"report.docx", 1});
        // Tasks that handshakes of ids 1 to 3 look for.
        s.engine->AddOutgoingFile((s.root / "missing").wstring(), {1, 2, 3}, 1);
        return s;
    }();
    return setup;
}

// Cuts `data` into frames as the socket does, asking the engine how many
// bytes each frame still needs.
void Stream(COrvelFileTransferEngine& engine, const std::shared_ptr<COrvelTransportObject>& connection,
            const std::uint8_t* data, std::size_t size)
{
    std::size_t position = 0;
    while (position < size) {
        COrvelAsioReadBuffer frame;
        for (;;) {
            const std::uint32_t needed =
                engine.OnReceiveCompletionEvent(static_cast<std::uint32_t>(frame.size()), frame);
            if (needed == IOrvelTransportEvents::kRefuseFrame)
                return;
            if (needed == 0)
                break;
            if (size - position < needed)
                return;
            frame.insert(frame.end(), data + position, data + position + needed);
            position += needed;
        }
        engine.OnReceivedEvent(static_cast<std::uint32_t>(frame.size()), frame, connection);
    }
}

void CheckAndClean(Setup& s)
{
    s.engine->GetFileManager().CloseIncomingFiles();
    for (const auto& entry : fs::directory_iterator(s.root))
        if (entry.path() != s.folder)
            std::abort();  // something was created beside the receive folder
    for (const auto& entry : fs::directory_iterator(s.folder)) {
        if (!entry.is_regular_file() || entry.is_symlink())
            std::abort();
        fs::remove(entry.path());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > (4u << 20))
        return 0;
    Setup& s = Get();
    auto receiving = std::make_shared<COrvelTransportObject>(std::weak_ptr<IOrvelTransportEvents>(), nullptr);
    receiving->m_wPeerMcsId = 7;
    bool startReceiving = true;
    s.engine->OnConnectedEvent(receiving, startReceiving);
    Stream(*s.engine, receiving, data, size);

    auto accepted = std::make_shared<COrvelTransportObject>(std::weak_ptr<IOrvelTransportEvents>(), nullptr);
    Stream(*s.engine, accepted, data, size);
    CheckAndClean(s);
    return 0;
}
