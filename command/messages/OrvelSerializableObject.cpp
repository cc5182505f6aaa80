/*
 * Measures an object by running its real Save against a counting storage, so fields that Save sets
 * are set here too.
 */
#include "command/messages/OrvelSerializableObject.h"

#include "command/messages/OrvelFakeStorage.h"
#include "platform/log/OrvelLogger.h"

bool COrvelSerializableObject::GetSerializedSize(std::uint32_t& size)
{
    try {
        COrvelFakeStorage counter;
        if (!Save(counter))
            return false;
        return counter.GetSize(size);
    }
    ORVEL_CATCH_ALL(false)
}
