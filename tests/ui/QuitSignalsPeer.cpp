// The other process of the quit-signal tests, started with the signal of its
// argument ignored or at its default: it holds the quit signals, lets them go
// as a program that has begun to end on one does, and raises the signal.
// Exit codes: 0 it lived on, with the signal as it found it at its start;
// 2 a bad argument; 3 the hold took nothing; 4 it lived on with the signal
// changed.
#include <csignal>
#include <cstdlib>

#include "platform/ui/QuitSignals.h"

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    const int signal = std::atoi(argv[1]);
    struct sigaction atStart {};
    if (signal <= 0 || ::sigaction(signal, nullptr, &atStart) != 0)
        return 2;
    orvel::ui::QuitSignals hold;
    if (!hold.IsHolding())
        return 3;
    orvel::ui::QuitSignals::LetGo();
    // What the signal does happens before raise returns.
    std::raise(signal);
    struct sigaction now {};
    ::sigaction(signal, nullptr, &now);
    return now.sa_handler == atStart.sa_handler ? 0 : 4;
}
