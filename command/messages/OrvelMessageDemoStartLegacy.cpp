/*
 * Routes loading and saving of the start command to the command-block code in COrvelMessageDemo,
 * with no message header.
 */
#include "command/messages/OrvelMessageDemoStartLegacy.h"

#include "platform/log/OrvelLogger.h"

bool COrvelMessageDemoStartLegacy::Load(COrvelBaseStorage& storage)
{
    try {
        return _LegacyLoad(storage);
    }
    ORVEL_CATCH_ALL(false)
}

bool COrvelMessageDemoStartLegacy::Save(COrvelBaseStorage& storage)
{
    try {
        return _LegacySave(storage);
    }
    ORVEL_CATCH_ALL(false)
}
