/*
 * Makes and checks GUID text through COrvelGuid, whose null result for malformed text lets one
 * null test cover both cases.
 */
#include "common/OrvelUtilsHelpers.h"

#include "common/OrvelGuid.h"
#include "platform/log/OrvelLogger.h"

std::string GenerateGuidString()
{
    try {
        return COrvelGuid::CreateGuid().ToString();
    }
    ORVEL_CATCH_ALL(std::string())
}

bool IsValidGuidString(const std::string& text)
{
    try {
        return !COrvelGuid(text).IsNull();
    }
    ORVEL_CATCH_ALL(false)
}
