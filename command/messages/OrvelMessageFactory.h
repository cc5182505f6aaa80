// The one place where message objects are made from a type code: empty
// messages for senders, the legacy layouts that older student programs
// expect, and messages loaded from received bytes. Stateless; safe to call
// from any thread at the same time.
#pragma once

#include <cstdint>
#include <memory>

#include "command/messages/OrvelMessageBase.h"

class COrvelBaseStorage;

class COrvelMessageFactory {
public:
    // A new, empty object of the class of `type`, with its type and version;
    // empty for 0, for codes above 78 and for codes without a class. Internal
    // events are made too: senders raise them. Logs nothing.
    static std::shared_ptr<COrvelMessageBase> CreateMessage(std::uint32_t type);
    // With `legacy` false, CreateMessage. With it true, the legacy class of
    // 34, 36, 51 and 52, and empty for every other code.
    static std::shared_ptr<COrvelMessageBase> CreateLegacyMessage(std::uint32_t type, bool legacy);
    // Peeks the type byte, creates that message and loads it from `storage`;
    // the read position then stands after the message. Empty, after a log
    // line, on any failure; a type byte naming an internal event is refused
    // like a type without a class, so received bytes never yield one.
    static std::shared_ptr<COrvelMessageBase> LoadMessage(COrvelBaseStorage& storage);

    // True for the codes of the internal events (19, 20, 21, 53, 55, 58, 61,
    // 62, 72, 73, 77): components raise them in memory (the file-transfer
    // progress record and file task among them) and no received byte string
    // may produce one.
    static bool IsInternalEvent(std::uint32_t type);
};
