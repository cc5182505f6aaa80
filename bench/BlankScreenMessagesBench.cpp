// Save and load of the blank-screen command blocks (432 bytes and a text).
#include "bench/MessageBenchCeiling.h"
#include "command/messages/OrvelMessageBlankScreenImage.h"
#include "command/messages/OrvelMessageBlankScreenText.h"

using namespace orvel::bench;

namespace {

// Sample content shared by the save and load benchmarks of the text block, so both figures refer
// to the same message.
COrvelMessageBlankScreenText Text()
{
    COrvelMessageBlankScreenText message;
    message.m_strText = L"Eyes on the teacher, please. We continue in five minutes.";
    message.m_strFontName = L"Segoe UI";
    message.m_nFontSize = 28;
    // Each colour has three equal bytes, so it reads the same in either channel order.
    message.m_nTextColor = 0xFFFFFF;
    message.m_nBackColor = 0x202020;
    message.m_bBold = true;
    return message;
}

COrvelMessageBlankScreenImage Image()
{
    COrvelMessageBlankScreenImage message;
    // With the escapes resolved the name is 26 characters long.
    message.m_strFileName = L"C:\\Classroom\\attention.png";
    return message;
}

void BM_BlankScreenTextSave(benchmark::State& state)
{
    // Built once, before BenchSave is entered, so filling the strings is not part of what it
    // repeats.
    auto message = Text();
    BenchSave(state, message);
}

void BM_BlankScreenTextLoad(benchmark::State& state)
{
    auto message = Text();
    BenchLoad(state, message);
}

void BM_BlankScreenImageSave(benchmark::State& state)
{
    auto message = Image();
    BenchSave(state, message);
}

void BM_BlankScreenImageLoad(benchmark::State& state)
{
    // Load starts from the same image block as the save benchmark above.
    auto message = Image();
    BenchLoad(state, message);
}

}  // namespace

BENCHMARK(BM_BlankScreenTextSave);
BENCHMARK(BM_BlankScreenTextLoad);
BENCHMARK(BM_BlankScreenImageSave);
BENCHMARK(BM_BlankScreenImageLoad);
